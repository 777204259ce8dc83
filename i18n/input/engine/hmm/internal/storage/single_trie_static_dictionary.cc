/*
 * Answers lookups in a read-only dictionary whose keys and values are strings of one trie, so both
 * ends of an entry are trie node ids. A key's node leads to a run in a key-value table, through a
 * value packed in the trie or, in the compact form, through a bit vector; the position in the run
 * then gives the value's node, from which text, payload and fingerprint follow. Loading and
 * construction both gather the pieces in Parts, check them in Initialize and move them in with
 * Adopt. Until that has succeeded, loaded_ keeps lookups from touching the pieces. The lexicon
 * view walks the same trie one byte at a time.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/record_sizes.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

using buffer_utils::FillSize;
using dictionary_utils::kSelfValuePosition;

absl::Status SingleTrieStaticLoadError(absl::string_view what) {
  // All load failures share one status code, so only the text tells which piece was at fault.
  return absl::InternalError(absl::StrCat("[SingleTrieStaticDictionary] ", what));
}

}  // namespace

// ------------------------------------------------------------------ metadata

uint64_t SingleTrieStaticDictionary::MetaData::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  // Fields are read into a local copy, so a failed read leaves the current object as it was. The
  // return value is the number of bytes read, with 0 for failure.
  MetaData m;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, 8, &cursor,
                                                              &m.data_trie_type)) {
    return 0;
  }
  // The fields follow each other without padding, 4 + 4 + 5 × 1 = 13 bytes. Their order is the
  // stored format and must match Persist.
  for (auto [field, n] : {std::pair<void*, uint64_t>{&m.size, 4},
                          {&m.supported_token_category, 4},
                          {&m.has_fingerprint_table, 1},
                          {&m.compact, 1},
                          {&m.value_only, 1},
                          {&m.reserved_flag, 1},
                          {&m.values_are_full_words, 1}}) {
    if (!buffer_utils::ReadFromPtr(base, size, n, &cursor, field)) return 0;
  }
  *this = std::move(m);
  return cursor;
}

bool SingleTrieStaticDictionary::MetaData::Persist(StoragePersisterInterface* persister) const {
  // The flags are gathered into one array in the order Load reads them, so a single Append writes
  // all five bytes.
  const uint8_t flags[] = {has_fingerprint_table, compact, value_only, reserved_flag,
                           values_are_full_words};
  // The null test has to come first. The chain stops at the first failure, and whatever was
  // appended before it stays with the persister.
  return persister != nullptr && buffer_utils::PersistStringAligned(data_trie_type, 8, persister) &&
         persister->Append(&size, 4) && persister->Append(&supported_token_category, 4) &&
         persister->Append(flags, sizeof(flags));
}

uint64_t SingleTrieStaticDictionary::MetaData::GetSerializedSizeInBytes() const {
  // The name has a 4-byte length in front and is padded to 8; the 13 bytes of fixed fields follow
  // unpadded. A 6-character name gives 16 + 13 = 29.
  return Padded(4 + data_trie_type.size()) + 13;
}

// --------------------------------------------------------------------- index

SingleTrieStaticDictionary::KeyValueTableIndex::KeyValueTableIndex(BitVector* bits)
    : loaded_(bits != nullptr), bits_(bits) {}

uint64_t SingleTrieStaticDictionary::KeyValueTableIndex::Load(const MemoryChunk& chunk) {
  auto bits = std::make_unique<BitVector>();
  uint64_t cursor = 0;
  // Cleared before reading, so a failed load leaves the index unloaded even if it held a usable
  // one before.
  loaded_ = false;
  // A bit vector without its select index is refused, because each range lookup consists of two
  // select1 calls.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, bits.get()) == 0 ||
      !bits->has_select1_index()) {
    bits_.reset();
    return 0;
  }
  bits_ = std::move(bits);
  loaded_ = true;
  return cursor;
}

bool SingleTrieStaticDictionary::KeyValueTableIndex::Persist(
    StoragePersisterInterface* persister) const {
  // Testing loaded_ first keeps an index without bits from being dereferenced.
  return loaded_ && storage_utils::PersistModelAligned(*bits_, 8, persister);
}

uint64_t SingleTrieStaticDictionary::KeyValueTableIndex::GetSerializedSizeInBytes() const {
  // The result is already padded, so the dictionary's own size sum adds it as it is.
  return loaded_ ? Padded(bits_->GetSerializedSizeInBytes()) : 0;
}

bool SingleTrieStaticDictionary::KeyValueTableIndex::RangeFromTrieNodeId(uint32_t node,
                                                                         uint32_t* begin,
                                                                         uint32_t* count) const {
  // Each node has a 1 followed by one 0 per entry, and a last 1 closes the final run. In 100101,
  // node 0 has begin 0 and count 2, node 1 has begin 2 and count 1, and the third 1 only closes.
  // Widening keeps node + 1 from wrapping at the largest id.
  if (!loaded_ || uint64_t{node} + 1 >= bits_->num_1s()) return false;
  const uint64_t first = bits_->select1(node);
  const uint64_t next = bits_->select1(node + 1);
  // Checked before narrowing to 32 bits. The first test also keeps the count from wrapping below
  // zero, and a position smaller than the node id wraps to a huge value that the last test
  // rejects.
  if (next <= first || next - first - 1 > UINT32_MAX || first - node > UINT32_MAX) return false;
  // Of the bits before this node's 1, exactly as many as its id are 1s; the rest are the 0s of
  // earlier entries, which makes their number the start of the run.
  if (begin != nullptr) *begin = static_cast<uint32_t>(first - node);
  if (count != nullptr) *count = static_cast<uint32_t>(next - first - 1);
  return true;
}

// ---------------------------------------------------------------- dictionary

struct SingleTrieStaticDictionary::Parts {
  // Holds a dictionary's pieces until they are known to fit together. Chunks are kept beside the
  // vectors decoded from them because Persist writes the chunks while lookups use the vectors.
  MetaData metadata;
  std::unique_ptr<TrieInterface> data_trie;
  MemoryChunk node_flag_chunk;
  FlatVector<32> node_flags;
  MemoryChunk key_value_nodes;
  // Filled only in the compact form, where it is decoded from key_value_nodes. The plain form
  // reads that chunk directly.
  FlatVector<32> compact_nodes;
  MemoryChunk key_value_payloads;
  MemoryChunk fingerprint_chunk;
  SparseVector<unsigned short> fingerprints;
  MemoryChunk value_payload_chunk;
  SparseVector<MemoryChunk> value_payloads;
  // Needed only in the compact form; otherwise it may stay null.
  std::unique_ptr<KeyValueTableIndex> index;
};

SingleTrieStaticDictionary::SingleTrieStaticDictionary() = default;

SingleTrieStaticDictionary::SingleTrieStaticDictionary(
    const MetaData& metadata, std::unique_ptr<TrieInterface> data_trie,
    const MemoryChunk& node_flags, const MemoryChunk& key_value_nodes,
    const MemoryChunk& key_value_payloads, const MemoryChunk& fingerprints,
    const MemoryChunk& value_payloads, std::unique_ptr<KeyValueTableIndex> index) {
  Parts parts;
  parts.metadata = metadata;
  parts.data_trie = std::move(data_trie);
  parts.node_flag_chunk = node_flags;
  parts.key_value_nodes = key_value_nodes;
  parts.key_value_payloads = key_value_payloads;
  parts.fingerprint_chunk = fingerprints;
  parts.value_payload_chunk = value_payloads;
  parts.index = std::move(index);
  // A constructor cannot return an error, so rejected pieces are simply dropped and the object
  // stays unloaded. Its lookups then report false.
  if (!Initialize(&parts)) return;
  Adopt(&parts);
  VLOG(1) << "Static dictionary size: " << GetSerializedSizeInBytes();
  VLOG(1) << "  Data trie: " << data_trie_->GetSerializedSizeInBytes();
  VLOG(1) << "  Node flag chunk: " << node_flag_chunk_.GetSize();
  VLOG(1) << "  Key-value node chunk: " << key_value_nodes_.GetSize();
  VLOG(1) << "  Key-value payload chunk: " << key_value_payloads_.GetSize();
  VLOG(1) << "  Value fingerprint chunk: " << fingerprint_chunk_.GetSize();
  VLOG(1) << "  Value payload chunk: " << value_payload_chunk_.GetSize();
  VLOG(1) << "  Key - KeyValue index: "
          << (index_ != nullptr ? index_->GetSerializedSizeInBytes() : 0);
}

SingleTrieStaticDictionary::~SingleTrieStaticDictionary() = default;

bool SingleTrieStaticDictionary::Initialize(Parts* parts) {
  // Requirements common to all layouts are tested first, then those of the key-value table. The
  // vectors inside parts are filled along the way, so this has to run before Adopt.
  const MetaData& m = parts->metadata;
  if (parts->data_trie == nullptr) return false;
  if (parts->node_flags.Load(parts->node_flag_chunk) == 0) {
    LOG(ERROR) << "Failed to load node flag vector.";
    return false;
  }
  // Without the flag the vector stays empty, and fingerprint lookups test the same flag before
  // using it.
  if (m.has_fingerprint_table && parts->fingerprints.Load(parts->fingerprint_chunk) == 0) {
    LOG(ERROR) << "Failed to load value fingerprint vector.";
    return false;
  }
  // This vector is required in every layout, including the one that holds values only.
  if (parts->value_payloads.Load(parts->value_payload_chunk) == 0) {
    LOG(ERROR) << "Failed to load value payload vector.";
    return false;
  }
  // A dictionary of values only has no table, so a compact flag, which describes how the table is
  // packed, contradicts it and is refused.
  if (m.value_only) return !m.compact;
  // The compact node vector may be shorter than the entry count but not longer. Index checks
  // therefore have to respect both limits.
  if (m.compact && (parts->index == nullptr || !parts->index->loaded() ||
                    parts->compact_nodes.Load(parts->key_value_nodes) == 0 ||
                    parts->compact_nodes.size() > m.size)) {
    LOG(ERROR) << "Failed to load key-value node vector.";
    return false;
  }
  // Lookups read one node id and one payload byte per table position.
  if ((!m.compact && parts->key_value_nodes.GetSize() < uint64_t{m.size} * 4) ||
      parts->key_value_payloads.GetSize() < m.size) {
    // With 10 entries the plain form needs at least 40 bytes of node ids, and both forms need at
    // least 10 payload bytes. The product is taken in 64 bits so that a large count cannot wrap.
    LOG(ERROR) << "The key-value table is shorter than its " << m.size << " entries.";
    return false;
  }
  return true;
}

void SingleTrieStaticDictionary::Adopt(Parts* parts) {
  // Moves every piece out of parts and marks the dictionary loaded without checking anything. Call
  // it after Initialize has accepted the parts, or clear loaded_ afterwards as the failed load
  // does.
  metadata_ = std::move(parts->metadata);
  data_trie_ = std::move(parts->data_trie);
  node_flag_chunk_ = std::move(parts->node_flag_chunk);
  node_flags_ = std::move(parts->node_flags);
  key_value_nodes_ = std::move(parts->key_value_nodes);
  compact_nodes_ = std::move(parts->compact_nodes);
  key_value_payloads_ = std::move(parts->key_value_payloads);
  fingerprint_chunk_ = std::move(parts->fingerprint_chunk);
  fingerprints_ = std::move(parts->fingerprints);
  value_payload_chunk_ = std::move(parts->value_payload_chunk);
  value_payloads_ = std::move(parts->value_payloads);
  index_ = std::move(parts->index);
  loaded_ = true;
}

absl::StatusOr<uint64_t> SingleTrieStaticDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  // One cursor runs through all sections, so they must be read in exactly the order Persist writes
  // them.
  uint64_t cursor = 0;
  // Sections go into a local Parts first. An error while reading them leaves the dictionary's
  // present contents in place, whereas a failed Initialize empties it.
  Parts parts;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &parts.metadata) == 0) {
    return SingleTrieStaticLoadError("Failed to load the meta data.");
  }
  const MetaData& m = parts.metadata;
  // An image that holds values only has none of the table sections, and the trie follows the
  // metadata directly.
  if (!m.value_only) {
    if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                                &parts.key_value_nodes)) {
      return SingleTrieStaticLoadError("Failed to load the key-value trie node table.");
    }
    if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                                &parts.key_value_payloads)) {
      return SingleTrieStaticLoadError("Failed to load the key-value payload table.");
    }
    // The index sits between the payload table and the trie, and only in compact images.
    if (m.compact) {
      parts.index = std::make_unique<KeyValueTableIndex>();
      if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, parts.index.get()) ==
          0) {
        return SingleTrieStaticLoadError("Failed to load key node id to key-value table mapping.");
      }
    }
  }
  // The metadata names the concrete trie class, which is why it has to be read before the trie can
  // be created.
  parts.data_trie = TrieFactory::CreateByTypeName(m.data_trie_type);
  if (parts.data_trie == nullptr ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, parts.data_trie.get()) ==
          0) {
    return SingleTrieStaticLoadError("Failed to load the data trie.");
  }
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                              &parts.node_flag_chunk)) {
    return SingleTrieStaticLoadError("Failed to load the node flag chunk.");
  }
  // The section is absent when the flag is not set, so trying to read it anyway would consume the
  // value payloads in its place.
  if (m.has_fingerprint_table &&
      !buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                              &parts.fingerprint_chunk)) {
    return SingleTrieStaticLoadError("Failed to load the fingerprint table.");
  }
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                              &parts.value_payload_chunk)) {
    return SingleTrieStaticLoadError("Failed to load value payload chunk");
  }
  if (!Initialize(&parts)) {
    Parts none;
    // Adopting empty parts releases whatever was loaded before. Adopt also sets loaded_, so the
    // flag has to be cleared after this call and not before it.
    Adopt(&none);
    loaded_ = false;
    return SingleTrieStaticLoadError("Initialization failed.");
  }
  Adopt(&parts);
  // Aligning after the last section may carry the cursor past the end, so the result is capped: a
  // cursor of 48 over 45 bytes gives 45.
  return std::min(cursor, chunk.GetSize());
}

bool SingleTrieStaticDictionary::Persist(StoragePersisterInterface* persister) const {
  // Nothing is written for an unloaded dictionary, whose trie pointer may be null.
  if (!loaded_ || persister == nullptr ||
      !storage_utils::PersistModelAligned(metadata_, 8, persister)) {
    return false;
  }
  // The index needs no null test here, because Initialize accepts a compact dictionary only with a
  // loaded index.
  if (!metadata_.value_only &&
      (!buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(key_value_nodes_, 8,
                                                                       persister) ||
       !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(key_value_payloads_, 8,
                                                                      persister) ||
       (metadata_.compact && !index_->Persist(persister)))) {
    return false;
  }
  // The fingerprint section is skipped without counting as a failure when the flag is off, just as
  // the loader expects.
  return storage_utils::PersistModelAligned(*data_trie_, 8, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(node_flag_chunk_, 8,
                                                                       persister) &&
         (!metadata_.has_fingerprint_table ||
          buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(fingerprint_chunk_, 8,
                                                                        persister)) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(value_payload_chunk_, 8,
                                                                       persister);
}

uint64_t SingleTrieStaticDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // The metadata and the trie are written without a length header. The 16 stands for the two
  // 8-byte headers of the node flags and the value payloads.
  uint64_t size = Padded(metadata_.GetSerializedSizeInBytes()) +
                  Padded(data_trie_->GetSerializedSizeInBytes()) + 16 +
                  Padded(node_flag_chunk_.GetSize()) + Padded(value_payload_chunk_.GetSize());
  if (!metadata_.value_only) {
    // Two more headers go with the two tables. Ten entries in the plain form, with tables of just
    // that length, add 16 + 40 + 16 = 72 bytes, as the 10 payload bytes are padded.
    size += 16 + Padded(key_value_nodes_.GetSize()) + Padded(key_value_payloads_.GetSize());
    if (metadata_.compact) size += index_->GetSerializedSizeInBytes();
  }
  if (metadata_.has_fingerprint_table) size += 8 + Padded(fingerprint_chunk_.GetSize());
  return size;
}

int32_t SingleTrieStaticDictionary::GetSupportedTokenCategory() const {
  return loaded_ ? static_cast<int32_t>(metadata_.supported_token_category) : 0;
}

bool SingleTrieStaticDictionary::ValuesAreFullWords() const {
  // An unloaded dictionary answers true here, unlike the other queries, which fall back to false
  // or zero.
  return !loaded_ || metadata_.values_are_full_words != 0;
}

// ------------------------------------------------------------------- lookups

bool SingleTrieStaticDictionary::RangeFromKeyTrieNodeId(uint32_t node, uint32_t* begin,
                                                        uint32_t* count) const {
  // Success with a count of 0 is a result of its own: the key has no run and stands for itself as
  // its value. False means that no range could be found for the node.
  if (!loaded_) return false;
  uint32_t first = 0;
  uint32_t length = 0;
  if (metadata_.value_only) {
    // No table: every node is its own value.
  } else if (metadata_.compact) {
    if (!index_->RangeFromTrieNodeId(node, &first, &length)) return false;
  } else {
    MemoryChunk value;
    // In the plain form the trie stores the run with the key. Only the first value is read, and it
    // must hold at least four bytes.
    if (!data_trie_->GetValue(node, 0, &value) || value.GetSize() < sizeof(uint32_t)) {
      return false;
    }
    dictionary_utils::TrieValueType packed;
    // Copied out because the bytes inside the trie need not be aligned for an integer.
    std::memcpy(&packed, value.GetConstBasePointer(), sizeof(packed));
    // Begin and count share one packed number, so both come from this single read.
    first = dictionary_utils::RunBegin(packed);
    length = dictionary_utils::RunCount(packed);
  }
  if (begin != nullptr) *begin = first;
  if (count != nullptr) *count = length;
  return true;
}

bool SingleTrieStaticDictionary::NodeAt(uint64_t index, uint32_t* node) const {
  // The index is 64 bits wide so that callers can add a position to a begin without wrapping
  // before this test.
  if (metadata_.value_only || index >= metadata_.size) return false;
  if (metadata_.compact) return compact_nodes_.at(index, node);
  // Node ids lie four bytes apart, so index 3 reads bytes 12 to 15. Initialize has made sure that
  // the chunk covers all entries.
  std::memcpy(node, key_value_nodes_.GetConstBasePointer() + index * sizeof(uint32_t),
              sizeof(uint32_t));
  return true;
}

bool SingleTrieStaticDictionary::GetKeyNodeIdByEntryId(uint64_t entry_id, uint32_t* node) const {
  // An id from the value side carries the value's node, so no key can be taken from it. Passing
  // null for the node turns the call into a plain check.
  if (!loaded_ || !dictionary_utils::IsKeyBasedEntryId(entry_id)) return false;
  if (node != nullptr) *node = dictionary_utils::EntryIdNodeId(entry_id);
  return true;
}

bool SingleTrieStaticDictionary::GetIndexInKVTableByEntryId(uint64_t entry_id,
                                                            uint32_t* index) const {
  uint32_t node = 0;
  uint32_t begin = 0;
  // Callers deal with kSelfValuePosition before coming here, since it is a marker and not an
  // offset into a run.
  if (!GetKeyNodeIdByEntryId(entry_id, &node) || metadata_.value_only ||
      !RangeFromKeyTrieNodeId(node, &begin, nullptr)) {
    return false;
  }
  const uint32_t position = dictionary_utils::EntryIdPosition(entry_id);
  // The position counts from the start of the key's run: begin 40 and position 2 give table index
  // 42.
  const uint64_t at = uint64_t{begin} + position;
  // In the compact form the node vector can end before the entry count does, so both limits apply.
  if (at >= metadata_.size || (metadata_.compact && at >= compact_nodes_.size())) {
    LOG(ERROR) << "Invalid index for key-value table: start_index: " << begin
               << "\toffset: " << position;
    return false;
  }
  if (index != nullptr) *index = static_cast<uint32_t>(at);
  return true;
}

bool SingleTrieStaticDictionary::GetValueNodeIdByEntryId(uint64_t entry_id,
                                                         uint32_t* node) const {
  if (!loaded_) return false;
  // Already the answer in two cases: a value-side id names the value's node, and a self entry has
  // its key as value. Other ids are resolved through the table.
  uint32_t value_node = dictionary_utils::EntryIdNodeId(entry_id);
  if (dictionary_utils::IsKeyBasedEntryId(entry_id) &&
      dictionary_utils::EntryIdPosition(entry_id) != kSelfValuePosition) {
    uint32_t index = 0;
    if (!GetIndexInKVTableByEntryId(entry_id, &index) || !NodeAt(index, &value_node)) return false;
  }
  if (node != nullptr) *node = value_node;
  return true;
}

bool SingleTrieStaticDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  uint32_t node = 0;
  // Fails for value-side ids, because one value may belong to several keys.
  return GetKeyNodeIdByEntryId(entry_id, &node) && data_trie_->GetKey(node, key);
}

bool SingleTrieStaticDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) && ValueByNode(node, value);
}

bool SingleTrieStaticDictionary::GetKeyValuePayload(uint64_t entry_id,
                                                    MemoryChunk* payload) const {
  // This payload belongs to a pair of key and value, which a value-side id does not identify.
  if (!dictionary_utils::IsKeyBasedEntryId(entry_id)) return false;
  if (dictionary_utils::EntryIdPosition(entry_id) == kSelfValuePosition) {
    // Self entries have no table index; EntryPayloadByte finds their payload from the marker
    // alone.
    return GetKeyNodeIdByEntryId(entry_id, nullptr) &&
           EntryPayloadByte(0, kSelfValuePosition, payload);
  }
  uint32_t index = 0;
  // The index is already absolute, so it is passed as the begin together with position 0.
  return GetIndexInKVTableByEntryId(entry_id, &index) && EntryPayloadByte(index, 0, payload);
}

bool SingleTrieStaticDictionary::GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  uint32_t node = 0;
  // The payload is stored per value node, so all entries that share a value get the same one.
  return GetValueNodeIdByEntryId(entry_id, &node) && ValuePayloadByNode(node, payload);
}

bool SingleTrieStaticDictionary::GetValueFingerprint(uint64_t entry_id,
                                                     uint16_t* fingerprint) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) && FingerprintByNode(node, fingerprint);
}

bool SingleTrieStaticDictionary::GetValuePayloadByValueNodeId(uint32_t node,
                                                              MemoryChunk* payload) const {
  return loaded_ && value_payloads_.Get(node, payload);
}

bool SingleTrieStaticDictionary::GetValueFingerprintByValueNodeId(uint32_t node,
                                                                  uint16_t* fingerprint) const {
  // The vector bounds the node id itself: node ids of a double-array data
  // trie are cell indexes, which may lie beyond the number of keys.
  if (!loaded_ || !metadata_.has_fingerprint_table) return false;
  unsigned short value = 0;
  // The output is written only after a successful read, so a failed lookup leaves the caller's
  // variable alone.
  if (!fingerprints_.Get(node, &value)) return false;
  if (fingerprint != nullptr) *fingerprint = value;
  return true;
}

bool SingleTrieStaticDictionary::EntryRun(uint32_t key_node, uint32_t* begin, uint32_t* count,
                                          uint32_t* first) const {
  // Gives an iterator the run of a key and the position to start from. The pointers must not be
  // null, because the count and begin are read back below.
  if (!RangeFromKeyTrieNodeId(key_node, begin, count)) return false;
  // An empty run still yields one entry, the key as its own value, and the marker position says
  // so.
  if (*count == 0) {
    *first = kSelfValuePosition;
    return true;
  }
  *first = 0;
  // The whole run must lie in the table: begin 8 and count 3 need 11 entries, so a size of 10
  // gives false. The outputs are filled even then and must not be used.
  return uint64_t{*begin} + *count <= metadata_.size;
}

bool SingleTrieStaticDictionary::EntryValueNode(uint32_t key_node, uint32_t begin,
                                                uint32_t position, uint32_t* value_node) const {
  // Takes the positions EntryRun hands out, where the marker leads back to the key's node.
  if (position == kSelfValuePosition) {
    *value_node = key_node;
    return true;
  }
  return NodeAt(uint64_t{begin} + position, value_node);
}

bool SingleTrieStaticDictionary::EntryPayloadByte(uint32_t begin, uint32_t position,
                                                  MemoryChunk* payload) const {
  // A size of zero has to be refused before the subtraction below, which would wrap.
  if (!loaded_ || metadata_.value_only || metadata_.size == 0) return false;
  // Self entries share the last payload byte. With size 10 they read byte 9 whatever begin is,
  // while begin 4 and position 2 read byte 6.
  const uint64_t index =
      position == kSelfValuePosition ? metadata_.size - 1 : uint64_t{begin} + position;
  if (index >= metadata_.size) return false;
  if (payload != nullptr) *payload = key_value_payloads_.GetSubChunk(index, 1);
  return true;
}

bool SingleTrieStaticDictionary::ValueByNode(uint32_t node, std::string* value) const {
  // Values are strings of the same trie as keys, so a value's text comes from the trie's key
  // lookup.
  return loaded_ && data_trie_->GetKey(node, value);
}

bool SingleTrieStaticDictionary::IsValueNode(uint32_t node) const {
  uint32_t flag = 0;
  // A node beyond the flag vector counts as no value, as does a flag other than 1.
  return loaded_ && node_flags_.at(node, &flag) && flag == 1;
}

// ----------------------------------------------------------------- iterators

DictionaryInterface::Iterator* SingleTrieStaticDictionary::GetKeyIterator(LookupType type) const {
  // The last argument tells the shared iterator code which side to walk: false for keys and true
  // for values, here and in the three functions below.
  return static_dictionary_internal::NewIterator(this, KeyTrie(), type, false);
}

DictionaryInterface::Iterator* SingleTrieStaticDictionary::GetValueIterator(LookupType type) const {
  return static_dictionary_internal::NewIterator(this, ValueTrie(), type, true);
}

DictionaryInterface::BFSIterator* SingleTrieStaticDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  return static_dictionary_internal::NewBFSIterator(this, KeyTrie(), options, false);
}

DictionaryInterface::BFSIterator* SingleTrieStaticDictionary::GetBFSValueIterator(
    const BFSIteratorOptions& options) const {
  return static_dictionary_internal::NewBFSIterator(this, ValueTrie(), options, true);
}

// ------------------------------------------------------------ lexicon view

// A LexiconNode's position: bits 0-31 the traversable node id, bits 32-47 the
// length of the edge label into it, bits 48-63 the offset in that label of
// the byte the node stands on.
class SingleTrieStaticDictionary::TraversableLexiconImpl
    : public keyboard::decoder::LexiconInterface {
 public:
  // Keeps only a pointer, so the dictionary must outlive the view and must not be reloaded while
  // nodes are in use.
  explicit TraversableLexiconImpl(const SingleTrieStaticDictionary* dictionary)
      : dictionary_(dictionary) {}

  keyboard::decoder::LexiconNode GetRootNode() const override {
    uint32_t root = 0;
    trie().GetRootTraversableNodeId(&root);
    // Length 0 marks a node outside any label. Its children come straight from the trie, and it
    // never counts as the end of a term.
    return {0, Pack(root, 0, 0)};
  }
  std::string GetKey(const keyboard::decoder::LexiconNode& node) const override {
    std::string path;
    if (!trie().GetKeyByTraversableNodeId(Id(node), &path)) return std::string();
    // The trie returns the path up to the end of the edge label, so the bytes after the node's own
    // are cut. On the first byte of a 3-byte label, 3 - 0 - 1 = 2 bytes go.
    const uint64_t cut = Length(node) > Offset(node) ? Length(node) - Offset(node) - 1 : 0;
    path.resize(path.size() - std::min<uint64_t>(cut, path.size()));
    return path;
  }
  void GetChildren(const keyboard::decoder::LexiconNode& node,
                   std::vector<keyboard::decoder::LexiconNode>* children) const override {
    // Cleared first, so an early return leaves an empty list and not the caller's old contents.
    children->clear();
    // Inside a label there is exactly one way on, the next byte. For an edge "ing" the nodes on
    // "i" and "n" take this branch, and the one on "g" moves on to the trie's children.
    if (Offset(node) + 1 < Length(node)) {
      std::string label;
      if (trie().GetIncomeEdgeByTraversableNodeId(Id(node), &label) &&
          Offset(node) + 1 < label.size()) {
        // The cast keeps bytes from 0x80 up positive. The trie node stays the same, and only the
        // offset advances.
        children->push_back({static_cast<unsigned char>(label[Offset(node) + 1]),
                             Pack(Id(node), Length(node), Offset(node) + 1)});
      }
      return;
    }
    std::vector<std::string> labels;
    std::vector<uint32_t> ids;
    if (!trie().GetChildrenByTraversableNodeId(Id(node), &labels, &ids)) return;
    for (size_t i = 0; i < labels.size() && i < ids.size(); ++i) {
      // An empty label has no byte to stand on, and a longer one would not fit the 16 bits that
      // the position reserves for its length.
      if (labels[i].empty() || labels[i].size() > 0xFFFF) continue;
      // A child starts on the first byte of its label; the remaining bytes are reached through
      // further calls.
      children->push_back(
          {static_cast<unsigned char>(labels[i][0]), Pack(ids[i], labels[i].size(), 0)});
    }
  }
  bool TermLogProb(const keyboard::decoder::LexiconNode& node, float* log_prob) const override {
    uint32_t value_node = 0;
    MemoryChunk payload;
    if (!ValueNode(node, &value_node) ||
        !dictionary_->GetValuePayloadByValueNodeId(value_node, &payload)) {
      return false;
    }
    // A value with an empty payload is treated as level 0.
    const uint8_t level =
        payload.GetSize() == 0 ? 0 : static_cast<uint8_t>(payload.GetConstBasePointer()[0]);
    // Levels of the default quantizer: 8 bits over costs 0 to 20.
    static const Quantizer* const quantizer = new Quantizer();
    // The decoded level is a cost, so its sign is turned: a higher cost means a lower log
    // probability.
    if (log_prob != nullptr) *log_prob = -quantizer->Decode(level);
    return true;
  }
  bool PrefixLogProb(const keyboard::decoder::LexiconNode&, float*) const override {
    // Agrees with HasPrefixProbabilities, and the output is never written.
    return false;
  }
  bool IsEndOfTerm(const keyboard::decoder::LexiconNode& node) const override {
    uint32_t value_node = 0;
    return ValueNode(node, &value_node);
  }
  bool HasPrefixProbabilities() const override { return false; }
  bool EncodesCodepoints() const override { return true; }

 private:
  static uint64_t Pack(uint32_t id, uint64_t length, uint64_t offset) {
    // Nothing is masked here, so length and offset must fit 16 bits, which GetChildren ensures by
    // skipping longer labels. Both arrive as 64-bit values because a 32-bit one could not be
    // shifted this far.
    return id | (length << 32) | (offset << 48);
  }
  static uint32_t Id(const keyboard::decoder::LexiconNode& n) {
    return static_cast<uint32_t>(n.position);
  }
  static uint64_t Length(const keyboard::decoder::LexiconNode& n) {
    // The mask removes the offset, which sits above the length.
    return (n.position >> 32) & 0xFFFF;
  }
  static uint64_t Offset(const keyboard::decoder::LexiconNode& n) { return n.position >> 48; }

  const TrieInterface& trie() const { return *dictionary_->data_trie_; }

  // The value node of the term ending at the node: only at the end of a
  // label, the first value of the key's run, or the key itself.
  bool ValueNode(const keyboard::decoder::LexiconNode& node, uint32_t* value_node) const {
    uint32_t key_node = 0;
    uint32_t begin = 0;
    uint32_t count = 0;
    // On the last byte the offset is one less than the length. The traversable id is then turned
    // into a key node id, since runs are found by the latter.
    if (Offset(node) + 1 != Length(node) ||
        !trie().GetNodeIdByTraversableNodeId(Id(node), &key_node) ||
        !dictionary_->RangeFromKeyTrieNodeId(key_node, &begin, &count)) {
      return false;
    }
    if (count == 0) {
      *value_node = key_node;
      return true;
    }
    // Only the first entry of the run counts, so further values of the key have no influence on
    // its probability.
    return dictionary_->NodeAt(begin, value_node);
  }

  const SingleTrieStaticDictionary* dictionary_;
};

keyboard::decoder::LexiconInterface* SingleTrieStaticDictionary::GetTraversableLexiconInterface(
    const std::string* /*config*/) const {
  // Each call allocates a new view that this class keeps no record of. The configuration argument
  // is ignored, and an unloaded dictionary gives null.
  return loaded_ ? new TraversableLexiconImpl(this) : nullptr;
}

REGISTER_DATA_MODEL(SingleTrieStaticDictionary, "SingleTrieStaticDictionary",
                    "SingleTrieStaticDictionary");

}  // namespace i18n_input::engine::hmm
