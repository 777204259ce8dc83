// MarisaTrie: the read-only trie of the token dictionaries and of the
// language models' word-id table (kind name "MarisaTrie"): a marisa-trie
// image read in place, plus an array of fixed-width values addressed by the
// marisa key id.
//
// Record (what Persist writes and Load reads; little-endian, alignment 8):
//   u64 image length L, u64 value width W,
//   the marisa-trie image (L bytes, as the library writes it), zero fill,
//   the values of key id 0, 1, ... n - 1 (W x n bytes, absent when that is
//   0), zero fill.
//
// Node ids (TrieInterface) are marisa key ids (0 to Size() - 1, dense).
// Traversable node ids are marisa's node numbers (the root is 0).
//
// Load checks the sizes in 64 bits and the image part by part before the
// trie is mapped over it (util/marisa: every bit vector, link and cache
// entry must be what the library writes), so that no search of a loaded
// image reads outside it. The image and the values stay windows of the
// loaded chunk; the record's size is known from the load (or the build).
//
// The searches rely on the walks that this project adds to the library
// (scripts/deps/marisa): search states stored and restored, incremental
// lookups with and without a wildcard byte, predictive search from a
// restored state, traversal and lookups by node id.
//
// Threads: see trie_interface.h; each iterator holds agents of its own.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace marisa {
class Trie;
}  // namespace marisa

namespace i18n_input::engine::hmm {

// Where a breadth-first path stands in a marisa trie.
struct MarisaSearchStatus {
  // The node reached completely.
  uint32_t node_id = 0;
  // The bytes at the end of the path that lie inside the label of several
  // bytes of `pending_child`, not yet matched completely; 0 on the node.
  int16_t pending_length = 0;
  // The path ends exactly on a node that ends a key.
  uint8_t key_flag = 0;
  int32_t pending_child = -1;
};

class MarisaTrie : public TrieInterface {
 public:
  class IteratorBase;
  class ExactMatchIterator;
  class PrefixIterator;
  class BFSIteratorBase;
  class BFSExactMatchIterator;
  class BFSPrefixIterator;

  using StatusHolder = TrieSearchStatusHolder<MarisaSearchStatus>;

  // An unloaded trie.
  MarisaTrie();
  ~MarisaTrie() override;
  MarisaTrie(const MarisaTrie&) = delete;
  MarisaTrie& operator=(const MarisaTrie&) = delete;

  std::string GetClassName() const override { return "MarisaTrie"; }
  // The bytes the record takes; 0, with the trie as it was, for a chunk too
  // short for what the record claims, an image the check refuses (or one
  // not at an 8-byte boundary), or values that do not fit.
  uint64_t Load(const MemoryChunk& chunk) override;
  // False for a null persister or an unloaded trie.
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override { return serialized_size_; }
  uint64_t Size() const override;

  // kExactMatch and kPrefixMatch.
  Iterator* GetKeyIterator(LookupType type) const override;
  // kExactMatch and kPrefixMatch; the options' wildcard byte matches any
  // key byte (wildcard_min_byte and wildcard_max_byte are not used).
  BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;

  bool GetKey(uint32_t node_id, std::string* key) const override;
  // A window of the values; false for a width of 0.
  bool GetValue(uint32_t node_id, uint64_t value_index, MemoryChunk* value) const override;
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  // Every byte may appear in a key; no wildcard key is valid.
  bool IsValidKey(absl::string_view /*key*/) const override { return true; }
  bool IsValidWildCardKey(absl::string_view /*key*/) const override { return false; }
  // Read-only: null.
  Editor* Edit() override { return nullptr; }

  // False for a trie without keys.
  bool GetRootTraversableNodeId(uint32_t* node) const override;
  bool GetChildrenByTraversableNodeId(uint32_t node, std::vector<std::string>* labels,
                                      std::vector<uint32_t>* children) const override;
  bool GetKeyByTraversableNodeId(uint32_t node, std::string* path) const override;
  bool GetIncomeEdgeByTraversableNodeId(uint32_t node, std::string* label) const override;
  bool GetNodeIdByTraversableNodeId(uint32_t node, uint32_t* node_id) const override;

  // The mapped trie; only for a loaded trie.
  const marisa::Trie& trie() const { return *trie_; }

 private:
  friend class MarisaTrieBuilder;

  // Becomes the trie mapped over `image` (8-aligned, already checked or
  // written by the library) with `values` of `width` bytes per key.
  void Adopt(MemoryChunk image, std::unique_ptr<marisa::Trie> trie, MemoryChunk values,
             uint64_t width);
  // The path to a node (whole, or only the edge into it).
  bool ReverseLookupByNodeId(uint32_t node, bool edge_only, std::string* text) const;

  // Released in reverse order: the values, then the trie, then its image.
  MemoryChunk image_;
  std::unique_ptr<marisa::Trie> trie_;
  MemoryChunk values_;
  uint64_t value_width_ = 0;
  uint64_t serialized_size_ = 0;  // 0 while not loaded
};

// Builds MarisaTries (TrieBuilderFactory's builder for "MarisaTrie").
class MarisaTrieBuilder : public TrieBuilderInterface {
 public:
  // A loaded trie of the entries' keys (in marisa's label order for
  // key_order 0, weight order for 1, its defaults otherwise) with their
  // values, or null (logged) for no entries, an entry without exactly one
  // value, values of unequal lengths or a failed allocation. Writes each
  // entry's key id to its node_id; of two entries with one key (logged as a
  // warning) both get its id and the later one's value stays.
  std::unique_ptr<TrieInterface> Build(const Options& options,
                                       std::vector<Entry>* entries) override;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MARISA_TRIE_H_
