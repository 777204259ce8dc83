// TrieInterface: the map from byte-string keys to small values in which every
// dictionary of the input engine keeps its keys.
//
// A trie is loaded in place from a MemoryChunk and then searched key by key
// (GetNodeId, GetValue), incrementally segment by segment (Iterator),
// breadth-first over a lattice of typed input (BFSIterator), and, for the
// kinds that allow it, edited (Editor). Four kinds implement it; their kind
// names are what GetClassName answers and what TrieFactory creates from:
// "DATrie", "DartsCloneTrie", "MarisaTrie" and "VariableValueLengthTrie".
//
// Keys and values. A key is a byte string; each kind restricts the bytes it
// may hold (IsValidKey). Every kind stores exactly one value per key, handed
// in and out as a MemoryChunk.
//
// Node ids. The node id of a key is the trie's own name for that key (a
// DATrie cell, a marisa key id, a perfect-hash slot). GetKey and GetValue
// take node ids; builders and Editor::Add report them; dictionaries index
// their side tables by them. A node id stays valid until the trie is edited,
// and an editor reports every node id it moves (Editor::Add). A traversable
// node id names an inner node for step-by-step walks and is distinct from
// the node id of a key.
//
// Ownership. A trie owns its data (windows of the chunk it was loaded from,
// or chunks of its own after editing). Iterators and editors refer to the
// trie without owning it and must not outlive it; the caller owns each and
// releases it with its Destroy, never with delete (scoped_destroyable_ptr is
// the owning handle). Tries are deleted normally.
//
// A trie that is not loaded (or built) answers every operation with false,
// null or 0 and hands out no iterator or editor. Failures are results: no
// operation throws or ends the process for what a file or a caller gives.
//
// Threads: a loaded trie may be read from many threads at once; each
// iterator and editor belongs to one caller. Editing needs exclusive use of
// the trie: no reader may run while it is edited.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/callback.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

// One edge of the input lattice, as the breadth-first iterators take it.
struct BFSIteratorInput {
  // The lattice positions the edge joins; 0 <= start < end.
  int32_t start = 0;
  int32_t end = 0;
  // The edge's score; a path's weight is the sum of its edges' weights.
  float weight = 0.0f;
  // The bytes the edge adds to the key; empty for an epsilon edge. Not
  // owned: the iterator copies it.
  absl::string_view key;
  // The input units the edge covers (the token decoder gives 1 per edge).
  int32_t unit_count = 1;
  // The edge's index among the lattice edges ending at `end`; reported back
  // in lattice paths.
  int32_t edge_index = 0;
  // The edge may begin a new path at the trie's root.
  bool can_start = true;
  // The edge may extend paths that end at `start`.
  bool can_extend = true;
  // A path whose last key-bearing edge is this one may be extended by
  // further non-empty edges.
  bool extendable = true;
  // Bits OR-ed into the property of every path that takes this edge.
  uint8_t property_bits = 0;
};

// Tells the breadth-first search which paths cannot compete (implemented by
// the decoders).
class BFSPrunerInterface {
 public:
  virtual ~BFSPrunerInterface() = default;
  // True: a path from `start` to `end` with `weight` is not extended.
  virtual bool CanPrune(int32_t start, int32_t end, float weight) = 0;
  // Forgets what was recorded from `position` on.
  virtual void ResetFrom(int32_t position) = 0;
};

// Lets a decoder veto extensions and follow paths by a tag of its own.
class BFSPathArbiterInterface {
 public:
  virtual ~BFSPathArbiterInterface() = default;
  // False: the path with `tag` (0 for a new path) is not extended by `input`.
  virtual bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& input) = 0;
  // Whether a path with `tag` ending at `position` completes to longer keys.
  virtual bool ShouldTriggerPrefixMatch(int32_t position, uint32_t tag) = 0;
  // The tag of the path with `tag` extended by `input`.
  virtual uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& input) = 0;
};

class TrieInterface {
 public:
  enum LookupType : int32_t {
    // Entries are the keys equal to the query.
    kExactMatch = 0,
    // Entries are the keys that begin with the query, in the trie's key order.
    kPrefixMatch = 1,
    // A pushed segment equal to the options' wildcard stands for each of its
    // candidates (darts-clone tries, through GetKeyIteratorWithOptions).
    kWildcardMatch = 2,
  };

  struct IteratorOptions {
    LookupType lookup_type = kExactMatch;
    std::string wildcard;
    std::vector<std::string> wildcard_candidates;
  };

  struct BFSIteratorOptions {
    // An input with an empty key carries every path ending at its start on
    // to its end unchanged, and at position 0 starts a path at the root.
    bool allow_epsilon = true;
    // An input whose key equals the key of the previous input of a path is
    // absorbed into that path without moving in the trie.
    bool allow_duplicate = false;
    // With kPrefixMatch, a path completes to longer keys only when it covers
    // at least this many input units.
    int32_t min_prefix_match_units = 0;
    // kExactMatch or kPrefixMatch; other values give no iterator.
    int32_t lookup_type = kExactMatch;
    // An input that may extend existing paths starts a new path at the root
    // only when it begins at position 0.
    bool new_paths_only_at_start = false;
    // The byte that matches any key byte in wildcard search; -1 for none.
    int32_t wildcard = -1;
    // The key bytes a wildcard byte may stand for (DATrie), clamped to 1..255.
    int32_t wildcard_min_byte = 0;
    int32_t wildcard_max_byte = 255;
    // Not owned; may be null.
    BFSPathArbiterInterface* path_arbiter = nullptr;
  };

  // Incremental key search: the query is the concatenation of the pushed
  // segments, and the entries are the keys that match it by the lookup type.
  class Iterator {
   public:
    // Appends a segment and moves to the first entry for the whole query.
    // False (and Done) when no key begins with the query; the segment is
    // then not appended, so the caller may Pop or push another one.
    virtual bool Push(absl::string_view segment) = 0;
    // Removes the last pushed segment; false when there is none. The
    // iterator is Done afterwards until the next Push.
    virtual bool Pop() = 0;
    virtual size_t GetNumQuerySegments() const = 0;
    // The current entry; false when Done.
    virtual bool GetKey(std::string* key) const = 0;
    virtual bool GetValue(MemoryChunk* value) const = 0;
    virtual bool GetValueIndex(uint64_t* value_index) const = 0;
    virtual bool GetNodeId(uint32_t* node_id) const = 0;
    // No current entry.
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    // Drops all segments and the entry.
    virtual void Reset() = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~Iterator() = default;
  };

  // Breadth-first search over the edges of an input lattice. The caller adds
  // edges position by position (every edge ending at a position before any
  // edge starting there), asks which keys end at a position (PrepareEntries,
  // then Next until Done) and follows a path back through its status id.
  // BFSTrieIteratorBase implements it for every kind.
  class BFSIterator {
   public:
    virtual void Add(const BFSIteratorInput& input) = 0;
    // No path ending at `position` is extended by a later input.
    virtual void SetSeparator(int32_t position) = 0;
    // Drops everything from `position` on; ends an iteration there.
    virtual void ResetFrom(int32_t position) = 0;
    // Starts iterating the entries of the paths ending at `position`; false
    // when there is none.
    virtual bool PrepareEntries(int32_t position) = 0;
    virtual void Next() = 0;
    virtual bool Done() const = 0;
    // The path of a status as lattice edges, last edge first.
    virtual bool GetReversedLatticeEdgePath(uint32_t status_id,
                                            std::vector<lib::lattice::EdgeStub>* path) const = 0;
    virtual bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const = 0;
    virtual bool GetPathWeight(uint32_t status_id, float* weight) const = 0;
    // The current entry; false when Done.
    virtual bool GetStatusId(uint32_t* status_id) const = 0;
    virtual bool GetNodeId(uint32_t* node_id) const = 0;
    virtual bool GetValue(MemoryChunk* value) const = 0;
    virtual bool GetValueIndex(uint64_t* value_index) const = 0;
    virtual bool GetKey(std::string* key) const = 0;
    // Whether the current entry's key is the path's key itself, not a
    // longer key that begins with it.
    virtual bool IsKeyExactMatch() const = 0;
    // Not owned; may be null.
    virtual void SetPruner(BFSPrunerInterface* pruner) = 0;
    virtual void Destroy() = 0;
    // The OR of the property bits of a status's inputs; 0 by default.
    virtual uint32_t GetBitwiseProperty(uint32_t status_id) const;
    // The number of inputs on a status's path; 0 by default.
    virtual uint32_t GetInputEdgeCount(uint32_t status_id) const;

   protected:
    virtual ~BFSIterator() = default;
  };

  class Editor {
   public:
    // Inserts `key`, or replaces its value when it is stored. Writes the
    // key's node id to `node_id` when given. Runs `moved` (when given) with
    // the old and the new node id of every other key whose node id changes
    // during the insertion. False when the key or value is refused or the
    // trie cannot grow.
    virtual bool Add(absl::string_view key, const MemoryChunk& value, uint32_t* node_id,
                     Callback2<uint32_t, uint32_t>* moved) = 0;
    // Replaces the value of a stored key; false when the key is absent.
    virtual bool Update(absl::string_view key, const MemoryChunk& value) = 0;
    // False when the key is absent.
    virtual bool Remove(absl::string_view key) = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~Editor() = default;
  };

  virtual ~TrieInterface() = default;

  // The kind name, written into named model records.
  virtual std::string GetClassName() const = 0;

  // The model contract of storage_utils.h: Load answers the bytes the image
  // took (0 on failure, leaving the trie as it was); Persist appends exactly
  // GetSerializedSizeInBytes() bytes.
  virtual uint64_t Load(const MemoryChunk& chunk) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual uint64_t GetSerializedSizeInBytes() const = 0;

  // The number of keys.
  virtual uint64_t Size() const = 0;

  // A new iterator, or null for a lookup type the kind does not support.
  virtual Iterator* GetKeyIterator(LookupType type) const = 0;
  // GetKeyIterator(options.lookup_type) unless the kind says otherwise.
  virtual Iterator* GetKeyIteratorWithOptions(const IteratorOptions& options) const;
  virtual BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const = 0;

  // The key of a node id.
  virtual bool GetKey(uint32_t node_id, std::string* key) const = 0;
  // The value of a node id; `value_index` is ignored (one value per key).
  // With a null `value`, answers whether the node id is a key.
  virtual bool GetValue(uint32_t node_id, uint64_t value_index, MemoryChunk* value) const = 0;
  // The first `size` bytes of the value of a node id, copied to `out`; false
  // when the node id is no key or its value is shorter. The kinds that can
  // read their values in place do so without a chunk.
  virtual bool GetValuePrefix(uint32_t node_id, void* out, size_t size) const;
  // True, with the key's node id, when the key is stored.
  virtual bool GetNodeId(absl::string_view key, uint32_t* node_id) const = 0;

  // Whether every byte may appear in a key of this trie.
  virtual bool IsValidKey(absl::string_view key) const = 0;
  // The same, with the wildcard byte also accepted.
  virtual bool IsValidWildCardKey(absl::string_view key) const = 0;

  // A new editor, or null for a read-only kind. Editing changes the trie, so
  // it needs a trie of the caller's own, not one shared for reading.
  virtual Editor* Edit() = 0;

  // Step-by-step traversal; the kinds that do not support it answer false.
  virtual bool GetRootTraversableNodeId(uint32_t* node) const;
  // Clears both vectors, then lists each child as its edge label and its
  // traversable node id; true when there is at least one.
  virtual bool GetChildrenByTraversableNodeId(uint32_t node, std::vector<std::string>* labels,
                                              std::vector<uint32_t>* children) const;
  // The bytes on the path from the root to the node.
  virtual bool GetKeyByTraversableNodeId(uint32_t node, std::string* path) const;
  // The label of the edge into the node.
  virtual bool GetIncomeEdgeByTraversableNodeId(uint32_t node, std::string* label) const;
  // The node id of the key that ends at the node, if one does.
  virtual bool GetNodeIdByTraversableNodeId(uint32_t node, uint32_t* node_id) const;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_INTERFACE_H_
