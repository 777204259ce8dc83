// VariableValueLengthTrie: a phrase table behind another trie (kind name
// "VariableValueLengthTrie"). The inner trie, of any kind TrieFactory makes,
// stores for each key a 4-byte phrase id (u32, little-endian: the phrase's
// offset in the table); the phrase table stores the value bytes under that
// id. Everything about keys is the inner trie's; this class turns inner
// values into phrase bytes and back.
//
// Record (alignment 8): a named model record of the inner trie (type-name
// record with its class name, then its record), then a named model record
// of the phrase table ("FixedPhraseTable"). Load refuses records nested
// deeper than kMaxNesting (an inner trie of this kind inside another), so
// that a crafted file cannot exhaust the stack.
//
// Editing updates a key's phrase in place when the new value has the same
// length; otherwise a new phrase is added and the key pointed at it. A
// removed key's phrase stays in the table, referenced by no key.
//
// Threads: reads are as safe as the inner trie's; editing is
// single-threaded.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class VariableValueLengthTrie : public TrieInterface {
 public:
  class KeyIterator;
  class BFSKeyIterator;
  class EditorImpl;

  // How many tries of this kind a record may nest.
  static constexpr int kMaxNesting = 4;

  // Not loaded.
  VariableValueLengthTrie() = default;
  // A loaded trie over built parts (the builder's hand-over).
  VariableValueLengthTrie(std::unique_ptr<TrieInterface> inner,
                          std::unique_ptr<PhraseTableInterface> phrases);
  ~VariableValueLengthTrie() override;

  std::string GetClassName() const override { return "VariableValueLengthTrie"; }
  // The bytes the record takes; 0, with the trie as it was, when either
  // part does not load.
  uint64_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  uint64_t Size() const override { return loaded_ ? inner_->Size() : 0; }

  // The inner trie's iterators, wrapped; null when it gives none. (Options
  // reach only the lookup type, through the interface's default.)
  Iterator* GetKeyIterator(LookupType type) const override;
  BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;

  bool GetKey(uint32_t node_id, std::string* key) const override;
  // The phrase of the key's inner value, copied into `value` (required).
  bool GetValue(uint32_t node_id, uint64_t value_index, MemoryChunk* value) const override;
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  bool IsValidKey(absl::string_view key) const override;
  bool IsValidWildCardKey(absl::string_view key) const override;
  // An editor when the inner trie gives an editor and an exact iterator.
  Editor* Edit() override;
  // Step-by-step traversal is the inner trie's (node ids are its own).
  bool GetRootTraversableNodeId(uint32_t* node) const override {
    return loaded_ && inner_->GetRootTraversableNodeId(node);
  }
  bool GetChildrenByTraversableNodeId(uint32_t node, std::vector<std::string>* labels,
                                      std::vector<uint32_t>* children) const override {
    return loaded_ && inner_->GetChildrenByTraversableNodeId(node, labels, children);
  }
  bool GetKeyByTraversableNodeId(uint32_t node, std::string* path) const override {
    return loaded_ && inner_->GetKeyByTraversableNodeId(node, path);
  }
  bool GetIncomeEdgeByTraversableNodeId(uint32_t node, std::string* label) const override {
    return loaded_ && inner_->GetIncomeEdgeByTraversableNodeId(node, label);
  }
  bool GetNodeIdByTraversableNodeId(uint32_t node, uint32_t* node_id) const override {
    return loaded_ && inner_->GetNodeIdByTraversableNodeId(node, node_id);
  }

  // Copies the phrase an inner value names into `value` (resized only when
  // its length differs); false unless the inner value is 4 bytes and names
  // a phrase of the table.
  bool GetValueByInternalTrieValue(const MemoryChunk& inner_value, MemoryChunk* value) const;

 private:
  // Reads the two named records; on failure nothing changes.
  uint64_t InternalLoad(const MemoryChunk& chunk);

  bool loaded_ = false;
  std::unique_ptr<TrieInterface> inner_;
  std::unique_ptr<PhraseTableInterface> phrases_;
};

// TrieBuilderFactory's builder for "VariableValueLengthTrie": a fixed phrase
// table of records of `value_size` bytes behind an inner trie of the kind
// `inner_trie_name`, built with the outer allowed key bytes, wildcard and
// key order.
class VariableValueLengthTrieBuilder : public TrieBuilderInterface {
 public:
  // Null for null entries, a negative value size, an entry without exactly
  // one value of the record size, or an inner builder that is missing or
  // fails. Writes each entry's node id in the inner trie.
  std::unique_ptr<TrieInterface> Build(const Options& options,
                                       std::vector<Entry>* entries) override;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_VARIABLE_VALUE_LENGTH_TRIE_H_
