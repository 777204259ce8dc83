/*
 * Keeps byte-string keys with int32 values in a double-array trie: the child of node s by byte b
 * is cell base(s) + b, and it counts only if its check names s. A key ends in a terminator child
 * by byte 0, whose base holds the value and whose cell number is the key's node id. Unused cells
 * form an ascending, doubly linked list through the same two fields. Load and Initialize set the
 * cells up, lookups and ordered walks read them, and edits first call MakeCellsWritable, then take
 * cells from the list and give them back.
 */
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "crc/checksummer.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "util/logging/user_text.h"

namespace i18n_input::engine::hmm {
namespace {

constexpr uint32_t kGrowthCells = 256;

// A dictionary key in an error line: the key itself only where the user's
// text may be logged.
std::string LoggedKey(absl::string_view key) {
  if (VLOG_USER_TEXT_IS_ON) return std::string(key);
  return absl::StrCat("<", key.size(), " bytes>");
}

// Computed in 64 bits, as 8 * num_cells passes 32 bits from 2^29 cells on.
uint64_t ImageSize(uint32_t num_cells) { return DATrie::kCellsOffset + uint64_t{8} * num_cells; }

uint64_t ImageChecksum(const DATrie::TrieHeader& header, const void* cells, uint32_t num_cells) {
  engine::Checksummer checksummer(64);
  checksummer.Extend(&header, sizeof(header));
  checksummer.Extend(cells, uint64_t{8} * num_cells);
  return checksummer.lo;
}

// Both fields must be at most 0. A leaf may hold a negative value in base, but its check is its
// parent's cell, at least 1, so it never looks free. Zero is included because the first listed
// cell has base 0 and the last has check 0.
bool IsFreeEntry(const DATrie::ArrayEntry& entry) { return entry.base <= 0 && entry.check <= 0; }

}  // namespace

// ---------------------------------------------------------------- key iterators

class DATrie::IteratorBase : public TrieInterface::Iterator {
 public:
  explicit IteratorBase(const DATrie* trie) : trie_(trie) {}

  // Goes on from the node the previous segment reached, without a new walk from the root. A
  // segment that leads nowhere is not stored: the earlier ones stay, but no entry is current.
  bool Push(absl::string_view segment) override {
    const uint32_t from = states_.empty() ? kRootCell : states_.back().node;
    const uint32_t node = trie_->FindTrieNode(segment, from);
    if (node == 0) {
      ClearEntry();
      return false;
    }
    states_.push_back({query_.size(), node});
    query_.append(segment.data(), segment.size());
    FindFirst();
    return true;
  }

  // Cuts the query back to its length before the last stored segment. It does not search again, so
  // no entry is current until a Push finds one.
  bool Pop() override {
    ClearEntry();
    if (states_.empty()) return false;
    query_.resize(states_.back().query_length);
    states_.pop_back();
    return true;
  }

  size_t GetNumQuerySegments() const override { return states_.size(); }

  bool GetKey(std::string* key) const override {
    return node_id_ != 0 && trie_->GetKey(node_id_, key);
  }

  bool GetValue(MemoryChunk* value) const override {
    if (node_id_ == 0) return false;
    return value == nullptr || memory_chunk_utils::ResizeAndCopy(value_, value);
  }

  bool GetValueIndex(uint64_t* value_index) const override {
    if (node_id_ == 0 || value_index == nullptr) return false;
    *value_index = 0;
    return true;
  }

  bool GetNodeId(uint32_t* node_id) const override {
    if (node_id_ == 0 || node_id == nullptr) return false;
    *node_id = node_id_;
    return true;
  }

  bool Done() const override { return node_id_ == 0; }

  void Reset() override {
    query_.clear();
    states_.clear();
    ClearEntry();
  }

  void Destroy() override { delete this; }

 protected:
  struct QueryState {
    uint64_t query_length;  // before the segment
    uint32_t node;          // reached after it
  };

  // Makes the first entry of the query current.
  virtual void FindFirst() = 0;

  void ClearEntry() {
    node_id_ = 0;
    value_ = 0;
  }

  const DATrie* trie_;
  std::string query_;
  // Holds cell numbers, which an edit can move or free, so an iterator is good only while the trie
  // stays unchanged.
  std::vector<QueryState> states_;
  // 0 when there is no current entry; cell 0 heads the free list and can be no leaf.
  uint32_t node_id_ = 0;
  int32_t value_ = 0;
};

class DATrie::ExactMatchIterator : public DATrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;

  void Next() override { ClearEntry(); }

 private:
  void FindFirst() override { node_id_ = trie_->FindLeafNode(states_.back().node, &value_); }
};

class DATrie::PrefixMatchIterator : public DATrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;

  // Searches on from the current leaf below the node of the whole query; the 0 after the last key
  // makes Done true.
  void Next() override {
    if (node_id_ != 0) node_id_ = trie_->PrefixFindNextValue(query_, node_id_, &value_);
  }

 private:
  void FindFirst() override { node_id_ = trie_->PrefixFindFirstValue(query_, &value_); }
};

// ---------------------------------------------------------------- editor

class DATrie::DATrieEditor : public TrieInterface::Editor {
 public:
  explicit DATrieEditor(DATrie* trie) : trie_(trie) {}

  bool Add(absl::string_view key, const MemoryChunk& value, uint32_t* node_id,
           Callback2<uint32_t, uint32_t>* moved) override {
    int32_t v;
    return ReadValue(value, &v) && trie_->AddKeyValue(key, v, node_id, moved);
  }

  bool Update(absl::string_view key, const MemoryChunk& value) override {
    int32_t v;
    return ReadValue(value, &v) && trie_->UpdateKey(key, v);
  }

  bool Remove(absl::string_view key) override { return trie_->RemoveKey(key); }

  void Destroy() override { delete this; }

 private:
  // The first 4 bytes of a value; false for a shorter one.
  static bool ReadValue(const MemoryChunk& chunk, int32_t* value) {
    if (chunk.GetSize() < sizeof(int32_t)) return false;
    std::memcpy(value, chunk.GetConstBasePointer(), sizeof(int32_t));
    return true;
  }

  DATrie* trie_;
};

// ---------------------------------------------------------------- DATrie

DATrie::DATrie() = default;
DATrie::~DATrie() = default;

// Builds the alphabet with byte 0 at position 0 and the allowed bytes after it in ascending order.
// Allowed bytes b and a with wildcard * give chars {0, a, b}, num_chars 3, and char_index 1 for a
// and 2 for b. Members change only after the array has been allocated.
bool DATrie::Initialize(const std::vector<char>& allowed_bytes, uint8_t wildcard) {
  TrieHeader header;
  header.wildcard = wildcard;
  header.num_cells = kMinNumCells;
  bool marked[256] = {};
  for (char c : allowed_bytes) marked[static_cast<uint8_t>(c)] = true;
  // Taken out before byte 0 is put in, so the terminator stays in the alphabet even when the
  // wildcard is 0.
  marked[wildcard] = false;
  marked[0] = true;
  uint32_t position = 0;
  for (int b = 0; b < 256; ++b) {
    if (!marked[b]) continue;
    header.char_index[b] = static_cast<uint8_t>(position);
    header.chars[position] = static_cast<uint8_t>(b);
    ++position;
  }
  header.num_chars = position;

  MemoryChunk array;
  if (!array.Resize(uint64_t{8} * kMinNumCells)) return false;
  array_ = std::move(array);
  cells_ = reinterpret_cast<ArrayEntry*>(array_.GetBasePointer());
  header_ = header;
  ResetCells();
  free_bits_ready_ = false;
  loaded_ = true;
  return true;
}

// Writes each of the first 256 cells, whatever they held. Cell 2 gets base 0 (the head is before
// it) and check -3, cell 255 gets base -254 and check 0, and the head gets check -2 and base -255.
void DATrie::ResetCells() {
  // Cells 2 to 255 make the free list; cell 1 is the root.
  constexpr uint32_t n = kMinNumCells;
  for (uint32_t k = 2; k < n; ++k) {
    cells_[k].check = k + 1 < n ? -static_cast<int32_t>(k + 1) : 0;
    cells_[k].base = -static_cast<int32_t>(k - 1 >= 2 ? k - 1 : 0);
  }
  cells_[0].check = -2;
  cells_[0].base = -static_cast<int32_t>(n - 1);
  // The root's child by byte b is cell 1 + b, so a lands in cell 98. Byte 0 would give cell 1, the
  // root itself, so the root has no terminator child and the empty key cannot be stored.
  cells_[1].base = 1;
  cells_[1].check = 1;
}

// Returns the bytes used, or 0. Members are assigned after the last check, so a refused chunk
// leaves the trie as it was. The order matters: num_cells is bounded before the checksum reads the
// cells, and num_chars before CheckHeader indexes chars with it.
uint64_t DATrie::Load(const MemoryChunk& chunk) {
  const uint64_t size = chunk.GetSize();
  const char* bytes = chunk.GetConstBasePointer();
  if (size < kCellsOffset || std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0) return 0;
  TrieHeader header;
  std::memcpy(&header, bytes + kHeaderOffset, sizeof(header));
  if (header.num_cells < kMinNumCells || header.num_cells > kMaxNumCells ||
      size < ImageSize(header.num_cells) || header.num_chars < 1 || header.num_chars > 256) {
    return 0;
  }
  MemoryChunk array = chunk.GetSubChunk(kCellsOffset, uint64_t{8} * header.num_cells);
  uint64_t stored_checksum;
  std::memcpy(&stored_checksum, bytes + 8, sizeof(stored_checksum));
  if (ImageChecksum(header, array.GetConstBasePointer(), header.num_cells) != stored_checksum) {
    return 0;
  }
  if (!CheckHeader(header)) return 0;
  // Cells are read as int32 pairs: a chunk that does not start them at a
  // 4-byte boundary is copied.
  const char* base = array.GetConstBasePointer();
  if (reinterpret_cast<uintptr_t>(base) % alignof(ArrayEntry) != 0) {
    base = array.GetBasePointer();
    if (base == nullptr) return 0;
  }
  const ArrayEntry* cells = reinterpret_cast<const ArrayEntry*>(base);
  // CheckCells goes first: it makes sure that cell 1 is a used root, which CheckFreeList takes for
  // granted.
  if (!CheckCells(header, cells, header.num_cells) || !CheckFreeList(cells, header.num_cells)) {
    return 0;
  }

  header_ = header;
  array_ = std::move(array);
  cells_ = const_cast<ArrayEntry*>(cells);  // written only after MakeCellsWritable
  free_bits_ready_ = false;
  loaded_ = true;
  return ImageSize(header.num_cells);
}

bool DATrie::CheckHeader(const TrieHeader& header) {
  // The alphabet: byte 0 first, then strictly ascending bytes, each mapped
  // back to its position, and no other byte mapped. The ordered walks rely
  // on it to come back to where they left a node.
  if (header.chars[0] != 0 || header.char_index[0] != 0 || header.wildcard > 255 ||
      header.char_index[header.wildcard] != 0) {
    return false;
  }
  uint32_t mapped = 0;
  for (int b = 1; b < 256; ++b) mapped += header.char_index[b] != 0;
  // Equal counts, together with the loop below, leave no byte that maps to a position without
  // standing in chars.
  if (mapped != header.num_chars - 1) return false;
  for (uint32_t k = 1; k < header.num_chars; ++k) {
    if (header.chars[k] <= header.chars[k - 1] || header.char_index[header.chars[k]] != k) {
      return false;
    }
  }
  return true;
}

bool DATrie::CheckCells(const TrieHeader& header, const ArrayEntry* cells, uint32_t num_cells) {
  if (!IsFreeEntry(cells[0]) || cells[1].base < 1 || cells[1].check < 1) return false;
  // Every used cell must lead up to the root through its parents, without
  // a loop; the visited bits make the walks linear in all.
  std::vector<bool> visited(num_cells), on_walk(num_cells);
  std::vector<uint32_t> walk;
  for (uint32_t i = 2; i < num_cells; ++i) {
    if (IsFreeEntry(cells[i])) continue;
    walk.clear();
    // A free parent is refused here too. A negative check is out of range; the tail of the free
    // list has check 0, which leads to cell 0, and the check there is either negative or 0, a
    // loop.
    for (uint32_t cur = i; !visited[cur] && cur != kRootCell;) {
      on_walk[cur] = true;
      walk.push_back(cur);
      const int32_t check = cells[cur].check;
      if (check < 0 || static_cast<uint32_t>(check) >= num_cells) {
        LOG(ERROR) << "Cross boundary: Cur" << cur << ", check " << check;
        return false;
      }
      if (on_walk[check]) {
        LOG(ERROR) << "Loop detected. Cur " << cur << ", check " << check;
        return false;
      }
      cur = static_cast<uint32_t>(check);
    }
    for (uint32_t cell : walk) {
      visited[cell] = true;
      // If this stayed set, a later walk that joins this one would be taken for a loop.
      on_walk[cell] = false;
    }
  }
  // Every used cell is a child of its parent by an allowed byte, or its
  // terminator child (a leaf; the root has none), so the root reaches every
  // key; leaves have no children; and every inner node, the root included,
  // has a base inside the array, as the editor always gives it (an edit
  // then never has to grow the array to reach a child).
  const auto is_leaf = [cells](uint32_t i) {
    // A leaf is the child by byte 0, so its cell is its parent's base. Indexing by check is in
    // range only because the walks above have passed.
    return i >= 2 && cells[cells[i].check].base == static_cast<int32_t>(i);
  };
  for (uint32_t i = 1; i < num_cells; ++i) {
    if (IsFreeEntry(cells[i])) continue;
    if (i >= 2) {
      const uint32_t parent = static_cast<uint32_t>(cells[i].check);
      // With a parent's base of 300, cell 397 is its child by byte 97; a difference outside 0 to
      // 255 is no child.
      const int64_t byte = int64_t{i} - cells[parent].base;
      if (byte < 0 || byte > 255 || (byte == 0 && parent == kRootCell) ||
          (byte != 0 && header.char_index[byte] == 0) || is_leaf(parent)) {
        return false;
      }
    }
    if (!is_leaf(i) && (cells[i].base < 1 || static_cast<uint32_t>(cells[i].base) >= num_cells)) {
      return false;
    }
  }
  return true;
}

bool DATrie::CheckFreeList(const ArrayEntry* cells, uint32_t num_cells) {
  // A doubly linked list from the head: each cell names its predecessor,
  // and the head's base names the last cell. The links make a revisit
  // impossible before the walk returns to the head.
  uint32_t previous = 0;
  uint64_t length = 0;
  for (int64_t link = cells[0].check; link != 0; link = cells[previous].check) {
    // Ascending, which the search for a new base relies on.
    if (link > 0 || -link >= num_cells || -link <= static_cast<int64_t>(previous)) return false;
    const uint32_t cell = static_cast<uint32_t>(-link);
    if (cells[cell].base != -static_cast<int64_t>(previous)) return false;
    previous = cell;
    ++length;
  }
  if (cells[0].base != -static_cast<int64_t>(previous)) return false;
  // Every free cell is on the list, so that an edit only ever unlinks cells
  // whose links it can trust.
  uint64_t free_cells = 0;
  // The list holds only cells with both fields at most 0, none twice, so equal counts mean that no
  // free cell is missing from it.
  for (uint32_t i = 2; i < num_cells; ++i) free_cells += IsFreeEntry(cells[i]);
  return free_cells == length;
}

bool DATrie::IsValid() const {
  return loaded_ && CheckHeader(header_) && CheckCells(header_, cells_, header_.num_cells) &&
         CheckFreeList(cells_, header_.num_cells);
}

// Appends the same bytes as Write, in the same order: magic, checksum, header, cells.
bool DATrie::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_ || header_.num_cells < kMinNumCells ||
      header_.num_cells > kMaxNumCells) {
    return false;
  }
  const uint64_t checksum = ImageChecksum(header_, cells_, header_.num_cells);
  return persister->Append(kMagic, sizeof(kMagic)) &&
         persister->Append(&checksum, sizeof(checksum)) &&
         persister->Append(&header_, sizeof(header_)) &&
         persister->Append(cells_, uint64_t{8} * header_.num_cells);
}

uint64_t DATrie::GetSerializedSizeInBytes() const {
  return loaded_ ? ImageSize(header_.num_cells) : 0;
}

uint64_t DATrie::Write(char* buffer, uint64_t size) const {
  const uint64_t image_size = GetSerializedSizeInBytes();
  if (buffer == nullptr || image_size == 0 || size < image_size ||
      header_.num_cells > kMaxNumCells) {
    return 0;
  }
  const uint64_t checksum = ImageChecksum(header_, cells_, header_.num_cells);
  std::memcpy(buffer, kMagic, sizeof(kMagic));
  std::memcpy(buffer + 8, &checksum, sizeof(checksum));
  std::memcpy(buffer + kHeaderOffset, &header_, sizeof(header_));
  std::memcpy(buffer + kCellsOffset, cells_, uint64_t{8} * header_.num_cells);
  LOG(INFO) << "DATrie is serialized successful.";
  return image_size;
}

uint64_t DATrie::Write(MemoryChunk* chunk) const {
  const uint64_t image_size = GetSerializedSizeInBytes();
  if (chunk == nullptr || image_size == 0 || !chunk->Resize(image_size)) return 0;
  return Write(chunk->GetBasePointer(), image_size);
}

// Compares cells byte for byte, free ones included, so tries with the same keys can differ when
// their cells were placed differently. The header counts from byte 16 on; num_cells is compared
// first, so that both arrays have the length memcmp reads.
bool DATrie::Equals(const DATrie& other) const {
  return loaded_ && other.loaded_ && header_.num_cells == other.header_.num_cells &&
         std::memcmp(reinterpret_cast<const char*>(&header_) + 16,
                     reinterpret_cast<const char*>(&other.header_) + 16,
                     sizeof(header_) - 16) == 0 &&
         std::memcmp(cells_, other.cells_, uint64_t{8} * header_.num_cells) == 0;
}

uint64_t DATrie::Size() const {
  if (!loaded_) return 0;
  uint64_t leaves = 0;
  for (uint32_t t = 2; t < header_.num_cells; ++t) leaves += IsLeaf(t);
  return leaves;
}

// With base(parent) = 300, cell 300 is the child by byte 0 and so a leaf, while 397 is an inner
// node.
bool DATrie::IsLeaf(uint32_t t) const {
  if (t < 2 || t >= header_.num_cells || IsFree(t)) return false;
  const int32_t parent = check(t);
  return parent >= 1 && static_cast<uint32_t>(parent) < header_.num_cells &&
         base(static_cast<uint32_t>(parent)) == static_cast<int32_t>(t);
}

// Returns 0 for no child. The sum is taken in 64 bits because node may be a leaf, whose base is a
// value of any size; no cell names a leaf as its parent, so a leaf gives 0.
uint32_t DATrie::Child(uint32_t node, uint8_t byte) const {
  if (node >= header_.num_cells) return 0;
  // Children are cells 2 and above: cell 0 heads the free list, and the
  // root is nobody's child (not even its own, by byte 0).
  const int64_t t = int64_t{base(node)} + byte;
  if (t < 2 || t >= header_.num_cells ||
      check(static_cast<uint32_t>(t)) != static_cast<int64_t>(node)) {
    return 0;
  }
  return static_cast<uint32_t>(t);
}

uint32_t DATrie::PositionInParent(uint32_t node) const {
  const uint32_t parent = static_cast<uint32_t>(check(node));
  return header_.char_index[(node - static_cast<uint32_t>(base(parent))) & 0xFF];
}

// Collects the edge bytes on the way up and reverses them at the end; the root gives an empty
// path.
bool DATrie::PathToRoot(uint32_t node, std::string* path) const {
  path->clear();
  // A used cell's parents lead to the root in fewer steps than there are
  // cells (Load checks it, and editing keeps it).
  for (uint32_t x = node, steps = 0; x != kRootCell; ++steps) {
    if (x < 2 || x >= header_.num_cells || steps >= header_.num_cells) return false;
    const int32_t parent = check(x);
    if (parent < 1 || static_cast<uint32_t>(parent) >= header_.num_cells) return false;
    path->push_back(static_cast<char>((x - static_cast<uint32_t>(base(parent))) & 0xFF));
    x = static_cast<uint32_t>(parent);
  }
  std::reverse(path->begin(), path->end());
  return true;
}

bool DATrie::GetKey(uint32_t node_id, std::string* key) const {
  if (!loaded_ || key == nullptr || !IsLeaf(node_id)) return false;
  // Starts at the leaf's parent, to keep the terminator byte out of the key.
  return PathToRoot(static_cast<uint32_t>(check(node_id)), key);
}

bool DATrie::GetValue(uint32_t node_id, uint64_t /*value_index*/, MemoryChunk* value) const {
  if (!loaded_ || !IsLeaf(node_id)) return false;
  return value == nullptr || memory_chunk_utils::ResizeAndCopy(base(node_id), value);
}

// Copies the first size bytes of the value as they lie in memory, 4 at most. With size 0 it only
// tells whether node_id is a leaf, and out is not used.
bool DATrie::GetValuePrefix(uint32_t node_id, void* out, size_t size) const {
  if (!loaded_ || !IsLeaf(node_id) || size > sizeof(int32_t)) return false;
  const int32_t value = base(node_id);
  if (size > 0) std::memcpy(out, &value, size);
  return true;
}

// Reaching a node is not enough: with only abc stored, ab has a node but no leaf, and the result
// is false with *value unchanged.
bool DATrie::GetValue(absl::string_view key, int32_t* value) const {
  if (!loaded_) return false;
  const uint32_t node = FindTrieNode(key);
  if (node == 0) return false;
  int32_t found;
  if (FindLeafNode(node, &found) == 0) return false;
  if (value != nullptr) *value = found;
  return true;
}

bool DATrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  if (!loaded_) return false;
  const uint32_t node = FindTrieNode(key);
  const uint32_t leaf = node == 0 ? 0 : FindLeafNode(node, nullptr);
  if (leaf == 0) return false;
  if (node_id != nullptr) *node_id = leaf;
  return true;
}

bool DATrie::IsValidCharacter(uint8_t byte) const {
  return loaded_ && byte != 0 && header_.char_index[byte] != 0;
}

bool DATrie::IsValidKey(absl::string_view key) const {
  if (!loaded_) return false;
  for (char c : key) {
    if (!IsValidCharacter(static_cast<uint8_t>(c))) return false;
  }
  return true;
}

bool DATrie::IsValidWildCardKey(absl::string_view key) const {
  if (!loaded_) return false;
  for (char c : key) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte != header_.wildcard && !IsValidCharacter(byte)) return false;
  }
  return true;
}

uint32_t DATrie::GetNumberOfKeys() const { return loaded_ ? header_.num_keys : 0; }

// Returns the node reached, from itself for an empty query, or 0. Byte 0 is let through and leads
// to a leaf, which has no children, so it can succeed only as the last byte.
uint32_t DATrie::FindTrieNode(absl::string_view query, uint32_t from) const {
  if (!loaded_ || from >= header_.num_cells) return 0;
  uint32_t node = from;
  for (char c : query) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte != 0 && header_.char_index[byte] == 0) return 0;
    node = Child(node, byte);
    if (node == 0) return 0;
  }
  return node;
}

uint32_t DATrie::FindLeafNode(uint32_t node, int32_t* value) const {
  if (!loaded_ || node == 0) return 0;
  const uint32_t leaf = Child(node, 0);
  if (leaf != 0 && value != nullptr) *value = base(leaf);
  return leaf;
}

// ---------------------------------------------------------------- ordered walks

bool DATrie::NextChild(uint32_t node, int64_t position, FindDirection direction,
                       bool with_terminator, int64_t* child_position, uint32_t* child) const {
  // Positions follow byte order, so the children are scanned as the cells
  // base + byte, byte by byte in the direction asked.
  const int64_t num_chars = header_.num_chars;
  // Finds the nearest child strictly past position. With the alphabet {0, a, b}, forward from
  // position 1 scans from byte 98 up, and backward from 2 scans from byte 97 down. position is
  // passed by value, so a caller may take the result into the same variable.
  int64_t low = 0, high = header_.chars[num_chars - 1];  // the bytes to scan
  if (direction == kForward) {
    if (position >= num_chars) return false;
    if (position >= 0) low = header_.chars[position] + 1;
  } else {
    if (position <= 0) return false;
    if (position < num_chars) high = header_.chars[position] - 1;
  }
  if (!with_terminator || node == kRootCell) low = std::max<int64_t>(low, 1);
  const int64_t node_base = base(node);
  low = std::max<int64_t>(low, 2 - node_base);  // children are cells 2 and above
  // After both bounds base + byte lies between 2 and num_cells - 1, so the loops need no range
  // test per cell.
  high = std::min<int64_t>(high, int64_t{header_.num_cells} - 1 - node_base);
  const int32_t parent = static_cast<int32_t>(node);
  const ArrayEntry* const children = cells_ + node_base;  // by byte
  const auto found = [&](int64_t byte) {
    if (byte != 0 && header_.char_index[byte] == 0) return false;
    *child_position = header_.char_index[byte];
    *child = static_cast<uint32_t>(node_base + byte);
    return true;
  };
  if (direction == kForward) {
    for (int64_t byte = low; byte <= high; ++byte) {
      if (children[byte].check == parent && found(byte)) return true;
    }
  } else {
    for (int64_t byte = high; byte >= low; --byte) {
      if (children[byte].check == parent && found(byte)) return true;
    }
  }
  return false;
}

// Returns the next leaf past position below node, or 0 when the subtree of top is used up.
// Forward, the terminator comes first, so ab follows a; backward it comes last. With keys a, ab
// and b and the root as top, going on from the leaf of ab finds nothing more there, climbs to a,
// then to the root at position 1, and enters b.
uint32_t DATrie::Advance(uint32_t top, uint32_t node, int64_t position,
                         FindDirection direction) const {
  // A depth-first walk without a stack: a node's children are scanned in
  // order, a subtree is entered at its first child and left through its
  // parent link, where the scan of the parent goes on after it.
  while (true) {
    uint32_t child;
    if (NextChild(node, position, direction, true, &position, &child)) {
      if (position == 0) return child;  // the terminator child: a leaf
      node = child;
      position = BeforeFirstPosition(direction);
      continue;
    }
    if (node == top || node == kRootCell) return 0;
    // Must be read before node becomes its own parent: it is the place where the parent's scan
    // goes on.
    position = PositionInParent(node);
    node = static_cast<uint32_t>(check(node));
  }
}

// Gives the first leaf in key order, or the last one going backward. A leaf is refused, as its
// base is a value and not the place of children.
uint32_t DATrie::FirstLeafBelow(uint32_t node, FindDirection direction) const {
  if (node == 0 || node >= header_.num_cells || IsFree(node) || IsLeaf(node)) return 0;
  return Advance(node, node, BeforeFirstPosition(direction), direction);
}

uint32_t DATrie::WalkPrefix(absl::string_view prefix) const {
  if (!loaded_) return 0;
  uint32_t node = kRootCell;
  for (char c : prefix) {
    if (base(node) < 1) return 0;
    node = Child(node, static_cast<uint8_t>(c));
    if (node == 0) return 0;
  }
  return node;
}

uint32_t DATrie::PrefixFindValue(absl::string_view prefix, FindDirection direction,
                                 int32_t* value) const {
  const uint32_t node = WalkPrefix(prefix);
  const uint32_t leaf = node == 0 ? 0 : FirstLeafBelow(node, direction);
  if (leaf <= 1) return 0;
  if (value != nullptr) *value = base(leaf);
  return leaf;
}

// Climbs from the leaf to make sure that top is above it; otherwise Advance, which stops only at
// top or the root, would give leaves outside the prefix. The search starts at position 0, the
// leaf's own place: forward goes on to longer keys below the parent, backward finds nothing before
// it and climbs at once.
uint32_t DATrie::AdjacentLeafBelow(uint32_t top, uint32_t leaf, FindDirection direction) const {
  if (top == 0 || !IsLeaf(leaf)) return 0;
  const uint32_t parent = static_cast<uint32_t>(check(leaf));
  for (uint32_t x = parent, steps = 0; x != top; x = static_cast<uint32_t>(check(x)), ++steps) {
    if (x == kRootCell || steps >= header_.num_cells) return 0;
  }
  return Advance(top, parent, 0, direction);
}

uint32_t DATrie::PrefixFindAdjacentValue(absl::string_view prefix, uint32_t leaf,
                                         FindDirection direction, int32_t* value) const {
  const uint32_t found = AdjacentLeafBelow(WalkPrefix(prefix), leaf, direction);
  if (found != 0 && value != nullptr) *value = base(found);
  return found;
}

uint32_t DATrie::PrefixFindFirstValue(absl::string_view prefix, int32_t* value) const {
  return PrefixFindValue(prefix, kForward, value);
}

uint32_t DATrie::PrefixFindLastValue(absl::string_view prefix, int32_t* value) const {
  return PrefixFindValue(prefix, kBackward, value);
}

uint32_t DATrie::PrefixFindNextValue(absl::string_view prefix, uint32_t leaf,
                                     int32_t* value) const {
  return PrefixFindAdjacentValue(prefix, leaf, kForward, value);
}

uint32_t DATrie::PrefixFindPrevValue(absl::string_view prefix, uint32_t leaf,
                                     int32_t* value) const {
  return PrefixFindAdjacentValue(prefix, leaf, kBackward, value);
}

bool DATrie::PatternByteMatches(uint8_t pattern_byte, uint32_t position) const {
  if (position == 0) return false;  // a pattern byte never stands for the terminator
  if (pattern_byte == header_.wildcard) return true;
  return header_.chars[position] == pattern_byte;
}

// node is always depth bytes below the root. For pattern a* and keys ab and ac, the first search
// goes root, a, b and returns the leaf there; going on from it climbs to a at depth 1, where the
// wildcard takes c. Only keys as long as the pattern match, and an empty pattern matches nothing.
uint32_t DATrie::AdvancePattern(absl::string_view pattern, uint32_t node, size_t depth,
                                int64_t position, FindDirection direction) const {
  const int64_t start = BeforeFirstPosition(direction);
  // As Advance, keeping the depth: at depth d only children that match
  // pattern byte d are entered, and at the pattern's end only the
  // terminator child counts.
  while (true) {
    uint32_t child = 0;
    if (depth == pattern.size()) {
      const bool before_terminator = direction == kForward ? position < 0 : position > 0;
      if (before_terminator && node != kRootCell) {
        const uint32_t leaf = Child(node, 0);
        if (leaf != 0) return leaf;
      }
    } else {
      const uint8_t pattern_byte = static_cast<uint8_t>(pattern[depth]);
      if (pattern_byte == header_.wildcard) {
        int64_t k;  // any child but the terminator
        if (!NextChild(node, position, direction, false, &k, &child)) child = 0;
      } else {
        const int64_t k = header_.char_index[pattern_byte];
        // A plain byte has one child to try. After the climb back from it k equals position and is
        // no longer ahead, so the walk goes up instead of entering it again.
        const bool ahead = direction == kForward ? k > position : k < position;
        if (pattern_byte != 0 && k != 0 && ahead) child = Child(node, pattern_byte);
      }
    }
    if (child != 0) {
      node = child;
      ++depth;
      position = start;
      continue;
    }
    if (depth == 0) return 0;
    position = PositionInParent(node);
    node = static_cast<uint32_t>(check(node));
    --depth;
  }
}

uint32_t DATrie::FindValue(absl::string_view pattern, FindDirection direction,
                           int32_t* value) const {
  if (!loaded_) return 0;
  const uint32_t leaf =
      AdvancePattern(pattern, kRootCell, 0, BeforeFirstPosition(direction), direction);
  if (leaf != 0 && value != nullptr) *value = base(leaf);
  return leaf;
}

// The leaf's key must match the whole pattern, because AdvancePattern starts at its end with depth
// set to the pattern's length and pairs each level with a pattern byte on the way up.
uint32_t DATrie::FindAdjacentValue(absl::string_view pattern, uint32_t leaf,
                                   FindDirection direction, int32_t* value) const {
  std::string key;
  if (!GetKey(leaf, &key) || key.size() != pattern.size()) return 0;
  for (size_t i = 0; i < key.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(key[i]);
    if (!PatternByteMatches(static_cast<uint8_t>(pattern[i]), header_.char_index[byte])) return 0;
  }
  const uint32_t found =
      AdvancePattern(pattern, static_cast<uint32_t>(check(leaf)), pattern.size(), 0, direction);
  if (found != 0 && value != nullptr) *value = base(found);
  return found;
}

uint32_t DATrie::FindFirstValue(absl::string_view pattern, int32_t* value) const {
  return FindValue(pattern, kForward, value);
}

uint32_t DATrie::FindLastValue(absl::string_view pattern, int32_t* value) const {
  return FindValue(pattern, kBackward, value);
}

uint32_t DATrie::FindNextValue(absl::string_view pattern, uint32_t leaf, int32_t* value) const {
  return FindAdjacentValue(pattern, leaf, kForward, value);
}

uint32_t DATrie::FindPrevValue(absl::string_view pattern, uint32_t leaf, int32_t* value) const {
  return FindAdjacentValue(pattern, leaf, kBackward, value);
}

// ---------------------------------------------------------------- traversal

bool DATrie::GetRootTraversableNodeId(uint32_t* node) const {
  if (!loaded_ || node == nullptr) return false;
  *node = kRootCell;
  return true;
}

// labels[i] is the one-byte edge to children[i], in byte order. The scan starts past position 0,
// so a node whose only child is its leaf gives false with both lists empty.
bool DATrie::GetChildrenByTraversableNodeId(uint32_t node, std::vector<std::string>* labels,
                                            std::vector<uint32_t>* children) const {
  if (!loaded_ || labels == nullptr || children == nullptr || node == 0 ||
      node >= header_.num_cells || base(node) < 1) {
    return false;
  }
  labels->clear();
  children->clear();
  uint32_t child;
  for (int64_t k = 0; NextChild(node, k, kForward, false, &k, &child);) {
    labels->emplace_back(1, static_cast<char>(header_.chars[k]));
    children->push_back(child);
  }
  return !children->empty();
}

bool DATrie::GetKeyByTraversableNodeId(uint32_t node, std::string* path) const {
  if (!loaded_ || path == nullptr || node < 2 || node >= header_.num_cells || IsFree(node)) {
    return false;
  }
  return PathToRoot(node, path);
}

bool DATrie::GetIncomeEdgeByTraversableNodeId(uint32_t node, std::string* label) const {
  if (!loaded_ || label == nullptr || node < 2 || node >= header_.num_cells || IsFree(node)) {
    return false;
  }
  const int32_t parent = check(node);
  if (parent < 1 || static_cast<uint32_t>(parent) >= header_.num_cells) return false;
  label->assign(1, static_cast<char>((node - static_cast<uint32_t>(base(parent))) & 0xFF));
  return true;
}

// Gives the leaf of the key that ends at node, or false when node is only part of longer keys.
bool DATrie::GetNodeIdByTraversableNodeId(uint32_t node, uint32_t* node_id) const {
  if (!loaded_ || node_id == nullptr || node < 2 || node >= header_.num_cells) return false;
  const uint32_t leaf = Child(node, 0);
  if (leaf == 0) return false;
  *node_id = leaf;
  return true;
}

// ---------------------------------------------------------------- iterators, editor

TrieInterface::Iterator* DATrie::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  switch (type) {
    case kExactMatch:
      return new ExactMatchIterator(this);
    case kPrefixMatch:
      return new PrefixMatchIterator(this);
    default:
      return nullptr;
  }
}

TrieInterface::Editor* DATrie::Edit() { return loaded_ ? new DATrieEditor(this) : nullptr; }

// ---------------------------------------------------------------- editing

bool DATrie::MakeCellsWritable() {
  // The writable buffer may be a new one, so cells_ is set again on each call; the editing code
  // keeps cell numbers, not pointers.
  char* bytes = array_.GetBasePointer();
  if (bytes == nullptr) return false;
  cells_ = reinterpret_cast<ArrayEntry*>(bytes);
  if (!free_bits_ready_) {
    // One bit a cell, rounded up: 256 cells take 4 words. Cells 0 and 1 never get a bit, so
    // FreeCellBelow can return 0 to mean the head.
    free_bits_.assign((header_.num_cells + 63) / 64, 0);
    for (uint32_t i = 2; i < header_.num_cells; ++i) {
      if (IsFree(i)) SetFreeBit(i, true);
    }
    free_bits_ready_ = true;
  }
  return true;
}

void DATrie::SetFreeBit(uint32_t cell, bool free) {
  const uint64_t bit = uint64_t{1} << (cell & 63);
  if (free) {
    free_bits_[cell >> 6] |= bit;
  } else {
    free_bits_[cell >> 6] &= ~bit;
  }
}

// Returns the highest free cell below cell, or 0. For cell 130 the mask keeps bits 0 and 1 of word
// 2, cells 128 and 129; if bit 1 is set, clz is 62 and the result is 128 + 63 - 62 = 129.
uint32_t DATrie::FreeCellBelow(uint32_t cell) const {
  uint32_t word = cell >> 6;
  uint64_t bits = free_bits_[word] & ((uint64_t{1} << (cell & 63)) - 1);
  while (bits == 0) {
    if (word == 0) return 0;
    bits = free_bits_[--word];
  }
  return (word << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(bits));
}

// Adds 256 cells, or gives false with num_cells as it was. MakeCellsWritable must have run, since
// the bitmap grows too. The array may move, so pointers into it do not survive the call.
bool DATrie::ExpandArrays() {
  const uint32_t num_cells = header_.num_cells;
  if (uint64_t{num_cells} + kGrowthCells > max_num_cells_) return false;
  const uint64_t capacity = array_.GetSize() / 8;
  if (uint64_t{num_cells} + kGrowthCells >= capacity) {
    // From a capacity of 256 this gives 768, as 256 + 512 is more than 320; above 2048 the quarter
    // is the larger step.
    uint64_t new_capacity = std::max<uint64_t>(
        capacity + 512, static_cast<uint64_t>(static_cast<double>(capacity) * 1.25));
    new_capacity = std::min<uint64_t>(new_capacity, uint64_t{max_num_cells_} + kGrowthCells);
    if (!array_.Resize(new_capacity * 8)) return false;
    char* bytes = array_.GetBasePointer();
    std::memset(bytes + capacity * 8, 0xFF, (new_capacity - capacity) * 8);
    cells_ = reinterpret_cast<ArrayEntry*>(bytes);
  }
  // The new cells join the tail of the free list in ascending order.
  const uint32_t last = static_cast<uint32_t>(-cells_[0].base);
  cells_[last].check = -static_cast<int32_t>(num_cells);
  const uint32_t end = num_cells + kGrowthCells;
  for (uint32_t k = num_cells; k < end; ++k) {
    cells_[k].base = -static_cast<int32_t>(k == num_cells ? last : k - 1);
    cells_[k].check = k + 1 < end ? -static_cast<int32_t>(k + 1) : 0;
  }
  cells_[0].base = -static_cast<int32_t>(end - 1);
  header_.num_cells = end;
  free_bits_.resize((end + 63) / 64, 0);
  for (uint32_t k = num_cells; k < end; ++k) SetFreeBit(k, true);
  return true;
}

// Cell 0 is the head in both directions, so the first and last cells need no case of their own.
// The cell's own fields are not changed: it still looks free until the caller writes its parent
// into check.
void DATrie::UnlinkFreeCell(uint32_t cell) {
  const uint32_t previous = static_cast<uint32_t>(-cells_[cell].base);
  const uint32_t next = static_cast<uint32_t>(-cells_[cell].check);
  cells_[previous].check = cells_[cell].check;
  cells_[next].base = cells_[cell].base;
  SetFreeBit(cell, false);
}

void DATrie::LinkFreeCell(uint32_t cell) {
  // The free list is in ascending order: the cell goes after the nearest
  // free cell below it (or the head).
  const uint32_t previous = FreeCellBelow(cell);
  // With 10 and 20 free, linking 15 gives 10 check -15, 15 base -10 and check -20, and 20 base
  // -15. Whatever the caller still needs from the cell must be read before this.
  const uint32_t next = static_cast<uint32_t>(-cells_[previous].check);
  cells_[previous].check = -static_cast<int32_t>(cell);
  cells_[cell].base = -static_cast<int32_t>(previous);
  cells_[cell].check = -static_cast<int32_t>(next);
  cells_[next].base = -static_cast<int32_t>(cell);
  SetFreeBit(cell, true);
}

// Bytes come out ascending, so a terminator is always bytes[0]; MoveBase depends on that.
void DATrie::ListChildren(uint32_t node, std::vector<uint8_t>* bytes) const {
  bytes->clear();
  uint32_t child;
  for (int64_t k = -1; NextChild(node, k, kForward, true, &k, &child);) {
    bytes->push_back(header_.chars[k]);
  }
}

// The terminator counts as a child, so a node where a key ends is not taken as empty.
bool DATrie::HasChildren(uint32_t node) const {
  int64_t k;
  uint32_t child;
  return !IsFree(node) && NextChild(node, -1, kForward, true, &k, &child);
}

bool DATrie::FindNewBase(const uint8_t* bytes, size_t n, uint8_t byte, int32_t* new_base) {
  // A base b such that b + byte and b + each listed byte are free cells,
  // all below num_cells - 1: b + byte is taken from the free list in order.
  const auto fits = [this, byte](uint32_t a) {
    // Asks for b + 256 < num_cells - 1. With 256 cells no base fits, so the array grows to 512,
    // where b can be at most 254.
    return a - byte + kGrowthCells < header_.num_cells - 1;
  };
  uint32_t a = static_cast<uint32_t>(-cells_[0].check);
  // Skips cells that would make b less than 1. A 0 is the end of the list: the array grows and the
  // walk starts over, now with cells above any byte.
  while (a <= byte) {
    if (a == 0) {
      if (!ExpandArrays()) return false;
      a = static_cast<uint32_t>(-cells_[0].check);
    } else {
      a = static_cast<uint32_t>(-cells_[a].check);
    }
  }
  while (!fits(a)) {
    if (!ExpandArrays()) return false;
  }
  while (true) {
    const uint32_t b = a - byte;
    // A negative check means a free cell other than the list's tail, whose check is 0; the tail
    // counts as taken here.
    size_t i = 0;
    while (i < n && cells_[b + bytes[i]].check < 0) ++i;
    if (i == n) {
      *new_base = static_cast<int32_t>(b);
      return true;
    }
    while (true) {
      // The list ascends, so when the next cell does not fit, no later one does. After growth the
      // same a is asked again, as its link may now lead to new cells.
      const uint32_t next = static_cast<uint32_t>(-cells_[a].check);
      if (next != 0 && fits(next)) {
        a = next;
        break;
      }
      if (!ExpandArrays()) return false;
    }
  }
}

// Moves the children of o, listed in bytes, to new_base, whose cells FindNewBase has found free. s
// is the node the caller works on; if it is one of these children, its new cell is returned. No
// step can fail, so a move is never left half done.
uint32_t DATrie::MoveBase(uint32_t s, uint32_t o, int32_t new_base,
                          const std::vector<uint8_t>& bytes, Callback2<uint32_t, uint32_t>* moved) {
  const uint32_t old_base = static_cast<uint32_t>(base(o));
  int32_t bases[256];
  uint32_t s_after = s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    const uint32_t to = static_cast<uint32_t>(new_base) + b;
    UnlinkFreeCell(to);
    cells_[to].check = static_cast<int32_t>(o);
    const uint32_t from = old_base + b;
    // Read before LinkFreeCell turns the old cell's base into a list link.
    bases[i] = base(from);
    // Byte 0 is the leaf, whose base is a value and must not be followed to children.
    if (b >= 1 && bases[i] >= 1) {
      // The children of a moved inner node follow it.
      for (uint32_t k = 0; k < header_.num_chars; ++k) {
        const uint64_t grandchild = static_cast<uint64_t>(bases[i]) + header_.chars[k];
        if (grandchild < header_.num_cells &&
            cells_[grandchild].check == static_cast<int32_t>(from)) {
          cells_[grandchild].check = static_cast<int32_t>(to);
        }
      }
    }
    if (from == s) s_after = to;
    LinkFreeCell(from);
  }
  cells_[o].base = new_base;
  for (size_t i = 0; i < bytes.size(); ++i) {
    cells_[static_cast<uint32_t>(new_base) + bytes[i]].base = bases[i];
  }
  // The terminator child is the leaf of the key ending at o: its node id
  // moves.
  if (moved != nullptr && !bytes.empty() && bytes[0] == 0) {
    moved->Run(old_base, static_cast<uint32_t>(new_base));
  }
  return s_after;
}

// Takes the cell for the child of *node by byte and leaves its base for the caller to set. *node
// is written back, since the node moves when it is itself a child of o. On false no child has been
// moved.
bool DATrie::AddBranchAtNode(uint32_t* node, uint8_t byte, Callback2<uint32_t, uint32_t>* moved) {
  uint32_t s = *node;
  uint32_t t = static_cast<uint32_t>(base(s)) + byte;
  const int32_t owner = check(t);
  // The root's own cell can be hit as well: a node with base 1 that gets a terminator lands on
  // cell 1, to which ResetCells gives check 1.
  if (owner >= 1) {
    // t belongs to a child of another node: move the smaller set of
    // children (counting the new one), never the root's.
    const uint32_t o = static_cast<uint32_t>(owner);
    std::vector<uint8_t> own, other;
    ListChildren(s, &own);
    ListChildren(o, &other);
    const bool t_is_child_of_o = Child(o, static_cast<uint8_t>((t - base(o)) & 0xFF)) == t;
    int32_t h;
    // If s has one child it counts 2 with the new one: against 3 children of o those of s move,
    // against 2 those of o do.
    if (o == kRootCell || !t_is_child_of_o || (s != kRootCell && own.size() + 1 < other.size())) {
      if (!FindNewBase(own.data(), own.size(), byte, &h)) return false;
      MoveBase(s, s, h, own, moved);
    } else {
      // The largest byte is matched against the free list and the others are tested beside it, so
      // h has room for all of o's children. The list is not empty, as t is one of them.
      if (!FindNewBase(other.data(), other.size() - 1, other.back(), &h)) return false;
      s = MoveBase(s, o, h, other, moved);
    }
    // After a move of s's children this is a new cell; after a move of o's children base(s) is the
    // same and t is the cell just freed.
    t = static_cast<uint32_t>(base(s)) + byte;
  }
  UnlinkFreeCell(t);
  cells_[t].check = static_cast<int32_t>(s);
  *node = s;
  return true;
}

// Walks the key, makes the missing nodes, and ends with a round for byte 0, the leaf: for ab the
// rounds take a, b and 0. A key already there creates nothing, so its value is replaced and
// num_keys stays.
bool DATrie::AddKeyValue(absl::string_view key, int32_t value, uint32_t* node_id,
                         Callback2<uint32_t, uint32_t>* moved) {
  if (!loaded_ || key.empty() || !IsValidKey(key) || !MakeCellsWritable()) return false;
  uint32_t s = kRootCell;
  bool created = false;
  for (size_t i = 0; i <= key.size(); ++i) {
    const uint8_t byte = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
    uint32_t t = static_cast<uint32_t>(base(s)) + byte;
    bool grown = true;
    // The root's base 1 and byte 255 give cell 256, past the first 256 cells, so growth may be
    // needed before check(t) can be read.
    while (t >= header_.num_cells && (grown = ExpandArrays())) {
    }
    if (grown && check(t) != static_cast<int32_t>(s)) {
      grown = AddBranchAtNode(&s, byte, moved);
      if (grown) {
        t = static_cast<uint32_t>(base(s)) + byte;
        created = true;
        if (byte != 0) {
          // The new node gets a base at which its next child fits.
          const uint8_t next = i + 1 < key.size() ? static_cast<uint8_t>(key[i + 1]) : 0;
          int32_t h;
          // Until it gets a base, the new cell still holds its old list link there.
          grown = FindNewBase(nullptr, 0, next, &h);
          if (grown) cells_[t].base = h;
        }
      }
    }
    if (!grown) {
      // The array cannot grow: the nodes made for this key lead nowhere.
      PruneDeadPath(key);
      return false;
    }
    s = t;
  }
  if (node_id != nullptr) *node_id = s;
  if (created) ++header_.num_keys;
  cells_[s].base = value;
  return true;
}

// Frees nodes from the deep end up to the first one that has children, which other keys still use.
// The root at path[0] is never freed.
void DATrie::PruneDeadPath(absl::string_view key) {
  std::vector<uint32_t> path = {kRootCell};
  for (char c : key) {
    const uint32_t child = Child(path.back(), static_cast<uint8_t>(c));
    if (child == 0) break;
    path.push_back(child);
  }
  while (path.size() > 1 && !HasChildren(path.back())) {
    LinkFreeCell(path.back());
    path.pop_back();
  }
}

// Looks the key up before asking for writable cells, so an unknown key causes no copy. The node id
// stays the same.
bool DATrie::UpdateKey(absl::string_view key, int32_t value) {
  const uint32_t node = FindTrieNode(key);
  const uint32_t leaf = node == 0 ? 0 : FindLeafNode(node, nullptr);
  if (leaf == 0 || !MakeCellsWritable()) return false;
  cells_[leaf].base = value;
  return true;
}

// Follows the whole path, terminator included, before the first write, so a missing key changes
// nothing. With ab and abc stored, removing abc frees its leaf and the node of c and stops at b,
// which still has the terminator of ab.
bool DATrie::RemoveKey(absl::string_view key) {
  if (!loaded_ || key.empty()) return false;
  std::vector<uint32_t> path = {kRootCell};
  for (size_t i = 0; i <= key.size(); ++i) {
    const uint8_t byte = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
    const uint32_t child = Child(path.back(), byte);
    if (child == 0) return false;
    path.push_back(child);
  }
  if (!MakeCellsWritable()) return false;
  LinkFreeCell(path.back());  // the leaf
  path.pop_back();
  if (header_.num_keys > 0) --header_.num_keys;
  while (path.size() > 1 && !HasChildren(path.back())) {
    LinkFreeCell(path.back());
    path.pop_back();
  }
  return true;
}

// Keeps the alphabet and the array's capacity and returns the new cell count. The cells are made
// writable first, since ResetCells writes through cells_.
uint32_t DATrie::Clear() {
  if (!loaded_ || !MakeCellsWritable()) return 0;
  header_.num_keys = 0;
  header_.num_cells = kMinNumCells;
  ResetCells();
  free_bits_ready_ = false;
  return kMinNumCells;
}

// ---------------------------------------------------------------- builder

std::unique_ptr<TrieInterface> DATrieBuilder::Build(const Options& options,
                                                    std::vector<Entry>* entries) {
  // Works in two passes. Node ids are read only in the second, because adding a key can move the
  // leaf of an earlier one.
  if (entries == nullptr) return nullptr;
  if (options.key_order != 0) {
    LOG(ERROR) << "Da trie only supports output keys in alphabet order.";
    return nullptr;
  }
  auto trie = std::make_unique<DATrie>();
  if (!trie->Initialize(options.allowed_key_bytes, options.wildcard)) {
    LOG(ERROR) << "Failed to initialize the da trie by: "
               << std::string(options.allowed_key_bytes.begin(), options.allowed_key_bytes.end())
               << ", " << static_cast<int>(options.wildcard);
    return nullptr;
  }
  const auto value_of = [](const Entry& entry, int32_t* value) {
    if (entry.values[0].GetSize() < sizeof(int32_t)) return false;
    std::memcpy(value, entry.values[0].GetConstBasePointer(), sizeof(int32_t));
    return true;
  };
  for (const Entry& entry : *entries) {
    // A wrong number of values ends the build, while a key that cannot be added is only logged and
    // left out. The second pass reads values[0] on the strength of this check.
    if (entry.values.size() != 1) {
      LOG(ERROR) << "Each key should contains only 1 value.";
      return nullptr;
    }
    int32_t value;
    if (!value_of(entry, &value) || !trie->AddKeyValue(entry.key, value, nullptr, nullptr)) {
      LOG(ERROR) << "Failed to insert key: " << LoggedKey(entry.key);
    }
  }
  for (Entry& entry : *entries) {
    int32_t value = 0;
    const bool has_value = value_of(entry, &value);
    int32_t stored = 0;
    const uint32_t node = trie->FindTrieNode(entry.key);
    entry.node_id = node == 0 ? 0 : trie->FindLeafNode(node, &stored);
    if (entry.node_id == 0) {
      LOG(ERROR) << "Failed to insert entry: " << LoggedKey(entry.key) << ", " << value;
    } else if (has_value && stored != value) {
      // Of two entries with one key the later value wins, as AddKeyValue overwrites; the earlier
      // entry is reported here if its value differs, and both get the same node id.
      LOG(ERROR) << "Duplicated entry: " << LoggedKey(entry.key) << ", " << value;
    }
  }
  return trie;
}

}  // namespace i18n_input::engine::hmm
