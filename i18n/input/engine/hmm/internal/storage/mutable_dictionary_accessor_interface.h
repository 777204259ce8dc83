// MutableDictionaryAccessorInterface: the learning side of the input engine,
// through which an application records what a user typed and chose so that
// later decoding finds it in the user dictionary. See
// mutable_dictionary_accessor.h for the one implementation and its contract.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_entry.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

// Records, queries and saves the words of one user's dictionary. An application names the user and
// data id, learns words through the insert and count calls, and hands the result to a persister. A
// sync can export the entries still flagged as modified and then unmark them one value at a time.
// DuplicateDictionary and NewEmptyDictionary replace the held dictionary, so later edits go to the
// replacement until ResetUser picks up a data id again.
class MutableDictionaryAccessorInterface {
 public:
  virtual ~MutableDictionaryAccessorInterface() = default;

  virtual void RefreshData() = 0;
  virtual void ResetUser(absl::string_view user_id, absl::string_view data_id) = 0;
  // Appends to the vector and keeps what it already holds. Filter bits narrow the result together
  // and 0 keeps everything: 1 asks for modified entries, 2 for complete keys, 4 drops expansion
  // type 2.
  virtual bool Export(uint32_t filter, std::vector<MutableDictionaryEntry>* entries) const = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual bool Compact(size_t limit) = 0;
  virtual uint32_t GetDictionarySize() const = 0;
  // Not the sum over stored entries: four keys of one word with counts 3, 1, 1 and 1 give 3 here,
  // while the size is 4.
  virtual int64_t GetDictionaryCount() const = 0;
  virtual uint64_t GetLastSyncTime() const = 0;
  virtual void SetLastSyncTime(uint64_t time) = 0;
  virtual bool InsertOrUpdate(const std::vector<std::string>& keys,
                              const std::vector<int32_t>& language_ids, absl::string_view value,
                              int32_t count, bool modified, bool full_key) = 0;
  virtual bool InsertOrUpdate(const std::vector<std::string>& keys, absl::string_view value,
                              int32_t count, bool modified) = 0;
  // Keys come from the readings of the value, and the count is scaled by each reading's weight: 10
  // over two halves stores 5 and 5.
  virtual bool InsertOrUpdate(absl::string_view value, int32_t count, bool modified) = 0;
  virtual bool AddCount(const std::vector<std::string>& keys,
                        const std::vector<int32_t>& language_ids, absl::string_view value,
                        int32_t count, bool full_key) = 0;
  virtual bool AddCount(const std::vector<std::string>& keys, absl::string_view value,
                        int32_t count) = 0;
  virtual bool DecreaseCount(const std::vector<std::string>& keys,
                             const std::vector<int32_t>& language_ids, absl::string_view value,
                             int32_t count) = 0;
  virtual bool DecreaseCount(const std::vector<std::string>& keys, absl::string_view value,
                             int32_t count) = 0;
  virtual bool MarkAsUnmodified(const std::vector<std::string>& keys,
                                const std::vector<int32_t>& language_ids,
                                absl::string_view value) = 0;
  virtual bool MarkAsUnmodified(const std::vector<std::string>& keys, absl::string_view value) = 0;
  virtual bool Remove(const std::vector<std::string>& keys,
                      const std::vector<int32_t>& language_ids, absl::string_view value) = 0;
  virtual bool Remove(const std::vector<std::string>& keys, absl::string_view value) = 0;
  // Entries stay behind as deletion records with count 0, so removing the same value again returns
  // false.
  virtual bool Remove(absl::string_view value) = 0;
  virtual bool Clear() = 0;
  virtual bool DuplicateDictionary() = 0;
  virtual bool NewEmptyDictionary() = 0;
  virtual std::string GetSettingVersion() const = 0;
  virtual void OnSettingChanged(proto::SettingType setting_type,
                                const std::string& serialized_setting) = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ACCESSOR_INTERFACE_H_
