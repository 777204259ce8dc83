// StaticDictionary: a read-only key/value dictionary of two tries (registered
// as the data model "StaticDictionary"). The key trie holds every distinct
// key, the value trie every distinct value (its stored value is the value
// payload); a key-value table lists, for each key, the value-trie node ids
// of its values in one contiguous run, with a one-byte key-value payload per
// entry, and an optional table holds a 16-bit fingerprint per value node.
//
// Runs. Basic layout: the key trie's 4-byte value of a key is
// dictionary_utils::PackRun(begin, count). Compact layout: the key trie's
// node ids are dense (0 to K - 1) and a KeyValueTableIndex gives the runs:
// keys with more than one value are anchors; every other key has one value,
// and runs lie in key-node-id order. A value-only dictionary has no key trie
// and no table and is searched through its values alone.
//
// Image (records at alignment 8; the trie kinds are named in the metadata):
//   metadata: string record key_trie_type, string record value_trie_type,
//     u32 size, u32 supported_token_category, five flag bytes
//     (has_fingerprint_table, compact, value_only, reserved_flag,
//     values_are_full_words), fill;
//   unless value_only: the key trie as an aligned model record, u64 length
//     of the key-value node table, the table (basic: `size` u32 value node
//     ids; compact: a FlatVector<32> record) and its fill, the `size` payload
//     bytes and their fill, and when compact the index's two FlatVector<32>
//     records (anchor node ids, anchor positions);
//   the value trie as an aligned model record;
//   with has_fingerprint_table: 2 x (value trie Size) bytes of u16, fill.
//
// Load checks what lookups rely on: the basic node table holds `size`
// entries, the compact one at most `size`; both index vectors have one
// length; a compact value-only image or a node table that does not load is
// an error. Runs are checked against the table in 64 bits when read. A
// failed load leaves the dictionary as it was.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class StaticDictionary : public DictionaryInterface {
 public:
  struct MetaData {
    std::string key_trie_type;
    std::string value_trie_type;
    uint32_t size = 0;
    uint32_t supported_token_category = 0;
    uint8_t has_fingerprint_table = 0;
    uint8_t compact = 0;
    uint8_t value_only = 0;
    uint8_t reserved_flag = 1;
    uint8_t values_are_full_words = 1;

    // The bytes used (without the fill), 0 on failure.
    uint64_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    // 21 + the two string lengths.
    uint64_t GetSerializedSizeInBytes() const;
  };

  // The runs of the compact layout.
  class KeyValueTableIndex {
   public:
    KeyValueTableIndex();
    // Takes both vectors: the anchors' key node ids, ascending, then the
    // number of keys; their runs' first table positions, then the table's
    // length.
    KeyValueTableIndex(std::unique_ptr<FlatVector<32>> anchor_node_ids,
                       std::unique_ptr<FlatVector<32>> anchor_positions);
    // Both vectors as aligned model records (replaced only when both load
    // with one length of at least 1); the bytes used, 0 on failure.
    uint64_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    uint64_t GetSerializedSizeInBytes() const;
    // The run of key node `node`; false at or beyond the final anchor, or
    // for anchors that do not describe a run.
    bool RangeFromKeyTrieNodeId(uint32_t node, uint32_t* begin, uint32_t* count) const;

   private:
    std::unique_ptr<FlatVector<32>> anchor_node_ids_;
    std::unique_ptr<FlatVector<32>> anchor_positions_;
  };

  // Empty and not loaded.
  StaticDictionary();
  // A loaded dictionary from parts: takes the tries and the index, shares the
  // chunks. In the compact layout the key-value nodes are a FlatVector<32>
  // record; when it does not load, or a part is missing, the dictionary
  // stays unloaded.
  StaticDictionary(const MetaData& metadata, std::unique_ptr<TrieInterface> key_trie,
                   std::unique_ptr<TrieInterface> value_trie, const MemoryChunk& key_value_nodes,
                   const MemoryChunk& key_value_payloads, const MemoryChunk& fingerprints,
                   std::unique_ptr<KeyValueTableIndex> index);
  ~StaticDictionary() override;
  StaticDictionary(const StaticDictionary&) = delete;
  StaticDictionary& operator=(const StaticDictionary&) = delete;

  // Errors are internal errors whose message begins "[StaticDictionary] ".
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  uint32_t Size() const override { return loaded_ ? metadata_.size : 0; }
  int32_t GetSupportedTokenCategory() const override;
  bool ValuesAreFullWords() const override;

  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& options) const override;

  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  Editor* Edit() override { return nullptr; }

  // Each output optional.
  bool GetKeyNodeIdByEntryId(uint64_t entry_id, uint32_t* node) const;
  bool GetValueNodeIdByEntryId(uint64_t entry_id, uint32_t* node) const;
  bool GetIndexInKVTableByEntryId(uint64_t entry_id, uint32_t* index) const;
  bool RangeFromKeyTrieNodeId(uint32_t node, uint32_t* begin, uint32_t* count) const;

  bool loaded() const { return loaded_; }
  const MetaData& metadata() const { return metadata_; }

  // For the shared iterators (static_dictionary_iterators.h).
  static constexpr bool kLimitsPropertyMatches = false;
  const TrieInterface& key_trie() const { return *key_trie_; }
  const TrieInterface& value_trie() const { return *value_trie_; }
  bool EntryRun(uint32_t key_node, uint32_t* begin, uint32_t* count, uint32_t* first) const;
  bool EntryValueNode(uint32_t key_node, uint32_t begin, uint32_t position,
                      uint32_t* value_node) const;
  bool EntryPayloadByte(uint32_t begin, uint32_t position, MemoryChunk* payload) const;
  bool ValueByNode(uint32_t node, std::string* value) const;
  bool ValuePayloadByNode(uint32_t node, MemoryChunk* payload) const;
  bool FingerprintByNode(uint32_t node, uint16_t* fingerprint) const;
  bool IsValueNode(uint32_t) const { return true; }

 private:
  // The parts of a dictionary, as a load or the constructor gathers them.
  struct Parts;
  // Checks the parts and makes them the dictionary's; false (nothing
  // changes) when they do not fit together.
  bool Adopt(Parts* parts);
  // The value node of table position `index`; false beyond the table.
  bool NodeAt(uint64_t index, uint32_t* node) const;
  // The tries the iterators search; null while not loaded (and the key trie
  // of a value-only dictionary).
  const TrieInterface* KeyTrie() const {
    return loaded_ && !metadata_.value_only ? key_trie_.get() : nullptr;
  }
  const TrieInterface* ValueTrie() const { return loaded_ ? value_trie_.get() : nullptr; }

  bool loaded_ = false;
  MetaData metadata_;
  std::unique_ptr<TrieInterface> key_trie_;
  std::unique_ptr<TrieInterface> value_trie_;
  MemoryChunk key_value_nodes_;
  FlatVector<32> compact_nodes_;  // the compact layout's node table
  MemoryChunk key_value_payloads_;
  MemoryChunk fingerprints_;
  std::unique_ptr<KeyValueTableIndex> index_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_H_
