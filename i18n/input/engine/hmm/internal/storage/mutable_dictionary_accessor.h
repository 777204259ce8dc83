// MutableDictionaryAccessor: the thread-safe editor of one user dictionary.
//
// A caller hands it what the user typed (one string per token, each with a
// language id), the text chosen and a count; the key generator derives the
// keys the text is to be found under, and the accessor writes one entry per
// key into the UserDictionary. It also raises and lowers counts, removes
// entries, marks them synced, exports every entry with its key decoded back
// into token strings, persists, compacts, clears and duplicates the
// dictionary and makes a fresh empty one.
//
// The dictionary is either the data manager's shared model of a data id
// (first constructor, ResetUser) or the accessor's own (second constructor,
// NewEmptyDictionary, DuplicateDictionary). The accessor is enabled while
// it holds a dictionary and a token dictionary manager; while disabled every
// dictionary operation answers false or 0.
//
// Damaged files. The user dictionary never sees a path: a file that does
// not load leaves it empty with an error in last_load_status(). When the
// accessor picks up such a model of a data id that names a file, and the
// file at that path still does not load, it renames the file to
// "<path>.corrupt" (or "<path>.corrupt.N" when that exists) before anything
// can persist over it.
//
// Persisting to a file: hand Persist a FileStoragePersister, which writes a
// temporary file in the same directory, syncs it and renames it over the
// target on Close, so a crash at any point leaves the old or the new file.
// What a save killed before its commit left beside the file of a data id
// (FileStoragePersister::RemoveLeftovers) is removed when the accessor
// picks up that data id's model, and by the next save.
//
// Threads: any thread may call any operation. The accessor's lock is a
// std::shared_mutex (visible to thread sanitizers, unlike the prebuilt
// abseil's locks), held for the whole call: exclusively by every operation
// that changes something, shared by Export, Persist and the getters. The
// user dictionary's own mutex is always taken after it, exclusively for
// edits and shared for reads, so engines that decode from the same model
// under that mutex see whole edits only. Setting changes are applied only
// under the accessor's exclusive lock.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_property.pb.h"
#include "i18n/input/engine/hmm/internal/storage/key_generator.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/tagged_refcounted_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

namespace i18n_input::engine::hmm {

class MutableDictionaryAccessor : public MutableDictionaryAccessorInterface,
                                  public SettingDelegate {
 public:
  // The language id of every key given without one (UNKNOWN_LANGUAGE).
  static constexpr int32_t kDefaultLanguageId = 26;
  // Export filter bits: only modified entries, only complete keys, no FUZZY
  // entries.
  static constexpr uint32_t kExportModifiedOnly = 1;
  static constexpr uint32_t kExportCompleteKeyOnly = 2;
  static constexpr uint32_t kExportNoFuzzy = 4;

  // Over the data manager's user dictionary of `data_id`. The managers are
  // not owned and must outlive the accessor.
  MutableDictionaryAccessor(absl::string_view engine_id, absl::string_view user_id,
                            absl::string_view data_id, DataManagerInterface* data_manager,
                            SettingManagerInterface* setting_manager);
  // Over a new empty dictionary of its own; an empty `version` stands for
  // the default accessor version (setting type 42).
  MutableDictionaryAccessor(absl::string_view engine_id, absl::string_view user_id,
                            DataManagerInterface* data_manager,
                            SettingManagerInterface* setting_manager, absl::string_view version);
  ~MutableDictionaryAccessor() override;
  MutableDictionaryAccessor(const MutableDictionaryAccessor&) = delete;
  MutableDictionaryAccessor& operator=(const MutableDictionaryAccessor&) = delete;

  void RefreshData() override;
  // Switches the managers to `user_id` and returns to the shared model of
  // `data_id`; a private dictionary is dropped.
  void ResetUser(absl::string_view user_id, absl::string_view data_id) override;
  // Appends the entries (filtered by the bits above) to `entries`. False
  // when disabled, `entries` is null, or every entry failed to decode.
  bool Export(uint32_t filter, std::vector<MutableDictionaryEntry>* entries) const override;
  bool Persist(StoragePersisterInterface* persister) const override;
  bool Compact(size_t limit) override;
  uint32_t GetDictionarySize() const override;
  int64_t GetDictionaryCount() const override;
  uint64_t GetLastSyncTime() const override;
  void SetLastSyncTime(uint64_t time) override;

  // Learns `value` under the keys generated from the typed tokens; each
  // key's count is the key's score times `count` (at least 1 unless
  // `count` is 0). With store_target_key the value's own spelling is
  // written too.
  bool InsertOrUpdate(const std::vector<std::string>& keys,
                      const std::vector<int32_t>& language_ids, absl::string_view value,
                      int32_t count, bool modified, bool full_key) override;
  bool InsertOrUpdate(const std::vector<std::string>& keys, absl::string_view value, int32_t count,
                      bool modified) override;
  // Learns `value` without typed tokens; refuses a negative count.
  bool InsertOrUpdate(absl::string_view value, int32_t count, bool modified) override;
  bool AddCount(const std::vector<std::string>& keys, const std::vector<int32_t>& language_ids,
                absl::string_view value, int32_t count, bool full_key) override;
  bool AddCount(const std::vector<std::string>& keys, absl::string_view value,
                int32_t count) override;
  bool DecreaseCount(const std::vector<std::string>& keys,
                     const std::vector<int32_t>& language_ids, absl::string_view value,
                     int32_t count) override;
  bool DecreaseCount(const std::vector<std::string>& keys, absl::string_view value,
                     int32_t count) override;
  bool MarkAsUnmodified(const std::vector<std::string>& keys,
                        const std::vector<int32_t>& language_ids,
                        absl::string_view value) override;
  bool MarkAsUnmodified(const std::vector<std::string>& keys, absl::string_view value) override;
  bool Remove(const std::vector<std::string>& keys, const std::vector<int32_t>& language_ids,
              absl::string_view value) override;
  bool Remove(const std::vector<std::string>& keys, absl::string_view value) override;
  // Removes `value` under every key.
  bool Remove(absl::string_view value) override;
  // Empties the dictionary and stamps the accessor version on it.
  bool Clear() override;
  // Replaces the dictionary by a private copy; disables on failure.
  bool DuplicateDictionary() override;
  // Replaces the dictionary by a private empty one of the same class.
  bool NewEmptyDictionary() override;
  std::string GetSettingVersion() const override { return version_; }
  // Applies a MutableDictionaryAccessorSetting. Called by the setting
  // client only, always under the accessor's exclusive lock.
  void OnSettingChanged(proto::SettingType setting_type,
                        const std::string& serialized_setting) override;

 private:
  using DictionaryHolder = ScopedTaggedRefcountedPtr<DataModelInterface>;

  UserDictionary* dictionary() const;
  // Whether a call that takes `value` may go on.
  bool Accepts(absl::string_view value) const;
  void InternalRefreshData();
  void RefreshMutableDictionaryIfObsoleted();
  void ReloadMutableDictionary(absl::string_view data_id);
  void MoveDamagedFileAside(const UserDictionary& model) const;
  void RefreshDictionaryProperties();
  internal::proto::DictionaryPropertyProto GetPropertyFromSetting();
  std::string GetUserDictionaryClassNameFromSetting();
  bool GetMutableDictionaryEntry(const UserDictionary::TraverseIterator& iterator,
                                 const TokenDictionaryInterface* token_dictionary,
                                 MutableDictionaryEntry* entry) const;
  std::string EncodeKey(const std::vector<TokenValue>& tokens) const;
  bool GetTargetTokenEncodedKey(absl::string_view value, std::string* key) const;
  bool RemoveLocked(absl::string_view value);
  // AddCount or, with `decrease`, DecreaseCount.
  bool ChangeCount(bool decrease, const std::vector<std::string>& keys,
                   const std::vector<int32_t>& language_ids, absl::string_view value,
                   int32_t count, bool full_key);
  std::unique_ptr<UserDictionary> CopyMutableDictionary() const;
  bool InternalNewEmptyDictionary();
  // Both expect the dictionary's writer lock held.
  bool InsertOrUpdate(absl::Span<const ScoredKey> scored_keys, absl::string_view value,
                      int32_t count, bool modified);
  bool Remove(absl::Span<const ScoredKey> scored_keys, absl::string_view value);
  void Hold(std::unique_ptr<UserDictionary> model);

  bool enabled_ = false;
  bool owns_dictionary_ = false;
  bool store_target_key_ = false;
  mutable std::shared_mutex mutex_;
  std::string engine_id_;
  std::string data_id_;
  std::string version_;
  DataManagerInterface* const data_manager_;
  std::unique_ptr<SettingClient> setting_client_;
  internal::proto::DictionaryPropertyProto property_;
  std::unique_ptr<TokenDictionaryManager> token_dictionary_manager_;
  DictionaryHolder dictionary_;
  std::unique_ptr<TokenExpanderManager> token_expander_manager_;
  std::unique_ptr<KeyGenerator> key_generator_;
  std::string negligible_target_chars_;
  bool skip_reverse_initial_ = false;
  int32_t max_value_length_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_H_
