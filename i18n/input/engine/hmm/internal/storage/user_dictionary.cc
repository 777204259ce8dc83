/*
 * Keeps counted key-value pairs in an underlying mutable dictionary whose key-value payload is an
 * encoded entry: count, flags, day and expansion type. Changes read the pair with Lookup, work out
 * a new entry and write it with Store through one long-lived editor, then correct the running
 * total in the metadata. That total is the denominator when CountCost turns a count into a cost,
 * so it has to follow each change of a counted entry. Iterators wrap the underlying ones, skip
 * hidden entries and hand out costs in place of stored counts. A successful load or Initialize
 * must come first; until then edits and lookups fail and iterators are null.
 */
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/record_sizes.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary_file.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// Persist fills the underlying dictionary's image up to a multiple of this many bytes.
constexpr int kAlignment = 8;
// Entries of this expansion type are stored with count 1 and not counted.
constexpr int32_t kUncountedType = 2;
constexpr int64_t kSecondsPerDay = 86400;
// Compaction drops entries not changed for this many days.
constexpr int64_t kCompactionCutOffDays = 62;
// Compaction rebuilds the dictionary instead of erasing more entries.
constexpr size_t kMaxErasuresBeforeRebuild = 40000;
// GetValuePayload refuses ids with this bit, because it builds its own entry ids from the low 32
// bits and a key position.
constexpr uint64_t kKeyBasedIdBit = uint64_t{1} << 47;
// Entry ids give a key's position within its value in bits 32 to 40.
constexpr uint32_t kMaxKeysPerValue = 512;
// LoadImage rejects an underlying dictionary with another key-value payload size, since Store and
// Decode exchange payloads of this size.
constexpr uint64_t kPayloadSize = PayloadEncoderInterface::kPayloadSize;

// Takes 64 bits so that callers can add or subtract before clamping without int32 overflow: a
// count of 2 lowered by 5 arrives as -3 and becomes 0.
int32_t ClampCount(int64_t count, int64_t max_count) {
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, max_count));
}

// Ranks entries for compaction: live entries before dead ones (count 0, not
// modified), then the most recent, then those with complete keys, then the
// most frequent.
bool CompareEntry(const UserDictionary::Entry& a, const UserDictionary::Entry& b) {
  // Testing a first makes two dead entries compare as equal in both directions, which the sort
  // needs for a consistent order.
  if (a.count == 0 && !a.modified) return false;
  if (b.count == 0 && !b.modified) return true;
  if (a.day != b.day) return a.day > b.day;
  if (a.complete_key != b.complete_key) return a.complete_key;
  return a.count > b.count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Iterators.

template <typename T>
class UserDictionary::IteratorBase : public T {
 public:
  using Interface = T;

  // Takes over the underlying iterator but does not look for the first entry: a virtual call here
  // would not reach the derived class, so each derived constructor calls FindNextValidEntry
  // itself.
  IteratorBase(const UserDictionary* dictionary, T* underlying)
      : dictionary_(dictionary), underlying_(underlying) {}
  // The object deletes itself, so it must come from new; the underlying iterator is released along
  // with it.
  void Destroy() override { delete this; }

 protected:
  // Moves the underlying iterator to the next entry this iterator shows.
  virtual void FindNextValidEntry() = 0;

  // The current entry's decoded payload; false when it cannot be read.
  bool CurrentPayload(Entry* payload) const {
    return underlying_->GetKeyValuePayload(&scratch_) && dictionary_->Decode(scratch_, payload);
  }

  // Borrowed: the dictionary must outlive its iterators, which use its encoder and its total
  // count.
  const UserDictionary* const dictionary_;
  const scoped_destroyable_ptr<T> underlying_;
  // Holds the encoded bytes of the entry read last; CurrentPayload overwrites it although it is
  // const.
  mutable MemoryChunk scratch_;
};

// Forwards to a depth-first underlying iterator and follows each successful move with
// FindNextValidEntry, so that callers never stand on a hidden entry.
class UserDictionary::DFSIteratorBase : public IteratorBase<DictionaryInterface::Iterator> {
 public:
  using IteratorBase::IteratorBase;

  bool Push(absl::string_view segment) override {
    if (!underlying_->Push(segment)) return false;
    // The underlying iterator may land on an entry that this one hides, so the search starts at
    // the current entry, not after it.
    FindNextValidEntry();
    return true;
  }
  // The shorter query may start on an entry this iterator hides.
  bool Pop() override {
    if (!underlying_->Pop()) return false;
    FindNextValidEntry();
    return true;
  }
  int32_t GetNumQuerySegments() const override { return underlying_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return underlying_->GetKey(key); }
  bool GetValue(std::string* value) const override { return underlying_->GetValue(value); }
  bool GetEntryId(uint64_t* entry_id) const override { return underlying_->GetEntryId(entry_id); }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return underlying_->GetValueFingerprint(fingerprint);
  }
  // The search stops only on a shown entry or at the end, so the underlying iterator's answer
  // holds for this one too.
  bool Done() const override { return underlying_->Done(); }
  void Next() override {
    underlying_->Next();
    FindNextValidEntry();
  }
  void Reset() override {
    underlying_->Reset();
    FindNextValidEntry();
  }
};

// The breadth-first counterpart. Add and ResetFrom only pass query data on; the position is
// filtered in PrepareEntries and Next.
class UserDictionary::BFSIteratorBase : public IteratorBase<DictionaryInterface::BFSIterator> {
 public:
  using IteratorBase::IteratorBase;

  void Add(const BFSIteratorInput& input) override { underlying_->Add(input); }
  bool PrepareEntries(int32_t position) override {
    if (!underlying_->PrepareEntries(position)) return false;
    FindNextValidEntry();
    // The underlying iterator may have entries that are all hidden here; then the position counts
    // as having none.
    return !underlying_->Done();
  }
  void ResetFrom(int32_t position) override { underlying_->ResetFrom(position); }
  bool GetStatusId(uint32_t* status_id) const override {
    return underlying_->GetStatusId(status_id);
  }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return underlying_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return underlying_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return underlying_->GetPathWeight(status_id, weight);
  }
  bool GetKey(std::string* key) const override { return underlying_->GetKey(key); }
  bool GetValue(std::string* value) const override { return underlying_->GetValue(value); }
  bool GetEntryId(uint64_t* entry_id) const override { return underlying_->GetEntryId(entry_id); }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return underlying_->GetValueFingerprint(fingerprint);
  }
  bool IsKeyExactMatch() const override { return underlying_->IsKeyExactMatch(); }
  void Next() override {
    underlying_->Next();
    FindNextValidEntry();
  }
  bool Done() const override { return underlying_->Done(); }
  void SetPruner(BFSPrunerInterface* pruner) override { underlying_->SetPruner(pruner); }
};

// Entries with a count above 0; the key-value payload is the entry's cost.
template <typename Base>
class UserDictionary::KeyIterator : public Base {
 public:
  // Works over both the depth-first and the breadth-first base. Members of Base need "this->"
  // because Base is a template parameter and the names would otherwise not be looked up in it.
  KeyIterator(const UserDictionary* dictionary, typename Base::Interface* underlying)
      : Base(dictionary, underlying) {
    FindNextValidEntry();
  }

  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    // Uses the count kept by the last search, so the payload is not decoded again. The cost takes
    // one byte.
    return !this->Done() && this->dictionary_->CountCost(count_, 1, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return this->underlying_->GetValuePayload(payload);
  }

 protected:
  // Passes over records with count 0, such as those Remove keeps, and entries whose payload cannot
  // be decoded.
  void FindNextValidEntry() override {
    for (; !this->underlying_->Done(); this->underlying_->Next()) {
      Entry payload;
      if (this->CurrentPayload(&payload) && payload.count > 0) {
        count_ = payload.count;
        return;
      }
    }
  }

 private:
  int32_t count_ = 0;
};

// Values whose counted keys add up to at least 1; the value payload is the
// cost of that sum. Stands on the last key of each value.
class UserDictionary::ValueIterator : public DFSIteratorBase {
 public:
  ValueIterator(const UserDictionary* dictionary, DictionaryInterface::Iterator* underlying,
                const MutableDictionaryInterface::IteratorBase* group)
      : DFSIteratorBase(dictionary, underlying), group_(group) {
    FindNextValidEntry();
  }

  bool GetKeyValuePayload(MemoryChunk* /*payload*/) const override { return false; }
  bool GetValuePayload(MemoryChunk* payload) const override {
    // A sum over many keys gets a four-byte cost code, where a single entry gets one byte.
    return !Done() && dictionary_->CountCost(sum_, 4, payload);
  }

 protected:
  // Must start on the first key of a value. It adds up the counts of that value's keys: keys with
  // counts 2 and 4 and an uncounted one with 1 give 6. When the sum is 0 it steps to the next
  // value and begins again.
  void FindNextValidEntry() override {
    while (!underlying_->Done()) {
      int64_t sum = 0;
      while (true) {
        Entry payload;
        if (CurrentPayload(&payload) && payload.expansion_type != kUncountedType) {
          sum += payload.count;
        }
        // Leaves before moving on, so the iterator still stands on the summed value and GetValue
        // and GetEntryId answer for it. The next call to Next then reaches the following value's
        // first key.
        if (group_->GetCorrespondingIndex() + 1 >= group_->GetCorrespondingSize()) break;
        underlying_->Next();
        if (underlying_->Done()) return;
      }
      if (sum >= 1) {
        sum_ = sum;
        return;
      }
      underlying_->Next();
    }
  }

 private:
  // The same object as the underlying iterator, seen as a mutable one.
  const MutableDictionaryInterface::IteratorBase* const group_;
  int64_t sum_ = 0;
};

// Walks in value order but shows each entry by itself instead of one stop per value, so it needs
// no key groups. Entries with count 0 are hidden; callers get the key, value and id, but no
// payload.
class UserDictionary::TraverseByEntryValueIterator : public DFSIteratorBase {
 public:
  TraverseByEntryValueIterator(const UserDictionary* dictionary,
                               DictionaryInterface::Iterator* underlying)
      : DFSIteratorBase(dictionary, underlying) {
    FindNextValidEntry();
  }

  bool GetKeyValuePayload(MemoryChunk* /*payload*/) const override {
    LOG(ERROR) << "Not implemented, should not be called.";
    return false;
  }
  bool GetValuePayload(MemoryChunk* /*payload*/) const override {
    LOG(ERROR) << "Not implemented, should not be called.";
    return false;
  }

 protected:
  void FindNextValidEntry() override {
    for (; !underlying_->Done(); underlying_->Next()) {
      Entry payload;
      if (CurrentPayload(&payload) && payload.count > 0) return;
    }
  }
};

UserDictionary::TraverseIterator::TraverseIterator(const UserDictionary* dictionary,
                                                   Iterator* iterator)
    : dictionary_(dictionary), iterator_(iterator) {}

UserDictionary::TraverseIterator::~TraverseIterator() = default;

bool UserDictionary::TraverseIterator::Done() const { return iterator_->Done(); }

void UserDictionary::TraverseIterator::Next() { iterator_->Next(); }

// The wrapped iterator is the underlying dictionary's own, as Traverse sets it up, so the payload
// here is the encoded entry and not a cost. Records with count 0 are shown as well. When false is
// returned the entry may be partly filled.
bool UserDictionary::TraverseIterator::GetEntry(Entry* entry) const {
  MemoryChunk scratch;
  return !Done() && iterator_->GetKey(&entry->key) && iterator_->GetValue(&entry->value) &&
         iterator_->GetKeyValuePayload(&scratch) && dictionary_->Decode(scratch, entry);
}

// Reads into a local entry first, so the outputs stay untouched on failure. The entry's day is not
// handed out; GetEntry gives it.
bool UserDictionary::TraverseIterator::GetData(std::string* key, std::string* value,
                                               int32_t* count, bool* modified, bool* complete_key,
                                               bool* target_key, int32_t* expansion_type) const {
  Entry entry;
  if (!GetEntry(&entry)) return false;
  *key = std::move(entry.key);
  *value = std::move(entry.value);
  *count = entry.count;
  *modified = entry.modified;
  *complete_key = entry.complete_key;
  *target_key = entry.target_key;
  *expansion_type = entry.expansion_type;
  return true;
}

// ---------------------------------------------------------------------------
// Loading, initialising and persisting.

UserDictionary::UserDictionary() = default;

UserDictionary::~UserDictionary() {
  // The editor before the dictionary, the dictionary before the encoder it
  // may borrow.
  editor_.reset();
  dictionary_.reset();
}

// Returns the number of bytes used. When the image is bad, a dictionary already loaded keeps its
// contents and the error is returned; otherwise an empty one is started and its size returned, or
// 0 if that fails as well. The load status keeps the image's error even when the empty start
// succeeds.
absl::StatusOr<uint64_t> UserDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                             const std::string& load_option) {
  uint64_t used = 0;
  last_load_status_ = LoadImage(chunk, &used);
  if (last_load_status_.ok()) return used;
  if (loaded_) {
    LOG(ERROR) << "[" << GetClassName() << "] The image does not load ("
               << last_load_status_.message() << "); the dictionary keeps its contents.";
    return last_load_status_;
  }
  LOG(ERROR) << "[" << GetClassName() << "] The image does not load ("
             << last_load_status_.message() << "); starting an empty dictionary.";
  proto::LoadOption option;
  option.ParseFromString(load_option);
  if (!option.has_token_category()) {
    LOG(WARNING) << "Using default token category " << option.token_category();
  }
  if (!Initialize(option)) return 0;
  return GetSerializedSizeInBytes();
}

// Builds encoder, dictionary and editor in local variables and moves them into the members only
// after the last check, so a bad image leaves the object as it was.
absl::Status UserDictionary::LoadImage(const MemoryChunk& chunk, uint64_t* used) {
  DataVersionHeader header;
  if (absl::Status status = user_dictionary_file::ReadHeader(chunk, &header); !status.ok()) {
    return status;
  }
  std::unique_ptr<PayloadEncoderInterface> encoder;
  // The payload layout depends on the image's major version, so the encoder must be chosen before
  // any entry is read.
  if (header.major_version <= 1) {
    encoder = std::make_unique<PayloadEncoderV10>();
  } else {
    encoder = std::make_unique<PayloadEncoderV21>();
  }
  // ReadMetaData moves the offset on past the metadata; the underlying dictionary's image starts
  // there.
  uint64_t offset = user_dictionary_file::kHeaderSize;
  proto::UserDictionaryMetaData metadata;
  if (absl::Status status = user_dictionary_file::ReadMetaData(chunk, header, &offset, &metadata);
      !status.ok()) {
    return status;
  }
  std::unique_ptr<MutableDictionaryInterface> dictionary = CreateUnderlyingMutableDictionary();
  if (dictionary == nullptr) return absl::InternalError("Failed to load mutable dictionary.");
  // The dictionary receives a plain pointer, so the encoder must live as long as the dictionary
  // does.
  if (metadata.with_payload_encoder()) dictionary->SetPayloadEncoder(encoder.get());
  const MemoryChunk rest = chunk.GetSubChunk(offset, chunk.GetSize() - offset);
  const uint64_t loaded = dictionary->Load(rest, header);
  const uint64_t expected = dictionary->GetSerializedSizeInBytes(header);
  // The loader may report its size with or without the fill that Persist adds: for an expected
  // size of 21, both 21 and 24 are accepted. The filled size must also fit in the chunk, because
  // the caller is told that all of it was used.
  if (loaded == 0 || (loaded != expected && loaded != Padded(expected)) ||
      Padded(expected) > rest.GetSize()) {
    return absl::InternalError("Failed to load mutable dictionary.");
  }
  if (dictionary->GetBytesPerKeyValuePayload() != static_cast<int32_t>(kPayloadSize)) {
    return absl::InternalError("Key-value payload size check failure.");
  }
  scoped_destroyable_ptr<Editor> editor(dictionary->Edit());
  if (editor == nullptr) return absl::InternalError("Failed to create editor.");

  // The order matters: the old editor goes before the dictionary it edits, and the old dictionary
  // before the encoder it may borrow. Moving the new dictionary's pointer does not move the
  // object, so the new editor still fits it.
  editor_.reset();
  dictionary_ = std::move(dictionary);
  payload_encoder_ = std::move(encoder);
  editor_ = std::move(editor);
  metadata_ = std::move(metadata);
  header_ = header;
  loaded_ = true;
  *used = offset + Padded(expected);
  return absl::OkStatus();
}

// Keys and values get the same kinds of trie; only the key set has a wildcard.
DictionaryBuilderInterface::Options UserDictionary::UnderlyingOptions(int32_t token_category) {
  DictionaryBuilderInterface::Options options;
  for (DictionaryBuilderInterface::KeySetOptions* set : {&options.key_set, &options.value_set}) {
    set->trie_name = "VariableValueLengthTrie";
    set->inner_trie_name = "DATrie";
  }
  options.key_set.wildcard = 255;
  options.key_value_payload_size = static_cast<int32_t>(kPayloadSize);
  // Values carry no payload of their own: a value's cost is worked out from the counts of its
  // keys.
  options.value_payload_size = 0;
  options.store_value_fingerprint = true;
  options.token_category = static_cast<uint32_t>(token_category);
  return options;
}

// Builds an empty dictionary and replaces the current one in the same order as LoadImage. On
// failure the members are left unchanged. New dictionaries use the newer payload encoder, whatever
// was in use before.
bool UserDictionary::Initialize(const proto::LoadOption& option) {
  std::vector<DictionaryBuilderInterface::Entry> no_entries;
  std::unique_ptr<MutableDictionaryInterface> dictionary =
      dictionary_builder_utils::BuildMutableDictionary(
          GetUnderlyingMutableDictionaryName(), UnderlyingOptions(option.token_category()),
          &no_entries);
  if (dictionary == nullptr) {
    LOG(ERROR) << "[" << GetClassName() << "] Failed to build an empty "
               << GetUnderlyingMutableDictionaryName() << ".";
    return false;
  }
  auto encoder = std::make_unique<PayloadEncoderV21>();
  if (option.with_payload_encoder()) dictionary->SetPayloadEncoder(encoder.get());
  scoped_destroyable_ptr<Editor> editor(dictionary->Edit());
  if (editor == nullptr) return false;

  editor_.reset();
  dictionary_ = std::move(dictionary);
  payload_encoder_ = std::move(encoder);
  editor_ = std::move(editor);
  // Fields are reset one by one, so a property payload already in the metadata stays.
  metadata_.set_dictionary_count(0);
  metadata_.set_last_sync_time(0);
  metadata_.set_with_payload_encoder(option.with_payload_encoder());
  // A checksum of 0 marks a header without a version: HeaderToWrite then uses the default and
  // SetVersion accepts a new one.
  header_.checksum = 0;
  loaded_ = true;
  return true;
}

// The options are read from the old dictionary before it is replaced. Dropping the loaded flag
// first means that a failed Initialize leaves the object unloaded instead of showing the old
// contents.
bool UserDictionary::Clear() {
  if (!loaded_) return false;
  proto::LoadOption option;
  option.set_token_category(dictionary_->GetSupportedTokenCategory());
  option.set_with_payload_encoder(metadata_.with_payload_encoder());
  loaded_ = false;
  return Initialize(option);
}

namespace {

// The header Persist writes: the dictionary's own, or 3.1.
DataVersionHeader HeaderToWrite(const DataVersionHeader& own) {
  if (own.checksum != 0) return own;
  return user_dictionary_file::MakeHeader(user_dictionary_file::kDefaultMajorVersion,
                                          user_dictionary_file::kDefaultMinorVersion);
}

}  // namespace

bool UserDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  const DataVersionHeader header = HeaderToWrite(header_);
  // A dictionary loaded from an older major version can be used and edited but not written.
  // GetSerializedSizeInBytes makes the same test and returns 0, so the two must change together.
  if (header.major_version != user_dictionary_file::kLatestMajorVersion) {
    LOG(ERROR) << "[" << GetClassName() << "] Cannot write version " << GetVersion()
               << ": only major version " << user_dictionary_file::kLatestMajorVersion
               << " is written.";
    return false;
  }
  if (!user_dictionary_file::WriteHeaderAndMetaData(header, metadata_, persister) ||
      !dictionary_->Persist(persister)) {
    return false;
  }
  // An underlying image of 21 bytes gets 3 more. The result has to agree with Padded, which
  // GetSerializedSizeInBytes and LoadImage use.
  const uint64_t fill =
      buffer_utils::FillSize(dictionary_->GetSerializedSizeInBytes(), kAlignment);
  return fill == 0 || persister->Append(buffer_utils::kEmptyBuf, fill);
}

uint64_t UserDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_ ||
      HeaderToWrite(header_).major_version != user_dictionary_file::kLatestMajorVersion) {
    return 0;
  }
  return user_dictionary_file::HeaderAndMetaDataSize(metadata_) +
         Padded(dictionary_->GetSerializedSizeInBytes());
}

std::string UserDictionary::GetVersion() const {
  return user_dictionary_file::VersionString(header_);
}

// A header with a nonzero checksum is final until Initialize clears it. The text is parsed into a
// local header, so a bad version leaves the current one alone.
bool UserDictionary::SetVersion(absl::string_view version) {
  if (header_.checksum != 0) return false;
  DataVersionHeader header;
  if (!user_dictionary_file::ParseVersion(version, &header)) return false;
  header_ = header;
  return true;
}

int64_t UserDictionary::GetDictionaryCount() const {
  return loaded_ ? metadata_.dictionary_count() : 0;
}

uint64_t UserDictionary::GetLastSyncTime() const {
  return loaded_ ? static_cast<uint64_t>(metadata_.last_sync_time()) : 0;
}

void UserDictionary::SetLastSyncTime(uint64_t time) {
  if (loaded_) metadata_.set_last_sync_time(static_cast<int64_t>(time));
}

// Succeeds in every case, even for a null output. When nothing is stored or resizing fails, the
// output is zeroed, so the result does not tell whether a payload exists.
bool UserDictionary::GetPropertyPayload(MemoryChunk* payload) const {
  if (payload == nullptr) return true;
  const std::string& stored = metadata_.property_payload();
  if (metadata_.has_property_payload() && !stored.empty() && payload->Resize(stored.size())) {
    std::memcpy(payload->GetBasePointer(), stored.data(), stored.size());
  } else {
    payload->SetZeroMemory();
  }
  return true;
}

// Copies the bytes with their length, so zero bytes are kept. An empty payload reads back as if
// none were stored.
void UserDictionary::SetPropertyPayload(const MemoryChunk& payload) {
  if (!loaded_) return;
  metadata_.set_property_payload(
      std::string(reinterpret_cast<const char*>(payload.GetConstBasePointer()), payload.GetSize()));
}

// ---------------------------------------------------------------------------
// Entries and counts.

int64_t UserDictionary::Today() const {
  // A clock that has been set replaces the system time and must also give seconds. The division
  // yields whole days since the Unix epoch: 172805 seconds is day 2.
  const int64_t seconds = clock_ ? clock_() : absl::ToUnixSeconds(absl::Now());
  return seconds / kSecondsPerDay;
}

// Fills every field except key and value, which are not part of the payload.
bool UserDictionary::Decode(const MemoryChunk& bytes, Entry* payload) const {
  return payload_encoder_ != nullptr &&
         payload_encoder_->FromPayload(bytes, &payload->count, &payload->modified,
                                       &payload->complete_key, &payload->target_key,
                                       &payload->day, &payload->expansion_type);
}

// Does not check that a dictionary is loaded, so callers must. A record kept with count 0 is found
// like any other.
bool UserDictionary::Lookup(absl::string_view key, absl::string_view value,
                            Entry* payload) const {
  MemoryChunk scratch;
  return dictionary_->GetKeyValuePayloadByString(key, value, &scratch) &&
         Decode(scratch, payload);
}

// Needs a loaded dictionary and leaves the total count alone; callers correct it after a
// successful store. Adding is also how InsertOrUpdate overwrites an existing pair, while updating
// expects the pair to be there.
bool UserDictionary::Store(absl::string_view key, absl::string_view value, const Entry& payload,
                           bool add) {
  MemoryChunk scratch;
  if (!payload_encoder_->WriteToPayload(payload.count, payload.modified, payload.complete_key,
                                        payload.target_key, payload.day, payload.expansion_type,
                                        &scratch)) {
    return false;
  }
  return add ? editor_->Add(key, value, scratch, MemoryChunk())
             : editor_->UpdateKeyValuePayload(key, value, scratch);
}

// Stops at 0: a total of 5 changed by -8 becomes 0, not negative.
void UserDictionary::AdjustCount(int64_t delta) {
  metadata_.set_dictionary_count(std::max<int64_t>(0, metadata_.dictionary_count() + delta));
}

// The limit belongs to the encoder in use, so a dictionary loaded from an old image keeps that
// format's limit.
int64_t UserDictionary::MaxCount() const {
  return dynamic_cast<const PayloadEncoderV10*>(payload_encoder_.get()) != nullptr
             ? PayloadEncoderV10::kMaxCount
             : PayloadEncoderV21::kMaxCount;
}

// Sets a count outright, but for a pair of the same expansion type it only ever raises it. Count 0
// means erase the pair and is refused together with the modified flag.
bool UserDictionary::InsertOrUpdate(absl::string_view key, absl::string_view value, int32_t count,
                                    bool modified, bool complete_key, bool target_key,
                                    int32_t expansion_type) {
  if (!loaded_ || count < 0 || (count == 0 && modified)) return false;
  Entry old;
  // These defaults describe an absent pair: with the uncounted type, nothing is subtracted from
  // the total below.
  int32_t old_count = 0;
  int32_t old_type = kUncountedType;
  if (Lookup(key, value, &old)) {
    // The lower type number wins: a stored type 0 pair is not replaced by type 1, and the call
    // still reports success.
    if (old.expansion_type < expansion_type) return true;
    old_count = old.count;
    old_type = old.expansion_type;
  }
  if (count == 0) return Remove(key, value, /*keep_record=*/false);
  // With 7 stored and 5 given, nothing is written, so the flags and the day stay as they were too.
  if (old_type == expansion_type && old_count >= count) return true;
  Entry payload;
  payload.count = expansion_type == kUncountedType ? 1 : ClampCount(count, MaxCount());
  payload.modified = modified;
  payload.complete_key = complete_key;
  payload.target_key = target_key;
  // The day is kept in 16 bits and wraps, so day 65536 is stored as 0; Compact reduces today's day
  // the same way before comparing.
  payload.day = static_cast<uint16_t>(Today());
  payload.expansion_type = expansion_type;
  if (!Store(key, value, payload, /*add=*/true)) return false;
  if (expansion_type != kUncountedType) {
    // Only the difference enters the total. Replacing a type 1 count of 3 with a type 0 count of
    // 10 adds 7; replacing an uncounted entry adds all 10, since its stored 1 was never in the
    // total.
    AdjustCount(int64_t{payload.count} - (old_type == kUncountedType ? 0 : old_count));
  }
  return true;
}

// Tells an absent pair from a failed write, which AddCount needs to decide whether to insert.
// Expects a loaded dictionary.
UserDictionary::UpdateResult UserDictionary::UpdateCountOf(absl::string_view key,
                                                           absl::string_view value, int32_t count,
                                                           bool relative, bool target_key,
                                                           int32_t expansion_type) {
  Entry old;
  if (!Lookup(key, value, &old)) return UpdateResult::kAbsent;
  // A pair with a lower type number is left as it is and reported as done, with one exception: a
  // type 1 change also applies to a type 0 pair, which stays type 0.
  if (old.expansion_type < expansion_type && !(expansion_type == 1 && old.expansion_type == 0)) {
    return UpdateResult::kDone;
  }
  int64_t new_count;
  // The 1 stored for an uncounted entry is no real count, so a counted change starts from nothing:
  // adding 3 to it gives 3, not 4.
  if (relative && !(expansion_type != kUncountedType && old.expansion_type == kUncountedType)) {
    new_count = int64_t{old.count} + count;
  } else {
    new_count = count;
  }
  if (expansion_type == kUncountedType) {
    new_count = new_count > 0 ? 1 : 0;
  } else {
    new_count = ClampCount(new_count, MaxCount());
  }
  // Skips the write when neither count nor type would change, for example when adding to a count
  // already at the limit. The day and the modified flag then stay as they were.
  if (old.expansion_type <= expansion_type && new_count == old.count) return UpdateResult::kDone;
  Entry payload;
  payload.count = static_cast<int32_t>(new_count);
  payload.modified = true;
  payload.complete_key = old.complete_key;
  payload.target_key = target_key;
  payload.day = static_cast<uint16_t>(Today());
  // The lower number is kept: type 2 changed with type 1 becomes 1. The result is uncounted only
  // if both types were, so a counted entry never turns uncounted here.
  payload.expansion_type = std::min(old.expansion_type, expansion_type);
  if (!Store(key, value, payload, /*add=*/false)) return UpdateResult::kFailed;
  if (payload.expansion_type != kUncountedType) {
    // Uses the clamped count: a count of 5 lowered by 8 ends at 0 and takes 5 off the total. The
    // entry itself stays, with count 0 and marked modified.
    AdjustCount(new_count - (old.expansion_type == kUncountedType ? 0 : old.count));
  }
  return UpdateResult::kDone;
}

// An absent pair and a failed write both give false here; use AddCount to create the pair when it
// is missing.
bool UserDictionary::UpdateCount(absl::string_view key, absl::string_view value, int32_t count,
                                 bool relative, bool target_key, int32_t expansion_type) {
  return loaded_ && UpdateCountOf(key, value, count, relative, target_key, expansion_type) ==
                        UpdateResult::kDone;
}

bool UserDictionary::AddCount(absl::string_view key, absl::string_view value, int32_t count,
                              bool complete_key, bool target_key, int32_t expansion_type) {
  if (!loaded_ || count < 1) return false;
  // Only an absent pair is inserted: a pair whose update failed stays failed.
  switch (UpdateCountOf(key, value, count, /*relative=*/true, target_key, expansion_type)) {
    case UpdateResult::kDone:
      return true;
    case UpdateResult::kFailed:
      return false;
    case UpdateResult::kAbsent:
      break;
  }
  return InsertOrUpdate(key, value, count, /*modified=*/true, complete_key, target_key,
                        expansion_type);
}

bool UserDictionary::DecreaseCount(absl::string_view key, absl::string_view value, int32_t count,
                                   bool /*complete_key*/, bool target_key,
                                   int32_t expansion_type) {
  // Counts below 1 are refused, so the negation below cannot overflow and the change always
  // lowers. The complete-key flag is ignored because an update keeps the stored one.
  if (count < 1) return false;
  return UpdateCount(key, value, -count, /*relative=*/true, target_key, expansion_type);
}

// With keep_record the pair stays as a modified record with count 0, which lookups still find but
// count-based iterators hide; removing it that way again gives false. Without it the pair is
// erased.
bool UserDictionary::Remove(absl::string_view key, absl::string_view value, bool keep_record) {
  if (!loaded_) return false;
  Entry old;
  if (!Lookup(key, value, &old)) return false;
  if (keep_record) {
    if (old.count == 0) return false;
    Entry payload = old;
    payload.count = 0;
    payload.modified = true;
    payload.day = static_cast<uint16_t>(Today());
    if (!Store(key, value, payload, /*add=*/false)) return false;
  } else if (!editor_->Remove(key, value)) {
    return false;
  }
  if (old.expansion_type != kUncountedType) AdjustCount(-int64_t{old.count});
  return true;
}

// A given expected count makes the call fail when the entry has changed since the caller read it;
// null accepts any count.
bool UserDictionary::MarkAsUnmodifiedIf(absl::string_view key, absl::string_view value,
                                        const int32_t* expected_count) {
  if (!loaded_) return false;
  Entry old;
  if (!Lookup(key, value, &old)) return false;
  if (expected_count != nullptr && old.count != *expected_count) return false;
  // A record with count 0 is erased instead of being marked. The total needs no correction, since
  // the record added nothing to it.
  if (old.count == 0) return editor_->Remove(key, value);
  if (!old.modified) return true;
  Entry payload = old;
  payload.modified = false;
  return Store(key, value, payload, /*add=*/false);
}

bool UserDictionary::MarkAsUnmodified(absl::string_view key, absl::string_view value) {
  return MarkAsUnmodifiedIf(key, value, nullptr);
}

bool UserDictionary::MarkAsUnmodified(absl::string_view key, absl::string_view value,
                                      int32_t expected_count) {
  return MarkAsUnmodifiedIf(key, value, &expected_count);
}

// Null outputs are skipped. A record with count 0 still gives true, so callers must look at the
// count to see whether the pair is live.
bool UserDictionary::GetUserDictionaryData(absl::string_view key, absl::string_view value,
                                           int32_t* count, bool* modified, bool* complete_key,
                                           bool* target_key, uint16_t* day,
                                           int32_t* expansion_type) const {
  Entry payload;
  if (!loaded_ || !Lookup(key, value, &payload)) return false;
  if (count != nullptr) *count = payload.count;
  if (modified != nullptr) *modified = payload.modified;
  if (complete_key != nullptr) *complete_key = payload.complete_key;
  if (target_key != nullptr) *target_key = payload.target_key;
  if (day != nullptr) *day = payload.day;
  if (expansion_type != nullptr) *expansion_type = payload.expansion_type;
  return true;
}

// The cost is -ln(count / (total + base count)), then quantized. A count of 1 against a sum of 8
// gives a ratio of 0.125, a base-2 logarithm of -3 and a cost of about 2.08. A count of 0 has no
// finite cost and is refused, as is an empty total.
bool UserDictionary::CountCost(int64_t count, int bytes, MemoryChunk* out) const {
  const int64_t total = GetDictionaryCount();
  const int64_t smoothed = total + base_count();
  if (count <= 0 || out == nullptr || total <= 0 || smoothed <= 0) return false;
  const float x = static_cast<float>(static_cast<double>(count) / static_cast<double>(smoothed));
  const float cost = Log2(x) * -kLn2;
  const int32_t code = quantizer_.Encode(cost);
  if (!out->Resize(static_cast<uint64_t>(bytes))) return false;
  char* base = out->GetBasePointer();
  // The size must be 1 or at least 4, since the other branch copies the whole int32 code. Callers
  // pass 1 for an entry and 4 for a value.
  if (bytes == 1) {
    base[0] = static_cast<char>(code);
  } else {
    std::memcpy(base, &code, sizeof(code));
  }
  return true;
}

// Drops dead and old entries and, if the dictionary is still too large, the lowest ranked ones as
// well.
bool UserDictionary::Compact(size_t max_size) {
  if (!loaded_) return false;
  scoped_destroyable_ptr<TraverseIterator> traverse(Traverse());
  if (traverse == nullptr) return false;
  const uint32_t size = Size();
  // Aims below the limit to leave room for growth: with a limit of 1000, 950 entries shrink to
  // about 900, while 500 entries give a target of 500.
  const size_t target =
      std::min<size_t>(size, static_cast<size_t>(static_cast<float>(max_size) * 0.9f));
  // Stored days are 16-bit values, so today is reduced in the same way: on day 20000 the cut-off
  // is 19938.
  const int64_t cut_off = Today() % 65536 - kCompactionCutOffDays;
  std::vector<Entry> entries;
  size_t valid = 0;
  for (; !traverse->Done(); traverse->Next()) {
    Entry entry;
    // Entries that cannot be read are not ranked, so the erasing path below does not touch them; a
    // rebuild leaves them out.
    if (!traverse->GetEntry(&entry)) continue;
    if ((entry.count > 0 || entry.modified) && entry.day >= cut_off) ++valid;
    entries.push_back(std::move(entry));
  }
  // Released before any change, because the steps below edit or replace the dictionary it walks.
  traverse.reset();
  if (size == target && valid == entries.size()) return true;
  std::stable_sort(entries.begin(), entries.end(), CompareEntry);
  // Live entries come first in the sorted list, newest day first, so the valid ones are exactly
  // its first part. With 950 entries, 920 valid and a target of 900, the first 900 stay and 50 go.
  const size_t keep = std::min(valid, target);
  if (entries.size() - keep > kMaxErasuresBeforeRebuild) {
    entries.resize(keep);
    return Rebuild(entries);
  }
  for (size_t i = keep; i < entries.size(); ++i) {
    // Remove also takes each erased count off the total; the rebuild path adds the total up afresh
    // instead.
    Remove(entries[i].key, entries[i].value, /*keep_record=*/false);
  }
  return true;
}

// The entries must be copies, since Initialize discards the dictionary they were read from. They
// are stored unchanged, so days and modified flags survive.
bool UserDictionary::Rebuild(const std::vector<Entry>& kept) {
  // A rebuilt dictionary keeps its version and last sync time.
  const DataVersionHeader header = header_;
  const int64_t last_sync_time = metadata_.last_sync_time();
  proto::LoadOption option;
  option.set_token_category(dictionary_->GetSupportedTokenCategory());
  option.set_with_payload_encoder(metadata_.with_payload_encoder());
  if (!Initialize(option)) return false;
  // Initialize has just cleared the version and sync time, so they can only be put back after it.
  header_ = header;
  metadata_.set_last_sync_time(last_sync_time);
  int64_t total = 0;
  for (const Entry& entry : kept) {
    // Store does not touch the total, so it is summed here, and only over counted entries that
    // were really stored.
    if (Store(entry.key, entry.value, entry, /*add=*/true) &&
        entry.expansion_type != kUncountedType) {
      total += entry.count;
    }
  }
  metadata_.set_dictionary_count(total);
  return true;
}

// ---------------------------------------------------------------------------
// Queries.

uint32_t UserDictionary::Size() const { return loaded_ ? dictionary_->Size() : 0; }

int32_t UserDictionary::GetSupportedTokenCategory() const {
  return loaded_ ? dictionary_->GetSupportedTokenCategory() : 0;
}

// The wrapper owns the underlying iterator, and the caller releases the wrapper with Destroy.
DictionaryInterface::Iterator* UserDictionary::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  Iterator* underlying = dictionary_->GetKeyIterator(type);
  if (underlying == nullptr) return nullptr;
  return new KeyIterator<DFSIteratorBase>(this, underlying);
}

DictionaryInterface::Iterator* UserDictionary::GetValueIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  Iterator* underlying = dictionary_->GetValueIterator(type);
  if (underlying == nullptr) return nullptr;
  // The sum per value needs to know where a value's keys end, which only the mutable iterator
  // interface tells.
  const auto* group = dynamic_cast<const MutableDictionaryInterface::IteratorBase*>(underlying);
  if (group == nullptr) {
    LOG(ERROR) << "[" << GetClassName() << "] The value iterator of "
               << GetUnderlyingMutableDictionaryName() << " does not tell its key groups.";
    // No wrapper owns the iterator yet, so it has to be released by hand.
    underlying->Destroy();
    return nullptr;
  }
  return new ValueIterator(this, underlying, group);
}

DictionaryInterface::BFSIterator* UserDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  BFSIterator* underlying = dictionary_->GetBFSKeyIterator(options);
  if (underlying == nullptr) return nullptr;
  return new KeyIterator<BFSIteratorBase>(this, underlying);
}

DictionaryInterface::Iterator* UserDictionary::GetTraverseByEntryValueIterator(
    LookupType type) const {
  if (!loaded_) return nullptr;
  Iterator* underlying = dictionary_->GetValueIterator(type);
  if (underlying == nullptr) return nullptr;
  return new TraverseByEntryValueIterator(this, underlying);
}

UserDictionary::TraverseIterator* UserDictionary::Traverse() const {
  if (!loaded_) return nullptr;
  Iterator* underlying = dictionary_->GetKeyIterator(kPrefixMatch);
  if (underlying == nullptr) return nullptr;
  // With prefix matching, an empty segment matches every key. The underlying iterator is used
  // directly because KeyIterator would hide the count 0 records that Compact must see.
  underlying->Push("");
  return new TraverseIterator(this, underlying);
}

bool UserDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  return loaded_ && dictionary_->GetKey(entry_id, key);
}

bool UserDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  return loaded_ && dictionary_->GetValue(entry_id, value);
}

bool UserDictionary::GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  return loaded_ && dictionary_->GetValueFingerprint(entry_id, fingerprint);
}

// Gives the cost of one entry, not its stored bytes; an entry with count 0 fails in CountCost.
bool UserDictionary::GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  if (!loaded_) return false;
  MemoryChunk scratch;
  Entry decoded;
  return dictionary_->GetKeyValuePayload(entry_id, &scratch) && Decode(scratch, &decoded) &&
         CountCost(decoded.count, 1, payload);
}

bool UserDictionary::GetValuePayload(uint64_t value_id, MemoryChunk* payload) const {
  if (!loaded_ || (value_id & kKeyBasedIdBit) != 0) return false;
  // The key position in an entry id has 9 bits, so only the first 512 keys of a value can be
  // summed.
  const uint32_t keys = std::min(dictionary_->GetCorrespondingSize(value_id), kMaxKeysPerValue);
  int64_t sum = 0;
  MemoryChunk scratch;
  for (uint32_t i = 0; i < keys; ++i) {
    // Puts the key position above the value's 32 bits: value 5 with position 2 gives 0x200000005.
    const uint64_t entry_id = (value_id & 0xFFFFFFFFu) | (uint64_t{i} << 32);
    Entry decoded;
    // A single unreadable or uncounted key makes the whole call fail.
    if (!dictionary_->GetKeyValuePayload(entry_id, &scratch) || !Decode(scratch, &decoded) ||
        decoded.expansion_type == kUncountedType) {
      return false;
    }
    sum += decoded.count;
  }
  return CountCost(sum, 4, payload);
}

keyboard::decoder::LexiconInterface* UserDictionary::GetTraversableLexiconInterface(
    const std::string* config) const {
  // This is the underlying dictionary's own lexicon, so the filtering and cost conversion of the
  // iterators above do not apply to it.
  return loaded_ ? dictionary_->GetTraversableLexiconInterface(config) : nullptr;
}

// ---------------------------------------------------------------------------
// Variants.

std::unique_ptr<MutableDictionaryInterface>
DoubleTrieUserDictionary::CreateUnderlyingMutableDictionary() const {
  // LoadImage fills this empty object from an image, whereas Initialize builds one by name.
  // GetUnderlyingMutableDictionaryName must therefore name the same kind, or a dictionary started
  // empty could not be loaded again after Persist.
  return std::make_unique<MutableDictionary>();
}

std::unique_ptr<MutableDictionaryInterface>
SingleTrieUserDictionary::CreateUnderlyingMutableDictionary() const {
  return std::make_unique<SingleTrieMutableDictionary>();
}

REGISTER_DATA_MODEL(DoubleTrieUserDictionary, "DoubleTrieUserDictionary",
                    "DoubleTrieUserDictionary");
REGISTER_DATA_MODEL(SingleTrieUserDictionary, "SingleTrieUserDictionary",
                    "SingleTrieUserDictionary");

}  // namespace i18n_input::engine::hmm
