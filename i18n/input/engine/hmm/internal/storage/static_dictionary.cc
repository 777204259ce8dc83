/*
 * Serves a read-only dictionary built from two tries joined by a table of entries, where each
 * entry pairs a value trie node with a one-byte payload. The loader and the full constructor both
 * gather the sections in a Parts and hand it to Adopt, which checks that they agree before setting
 * the members and loaded_. Lookups start from an entry id: a key-based id leads from key node to
 * run of entries to value node, while other ids carry the value node themselves. Runs come from
 * the key trie's stored values or, in compact form, from a small anchor index.
 */
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/record_sizes.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

using buffer_utils::FillSize;

// Gives the load failures of this class one status code and one prefix, so callers tell them apart
// by the text alone.
absl::Status StaticLoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[StaticDictionary] ", what));
}

}  // namespace

// ------------------------------------------------------------------ metadata

uint64_t StaticDictionary::MetaData::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  // Fields are read into a local copy, so a truncated chunk leaves this object as it was.
  MetaData m;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeader(base, size, &cursor, &m.key_trie_type) ||
      !buffer_utils::ReadStringFromPtrWithLengthHeader(base, size, &cursor, &m.value_trie_type)) {
    return 0;
  }
  // The order and byte widths here are the stored format and must stay in step with Persist and
  // with the constant in GetSerializedSizeInBytes. Values are read through void pointers, so each
  // field has to be exactly as wide as the number beside it.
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
  // The count of bytes consumed is at least 21 even when both type names are empty, so 0 can only
  // mean failure.
  return cursor;
}

// Each name goes out as a 4-byte length followed by its characters, then come the two 4-byte
// numbers and the five flag bytes. The && chain stops at the first failed Append, so a false
// result can leave part of the record already written.
bool StaticDictionary::MetaData::Persist(StoragePersisterInterface* persister) const {
  const uint32_t key_length = static_cast<uint32_t>(key_trie_type.size());
  const uint32_t value_length = static_cast<uint32_t>(value_trie_type.size());
  const uint8_t flags[] = {has_fingerprint_table, compact, value_only, reserved_flag,
                           values_are_full_words};
  return persister != nullptr && persister->Append(&key_length, 4) &&
         persister->Append(key_trie_type.data(), key_length) && persister->Append(&value_length, 4) &&
         persister->Append(value_trie_type.data(), value_length) && persister->Append(&size, 4) &&
         persister->Append(&supported_token_category, 4) && persister->Append(flags, sizeof(flags));
}

// 21 is the fixed part: two 4-byte name lengths, two 4-byte numbers and five 1-byte flags. With
// names of 5 and 3 characters the record takes 21 + 5 + 3 = 29 bytes.
uint64_t StaticDictionary::MetaData::GetSerializedSizeInBytes() const {
  return 21 + key_trie_type.size() + value_trie_type.size();
}

// --------------------------------------------------------------------- index

StaticDictionary::KeyValueTableIndex::KeyValueTableIndex()
    : anchor_node_ids_(std::make_unique<FlatVector<32>>()),
      anchor_positions_(std::make_unique<FlatVector<32>>()) {}

// A null vector is replaced by an empty one, so the other methods can dereference both pointers
// without a check. An index with no anchors answers no range query.
StaticDictionary::KeyValueTableIndex::KeyValueTableIndex(
    std::unique_ptr<FlatVector<32>> anchor_node_ids,
    std::unique_ptr<FlatVector<32>> anchor_positions)
    : anchor_node_ids_(anchor_node_ids ? std::move(anchor_node_ids)
                                       : std::make_unique<FlatVector<32>>()),
      anchor_positions_(anchor_positions ? std::move(anchor_positions)
                                         : std::make_unique<FlatVector<32>>()) {}

// Both vectors are loaded into locals and installed together, so a failure cannot leave ids from
// one chunk beside positions from another. An empty index or vectors of different lengths count as
// failure, because anchor i is the pair of ids[i] and positions[i].
uint64_t StaticDictionary::KeyValueTableIndex::Load(const MemoryChunk& chunk) {
  auto ids = std::make_unique<FlatVector<32>>();
  auto positions = std::make_unique<FlatVector<32>>();
  uint64_t cursor = 0;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, ids.get()) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, positions.get()) == 0 ||
      ids->size() == 0 || ids->size() != positions->size()) {
    return 0;
  }
  anchor_node_ids_ = std::move(ids);
  anchor_positions_ = std::move(positions);
  return cursor;
}

bool StaticDictionary::KeyValueTableIndex::Persist(StoragePersisterInterface* persister) const {
  return storage_utils::PersistModelAligned(*anchor_node_ids_, 8, persister) &&
         storage_utils::PersistModelAligned(*anchor_positions_, 8, persister);
}

uint64_t StaticDictionary::KeyValueTableIndex::GetSerializedSizeInBytes() const {
  return anchor_node_ids_->GetSerializedSizeInBytes() +
         anchor_positions_->GetSerializedSizeInBytes();
}

// Maps a key node to its run of table entries without storing a range per node. Only some nodes
// are anchors with a recorded start position; a node that is not an anchor has exactly one entry,
// so its place follows by counting from the next anchor. Either output may be null, and neither is
// written on failure. The search relies on anchor ids in ascending order.
bool StaticDictionary::KeyValueTableIndex::RangeFromKeyTrieNodeId(uint32_t node, uint32_t* begin,
                                                                  uint32_t* count) const {
  const uint32_t anchors = anchor_node_ids_->size();
  if (anchors == 0 || anchors != anchor_positions_->size()) return false;
  const FlatVector<32>& ids = *anchor_node_ids_;
  const FlatVector<32>& positions = *anchor_positions_;
  // The final anchor is an end marker: it supplies the end of the run before it but has no run of
  // its own. With ids {3, 7}, node 7 and above are rejected.
  if (node >= ids.at(anchors - 1)) return false;  // at or beyond the final anchor
  // These defaults are the answer for nodes before the first anchor: one entry each, at the index
  // equal to the node id. With ids {3, 7}, node 2 gets entry 2.
  int64_t first = node;
  int64_t length = 1;
  if (node >= ids.at(0)) {
    // b: the first anchor at or after the node; it exists, the final one is.
    uint32_t low = 0;
    uint32_t high = anchors - 1;
    // Lower-bound search. For ids {3, 7} and node 4, mid is 0 and 3 < 4, so low becomes 1 and the
    // loop ends on anchor 7.
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (ids.at(mid) < node) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    const int64_t anchor = ids.at(low);
    const int64_t anchor_position = positions.at(low);
    if (anchor == node) {
      if (low + 1 >= anchors) return false;
      first = anchor_position;
      // The distance to the next anchor's position covers this node's run plus one entry for each
      // node in between, so those are taken off. With ids {3, 7} and positions {3, 9}, node 3 has
      // 9 - 3 - (7 - 3) + 1 = 3 entries, at 3, 4 and 5.
      length = int64_t{positions.at(low + 1)} - anchor_position - (int64_t{ids.at(low + 1)} - node) +
               1;
    } else {
      // Counts back from the next anchor, one entry per node. With ids {3, 7} and positions {3,
      // 9}, node 4 lands on 4 + 9 - 7 = 6, right after the run of node 3.
      first = int64_t{node} + anchor_position - anchor;
    }
  }
  // The sums above are done in signed 64 bits so that inconsistent tables show up here as a
  // negative or oversized number instead of wrapping into a plausible 32-bit one.
  if (first < 0 || first > UINT32_MAX || length < 1 || length > UINT32_MAX) return false;
  if (begin != nullptr) *begin = static_cast<uint32_t>(first);
  if (count != nullptr) *count = static_cast<uint32_t>(length);
  return true;
}

// ---------------------------------------------------------------- dictionary

struct StaticDictionary::Parts {
  // Holds everything a dictionary is made of until Adopt has checked it, so that a half-read
  // dictionary never reaches the members.
  MetaData metadata;
  // Stays null when a value-only dictionary is loaded; Adopt requires it otherwise.
  std::unique_ptr<TrieInterface> key_trie;
  std::unique_ptr<TrieInterface> value_trie;
  // Either a plain array of 4-byte value node ids or, in compact form, a serialized FlatVector of
  // them.
  MemoryChunk key_value_nodes;
  // One byte per entry, so its size must equal the metadata's entry count.
  MemoryChunk key_value_payloads;
  // Two bytes per value trie node, indexed by node id and not by entry.
  MemoryChunk fingerprints;
  // Required only in compact form, where it takes the place of the runs stored in the key trie.
  std::unique_ptr<KeyValueTableIndex> index;
};

StaticDictionary::StaticDictionary() = default;

// A constructor cannot return a failure, so parts that Adopt rejects are logged and the dictionary
// stays unloaded; its lookups then return false.
StaticDictionary::StaticDictionary(const MetaData& metadata, std::unique_ptr<TrieInterface> key_trie,
                                   std::unique_ptr<TrieInterface> value_trie,
                                   const MemoryChunk& key_value_nodes,
                                   const MemoryChunk& key_value_payloads,
                                   const MemoryChunk& fingerprints,
                                   std::unique_ptr<KeyValueTableIndex> index) {
  Parts parts{metadata,        std::move(key_trie),   std::move(value_trie), key_value_nodes,
              key_value_payloads, fingerprints, std::move(index)};
  if (!Adopt(&parts)) LOG(ERROR) << "The parts of a static dictionary do not fit together.";
}

StaticDictionary::~StaticDictionary() = default;

// Checks that the sections agree in size, then takes them over. The lookups lean on these checks
// for their bounds and for non-null pointers, so a condition dropped here has to be added there.
// Nothing in the dictionary changes when it returns false.
bool StaticDictionary::Adopt(Parts* parts) {
  const MetaData& m = parts->metadata;
  if (parts->value_trie == nullptr || (m.compact && m.value_only)) return false;
  FlatVector<32> compact_nodes;
  if (!m.value_only) {
    if (parts->key_trie == nullptr || parts->key_value_payloads.GetSize() != m.size ||
        (m.compact && parts->index == nullptr)) {
      return false;
    }
    if (m.compact) {
      // Entries without a key may have no value node at the end.
      if (compact_nodes.Load(parts->key_value_nodes) == 0 || compact_nodes.size() > m.size) {
        return false;
      }
    } else if (parts->key_value_nodes.GetSize() < uint64_t{m.size} * 4) {
      // The size is widened before multiplying, since an entry count of 2^30 or more times 4 would
      // wrap to a small number in 32 bits and let a short table through.
      return false;
    }
  }
  if (m.has_fingerprint_table &&
      parts->fingerprints.GetSize() != parts->value_trie->Size() * 2) {
    return false;
  }
  // The reference m points into parts, so from here on it names a moved-from object; read
  // metadata_ instead.
  metadata_ = std::move(parts->metadata);
  key_trie_ = std::move(parts->key_trie);
  value_trie_ = std::move(parts->value_trie);
  key_value_nodes_ = std::move(parts->key_value_nodes);
  compact_nodes_ = std::move(compact_nodes);
  key_value_payloads_ = std::move(parts->key_value_payloads);
  fingerprints_ = std::move(parts->fingerprints);
  index_ = std::move(parts->index);
  loaded_ = true;
  return true;
}

// Reads the sections in a fixed order: metadata, key trie, node table length, node table,
// payloads, the compact index, value trie, fingerprints. Those that the metadata flags rule out
// are skipped, so the metadata has to come first. On an error the dictionary keeps whatever it
// held before.
absl::StatusOr<uint64_t> StaticDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                               const std::string& /*load_option*/) {
  uint64_t cursor = 0;
  Parts parts;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &parts.metadata) == 0) {
    return StaticLoadError("Failed to load the meta data.");
  }
  const MetaData& m = parts.metadata;
  if (m.compact && m.value_only) {
    return StaticLoadError("A value-only dictionary has no compact key-value table.");
  }
  if (!m.value_only) {
    parts.key_trie = TrieFactory::CreateByTypeName(m.key_trie_type);
    if (parts.key_trie == nullptr ||
        storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, parts.key_trie.get()) ==
            0) {
      return StaticLoadError("Failed to load the key trie.");
    }
    // The node table's length is stored explicitly because in compact form it cannot be worked out
    // from the entry count. The payload table needs no such field, as it takes one byte per entry.
    uint64_t length = 0;
    if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor,
                                   &length)) {
      return StaticLoadError("Failed to load the key value node chunk size.");
    }
    if (!buffer_utils::GetSubMemoryChunkAligned(chunk, length, 8, &cursor,
                                                &parts.key_value_nodes)) {
      return StaticLoadError("Failed to load the key-value trie node table.");
    }
    if (!buffer_utils::GetSubMemoryChunkAligned(chunk, m.size, 8, &cursor,
                                                &parts.key_value_payloads)) {
      return StaticLoadError("Failed to load the key-value payload table.");
    }
    if (m.compact) {
      parts.index = std::make_unique<KeyValueTableIndex>();
      if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, parts.index.get()) ==
          0) {
        return StaticLoadError("Failed to load key node id to key-value table mapping.");
      }
    }
  }
  parts.value_trie = TrieFactory::CreateByTypeName(m.value_trie_type);
  if (parts.value_trie == nullptr ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, parts.value_trie.get()) ==
          0) {
    return StaticLoadError("Failed to load the value trie.");
  }
  // This table comes last because its length depends on the number of nodes in the value trie,
  // which has to be loaded first.
  if (m.has_fingerprint_table &&
      !buffer_utils::GetSubMemoryChunkAligned(chunk, parts.value_trie->Size() * 2, 8, &cursor,
                                              &parts.fingerprints)) {
    return StaticLoadError("Failed to load the fingerprint table.");
  }
  // The node table must hold a value node for every entry it names.
  if (!Adopt(&parts)) return StaticLoadError("Failed to load the key-value trie node table.");
  // The result is capped at the chunk size in case aligning the last section has moved the cursor
  // past the end.
  return std::min(cursor, chunk.GetSize());
}

// Writes the sections in the order LoadFromMemoryChunk expects; a change to one needs the same
// change in the other. A dictionary that is not loaded writes nothing, but a later failure can
// leave earlier sections already appended.
bool StaticDictionary::Persist(StoragePersisterInterface* persister) const {
  if (!loaded_ || persister == nullptr ||
      !storage_utils::PersistModelAligned(metadata_, 8, persister)) {
    return false;
  }
  if (!metadata_.value_only) {
    // A 64-bit local is needed because the loader reads this length back as 8 bytes.
    const uint64_t length = key_value_nodes_.GetSize();
    if (!storage_utils::PersistModelAligned(*key_trie_, 8, persister) ||
        !persister->Append(&length, 8) ||
        !buffer_utils::PersistMemoryChunkAligned(key_value_nodes_, 8, persister) ||
        !buffer_utils::PersistMemoryChunkAligned(key_value_payloads_, 8, persister) ||
        (metadata_.compact && !index_->Persist(persister))) {
      return false;
    }
  }
  return storage_utils::PersistModelAligned(*value_trie_, 8, persister) &&
         (!metadata_.has_fingerprint_table ||
          buffer_utils::PersistMemoryChunkAligned(fingerprints_, 8, persister));
}

// Adds up the same sections that Persist writes; the lone 8 is the length field in front of the
// node table. An unloaded dictionary reports 0.
uint64_t StaticDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  uint64_t size = Padded(metadata_.GetSerializedSizeInBytes());
  if (!metadata_.value_only) {
    size += Padded(key_trie_->GetSerializedSizeInBytes()) + 8 +
            Padded(key_value_nodes_.GetSize()) + Padded(key_value_payloads_.GetSize());
    if (metadata_.compact) size += index_->GetSerializedSizeInBytes();
  }
  size += Padded(value_trie_->GetSerializedSizeInBytes());
  if (metadata_.has_fingerprint_table) size += Padded(fingerprints_.GetSize());
  return size;
}

int32_t StaticDictionary::GetSupportedTokenCategory() const {
  return loaded_ ? static_cast<int32_t>(metadata_.supported_token_category) : 0;
}

// An unloaded dictionary answers true here, whereas its lookups answer false.
bool StaticDictionary::ValuesAreFullWords() const {
  return !loaded_ || metadata_.values_are_full_words != 0;
}

// ------------------------------------------------------------------- lookups

bool StaticDictionary::RangeFromKeyTrieNodeId(uint32_t node, uint32_t* begin,
                                              uint32_t* count) const {
  // A value-only dictionary has no key trie or entry table, so no node has a run.
  if (!loaded_ || metadata_.value_only) return false;
  if (metadata_.compact) return index_->RangeFromKeyTrieNodeId(node, begin, count);
  // Outside compact form, each key node's run is packed into the value stored with it in the key
  // trie, as a begin and a count.
  dictionary_utils::TrieValueType packed;
  if (!key_trie_->GetValuePrefix(node, &packed, sizeof(packed))) return false;
  if (begin != nullptr) *begin = dictionary_utils::RunBegin(packed);
  if (count != nullptr) *count = dictionary_utils::RunCount(packed);
  return true;
}

// Reads the value node of one table entry, counted from the start of the whole table. The index is
// 64 bits wide so that callers can pass a begin plus a position without wrapping.
bool StaticDictionary::NodeAt(uint64_t index, uint32_t* node) const {
  if (index >= metadata_.size) return false;
  // The compact vector may be shorter than the entry count, so an index that passed the check
  // above can still lack a value node; the vector's own result decides.
  if (metadata_.compact) return compact_nodes_.at(index, node);
  // Adopt made sure that the table holds 4 bytes for each entry, which keeps this read in bounds.
  // Copying bytes avoids relying on the chunk's base pointer being aligned for uint32_t.
  std::memcpy(node, key_value_nodes_.GetConstBasePointer() + index * sizeof(uint32_t),
              sizeof(uint32_t));
  return true;
}

// Only unpacks the node from the id. Success also tells callers that the dictionary is loaded and
// has a key trie, which GetKey relies on.
bool StaticDictionary::GetKeyNodeIdByEntryId(uint64_t entry_id, uint32_t* node) const {
  if (!loaded_ || metadata_.value_only || !dictionary_utils::IsKeyBasedEntryId(entry_id)) {
    return false;
  }
  if (node != nullptr) *node = dictionary_utils::EntryIdNodeId(entry_id);
  return true;
}

bool StaticDictionary::GetIndexInKVTableByEntryId(uint64_t entry_id, uint32_t* index) const {
  uint32_t node = 0;
  uint32_t begin = 0;
  if (!GetKeyNodeIdByEntryId(entry_id, &node) || !RangeFromKeyTrieNodeId(node, &begin, nullptr)) {
    return false;
  }
  // An entry id stores a position within its key's run, so the run's begin is added to get a table
  // index. With begin 10 and position 2 the index is 12, which fails if the table has 12 entries.
  // The 64-bit sum cannot wrap to a small index that would pass the check.
  const uint64_t at = uint64_t{begin} + dictionary_utils::EntryIdPosition(entry_id);
  if (at >= metadata_.size) return false;
  if (index != nullptr) *index = static_cast<uint32_t>(at);
  return true;
}

// An id that is not key-based names a value node directly and needs no table, which is why it also
// works in a value-only dictionary. A key-based id goes through its run and the entry table.
bool StaticDictionary::GetValueNodeIdByEntryId(uint64_t entry_id, uint32_t* node) const {
  if (!loaded_) return false;
  if (!dictionary_utils::IsKeyBasedEntryId(entry_id)) {
    if (node != nullptr) *node = dictionary_utils::EntryIdNodeId(entry_id);
    return true;
  }
  uint32_t index = 0;
  uint32_t value_node = 0;
  if (!GetIndexInKVTableByEntryId(entry_id, &index) || !NodeAt(index, &value_node)) return false;
  if (node != nullptr) *node = value_node;
  return true;
}

bool StaticDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  uint32_t node = 0;
  return GetKeyNodeIdByEntryId(entry_id, &node) && key_trie_->GetKey(node, key);
}

bool StaticDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) && ValueByNode(node, value);
}

// The index found is already absolute, so it is passed as the begin with position 0.
bool StaticDictionary::GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  uint32_t index = 0;
  return GetIndexInKVTableByEntryId(entry_id, &index) && EntryPayloadByte(index, 0, payload);
}

bool StaticDictionary::GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) && ValuePayloadByNode(node, payload);
}

bool StaticDictionary::GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  uint32_t node = 0;
  return GetValueNodeIdByEntryId(entry_id, &node) && FingerprintByNode(node, fingerprint);
}

// Finds a key node's whole run and accepts it only if it is not empty and lies fully inside the
// table. The three outputs must not be null. Begin and count may already be written when this
// returns false, so use them only on success.
bool StaticDictionary::EntryRun(uint32_t key_node, uint32_t* begin, uint32_t* count,
                                uint32_t* first) const {
  if (!RangeFromKeyTrieNodeId(key_node, begin, count) || *count == 0 ||
      uint64_t{*begin} + *count > metadata_.size) {
    return false;
  }
  *first = 0;
  return true;
}

// The key node is not needed because begin already identifies the run. Only the table's end is
// checked, so the caller must keep position below the count from EntryRun.
bool StaticDictionary::EntryValueNode(uint32_t /*key_node*/, uint32_t begin, uint32_t position,
                                      uint32_t* value_node) const {
  return NodeAt(uint64_t{begin} + position, value_node);
}

bool StaticDictionary::EntryPayloadByte(uint32_t begin, uint32_t position,
                                        MemoryChunk* payload) const {
  const uint64_t index = uint64_t{begin} + position;
  if (!loaded_ || metadata_.value_only || index >= metadata_.size) return false;
  // Into the caller's chunk, whose window is moved when it is its own.
  if (payload != nullptr && !key_value_payloads_.GetSubChunk(index, 1, payload)) {
    *payload = MemoryChunk();
  }
  // True means that the entry exists. If its byte cannot be cut out of the payload table, the
  // caller gets an empty chunk and still sees true.
  return true;
}

bool StaticDictionary::ValueByNode(uint32_t node, std::string* value) const {
  return loaded_ && value_trie_->GetKey(node, value);
}

bool StaticDictionary::ValuePayloadByNode(uint32_t node, MemoryChunk* payload) const {
  return loaded_ && value_trie_->GetValue(node, 0, payload);
}

// Fingerprints belong to values, so entries that share a value node share one. A null output just
// tests whether a fingerprint exists.
bool StaticDictionary::FingerprintByNode(uint32_t node, uint16_t* fingerprint) const {
  if (!loaded_ || !metadata_.has_fingerprint_table || node >= value_trie_->Size()) return false;
  if (fingerprint != nullptr) {
    // The node is below the trie's size and Adopt required exactly two bytes per node, so the read
    // stays inside the table. For node 5 it copies bytes 10 and 11.
    std::memcpy(fingerprint, fingerprints_.GetConstBasePointer() + uint64_t{node} * 2, 2);
  }
  return true;
}

// ----------------------------------------------------------------- iterators

DictionaryInterface::Iterator* StaticDictionary::GetKeyIterator(LookupType type) const {
  // Key and value iterators come from the same factory; the trie passed in and the last argument,
  // false for keys and true for values, tell them apart. The breadth-first pair below follows the
  // same scheme.
  return static_dictionary_internal::NewIterator(this, KeyTrie(), type, false);
}

DictionaryInterface::Iterator* StaticDictionary::GetValueIterator(LookupType type) const {
  return static_dictionary_internal::NewIterator(this, ValueTrie(), type, true);
}

DictionaryInterface::BFSIterator* StaticDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  return static_dictionary_internal::NewBFSIterator(this, KeyTrie(), options, false);
}

DictionaryInterface::BFSIterator* StaticDictionary::GetBFSValueIterator(
    const BFSIteratorOptions& options) const {
  return static_dictionary_internal::NewBFSIterator(this, ValueTrie(), options, true);
}

REGISTER_DATA_MODEL(StaticDictionary, "StaticDictionary", "StaticDictionary");

}  // namespace i18n_input::engine::hmm
