// DartsCloneTrie: the read-only trie of prebuilt darts-clone double arrays
// (kind name "DartsCloneTrie"). The double array only says whether a byte
// string is a key (a key's node holds the value 0); the key's value slot is
// its MinimalPerfectHash number, which indexes an array of fixed-width
// values. That number is also the key's node id.
//
// Record (what Persist writes and Load reads; little-endian, alignment 8):
//   u64 key count n, u64 value width W,
//   u64 U, the double-array units (U bytes, U / 4 units), zero fill,
//   u64 H, a MinimalPerfectHash record (H bytes), zero fill,
//   the values of slots 0 to n - 1 (n x W bytes), zero fill.
//
// Nothing on the device builds one (TrieBuilderFactory refuses the name);
// tries arrive inside model files. Load checks sizes in 64 bits and requires
// the perfect hash to number exactly n keys; the double array bounds-checks
// every step (darts_double_array.h), so a damaged record gives wrong answers
// at worst. The three parts are read in place from windows of the loaded
// chunk.
//
// Searches: an exact key iterator, a wildcard key iterator (a pushed segment
// equal to the options' wildcard string stands for each of its candidates)
// and an exact breadth-first iterator in which a wildcard byte stands for
// every label of the options' byte range.
//
// Threads: see trie_interface.h.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_CLONE_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_CLONE_TRIE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "i18n/input/engine/hmm/internal/storage/darts_double_array.h"
#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class DartsCloneTrie : public TrieInterface {
 public:
  class Iterator;
  class WildcardIterator;
  class BFSIterator;

  // Where a breadth-first path stands: the double-array node, and the key
  // text that led there with each wildcard byte replaced by the label it
  // matched (empty in a search without wildcard).
  struct TrieNode {
    uint64_t node_pos = 0;
    std::string key;
  };
  using StatusHolder = TrieSearchStatusHolder<TrieNode>;

  // Not loaded.
  DartsCloneTrie();
  // A loaded trie over prepared windows: the units, a perfect-hash record
  // and n x W value bytes. Not loaded when the perfect hash does not load,
  // does not number n keys, or the values are too short.
  DartsCloneTrie(uint64_t value_width, uint64_t key_count, const MemoryChunk& units,
                 const MemoryChunk& perfect_hash, const MemoryChunk& values);
  ~DartsCloneTrie() override;
  DartsCloneTrie(const DartsCloneTrie&) = delete;
  DartsCloneTrie& operator=(const DartsCloneTrie&) = delete;

  std::string GetClassName() const override { return "DartsCloneTrie"; }
  // The bytes the record takes; 0, with the trie as it was, when the chunk
  // is shorter than the record claims or a part is refused.
  uint64_t Load(const MemoryChunk& chunk) override;
  // False for a null persister, an unloaded trie or a failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  uint64_t Size() const override { return loaded_ ? num_keys_ : 0; }

  // kExactMatch only.
  TrieInterface::Iterator* GetKeyIterator(LookupType type) const override;
  // kExactMatch, and kWildcardMatch with the options' wildcard and
  // candidates.
  TrieInterface::Iterator* GetKeyIteratorWithOptions(
      const IteratorOptions& options) const override;
  // kExactMatch only; the options' wildcard byte (0 to 255) stands for every
  // label from wildcard_min_byte to wildcard_max_byte.
  TrieInterface::BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;

  // Not supported: logs an error and answers false.
  bool GetKey(uint32_t node_id, std::string* key) const override;
  // A shared window of the W value bytes of slot `node_id`; false for a slot
  // of n or more, a null `value` or W = 0.
  bool GetValue(uint32_t node_id, uint64_t value_index, MemoryChunk* value) const override;
  // The key's perfect-hash slot when ContainsKey(key).
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  // No byte 0 (the double array cannot hold it).
  bool IsValidKey(absl::string_view key) const override;
  bool IsValidWildCardKey(absl::string_view key) const override { return IsValidKey(key); }
  // Read-only: null.
  Editor* Edit() override { return nullptr; }

  // Whether every byte of the key walks from the root to a node whose
  // stored value is 0.
  bool ContainsKey(absl::string_view key) const;

  // The key's perfect-hash slot (meaningful only for keys of the trie).
  uint32_t PerfectHash(absl::string_view key) const {
    return hash_->GetMinimalPerfectHash(key.data(), key.size());
  }
  const DartsDoubleArray& double_array() const { return *double_array_; }

 private:
  // Becomes loaded over the parts when they agree (see the constructor).
  bool Adopt(uint64_t value_width, uint64_t key_count, const MemoryChunk& units,
             const MemoryChunk& perfect_hash, const MemoryChunk& values);

  bool loaded_ = false;
  uint64_t num_keys_ = 0;
  uint64_t value_width_ = 0;
  MemoryChunk units_;
  MemoryChunk hash_chunk_;
  MemoryChunk values_;
  std::unique_ptr<DartsDoubleArray> double_array_;
  std::unique_ptr<MinimalPerfectHash> hash_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DARTS_CLONE_TRIE_H_
