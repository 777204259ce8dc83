// UserDictionary: the input engine's store of learned words. Every entry is
// a (key, value) pair of an underlying mutable dictionary whose 6-byte
// key-value payload (payload_encoder.h) holds the entry's use count, flags,
// last day of change and expansion type. The dictionary is a data model
// saved as one image (user_dictionary_file.h): a checksummed version
// header, a metadata block and the underlying dictionary's image.
//
// Two variants are registered as data models: DoubleTrieUserDictionary (over
// a MutableDictionary) and SingleTrieUserDictionary (over a
// SingleTrieMutableDictionary).
//
// Loading. A fresh dictionary whose image does not load comes up empty, so
// that the user can go on learning, but never silently: the failure is
// logged as an error and kept in last_load_status(), so that the owner can
// move the damaged file aside before persisting over it. A dictionary that
// is already loaded keeps its contents when a later load fails, and that
// load answers the error.
//
// Persisting writes the version-3 layout under the dictionary's own version
// (3.1 when none is set). A version whose major is not 3 (an older file, or
// one given by SetVersion) would be written in a layout that announces
// something else and would not read back: Persist refuses it (callers
// migrate such a dictionary into a new one first).
//
// Counts and costs. `dictionary_count` is the sum of the counts of all
// entries whose expansion type is not 2 (the weakest, stored with count 1
// and never counted). An entry's cost is
// -ln(count / (dictionary_count + base_count)) quantized to a byte. An entry with count 0 and `modified` set is a
// deletion record: it stays until MarkAsUnmodified erases it, and iterators
// never return it. Changes write the current day (from the clock) into the
// entry.
//
// Threads: the dictionary takes no lock itself. Its users hold mutex()
// exclusively for every change and at least shared for reads; reads keep
// their scratch payloads per call, so shared readers may run together.
// Iterators must not outlive the dictionary nor be used across a change.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary_metadata.pb.h"

namespace i18n_input::engine::hmm {

class UserDictionary : public DictionaryInterface {
 public:
  // One decoded entry (the payload fields alone where no key or value is
  // read).
  struct Entry {
    std::string key;
    std::string value;
    int32_t count = 0;
    bool modified = false;
    bool complete_key = false;
    bool target_key = false;
    uint16_t day = 0;
    int32_t expansion_type = 0;
  };

  // Seconds since 1970-01-01 UTC.
  using Clock = std::function<int64_t()>;

  class TraverseIterator;
  class TraverseByEntryValueIterator;

  UserDictionary();
  ~UserDictionary() override;
  UserDictionary(const UserDictionary&) = delete;
  UserDictionary& operator=(const UserDictionary&) = delete;

  // The lock of the dictionary's users (see above).
  absl::Mutex* mutex() const { return &mutex_; }
  // Replaces the clock that gives the day of a change (the wall clock by
  // default).
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // Loads the image; see the header comment for failures. Answers the bytes
  // the image used, or the size of the empty dictionary built instead (0
  // when even that failed and the dictionary stays unloaded).
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  // The outcome of the last LoadFromMemoryChunk (OK before any).
  const absl::Status& last_load_status() const { return last_load_status_; }
  // Replaces the contents by an empty dictionary (token category and
  // encoder hand-over from `option`); the version is unset. False, with
  // the old contents kept, when the empty dictionary cannot be built.
  bool Initialize(const proto::LoadOption& option);
  // Initialize with the current token category and encoder hand-over;
  // false when not loaded.
  bool Clear();
  bool is_loaded() const { return loaded_; }

  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;

  // "major.minor", or "" while no version is set.
  std::string GetVersion() const;
  // Sets the version once ("" sets 3.1); false when one is set or the text
  // is not two dot-separated decimal numbers.
  bool SetVersion(absl::string_view version);
  int64_t GetDictionaryCount() const;
  // The smoothing count added to the dictionary count when an entry's count
  // becomes a cost (0 until the generation model sets it from its setting).
  // Not stored in the file; safe to set beside readers.
  int32_t base_count() const { return base_count_.load(std::memory_order_relaxed); }
  void set_base_count(int32_t count) { base_count_.store(count, std::memory_order_relaxed); }
  uint64_t GetLastSyncTime() const;
  void SetLastSyncTime(uint64_t time);
  // Copies the stored property payload into `payload`, or zeroes its bytes
  // when there is none; always true.
  bool GetPropertyPayload(MemoryChunk* payload) const override;
  void SetPropertyPayload(const MemoryChunk& payload);

  // Learning. All answer false on an unloaded dictionary. A lower expansion
  // type is stronger: an entry is never weakened by a higher one.
  bool InsertOrUpdate(absl::string_view key, absl::string_view value, int32_t count,
                      bool modified, bool complete_key, bool target_key, int32_t expansion_type);
  bool AddCount(absl::string_view key, absl::string_view value, int32_t count, bool complete_key,
                bool target_key, int32_t expansion_type);
  bool UpdateCount(absl::string_view key, absl::string_view value, int32_t count, bool relative,
                   bool target_key, int32_t expansion_type);
  bool DecreaseCount(absl::string_view key, absl::string_view value, int32_t count,
                     bool complete_key, bool target_key, int32_t expansion_type);
  // Turns the entry into a deletion record (or, without `keep_record`,
  // erases it).
  bool Remove(absl::string_view key, absl::string_view value, bool keep_record = true);
  // Clears `modified`; erases a deletion record. With an expected count,
  // nothing changes unless the stored count equals it.
  bool MarkAsUnmodified(absl::string_view key, absl::string_view value);
  bool MarkAsUnmodified(absl::string_view key, absl::string_view value, int32_t expected_count);
  // Decodes one pair's payload into the non-null outputs.
  bool GetUserDictionaryData(absl::string_view key, absl::string_view value, int32_t* count,
                             bool* modified, bool* complete_key, bool* target_key, uint16_t* day,
                             int32_t* expansion_type) const;
  // Shrinks the dictionary to at most 90% of `max_size` entries. Entries
  // not changed for 62 days and entries of count 0 that are not deletion
  // records go first, then the least recent, those without complete_key
  // and the least frequent. Erasing more than 40000 entries rebuilds the
  // dictionary instead, keeping its version and last sync time.
  bool Compact(size_t max_size);

  // DictionaryInterface. Payloads are count costs: 1 byte per entry, a
  // little-endian int32 per value.
  uint32_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;
  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValuePayload(uint64_t value_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  // Entries change only through the operations above.
  Editor* Edit() override { return nullptr; }
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const override;

  // The keys of a value: a value iterator whose entries are the value's
  // live (key, value) pairs; payload getters are not offered.
  Iterator* GetTraverseByEntryValueIterator(LookupType type) const;
  // Every entry, deletion records included; null when not loaded.
  TraverseIterator* Traverse() const;

  // The options of an empty underlying dictionary: keys and values in
  // variable-value-length tries over DATries, 6-byte key-value payloads, no
  // value payload, value fingerprints.
  static DictionaryBuilderInterface::Options UnderlyingOptions(int32_t token_category);

  virtual std::unique_ptr<MutableDictionaryInterface> CreateUnderlyingMutableDictionary() const = 0;
  virtual std::string GetUnderlyingMutableDictionaryName() const = 0;
  // The registered data-model name.
  virtual std::string GetClassName() const = 0;

 private:
  template <typename T>
  class IteratorBase;
  class DFSIteratorBase;
  class BFSIteratorBase;
  template <typename Base>
  class KeyIterator;
  class ValueIterator;

  enum class UpdateResult { kAbsent, kFailed, kDone };

  absl::Status LoadImage(const MemoryChunk& chunk, uint64_t* used);
  UpdateResult UpdateCountOf(absl::string_view key, absl::string_view value, int32_t count,
                             bool relative, bool target_key, int32_t expansion_type);
  // The largest count the payload encoder stores.
  int64_t MaxCount() const;
  // Days since 1970-01-01 UTC, by the clock.
  int64_t Today() const;
  bool Decode(const MemoryChunk& bytes, Entry* payload) const;
  bool Lookup(absl::string_view key, absl::string_view value, Entry* payload) const;
  bool Store(absl::string_view key, absl::string_view value, const Entry& payload, bool add);
  void AdjustCount(int64_t delta);
  // The count cost of `count` in `bytes` bytes (1 or 4).
  bool CountCost(int64_t count, int bytes, MemoryChunk* out) const;
  bool MarkAsUnmodifiedIf(absl::string_view key, absl::string_view value,
                          const int32_t* expected_count);
  bool Rebuild(const std::vector<Entry>& kept);

  mutable absl::Mutex mutex_;
  bool loaded_ = false;
  proto::UserDictionaryMetaData metadata_;
  DataVersionHeader header_;
  // Declared before the dictionary that borrows it.
  std::unique_ptr<PayloadEncoderInterface> payload_encoder_;
  std::unique_ptr<MutableDictionaryInterface> dictionary_;
  scoped_destroyable_ptr<Editor> editor_;
  Quantizer quantizer_;
  std::atomic<int32_t> base_count_{0};
  Clock clock_;
  absl::Status last_load_status_;
};

class DoubleTrieUserDictionary : public UserDictionary {
 public:
  std::unique_ptr<MutableDictionaryInterface> CreateUnderlyingMutableDictionary() const override;
  std::string GetUnderlyingMutableDictionaryName() const override { return "MutableDictionary"; }
  std::string GetClassName() const override { return "DoubleTrieUserDictionary"; }
};

class SingleTrieUserDictionary : public UserDictionary {
 public:
  std::unique_ptr<MutableDictionaryInterface> CreateUnderlyingMutableDictionary() const override;
  std::string GetUnderlyingMutableDictionaryName() const override {
    return "SingleTrieMutableDictionary";
  }
  std::string GetClassName() const override { return "SingleTrieUserDictionary"; }
};

// A pass over every entry of a user dictionary (Traverse).
class UserDictionary::TraverseIterator {
 public:
  bool Done() const;
  void Next();
  // False when the key, value or payload cannot be read.
  bool GetEntry(Entry* entry) const;
  bool GetData(std::string* key, std::string* value, int32_t* count, bool* modified,
               bool* complete_key, bool* target_key, int32_t* expansion_type) const;
  void Destroy() { delete this; }

 private:
  friend class UserDictionary;
  TraverseIterator(const UserDictionary* dictionary, Iterator* iterator);
  ~TraverseIterator();

  const UserDictionary* dictionary_;
  scoped_destroyable_ptr<Iterator> iterator_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_USER_DICTIONARY_H_
