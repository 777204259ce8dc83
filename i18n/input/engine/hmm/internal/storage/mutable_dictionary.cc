/*
 * Stores pairs of key and value strings with their payloads in two tries that refer to each other,
 * so that an entry can be found from either string and edited in place. A trie node's value starts
 * with a range word that names a run in its side's range table; the run lists phrase ids, and a
 * phrase starts with a node id of the opposite trie. Lookups walk that path from node to run to
 * phrase to opposite node. The editor has to keep both sides in step, also when a trie renumbers
 * its nodes. Until loading or construction has supplied all six parts, lookups find nothing.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/callback.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "util/utf8/unilib.h"

namespace i18n_input::engine::hmm {

namespace mutable_dictionary_internal {

// The range word is the first four bytes of a node's value on both sides. It is copied with memcpy
// because the chunk need not be aligned for a uint32_t, and it stays in host byte order. A shorter
// value gives false and leaves the word untouched.
bool ReadRangeWord(const MemoryChunk& node_value, uint32_t* word) {
  if (node_value.GetSize() < 4) return false;
  std::memcpy(word, node_value.GetConstBasePointer(), 4);
  return true;
}

// Overwrites the first four bytes and nothing else, so a fingerprint or payload behind the range
// word survives. The change is made in the chunk; the trie learns of it through the editor's
// Update, as in StoreRange.
bool WriteRangeWord(uint32_t word, MemoryChunk* node_value) {
  if (node_value->GetSize() < 4) return false;
  char* base = node_value->GetBasePointer();
  if (base == nullptr) return false;
  std::memcpy(base, &word, 4);
  return true;
}

// Reads one word of a phrase after a bounds check. Offset 0 is the opposite node id and needs 4
// bytes; offset 4 is the start of the key-value payload and needs 8, so a phrase without a payload
// fails there.
bool ReadU32(const char* phrase, uint32_t length, uint32_t offset, uint32_t* value) {
  if (phrase == nullptr || length < offset + 4) return false;
  std::memcpy(value, phrase + offset, 4);
  return true;
}

// A null output means the caller just asks whether the data exists, so the answer is true without
// a copy. The payload getters pass their argument straight through to here and inherit that rule.
bool CopyBytes(const char* data, uint64_t length, MemoryChunk* out) {
  if (out == nullptr) return true;
  return memory_chunk_utils::ResizeAndCopy(data, length, 0, out);
}

// Looks at phrase 0 alone and compares its length with the width the metadata implies. An empty
// table has no phrase to measure and passes for any width, which lets a dictionary without entries
// load.
bool HasPhraseWidth(const PhraseTableInterface& table, uint32_t width) {
  if (table.Size() == 0) return true;
  uint32_t length = 0;
  return table.GetPhrase(0, nullptr, &length) && length == width;
}

// Reads the metadata at the cursor and moves the cursor on to the record that follows. Major
// versions below 3 hold a fixed struct, later ones a length-prefixed proto. On failure the output
// may be partly filled, so callers should read into a local, as the loader does.
absl::Status ReadMetaData(absl::string_view class_name, const MemoryChunk& chunk,
                          const DataVersionHeader& header, uint64_t* cursor,
                          proto::MutableDictionaryMetaData* metadata) {
  // Besides choosing the layout, the flag picks the wording of the error, which is built once and
  // shared by the failing branches below.
  const bool legacy = header.major_version < 3;
  const absl::Status error = absl::InternalError(
      absl::StrCat("[", class_name, "] Failed to read in the ",
                   legacy ? "meta data." : "meta_data."));
  if (legacy) {
    MutableDictionary::LegacyMetaData record;
    if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), sizeof(record),
                                   cursor, &record)) {
      LOG(ERROR) << "Failed to load meta data for user dictionary.";
      return error;
    }
    // The old struct is turned into the proto form at once, so the width checks below and the rest
    // of the class deal with one representation.
    MutableDictionary::ConvertLegacyMetaData(record, metadata);
  } else {
    std::string bytes;
    if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
            chunk.GetConstBasePointer(), chunk.GetSize(), 8, cursor, &bytes) ||
        !metadata->ParseFromString(bytes)) {
      return error;
    }
  }
  // Widths outside what a phrase can hold are damage, not a layout.
  if (metadata->bytes_per_key_value_payload() < 0 ||
      metadata->bytes_per_key_value_payload() > kMaxPayloadWidth ||
      metadata->bytes_per_value_payload() < 0 ||
      metadata->bytes_per_value_payload() > kMaxPayloadWidth || metadata->size() < 0) {
    // The widths are later cast to unsigned and added to header sizes. A negative one would become
    // a huge number there, so it has to stop here.
    return error;
  }
  return absl::OkStatus();
}

// Mirrors the two layouts ReadMetaData accepts. The 4 accounts for the length header in front of
// the proto bytes, and the sum is padded because that record is stored aligned.
uint64_t MetaDataSize(const proto::MutableDictionaryMetaData& metadata,
                      const DataVersionHeader& header) {
  return header.major_version < 3 ? sizeof(MutableDictionary::LegacyMetaData)
                                  : Padded(4 + metadata.ByteSizeLong());
}

// Stands in for the version header when a caller loads or asks for the size without giving one.
DataVersionHeader CurrentVersion() {
  DataVersionHeader header;
  header.major_version = MutableDictionaryInterface::kCurrentMajorVersion;
  header.minor_version = MutableDictionaryInterface::kCurrentMinorVersion;
  return header;
}

}  // namespace mutable_dictionary_internal

namespace {

using mutable_dictionary_internal::CopyBytes;
using mutable_dictionary_internal::HasPhraseWidth;
using mutable_dictionary_internal::kMaxRangeCount;
using mutable_dictionary_internal::kMaxRangeStart;
using mutable_dictionary_internal::PackRangeWord;
using mutable_dictionary_internal::ReadRangeWord;
using mutable_dictionary_internal::ReadU32;
using mutable_dictionary_internal::UnpackRangeWord;
using mutable_dictionary_internal::WriteRangeWord;

// Prefixes the class name, so that the loader's messages read like the one ReadMetaData builds.
absl::Status MutableLoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[MutableDictionary] ", what));
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, loading and persisting.

MutableDictionary::MutableDictionary() = default;

// Takes ownership of the six parts. The null tests in loaded_ look at the parameters, so loaded_
// has to be initialized before the members that move from them; afterwards the parameters are null
// and the test would fail. One missing part is enough to leave the dictionary unloaded.
MutableDictionary::MutableDictionary(const proto::MutableDictionaryMetaData& metadata,
                                     std::unique_ptr<TrieInterface> key_trie,
                                     std::unique_ptr<TrieInterface> value_trie,
                                     std::unique_ptr<RangeTable> key_value_ranges,
                                     std::unique_ptr<RangeTable> value_key_ranges,
                                     std::unique_ptr<PhraseTableInterface> key_value_phrases,
                                     std::unique_ptr<PhraseTableInterface> value_key_phrases)
    : loaded_(key_trie != nullptr && value_trie != nullptr && key_value_ranges != nullptr &&
              value_key_ranges != nullptr && key_value_phrases != nullptr &&
              value_key_phrases != nullptr),
      metadata_(metadata),
      key_trie_(std::move(key_trie)),
      value_trie_(std::move(value_trie)),
      key_value_ranges_(std::move(key_value_ranges)),
      value_key_ranges_(std::move(value_key_ranges)),
      key_value_phrases_(std::move(key_value_phrases)),
      value_key_phrases_(std::move(value_key_phrases)) {}

MutableDictionary::~MutableDictionary() = default;

// Clears the target first, so nothing of an earlier use remains. The flags count as set for any
// nonzero number. The old record has no token category to copy, so that field is set to 0.
void MutableDictionary::ConvertLegacyMetaData(const LegacyMetaData& legacy,
                                              proto::MutableDictionaryMetaData* metadata) {
  metadata->Clear();
  metadata->set_bytes_per_key_value_payload(static_cast<int32_t>(legacy.bytes_per_key_value_payload));
  metadata->set_bytes_per_value_payload(static_cast<int32_t>(legacy.bytes_per_value_payload));
  metadata->set_use_key_fingerprint(legacy.use_key_fingerprint != 0);
  metadata->set_use_value_fingerprint(legacy.use_value_fingerprint != 0);
  metadata->set_size(static_cast<int32_t>(legacy.size));
  metadata->set_supported_token_category(0);
}

absl::StatusOr<uint64_t> MutableDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                const std::string& /*load_option*/) {
  return LoadFromMemoryChunkWithVersion(chunk, mutable_dictionary_internal::CurrentVersion());
}

// Reads the parts in the order Persist writes them: metadata, key trie, value trie, the two range
// tables, the two phrase tables. One cursor runs through the chunk, so a record read out of order
// would shift those after it. The result is the number of bytes consumed, counted from the start
// of the chunk.
absl::StatusOr<uint64_t> MutableDictionary::LoadFromMemoryChunkWithVersion(
    const MemoryChunk& chunk, const DataVersionHeader& header) {
  uint64_t cursor = 0;
  proto::MutableDictionaryMetaData metadata;
  const absl::Status read = mutable_dictionary_internal::ReadMetaData(
      "MutableDictionary", chunk, header, &cursor, &metadata);
  if (!read.ok()) return read;

  using storage_utils::CreateModelWithNameHeaderAligned;
  std::unique_ptr<TrieInterface> key_trie =
      CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(chunk, 8, &cursor);
  if (key_trie == nullptr) return MutableLoadError("Failed to load the key trie.");
  std::unique_ptr<TrieInterface> value_trie =
      CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(chunk, 8, &cursor);
  if (value_trie == nullptr) return MutableLoadError("Failed to load the value trie.");
  auto key_value_ranges = std::make_unique<RangeTable>();
  // A return of 0 bytes is how the range table reports failure, unlike the named models, which
  // come back as a null pointer.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, key_value_ranges.get()) ==
      0) {
    return MutableLoadError("Failed to load the key-value range table.");
  }
  auto value_key_ranges = std::make_unique<RangeTable>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, value_key_ranges.get()) ==
      0) {
    return MutableLoadError("Failed to load the value-key range table.");
  }
  std::unique_ptr<PhraseTableInterface> key_value_phrases =
      CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(chunk, 8, &cursor);
  // A key-value phrase is a 4-byte value node id followed by the payload. With a payload width of
  // 4, for example, the phrases must be 8 bytes long.
  if (key_value_phrases == nullptr ||
      !HasPhraseWidth(*key_value_phrases, metadata.bytes_per_key_value_payload() + 4)) {
    return MutableLoadError("Failed to load the key-value phrase table.");
  }
  std::unique_ptr<PhraseTableInterface> value_key_phrases =
      CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(chunk, 8, &cursor);
  // Phrases on the value side carry the key node id and no payload, hence the fixed width of 4.
  // The key-value payload is kept on the key side, where KeyValuePayloadOf looks it up.
  if (value_key_phrases == nullptr || !HasPhraseWidth(*value_key_phrases, 4)) {
    return MutableLoadError("Failed to load the value-key phrase table.");
  }

  // Members change from here on, after the last step that can fail. An error above returns with
  // the former contents still in place, so a dictionary that was loaded before stays usable.
  metadata_ = std::move(metadata);
  key_trie_ = std::move(key_trie);
  value_trie_ = std::move(value_trie);
  key_value_ranges_ = std::move(key_value_ranges);
  value_key_ranges_ = std::move(value_key_ranges);
  key_value_phrases_ = std::move(key_value_phrases);
  value_key_phrases_ = std::move(value_key_phrases);
  loaded_ = true;
  return cursor;
}

// Writes the records in the order the loader expects; the two must be changed together. The chain
// stops at the first failed write, and what the persister received before that is not taken back.
// The metadata is written in its proto form.
bool MutableDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  using storage_utils::PersistModelAligned;
  using storage_utils::PersistModelWithNameHeader8BytesAligned;
  return buffer_utils::PersistStringAligned(metadata_.SerializeAsString(), 8, persister) &&
         PersistModelWithNameHeader8BytesAligned(*key_trie_, persister) &&
         PersistModelWithNameHeader8BytesAligned(*value_trie_, persister) &&
         PersistModelAligned(*key_value_ranges_, 8, persister) &&
         PersistModelAligned(*value_key_ranges_, 8, persister) &&
         PersistModelWithNameHeader8BytesAligned(*key_value_phrases_, persister) &&
         PersistModelWithNameHeader8BytesAligned(*value_key_phrases_, persister);
}

uint64_t MutableDictionary::GetSerializedSizeInBytes() const {
  return GetSerializedSizeInBytes(mutable_dictionary_internal::CurrentVersion());
}

// Adds up the same seven records that Persist writes. The header affects the metadata alone: a
// major version below 3 counts the fixed struct in place of the proto.
uint64_t MutableDictionary::GetSerializedSizeInBytes(const DataVersionHeader& header) const {
  if (!loaded_) return 0;
  return mutable_dictionary_internal::MetaDataSize(metadata_, header) + NamedRecordSize(*key_trie_) + NamedRecordSize(*value_trie_) +
         Padded(key_value_ranges_->GetSerializedSizeInBytes()) +
         Padded(value_key_ranges_->GetSerializedSizeInBytes()) +
         NamedRecordSize(*key_value_phrases_) + NamedRecordSize(*value_key_phrases_);
}

// The number of key-value pairs, not of distinct keys. It is a stored counter that the editor
// raises and lowers, so code that changes runs must keep it up to date itself.
uint32_t MutableDictionary::Size() const {
  return loaded_ ? static_cast<uint32_t>(metadata_.size()) : 0;
}

int32_t MutableDictionary::GetSupportedTokenCategory() const {
  return metadata_.supported_token_category();
}

int32_t MutableDictionary::GetBytesPerKeyValuePayload() const {
  return metadata_.bytes_per_key_value_payload();
}

// A null payload pointer means that payload is not being supplied and is not checked;
// UpdateKeyValuePayload relies on this. A payload that is supplied must have exactly the
// configured width, so a width of 0 requires an empty chunk.
bool MutableDictionary::IsValidEntry(absl::string_view key, absl::string_view value,
                                     const MemoryChunk* key_value_payload,
                                     const MemoryChunk* value_payload) const {
  if (!loaded_) return false;
  if (key_value_payload != nullptr &&
      key_value_payload->GetSize() !=
          static_cast<uint64_t>(metadata_.bytes_per_key_value_payload())) {
    return false;
  }
  if (value_payload != nullptr &&
      value_payload->GetSize() != static_cast<uint64_t>(metadata_.bytes_per_value_payload())) {
    return false;
  }
  return key_trie_->IsValidKey(key) && value_trie_->IsValidKey(value);
}

// ---------------------------------------------------------------------------
// Runs and entry ids.

bool MutableDictionary::NodeRange(const TrieInterface& trie, uint32_t node,
                                  RangeTable::Range* range) {
  MemoryChunk value;
  uint32_t word = 0;
  // A false result covers both a node without a value and a value too short for a range word. The
  // range is written after both tests have passed.
  if (!trie.GetValue(node, 0, &value) || !ReadRangeWord(value, &word)) return false;
  *range = UnpackRangeWord(word);
  return true;
}

// Goes from a position in a run to the phrase: the range table gives the phrase id, the phrase
// table gives the bytes. Success guarantees at least 4 bytes, which is why callers may read the
// node id and compute length - 4 without a check of their own.
bool MutableDictionary::PhraseAt(const Side& side, const RangeTable::Range& range,
                                 uint32_t position, const char** phrase, uint32_t* length,
                                 uint32_t* phrase_id) {
  if (position >= static_cast<uint32_t>(range.length)) return false;
  int32_t id = -1;
  // Ids are signed in the range table but unsigned in the phrase table. A negative one has to be
  // refused before the cast, or it would turn into a very large id.
  if (!side.ranges->GetElementAt(range.start + static_cast<int32_t>(position), &id) || id < 0) {
    return false;
  }
  if (!side.phrases->GetPhrase(static_cast<uint32_t>(id), phrase, length) || *length < 4) {
    return false;
  }
  if (phrase_id != nullptr) *phrase_id = static_cast<uint32_t>(id);
  return true;
}

// Scans the run from the front for the phrase that names the wanted node, so the cost grows with
// the run's length. If the phrases name nodes 12, 7 and 30, a search for 7 gives position 1. An
// unreadable phrase ends the scan with false, which callers cannot tell from a missing node; the
// outputs are written on a match alone.
bool MutableDictionary::SearchRange(const Side& side, const RangeTable::Range& range,
                                    uint32_t wanted, uint32_t* position, const char** phrase,
                                    uint32_t* length) {
  for (uint32_t p = 0; p < static_cast<uint32_t>(range.length); ++p) {
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t node = 0;
    if (!PhraseAt(side, range, p, &data, &size)) return false;
    if (ReadU32(data, size, 0, &node) && node == wanted) {
      *position = p;
      if (phrase != nullptr) *phrase = data;
      if (length != nullptr) *length = size;
      return true;
    }
  }
  return false;
}

// Takes an entry id apart and follows it to its phrase. The low 32 bits are the node and the 9
// bits above them the position in its run: a low word of 25 with 3 in the next bits means the
// fourth phrase of node 25. Since ids hold node numbers and positions, an edit that moves a node
// or changes its run can make an old id stale.
bool MutableDictionary::Resolve(uint64_t entry_id, ResolvedEntry* entry) const {
  if (!loaded_) return false;
  entry->key_side = dictionary_utils::IsKeyBasedEntryId(entry_id);
  entry->node = static_cast<uint32_t>(entry_id);
  // The mask keeps the position within 0 to 511 and drops whatever the id holds from bit 41 up.
  entry->position = static_cast<uint32_t>(entry_id >> 32) & 511u;
  const Side side = entry->key_side ? KeySide() : ValueSide();
  return NodeRange(*side.trie, entry->node, &entry->range) &&
         PhraseAt(side, entry->range, entry->position, &entry->phrase, &entry->phrase_length) &&
         ReadU32(entry->phrase, entry->phrase_length, 0, &entry->corresponding_node);
}

// The payload is stored once, in the key's phrase. Coming from a value node, the key's run must
// therefore be searched for the phrase that names that value. The first 4 bytes are the node id
// and are left out of the copy.
bool MutableDictionary::KeyValuePayloadOf(uint32_t key_node, uint32_t value_node,
                                          MemoryChunk* payload) const {
  RangeTable::Range range;
  uint32_t position = 0;
  const char* phrase = nullptr;
  uint32_t length = 0;
  return NodeRange(*key_trie_, key_node, &range) &&
         SearchRange(KeySide(), range, value_node, &position, &phrase, &length) &&
         CopyBytes(phrase + 4, length - 4, payload);
}

// The payload lies in the value node itself, behind the header. It belongs to the value string and
// not to the pair, so two keys with the same value share it, and an update made through one is
// seen through the other.
bool MutableDictionary::ValuePayloadOf(uint32_t value_node, MemoryChunk* payload) const {
  MemoryChunk value;
  if (!value_trie_->GetValue(value_node, 0, &value) || value.GetSize() < ValueHeaderSize()) {
    return false;
  }
  return CopyBytes(value.GetConstBasePointer() + ValueHeaderSize(),
                   value.GetSize() - ValueHeaderSize(), payload);
}

// The fingerprint takes the two bytes right after the 4-byte range word, hence the minimum size of
// 6. A null output asks merely whether one is stored.
bool MutableDictionary::ValueFingerprintOf(uint32_t value_node, uint16_t* fingerprint) const {
  if (!metadata_.use_value_fingerprint()) return false;
  MemoryChunk value;
  if (!value_trie_->GetValue(value_node, 0, &value) || value.GetSize() < 6) return false;
  if (fingerprint != nullptr) std::memcpy(fingerprint, value.GetConstBasePointer() + 4, 2);
  return true;
}

bool MutableDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  ResolvedEntry entry;
  if (!Resolve(entry_id, &entry)) return false;
  // An entry id can name either side. The key is the entry's own node when the id came from the
  // key side, and the node named by the phrase otherwise; GetValue is the mirror image.
  return key_trie_->GetKey(entry.key_side ? entry.node : entry.corresponding_node, key);
}

bool MutableDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  ResolvedEntry entry;
  if (!Resolve(entry_id, &entry)) return false;
  return value_trie_->GetKey(entry.key_side ? entry.corresponding_node : entry.node, value);
}

bool MutableDictionary::GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  ResolvedEntry entry;
  if (!Resolve(entry_id, &entry)) return false;
  // A key-side id already led to the phrase that holds the payload. A value-side id led to a
  // phrase with a node id alone, so it needs the extra search below.
  if (entry.key_side) return CopyBytes(entry.phrase + 4, entry.phrase_length - 4, payload);
  return KeyValuePayloadOf(entry.corresponding_node, entry.node, payload);
}

bool MutableDictionary::GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  ResolvedEntry entry;
  if (!Resolve(entry_id, &entry)) return false;
  return ValuePayloadOf(entry.key_side ? entry.corresponding_node : entry.node, payload);
}

bool MutableDictionary::GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  ResolvedEntry entry;
  if (!metadata_.use_value_fingerprint() || !Resolve(entry_id, &entry)) return false;
  return ValueFingerprintOf(entry.key_side ? entry.corresponding_node : entry.node, fingerprint);
}

// Gives the number of entries in the run of the id's node, for instance how many values a key has.
// The position bits are ignored, so ids for different entries of one node give the same answer.
// Failure gives 0.
uint32_t MutableDictionary::GetCorrespondingSize(uint64_t entry_id) const {
  if (!loaded_) return 0;
  RangeTable::Range range;
  const TrieInterface& trie = dictionary_utils::IsKeyBasedEntryId(entry_id) ? *key_trie_
                                                                             : *value_trie_;
  return NodeRange(trie, static_cast<uint32_t>(entry_id), &range)
             ? static_cast<uint32_t>(range.length)
             : 0;
}

// Needs no entry id: both strings must be found in their tries, and the key's run must then list
// the value. Knowing both strings is not enough if the pair was never added.
bool MutableDictionary::GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                                   MemoryChunk* payload) const {
  if (!loaded_) return false;
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  return key_trie_->GetNodeId(key, &key_node) && value_trie_->GetNodeId(value, &value_node) &&
         KeyValuePayloadOf(key_node, value_node, payload);
}

// ---------------------------------------------------------------------------
// Iterators.

// Entries met through their key: the phrase names the value node.
template <typename Base>
class MutableDictionary::KeyIteratorImpl : public Base {
 public:
  using Base::Base;

  // The trie iterator stands on a key node here, so the key comes straight from it. The other
  // getters go through the phrase or the value node it names. Members are reached with this->
  // because Base is a template parameter.
  bool GetKey(std::string* key) const override {
    return this->HasEntry() && this->iterator_->GetKey(key);
  }
  bool GetValue(std::string* value) const override {
    uint32_t node = 0;
    return this->PhraseNode(0, &node) && this->dictionary_->value_trie_->GetKey(node, value);
  }
  // Starts at byte 4 to pass over the value node id at the front of the phrase.
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return this->PhraseBytes(4, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    uint32_t node = 0;
    return this->PhraseNode(0, &node) && this->dictionary_->ValuePayloadOf(node, payload);
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return this->PhraseNode(0, &node) && this->dictionary_->ValueFingerprintOf(node, fingerprint);
  }
};

// Entries met through their value: the phrase names the key node.
template <typename Base>
class MutableDictionary::ValueIteratorImpl : public Base {
 public:
  using Base::Base;

  bool GetKey(std::string* key) const override {
    uint32_t node = 0;
    return this->PhraseNode(0, &node) && this->dictionary_->key_trie_->GetKey(node, key);
  }
  bool GetValue(std::string* value) const override {
    return this->HasEntry() && this->iterator_->GetKey(value);
  }
  // The phrase on this side gives the key node and no payload, so the key's run is searched for
  // this value node. In a walk over values this makes it dearer than the other getters.
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    uint32_t node = 0;
    return this->PhraseNode(0, &node) &&
           this->dictionary_->KeyValuePayloadOf(node, this->node_, payload);
  }
  // Value payload and fingerprint belong to the node the iterator stands on, so no phrase is read
  // for either.
  bool GetValuePayload(MemoryChunk* payload) const override {
    return this->HasEntry() && this->dictionary_->ValuePayloadOf(this->node_, payload);
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return this->HasEntry() && this->dictionary_->ValueFingerprintOf(this->node_, fingerprint);
  }
};

// Gives null when the dictionary is unloaded or no trie iterator is available for the lookup type.
// Otherwise the caller receives a new object that points back to this dictionary, which must
// outlive it.
DictionaryInterface::Iterator* MutableDictionary::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(*key_trie_, type);
  if (iterator == nullptr) return nullptr;
  return new KeyIteratorImpl<DFSIteratorBase>(this, iterator, /*key_role=*/true);
}

DictionaryInterface::Iterator* MutableDictionary::GetValueIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(*value_trie_, type);
  if (iterator == nullptr) return nullptr;
  return new ValueIteratorImpl<DFSIteratorBase>(this, iterator, /*key_role=*/false);
}

// Breadth-first walks start from the key side; the options are first translated into the trie's
// own form.
DictionaryInterface::BFSIterator* MutableDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  TrieInterface::BFSIterator* iterator =
      key_trie_->GetBFSIterator(ToTrieBFSIteratorOptions(options));
  if (iterator == nullptr) return nullptr;
  return new KeyIteratorImpl<BFSIteratorBase>(this, iterator, /*key_role=*/true);
}

// ---------------------------------------------------------------------------
// Editing.

class MutableDictionary::EditorImpl : public DictionaryInterface::Editor {
 public:
  // The two updators hold pointers to key_ and value_, so these are declared before them, and the
  // editor must not be copied or moved. The callbacks are hooked up in the body because the
  // updators do not exist yet when the wrappers are built. A move in the key trie calls
  // key_moves_, which repairs phrases on the value side, and the reverse.
  EditorImpl(MutableDictionary* dictionary, TrieInterface::Editor* key_editor,
             TrieInterface::Editor* value_editor)
      : dictionary_(dictionary),
        key_(dictionary->KeySide(), key_editor, dictionary->KeyHeaderSize(),
             dictionary->metadata_.use_key_fingerprint()),
        value_(dictionary->ValueSide(), value_editor, dictionary->ValueHeaderSize(),
               dictionary->metadata_.use_value_fingerprint()),
        key_moves_(&key_, &value_),
        value_moves_(&value_, &key_) {
    key_.moved = &key_moves_;
    value_.moved = &value_moves_;
  }
  // The trie editors were obtained by Edit and handed over, so they are released here, once for
  // each side.
  ~EditorImpl() override {
    key_.editor->Destroy();
    value_.editor->Destroy();
  }

  // Also accepts a pair that is already present: its payloads are then replaced and the size stays
  // the same.
  bool Add(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
           const MemoryChunk& value_payload) override {
    return dictionary_->IsValidEntry(key, value, &key_value_payload, &value_payload) &&
           AddOrUpdate(key, value, key_value_payload, value_payload, /*insert=*/true);
  }
  // Unlike Add, gives false when the pair is missing, and creates no nodes in trying.
  bool Update(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
              const MemoryChunk& value_payload) override {
    return dictionary_->IsValidEntry(key, value, &key_value_payload, &value_payload) &&
           AddOrUpdate(key, value, key_value_payload, value_payload, /*insert=*/false);
  }
  bool UpdateKeyValuePayload(absl::string_view key, absl::string_view value,
                             const MemoryChunk& key_value_payload) override {
    // The empty chunk stands for no change to the value payload: AddOrUpdate skips that write when
    // the size is 0. The null pointer keeps the width check from refusing it.
    return dictionary_->IsValidEntry(key, value, &key_value_payload, nullptr) &&
           AddOrUpdate(key, value, key_value_payload, MemoryChunk(), /*insert=*/false);
  }
  bool Remove(absl::string_view key, absl::string_view value) override;
  // The object deletes itself, so it must come from new, as it does in Edit, and must not be
  // touched afterwards.
  void Destroy() override { delete this; }

 private:
  // One side as the editor changes it.
  struct StorageWrapper {
    StorageWrapper(const Side& side, TrieInterface::Editor* editor, uint32_t header_size,
                   bool fingerprint)
        : side(side), editor(editor), header_size(header_size), fingerprint(fingerprint) {}
    Side side;
    TrieInterface::Editor* editor;
    uint32_t header_size;
    bool fingerprint;
    // Handed to the trie's Add, which can renumber existing nodes while it makes room for a new
    // one.
    Callback2<uint32_t, uint32_t>* moved = nullptr;
  };
  // A node of one side during an edit.
  struct Node {
    absl::string_view text;
    uint32_t id = 0;
    // Carries the whole node value from FindOrInsert to StoreRange. Since the full chunk is
    // written back, changing the range word keeps the bytes behind it.
    MemoryChunk value;
    // A working copy of the run. The trie still holds the old range word until StoreRange has been
    // called.
    RangeTable::Range range;
    // Tells Undo whether the trie node itself has to go or just the phrase id added to its run.
    bool created = false;
    // The phrase id appended to the run, when one was.
    bool appended = false;
  };

  // Repairs the other side's phrases when the trie moves a node of its side.
  class NodeIdUpdator : public Callback2<uint32_t, uint32_t> {
   public:
    NodeIdUpdator(const StorageWrapper* own, const StorageWrapper* other)
        : own_(own), other_(other) {}
    void Run(uint32_t old_id, uint32_t new_id) override;

   private:
    const StorageWrapper* own_;
    const StorageWrapper* other_;
  };

  // Finds the node of `node->text`; inserts it (with a zero range word and
  // value payload) when `insert` is set and it is missing.
  static bool FindOrInsert(StorageWrapper* side, bool insert, uint32_t payload_size, Node* node);
  // Appends `phrase` to the phrase table and its id to the node's run.
  static bool AddPhrase(StorageWrapper* side, const std::string& phrase, Node* node);
  // Stores the node's run in its range word, through the trie.
  static bool StoreRange(StorageWrapper* side, Node* node);
  // Takes back what AddPhrase and insertion did to a node.
  static void Undo(StorageWrapper* side, Node* node);

  bool AddOrUpdate(absl::string_view key, absl::string_view value,
                   const MemoryChunk& key_value_payload, const MemoryChunk& value_payload,
                   bool insert);

  MutableDictionary* dictionary_;
  StorageWrapper key_;
  StorageWrapper value_;
  NodeIdUpdator key_moves_;
  NodeIdUpdator value_moves_;
};

// Phrases on the opposite side name this node by its old number and must be rewritten. If key node
// 5 moves to 8 and its run leads to value node 9, the run of 9 is searched for 5, and the first
// four bytes of that phrase become 8. The node's own phrases name opposite nodes, which did not
// move, and stay as they are.
void MutableDictionary::EditorImpl::NodeIdUpdator::Run(uint32_t old_id, uint32_t new_id) {
  if (old_id == new_id) return;
  RangeTable::Range range;
  // The run is read under the new id, so the node's value must already be reachable there when the
  // trie reports the move.
  if (!NodeRange(*own_->side.trie, new_id, &range)) return;
  for (uint32_t p = 0; p < static_cast<uint32_t>(range.length); ++p) {
    const char* phrase = nullptr;
    uint32_t length = 0;
    uint32_t other_node = 0;
    RangeTable::Range other_range;
    uint32_t other_position = 0;
    const char* other_phrase = nullptr;
    uint32_t other_length = 0;
    if (!PhraseAt(own_->side, range, p, &phrase, &length) ||
        !ReadU32(phrase, length, 0, &other_node) ||
        !NodeRange(*other_->side.trie, other_node, &other_range) ||
        !SearchRange(other_->side, other_range, old_id, &other_position, &other_phrase,
                     &other_length)) {
      LOG(ERROR) << "Failed to repair the references to a moved node.";
      return;
    }
    int32_t phrase_id = -1;
    char* writable = nullptr;
    uint32_t writable_length = 0;
    if (!other_->side.ranges->GetElementAt(other_range.start + other_position, &phrase_id) ||
        !other_->side.phrases->GetMutablePhrase(static_cast<uint32_t>(phrase_id), &writable,
                                                &writable_length) ||
        writable_length < 4) {
      LOG(ERROR) << "Failed to repair the references to a moved node.";
      return;
    }
    // Replaces the node id in place. The phrase keeps its id and any payload bytes behind the
    // first four, so neither run has to change.
    std::memcpy(writable, &new_id, 4);
  }
}

bool MutableDictionary::EditorImpl::FindOrInsert(StorageWrapper* side, bool insert,
                                                 uint32_t payload_size, Node* node) {
  uint32_t word = 0;
  // For a string already in the trie, the stored value and its unpacked run are loaded into the
  // node. A value shorter than the side's header is refused, since later steps write at offsets
  // behind that header.
  if (side->side.trie->GetNodeId(node->text, &node->id)) {
    if (!side->side.trie->GetValue(node->id, 0, &node->value) ||
        node->value.GetSize() < side->header_size || !ReadRangeWord(node->value, &word)) {
      return false;
    }
    node->range = UnpackRangeWord(word);
    return true;
  }
  // Updates and removals end here for an unknown string, before anything has been changed.
  if (!insert) return false;
  if (!node->value.Resize(side->header_size + payload_size)) return false;
  // The zeros make the range word and payload defined before the trie receives them. The real
  // range word and value payload follow in AddOrUpdate, once the phrases exist.
  node->value.SetZeroMemory();
  if (side->fingerprint) {
    const uint16_t fingerprint = dictionary_utils::ValueFingerprint(node->text);
    std::memcpy(node->value.GetBasePointer() + 4, &fingerprint, 2);
  }
  // Adding can renumber other nodes of this trie, and the callback repairs the phrases that name
  // them. The id written to the node is what the opposite side's phrase will hold.
  if (!side->editor->Add(node->text, node->value, &node->id, side->moved)) return false;
  node->range = RangeTable::Range{0, 0};
  node->created = true;
  return true;
}

// Gives the phrase an id and appends that id to the node's run. Only the working copy of the range
// changes here, so StoreRange has to follow before lookups through the trie can see the new entry.
bool MutableDictionary::EditorImpl::AddPhrase(StorageWrapper* side, const std::string& phrase,
                                              Node* node) {
  RangeTable* ranges = side->side.ranges;
  const RangeTable::RangeTableHeader* header = ranges->GetConstRangeTableHeader();
  // A new run starts at most at the current end of the table: refused when
  // that could lie beyond what a range word names.
  if (header == nullptr || header->num_slots > kMaxRangeStart) {
    LOG(ERROR) << "The range table is full.";
    return false;
  }
  uint32_t phrase_id = 0;
  // Ids beyond INT32_MAX are refused because the range table stores them as int32_t, where they
  // would turn negative and PhraseAt would reject them.
  if (!side->side.phrases->AddPhrase(phrase.data(), static_cast<uint32_t>(phrase.size()),
                                     &phrase_id) ||
      phrase_id > static_cast<uint32_t>(INT32_MAX)) {
    return false;
  }
  RangeTable::Range range = node->range;
  // A node without entries gets a new run. Otherwise the id goes in at index range.length, which
  // is the end: in a run of 3 it takes position 3, and positions 0 to 2 keep their entries.
  const bool inserted = range.length == 0
                            ? ranges->Insert(static_cast<int32_t>(phrase_id), &range)
                            : ranges->Insert(static_cast<int32_t>(phrase_id), range.length, &range);
  if (!inserted) return false;
  // The range is taken back from the table because the insertion may place the run elsewhere. It
  // is recorded together with the appended flag before the start is tested, so that a refusal
  // below still lets Undo remove the id.
  node->range = range;
  node->appended = true;
  if (static_cast<uint32_t>(range.start) > kMaxRangeStart) {
    LOG(ERROR) << "The range table is full.";
    return false;
  }
  return true;
}

// The step that makes a changed run visible: the range word is put into the node's value, and the
// trie stores that value under the node's string. Payload bytes altered in the chunk beforehand
// are saved by the same call.
bool MutableDictionary::EditorImpl::StoreRange(StorageWrapper* side, Node* node) {
  return WriteRangeWord(PackRangeWord(node->range), &node->value) &&
         side->editor->Update(node->text, node->value);
}

// Works from the node's flags, so it can be called after a failure at any step and does nothing
// for a node that was merely looked up. An appended id is the last of its run, hence the index
// length - 1.
void MutableDictionary::EditorImpl::Undo(StorageWrapper* side, Node* node) {
  const bool appended = node->appended;
  if (appended) {
    side->side.ranges->Remove(node->range.length - 1, &node->range);
    node->appended = false;
  }
  if (node->created) {
    // A node made by this edit leaves the trie again, but not while its run still lists something.
    // An older node is kept and gets its range word stored anew instead.
    if (node->range.length == 0) side->editor->Remove(node->text);
    return;
  }
  if (appended && !StoreRange(side, node)) {
    LOG(ERROR) << "Failed to restore a node after a failed edit.";
  }
}

// Finds or creates both nodes, then either replaces the payloads of an existing pair or links a
// new one. For key node 5 and value node 9 with a 4-byte payload, the key side gets an 8-byte
// phrase of 9 and the payload, and the value side a 4-byte phrase holding 5.
bool MutableDictionary::EditorImpl::AddOrUpdate(absl::string_view key, absl::string_view value,
                                                const MemoryChunk& key_value_payload,
                                                const MemoryChunk& value_payload, bool insert) {
  const uint32_t value_payload_size =
      static_cast<uint32_t>(dictionary_->metadata_.bytes_per_value_payload());
  Node k;
  k.text = key;
  Node v;
  v.text = value;
  // Key nodes hold a header and nothing more, so the payload size is 0; the value payload goes
  // into the value node below.
  if (!FindOrInsert(&key_, insert, 0, &k)) return false;
  // The key node may have been created a moment ago. If the value side then fails, it has to be
  // taken back, or a key without entries would remain.
  if (!FindOrInsert(&value_, insert, value_payload_size, &v)) {
    Undo(&key_, &k);
    return false;
  }

  uint32_t key_position = 0;
  uint32_t value_position = 0;
  // A pair is listed in two runs, and both are searched, so that a pair present on one side alone
  // is noticed and neither updated nor added a second time.
  const bool in_key_run = SearchRange(key_.side, k.range, v.id, &key_position, nullptr, nullptr);
  const bool in_value_run =
      SearchRange(value_.side, v.range, k.id, &value_position, nullptr, nullptr);
  if (in_key_run && in_value_run) {
    // An existing entry: both payloads are replaced.
    int32_t phrase_id = -1;
    char* phrase = nullptr;
    uint32_t length = 0;
    // The phrase is located and its width checked before the first write. The value node is
    // updated next, as that can still fail, and the copy into the phrase comes last because it
    // cannot.
    if (!key_.side.ranges->GetElementAt(k.range.start + key_position, &phrase_id) ||
        !key_.side.phrases->GetMutablePhrase(static_cast<uint32_t>(phrase_id), &phrase,
                                             &length) ||
        length != 4 + key_value_payload.GetSize()) {
      return false;
    }
    if (value_payload.GetSize() > 0) {
      char* base = v.value.GetBasePointer();
      if (base == nullptr || v.value.GetSize() != value_.header_size + value_payload.GetSize()) {
        return false;
      }
      // The payload is copied into the loaded value behind the header, so the Update that follows
      // stores it together with the unchanged range word and fingerprint.
      std::memcpy(base + value_.header_size, value_payload.GetConstBasePointer(),
                  value_payload.GetSize());
      if (!value_.editor->Update(value, v.value)) return false;
    }
    if (key_value_payload.GetSize() > 0) {
      std::memcpy(phrase + 4, key_value_payload.GetConstBasePointer(), key_value_payload.GetSize());
    }
    return true;
  }
  if (in_key_run || in_value_run) {
    LOG(ERROR) << "A mutable dictionary entry is listed on one side only.";
    return false;
  }
  // Update on strings that both exist but do not form a pair ends here. Nothing was created, so
  // there is nothing to undo.
  if (!insert) return false;

  // A new entry.
  bool ok = static_cast<uint32_t>(k.range.length) < kMaxRangeCount &&
            static_cast<uint32_t>(v.range.length) < kMaxRangeCount;
  // Reached with room in both runs. The limit keeps a run's length within what a range word can
  // hold.
  if (ok) {
    std::string key_value_phrase(4, '\0');
    // The two phrases cross over: the key's phrase names the value node, and the value's phrase
    // names the key node. The key-value payload is appended to the first alone.
    std::memcpy(key_value_phrase.data(), &v.id, 4);
    key_value_phrase.append(key_value_payload.GetConstBasePointer(), key_value_payload.GetSize());
    std::string value_key_phrase(4, '\0');
    std::memcpy(value_key_phrase.data(), &k.id, 4);
    // The chain stops at the first failure, and the nodes' flags then show Undo how far each side
    // got. The value's range word is not stored yet, so that it can be written along with the
    // payload.
    ok = AddPhrase(&key_, key_value_phrase, &k) && StoreRange(&key_, &k) &&
         AddPhrase(&value_, value_key_phrase, &v);
    if (ok) {
      char* base = v.value.GetBasePointer();
      ok = base != nullptr && v.value.GetSize() == value_.header_size + value_payload.GetSize();
      if (ok && value_payload.GetSize() > 0) {
        std::memcpy(base + value_.header_size, value_payload.GetConstBasePointer(),
                    value_payload.GetSize());
      }
      // One trie update saves the range word and the value payload together. Adding a known value
      // under a new key therefore also replaces the payload its other keys see.
      ok = ok && StoreRange(&value_, &v);
    }
  }
  if (!ok) {
    // Both nodes are passed whatever step failed. One that was neither created nor appended to is
    // left as it is.
    Undo(&value_, &v);
    Undo(&key_, &k);
    return false;
  }
  // Counted after both sides are stored, so a failed edit leaves the size as it was.
  dictionary_->metadata_.set_size(dictionary_->metadata_.size() + 1);
  return true;
}

// Unlinks the pair from both runs. A node whose run becomes empty leaves its trie, while a string
// that still has other entries keeps its node. The phrases themselves are not deleted; the runs
// just stop naming them.
bool MutableDictionary::EditorImpl::Remove(absl::string_view key, absl::string_view value) {
  Node k;
  k.text = key;
  Node v;
  v.text = value;
  // With insert off nothing is created, and the payload size of 0 goes unused. If either string is
  // unknown, the pair cannot exist.
  if (!FindOrInsert(&key_, false, 0, &k) || !FindOrInsert(&value_, false, 0, &v)) return false;
  uint32_t key_position = 0;
  uint32_t value_position = 0;
  std::vector<int32_t> key_run;
  std::vector<int32_t> value_run;
  // Both runs are read whole first, so that the removals below cannot fail.
  if (!SearchRange(key_.side, k.range, v.id, &key_position, nullptr, nullptr) ||
      !SearchRange(value_.side, v.range, k.id, &value_position, nullptr, nullptr) ||
      !key_.side.ranges->GetValuesInRange(k.range, &key_run) ||
      !value_.side.ranges->GetValuesInRange(v.range, &value_run)) {
    return false;
  }
  if (!key_.side.ranges->Remove(static_cast<int32_t>(key_position), &k.range)) return false;
  if (!value_.side.ranges->Remove(static_cast<int32_t>(value_position), &v.range)) {
    key_.side.ranges->Insert(key_run[key_position], static_cast<int32_t>(key_position), &k.range);
    return false;
  }
  // Chooses between the two outcomes for a node: a shortened run is stored in its range word, an
  // empty one removes the string from the trie.
  auto store = [](StorageWrapper* side, Node* node) {
    return node->range.length > 0 ? StoreRange(side, node) : side->editor->Remove(node->text);
  };
  const bool key_stored = store(&key_, &k);
  // The value side is not attempted when the key side has failed.
  const bool value_stored = key_stored && store(&value_, &v);
  if (!value_stored) {
    // Put both runs back as they were and point the nodes at them again.
    LOG(ERROR) << "Failed to store a node while removing an entry; the entry is kept.";
    auto restore = [](StorageWrapper* side, Node* node, int32_t phrase_id, uint32_t position) {
      const bool ok = node->range.length == 0
                          ? side->side.ranges->Insert(phrase_id, &node->range)
                          : side->side.ranges->Insert(phrase_id, static_cast<int32_t>(position),
                                                      &node->range);
      if (!ok || !StoreRange(side, node)) {
        LOG(ERROR) << "Failed to restore a node after a failed removal.";
      }
    };
    restore(&key_, &k, key_run[key_position], key_position);
    restore(&value_, &v, value_run[value_position], value_position);
    return false;
  }
  // Bounded at zero, so a stored count lower than the true number of entries cannot become
  // negative.
  dictionary_->metadata_.set_size(std::max(0, dictionary_->metadata_.size() - 1));
  return true;
}

// Provides an editor when both tries can supply one. If one of them cannot, the other's editor is
// destroyed before null is returned, so none is left open. The new editor keeps a pointer to this
// dictionary and must not outlive it.
DictionaryInterface::Editor* MutableDictionary::Edit() {
  if (!loaded_) return nullptr;
  TrieInterface::Editor* key_editor = key_trie_->Edit();
  TrieInterface::Editor* value_editor = value_trie_->Edit();
  if (key_editor == nullptr || value_editor == nullptr) {
    if (key_editor != nullptr) key_editor->Destroy();
    if (value_editor != nullptr) value_editor->Destroy();
    return nullptr;
  }
  return new EditorImpl(this, key_editor, value_editor);
}

// ---------------------------------------------------------------------------
// Lexicon view of the key trie.

class MutableDictionary::TraversableLexiconImpl : public keyboard::decoder::LexiconInterface {
 public:
  // A null config means the defaults. One that fails to parse is cleared, since parsing may have
  // filled some fields already. The dictionary is held by plain pointer and must outlive the
  // lexicon.
  TraversableLexiconImpl(const MutableDictionary* dictionary, const std::string* config)
      : dictionary_(dictionary) {
    if (config != nullptr && !config_.ParseFromString(*config)) {
      LOG(ERROR) << "Failed to parse config string, default config is used.";
      config_.Clear();
    }
  }

  // A lexicon node pairs a label with a traversable trie node id. The root has no incoming edge,
  // so its label is 0; the id falls back to 0 when no root can be had.
  keyboard::decoder::LexiconNode GetRootNode() const override {
    uint32_t root = 0;
    if (trie() == nullptr || !trie()->GetRootTraversableNodeId(&root)) root = 0;
    return {0, root};
  }
  std::string GetKey(const keyboard::decoder::LexiconNode& node) const override {
    std::string key;
    if (trie() == nullptr ||
        !trie()->GetKeyByTraversableNodeId(static_cast<uint32_t>(node.position), &key)) {
      return std::string();
    }
    // Separators are stored in the trie's keys but hidden from the decoder. With '-' as the
    // separator, the stored key "a-b" is returned as "ab".
    if (config_.has_separator()) {
      const char separator = static_cast<char>(config_.separator());
      key.erase(std::remove(key.begin(), key.end(), separator), key.end());
    }
    return key;
  }
  // Replaces what the vector held, and starts the expansion with no pending bytes.
  void GetChildren(const keyboard::decoder::LexiconNode& node,
                   std::vector<keyboard::decoder::LexiconNode>* children) const override {
    children->clear();
    if (trie() == nullptr) return;
    AppendChildren(static_cast<uint32_t>(node.position), std::string(), children);
  }
  // Scores a key by the largest count among its values, not by their sum. The count is not divided
  // by a total: 8 gives a base-2 logarithm of 3, scaled by kLn2. A count of 0, which also stands
  // for a node that is not a key, gives false, so the logarithm never sees 0.
  bool TermLogProb(const keyboard::decoder::LexiconNode& node, float* log_prob) const override {
    const uint32_t count = GetMaxKeyValueCount(static_cast<uint32_t>(node.position));
    if (count == 0) return false;
    if (log_prob != nullptr) *log_prob = Log2(static_cast<float>(count)) * kLn2;
    return true;
  }
  bool PrefixLogProb(const keyboard::decoder::LexiconNode&, float*) const override {
    return false;
  }
  // A traversable node ends a term when the trie can map it to a key node; inner nodes of longer
  // keys have no such mapping.
  bool IsEndOfTerm(const keyboard::decoder::LexiconNode& node) const override {
    uint32_t key_node = 0;
    return trie() != nullptr &&
           trie()->GetNodeIdByTraversableNodeId(static_cast<uint32_t>(node.position), &key_node);
  }
  bool HasPrefixProbabilities() const override { return false; }
  bool EncodesCodepoints() const override { return config_.encodes_codepoints(); }

 private:
  // Tests the dictionary on each use and does not cache the trie, so an unloaded dictionary gives
  // empty answers and a later load is picked up.
  const TrieInterface* trie() const {
    return dictionary_->loaded_ ? dictionary_->key_trie_.get() : nullptr;
  }

  // Collects the children below a node and descends further where an edge gives no child by
  // itself. Pending holds the bytes of a character begun on the edges above; it is passed by value
  // down the recursion, so sibling edges do not affect one another.
  void AppendChildren(uint32_t id, const std::string& pending,
                      std::vector<keyboard::decoder::LexiconNode>* children) const {
    std::vector<std::string> labels;
    std::vector<uint32_t> ids;
    if (!trie()->GetChildrenByTraversableNodeId(id, &labels, &ids)) return;
    for (size_t i = 0; i < labels.size() && i < ids.size(); ++i) {
      const std::string& label = labels[i];
      if (label.empty()) continue;
      // A separator edge is passed over, and what lies below it is added as if it hung from the
      // parent. Both sides are cast to uint8_t, because a separator such as 200 would be negative
      // as a signed char and fail to match.
      if (config_.has_separator() && label.size() == 1 &&
          static_cast<uint8_t>(label[0]) == static_cast<uint8_t>(config_.separator())) {
        AppendChildren(ids[i], pending, children);
        continue;
      }
      if (!config_.encodes_codepoints()) {
        // The cast keeps bytes from 0x80 up as 128 to 255 instead of letting them be
        // sign-extended.
        children->push_back({static_cast<uint8_t>(label[0]), ids[i]});
        continue;
      }
      // Edges can split a UTF-8 character. For U+00E9 the edge C3 does not decode alone and is
      // carried down; with A9 from the next edge the bytes C3 A9 make the character, and the child
      // gets the deeper node's id. A UTF-8 character has at most 4 bytes, so the descent ends
      // there.
      const std::string bytes = pending + label;
      char32 code_point = 0;
      UniLib::DecodeStrict(bytes.data(), static_cast<int>(bytes.size()), &code_point);
      if (code_point == 0xFFFD) {
        // An unfinished character: its next bytes lie on deeper edges. A
        // sequence that cannot become a character is dropped.
        if (bytes.size() < 4) AppendChildren(ids[i], bytes, children);
        continue;
      }
      children->push_back({static_cast<uint32_t>(code_point), ids[i]});
    }
  }

  // Takes the largest count over the key's entries. The count is the low 27 bits of the first
  // payload word, at offset 4 of the phrase; a word of 0x08000005 counts as 5. Entries whose
  // payload is shorter than 4 bytes are passed over, so a dictionary with such payloads gives 0.
  uint32_t GetMaxKeyValueCount(uint32_t traversable_id) const {
    uint32_t key_node = 0;
    RangeTable::Range range;
    if (trie() == nullptr || !trie()->GetNodeIdByTraversableNodeId(traversable_id, &key_node) ||
        !NodeRange(*trie(), key_node, &range)) {
      return 0;
    }
    uint32_t largest = 0;
    for (uint32_t p = 0; p < static_cast<uint32_t>(range.length); ++p) {
      const char* phrase = nullptr;
      uint32_t length = 0;
      uint32_t word = 0;
      if (PhraseAt(dictionary_->KeySide(), range, p, &phrase, &length) &&
          ReadU32(phrase, length, 4, &word)) {
        largest = std::max(largest, word & 0x7FFFFFFu);
      }
    }
    return largest;
  }

  const MutableDictionary* dictionary_;
  proto::DictionaryBasedLexiconConfig config_;
};

// Gives a new object even when the dictionary is not loaded; the lexicon then has no children and
// no terms. A null config is allowed.
keyboard::decoder::LexiconInterface* MutableDictionary::GetTraversableLexiconInterface(
    const std::string* config) const {
  return new TraversableLexiconImpl(this, config);
}

REGISTER_DATA_MODEL(MutableDictionary, "MutableDictionary", "MutableDictionary");

}  // namespace i18n_input::engine::hmm
