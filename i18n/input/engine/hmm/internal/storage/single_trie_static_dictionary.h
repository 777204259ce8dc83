// SingleTrieStaticDictionary: a read-only key/value dictionary that keeps
// keys and values in one data trie (registered as the data model
// "SingleTrieStaticDictionary").
//
// A node of the data trie is a key, a value or both: a node-flag vector
// (FlatVector<32>, 1 for a value node) marks the values; a key-value table
// lists for each key the value nodes of its values in one run, with a
// one-byte key-value payload per table position; sparse vectors hold each
// value node's fingerprint and value payload. Every value is also a key
// whose values include itself; a key whose only value is itself may have a
// run of length 0, and then is its own value: its entry has the self-value
// position (511) and its payload byte is the table's last.
//
// Runs. Basic layout: the data trie's 4-byte value of node a is
// dictionary_utils::PackRun(begin, count). Compact layout: a bit vector
// holds, for each node id in order, a 1 bit and one 0 bit per entry of its
// run, then a final 1 bit: begin = select1(a) - a, count = select1(a + 1) -
// select1(a) - 1. A value-only dictionary has no table: every node has a run
// of length 0.
//
// Image (records at alignment 8):
//   metadata: aligned string record data_trie_type, u32 size, u32
//     supported_token_category, five flag bytes (has_fingerprint_table,
//     compact, value_only, reserved_flag, values_are_full_words), fill;
//   unless value_only: the key-value node table as an 8-byte-length block
//     record (basic: u32 node ids; compact: a FlatVector<32> record), the
//     `size` payload bytes as an 8-byte-length block record, and when compact
//     the index's BitVector as an aligned model record;
//   the data trie as an aligned model record;
//   8-byte-length block records of the node-flag FlatVector<32>, the
//     fingerprint SparseVector<unsigned short> (with has_fingerprint_table)
//     and the value-payload SparseVector<MemoryChunk>.
//
// Load checks what lookups rely on: the payload table holds `size` bytes,
// the basic node table `size` entries, the compact one at most `size`; the
// index has its select index; a compact value-only image is an error. Runs
// are checked against the table in 64 bits when read.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/public/sparse_vector.h"

namespace i18n_input::engine::hmm {

class SingleTrieStaticDictionary : public DictionaryInterface {
 public:
  struct MetaData {
    std::string data_trie_type;
    uint32_t size = 0;
    uint32_t supported_token_category = 0;
    uint8_t has_fingerprint_table = 0;
    uint8_t compact = 0;
    uint8_t value_only = 0;
    uint8_t reserved_flag = 1;
    uint8_t values_are_full_words = 1;

    // The bytes used (without the final fill), 0 on failure.
    uint64_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    // The aligned string record plus 13.
    uint64_t GetSerializedSizeInBytes() const;
  };

  // The runs of the compact layout.
  class KeyValueTableIndex {
   public:
    // Not loaded.
    KeyValueTableIndex() = default;
    // Takes the bit vector (which needs its select1 index); loaded when it
    // is not null.
    explicit KeyValueTableIndex(BitVector* bits);
    // The bit vector as an aligned model record; 0, not loaded, on failure
    // or without a select1 index.
    uint64_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    uint64_t GetSerializedSizeInBytes() const;
    bool RangeFromTrieNodeId(uint32_t node, uint32_t* begin, uint32_t* count) const;
    bool loaded() const { return loaded_; }

   private:
    bool loaded_ = false;
    std::unique_ptr<BitVector> bits_;
  };

  class TraversableLexiconImpl;

  // Empty and not loaded.
  SingleTrieStaticDictionary();
  // A dictionary from parts: takes the trie and the index, shares the
  // chunks; unloaded (logged) when they do not fit together.
  SingleTrieStaticDictionary(const MetaData& metadata, std::unique_ptr<TrieInterface> data_trie,
                             const MemoryChunk& node_flags, const MemoryChunk& key_value_nodes,
                             const MemoryChunk& key_value_payloads,
                             const MemoryChunk& fingerprints, const MemoryChunk& value_payloads,
                             std::unique_ptr<KeyValueTableIndex> index);
  ~SingleTrieStaticDictionary() override;
  SingleTrieStaticDictionary(const SingleTrieStaticDictionary&) = delete;
  SingleTrieStaticDictionary& operator=(const SingleTrieStaticDictionary&) = delete;

  // Errors are internal errors whose message begins
  // "[SingleTrieStaticDictionary] ". A failure before the parts are checked
  // leaves the dictionary as it was; parts that do not fit together leave it
  // unloaded.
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
  // A view of the data trie when loaded; the configuration is ignored.
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const override;

  // Each output optional.
  bool GetKeyNodeIdByEntryId(uint64_t entry_id, uint32_t* node) const;
  bool GetValueNodeIdByEntryId(uint64_t entry_id, uint32_t* node) const;
  bool GetIndexInKVTableByEntryId(uint64_t entry_id, uint32_t* index) const;
  bool RangeFromKeyTrieNodeId(uint32_t node, uint32_t* begin, uint32_t* count) const;
  bool GetValuePayloadByValueNodeId(uint32_t node, MemoryChunk* payload) const;
  bool GetValueFingerprintByValueNodeId(uint32_t node, uint16_t* fingerprint) const;

  bool loaded() const { return loaded_; }
  const MetaData& metadata() const { return metadata_; }
  // The data trie; only while loaded.
  const TrieInterface& data_trie() const { return *data_trie_; }

  // For the shared iterators (static_dictionary_iterators.h).
  static constexpr bool kLimitsPropertyMatches = true;
  bool EntryRun(uint32_t key_node, uint32_t* begin, uint32_t* count, uint32_t* first) const;
  bool EntryValueNode(uint32_t key_node, uint32_t begin, uint32_t position,
                      uint32_t* value_node) const;
  bool EntryPayloadByte(uint32_t begin, uint32_t position, MemoryChunk* payload) const;
  bool ValueByNode(uint32_t node, std::string* value) const;
  bool ValuePayloadByNode(uint32_t node, MemoryChunk* payload) const {
    return GetValuePayloadByValueNodeId(node, payload);
  }
  bool FingerprintByNode(uint32_t node, uint16_t* fingerprint) const {
    return GetValueFingerprintByValueNodeId(node, fingerprint);
  }
  bool IsValueNode(uint32_t node) const;

 private:
  struct Parts;
  // Reads the vectors out of the parts' chunks and checks that they fit
  // together; false (logged) when they do not.
  static bool Initialize(Parts* parts);
  void Adopt(Parts* parts);
  // The value node of table position `index`; false beyond the table.
  bool NodeAt(uint64_t index, uint32_t* node) const;
  // The data trie as the iterators search it for keys and for values; null
  // while not loaded (and for keys of a value-only dictionary).
  const TrieInterface* KeyTrie() const {
    return loaded_ && !metadata_.value_only ? data_trie_.get() : nullptr;
  }
  const TrieInterface* ValueTrie() const { return loaded_ ? data_trie_.get() : nullptr; }

  bool loaded_ = false;
  MetaData metadata_;
  std::unique_ptr<TrieInterface> data_trie_;
  MemoryChunk node_flag_chunk_;
  FlatVector<32> node_flags_;
  MemoryChunk key_value_nodes_;
  FlatVector<32> compact_nodes_;  // the compact layout's node table
  MemoryChunk key_value_payloads_;
  MemoryChunk fingerprint_chunk_;
  SparseVector<unsigned short> fingerprints_;
  MemoryChunk value_payload_chunk_;
  SparseVector<MemoryChunk> value_payloads_;
  std::unique_ptr<KeyValueTableIndex> index_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_H_
