// DATrie: the editable double-array trie of the input engine (kind name
// "DATrie"). The user and mutable dictionaries keep their keys in it, edit it
// in place and persist it again.
//
// Cells. The array holds (base, check) cells over a small alphabet: byte 0,
// the terminator, then the allowed key bytes in ascending order (`chars`;
// `char_index` gives each byte's position, 0 for a byte that is not
// allowed). Cell 0 heads a doubly linked list of the free cells, in
// ascending order (check = -next, base = -previous, 0 naming the head);
// cell 1 is the root. A used cell t reached from node p by byte c is
// t = base(p) + c with check(t) = p. Every key ends with a transition by
// byte 0 from the node of its last byte; that cell is the key's leaf, its
// node id, and its base holds the key's 4-byte signed value.
//
// Key order is byte order with a key before every longer key that begins
// with it; "first", "next", "last" and "previous" below follow it.
//
// Image (552 + 8 x num_cells bytes): the magic "DA-TRIE\0", the CRC-64 of
// crc/crc.h (default polynomial of degree 64, from the CRC of the empty
// string) over the header and cells, the 536-byte header, the cells (base,
// then check). Load checks the magic, the limits, the checksum and then the
// structure of the header, the cells and the free list before the trie is
// used, so that no operation of a loaded image reads outside its arrays or
// walks in circles; the cells stay in the loaded chunk until the first edit
// copies them.
//
// Editing (Edit, or the public AddKeyValue/RemoveKey/UpdateKey) relocates
// the children of a node when a new child collides with another node's
// (moving the smaller set, never the root's children) and reports every key
// whose node id moves. The array grows 256 cells at a time up to
// kMaxNumCells; an edit that needs more cells than it can get fails and
// leaves every key stored before it in place.
//
// Threads: see trie_interface.h. Node ids stay fixed except as reported
// while a key is added.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/callback.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class DATrie : public TrieInterface {
 public:
  struct TrieHeader {
    uint32_t reserved = 0;
    uint32_t wildcard = 0;
    uint32_t num_keys = 0;
    uint32_t num_cells = 0;
    uint32_t num_chars = 0;
    uint8_t chars[256] = {};
    uint8_t char_index[256] = {};
    uint8_t reserved2[4] = {};
  };
  static_assert(sizeof(TrieHeader) == 536, "the header is stored as it lies in memory");

  struct ArrayEntry {
    int32_t base;
    int32_t check;
  };
  static_assert(sizeof(ArrayEntry) == 8, "cells are stored as they lie in memory");

  enum FindDirection { kForward = 0, kBackward = 1 };

  static constexpr char kMagic[8] = {'D', 'A', '-', 'T', 'R', 'I', 'E', '\0'};
  static constexpr uint64_t kHeaderOffset = 16;
  static constexpr uint64_t kCellsOffset = kHeaderOffset + sizeof(TrieHeader);  // 552
  static constexpr uint32_t kRootCell = 1;
  static constexpr uint32_t kMinNumCells = 256;
  static constexpr uint32_t kMaxNumCells = 536870911;  // 2^29 - 1

  class IteratorBase;
  class ExactMatchIterator;
  class PrefixMatchIterator;
  class DATrieEditor;
  class BFSExactMatchIterator;
  class BFSPrefixIterator;
  class BFSWildcardMatchIterator;

  // An unloaded trie.
  DATrie();
  ~DATrie() override;
  DATrie(const DATrie&) = delete;
  DATrie& operator=(const DATrie&) = delete;

  // TrieInterface.
  std::string GetClassName() const override { return "DATrie"; }
  uint64_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  // 552 + 8 x num_cells; 0 when not loaded.
  uint64_t GetSerializedSizeInBytes() const override;
  // The number of leaves (a scan of the cells).
  uint64_t Size() const override;
  // kExactMatch and kPrefixMatch.
  Iterator* GetKeyIterator(LookupType type) const override;
  // kExactMatch (kWildcardMatch when options.wildcard is the trie's wildcard
  // byte) and kPrefixMatch.
  BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint32_t node_id, std::string* key) const override;
  // Writes the value as a 4-byte chunk when `value` is given.
  bool GetValue(uint32_t node_id, uint64_t value_index, MemoryChunk* value) const override;
  // Reads the 4-byte value in place.
  bool GetValuePrefix(uint32_t node_id, void* out, size_t size) const override;
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  // The empty key is valid here, but AddKeyValue refuses it.
  bool IsValidKey(absl::string_view key) const override;
  bool IsValidWildCardKey(absl::string_view key) const override;
  Editor* Edit() override;
  bool GetRootTraversableNodeId(uint32_t* node) const override;
  bool GetChildrenByTraversableNodeId(uint32_t node, std::vector<std::string>* labels,
                                      std::vector<uint32_t>* children) const override;
  bool GetKeyByTraversableNodeId(uint32_t node, std::string* path) const override;
  bool GetIncomeEdgeByTraversableNodeId(uint32_t node, std::string* label) const override;
  bool GetNodeIdByTraversableNodeId(uint32_t node, uint32_t* node_id) const override;

  // An empty, loaded trie over the allowed bytes (byte 0 and the wildcard
  // byte are never allowed). False only when an allocation fails.
  bool Initialize(const std::vector<char>& allowed_bytes, uint8_t wildcard);

  // The cell reached from `from` by the query's bytes, `from` itself for an
  // empty query; 0 when there is none.
  uint32_t FindTrieNode(absl::string_view query, uint32_t from = 1) const;
  // The leaf of the key ending at `node` and its value (when `value` is
  // given); 0 when no key ends there.
  uint32_t FindLeafNode(uint32_t node, int32_t* value) const;

  // Leaves of the first (last) key that begins with `prefix`, and of the key
  // after (before) `leaf` among those; 0 when there is none.
  uint32_t PrefixFindFirstValue(absl::string_view prefix, int32_t* value) const;
  uint32_t PrefixFindLastValue(absl::string_view prefix, int32_t* value) const;
  uint32_t PrefixFindNextValue(absl::string_view prefix, uint32_t leaf, int32_t* value) const;
  uint32_t PrefixFindPrevValue(absl::string_view prefix, uint32_t leaf, int32_t* value) const;

  // The same over the keys of the pattern's length that match it, the
  // header's wildcard byte matching any allowed byte.
  uint32_t FindFirstValue(absl::string_view pattern, int32_t* value) const;
  uint32_t FindLastValue(absl::string_view pattern, int32_t* value) const;
  uint32_t FindNextValue(absl::string_view pattern, uint32_t leaf, int32_t* value) const;
  uint32_t FindPrevValue(absl::string_view pattern, uint32_t leaf, int32_t* value) const;

  // True with the key's value when the key is stored.
  bool GetValue(absl::string_view key, int32_t* value) const;

  // Inserts `key` or replaces its value (see Editor::Add). False for an
  // empty or invalid key, or when the array cannot grow.
  bool AddKeyValue(absl::string_view key, int32_t value, uint32_t* node_id,
                   Callback2<uint32_t, uint32_t>* moved);
  // Replaces the value of a stored key; no node id changes.
  bool UpdateKey(absl::string_view key, int32_t value);
  // Removes a stored key and the nodes that led only to it; no other key's
  // node id changes and the array never shrinks.
  bool RemoveKey(absl::string_view key);

  // The byte is in 1..255 and allowed.
  bool IsValidCharacter(uint8_t byte) const;
  // Keys added minus keys removed by editing.
  uint32_t GetNumberOfKeys() const;
  // Drops every key: 256 cells as after Initialize; returns 256 (0 when not
  // loaded).
  uint32_t Clear();
  // The structure checks of Load on the current arrays.
  bool IsValid() const;
  // The same alphabet, cell count and cells.
  bool Equals(const DATrie& other) const;
  // The image, into `chunk` (resized) or into buffer[0, size); the image's
  // size, or 0 when not loaded or the buffer is too small.
  uint64_t Write(MemoryChunk* chunk) const;
  uint64_t Write(char* buffer, uint64_t size) const;

  const TrieHeader& header() const { return header_; }

 private:
  friend class DATrieTestPeer;

  // Cell access; `i` must be below the capacity.
  int32_t base(uint32_t i) const { return cells_[i].base; }
  int32_t check(uint32_t i) const { return cells_[i].check; }
  bool IsFree(uint32_t i) const { return cells_[i].base <= 0 && cells_[i].check <= 0; }
  // Cell t is a leaf: 2 <= t < num_cells, used, and the terminator child of
  // its parent.
  bool IsLeaf(uint32_t t) const;
  // The child of `node` by `byte`, or 0.
  uint32_t Child(uint32_t node, uint8_t byte) const;
  // The first child of `node` after (kBackward: before) `position` in
  // `chars` (-1 and num_chars start a scan), the terminator child only
  // when `with_terminator` and never the root's: true with its position
  // and cell.
  bool NextChild(uint32_t node, int64_t position, FindDirection direction, bool with_terminator,
                 int64_t* child_position, uint32_t* child) const;
  // The position in `chars` of the byte that leads from check(node) to node.
  uint32_t PositionInParent(uint32_t node) const;

  // The ordered walks. Continues the scan of `node`'s children after
  // (before) position `position`, descending into subtrees and climbing back
  // up, never above `top`: the first leaf found in that order, or 0.
  uint32_t Advance(uint32_t top, uint32_t node, int64_t position, FindDirection direction) const;
  uint32_t FirstLeafBelow(uint32_t node, FindDirection direction) const;
  // The position from which a scan of a node's children starts: before
  // the first one in `direction`.
  int64_t BeforeFirstPosition(FindDirection direction) const {
    return direction == kForward ? -1 : int64_t{header_.num_chars};
  }
  // The leaf after (before) `leaf` below `top`; 0 when there is none or the
  // leaf does not lie below `top`.
  uint32_t AdjacentLeafBelow(uint32_t top, uint32_t leaf, FindDirection direction) const;
  // The node reached from the root by `prefix`, every step needing a node
  // with children; 0 when there is none.
  uint32_t WalkPrefix(absl::string_view prefix) const;
  uint32_t PrefixFindValue(absl::string_view prefix, FindDirection direction, int32_t* value) const;
  uint32_t PrefixFindAdjacentValue(absl::string_view prefix, uint32_t leaf, FindDirection direction,
                                   int32_t* value) const;
  // The pattern walk: as Advance, with the node at `depth` bytes from the
  // root and only children that match the pattern.
  uint32_t AdvancePattern(absl::string_view pattern, uint32_t node, size_t depth, int64_t position,
                          FindDirection direction) const;
  uint32_t FindValue(absl::string_view pattern, FindDirection direction, int32_t* value) const;
  uint32_t FindAdjacentValue(absl::string_view pattern, uint32_t leaf, FindDirection direction,
                             int32_t* value) const;
  bool PatternByteMatches(uint8_t pattern_byte, uint32_t position) const;

  // The bytes from the root down to a used cell; false when the cell's
  // parents do not lead to the root.
  bool PathToRoot(uint32_t node, std::string* path) const;

  // Editing. Every routine that may grow the array answers false when it
  // cannot; the trie is then still consistent.
  bool MakeCellsWritable();
  bool ExpandArrays();
  // The first 256 cells as in an empty trie.
  void ResetCells();
  void UnlinkFreeCell(uint32_t cell);
  void LinkFreeCell(uint32_t cell);
  // The free cell nearest below `cell`, or 0 (the head) when there is none.
  uint32_t FreeCellBelow(uint32_t cell) const;
  void SetFreeBit(uint32_t cell, bool free);
  // The bytes of the children of `node` (`chars` order).
  void ListChildren(uint32_t node, std::vector<uint8_t>* bytes) const;
  bool HasChildren(uint32_t node) const;
  bool AddBranchAtNode(uint32_t* node, uint8_t byte, Callback2<uint32_t, uint32_t>* moved);
  bool FindNewBase(const uint8_t* bytes, size_t n, uint8_t byte, int32_t* new_base);
  uint32_t MoveBase(uint32_t s, uint32_t o, int32_t new_base, const std::vector<uint8_t>& bytes,
                    Callback2<uint32_t, uint32_t>* moved);
  // Frees the nodes on the path of `key` that lead to no key, deepest first.
  void PruneDeadPath(absl::string_view key);

  // The structure checks.
  static bool CheckHeader(const TrieHeader& header);
  static bool CheckCells(const TrieHeader& header, const ArrayEntry* cells, uint32_t num_cells);
  static bool CheckFreeList(const ArrayEntry* cells, uint32_t num_cells);

  bool loaded_ = false;
  TrieHeader header_;
  // The cells, in the loaded chunk or in a chunk of the trie's own whose
  // capacity (size / 8) may exceed num_cells.
  MemoryChunk array_;
  // Points into array_; writable only after MakeCellsWritable.
  ArrayEntry* cells_ = nullptr;
  // The cell count the array may grow to.
  uint32_t max_num_cells_ = kMaxNumCells;
  // One bit per cell, set for the free ones: where a freed cell goes in the
  // ascending free list is found here instead of by a scan of the cells.
  // Built by the first edit after a load or reset, then kept in step with
  // every change of the list.
  std::vector<uint64_t> free_bits_;
  bool free_bits_ready_ = false;
};

// Builds DATries (TrieBuilderFactory's builder for "DATrie").
class DATrieBuilder : public TrieBuilderInterface {
 public:
  // Adds the entries in the given order (keys need not be sorted; of two
  // equal keys the later one's value stays) and writes their node ids. An
  // empty vector gives an empty trie. Null for null entries, a key order
  // other than 0, or an entry without exactly one value; a refused key is
  // logged and left out.
  std::unique_ptr<TrieInterface> Build(const Options& options,
                                       std::vector<Entry>* entries) override;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_H_
