// The breadth-first iterators of DATrie. A path's status is the cell its key
// reached (exact and prefix match) or the set of cells a key with wildcard
// bytes reached (wildcard match).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace i18n_input::engine::hmm {
namespace da_trie_internal {

// The entry cursor and getters the three iterators share: the current
// entry is a leaf and its value.
template <typename StatusT>
class DATrieBFSIterator : public BFSTrieIteratorBase<StatusT> {
 public:
  DATrieBFSIterator(const DATrie* trie, const TrieInterface::BFSIteratorOptions& options)
      : BFSTrieIteratorBase<StatusT>(options), trie_(trie) {}

 protected:
  void NextEntry() override { leaf_ = 0; }
  bool EntryDone() const override { return leaf_ == 0; }
  bool GetEntryNodeId(uint32_t* node_id) const override {
    if (leaf_ == 0) return false;
    *node_id = leaf_;
    return true;
  }
  bool GetEntryValue(MemoryChunk* value) const override {
    return leaf_ != 0 && (value == nullptr || memory_chunk_utils::ResizeAndCopy(value_, value));
  }
  bool GetEntryValueIndex(uint64_t* value_index) const override {
    if (leaf_ == 0) return false;
    *value_index = 0;
    return true;
  }
  bool GetEntryKey(std::string* key) const override {
    return leaf_ != 0 && trie_->GetKey(leaf_, key);
  }
  bool IsEntryKeyExactMatch() const override { return leaf_ != 0; }

  const DATrie* trie_;
  uint32_t leaf_ = 0;
  int32_t value_ = 0;
};

}  // namespace da_trie_internal

class DATrie::BFSExactMatchIterator : public da_trie_internal::DATrieBFSIterator<unsigned int> {
 public:
  using DATrieBFSIterator::DATrieBFSIterator;

 protected:
  bool Push(absl::string_view key, const unsigned int& from, int32_t /*start*/, int32_t /*index*/,
            unsigned int* out) override {
    *out = trie_->FindTrieNode(key, from);
    return *out != 0;
  }
  bool PushFromRoot(absl::string_view key, unsigned int* out) override {
    *out = trie_->FindTrieNode(key, kRootCell);
    return *out != 0;
  }
  // The key ending exactly at the cell.
  bool PrepareEntry(const unsigned int& cell, bool /*prefix*/, int32_t /*position*/,
                    int32_t /*index*/) override {
    leaf_ = trie_->FindLeafNode(cell, &value_);
    return leaf_ != 0;
  }
};

class DATrie::BFSPrefixIterator : public DATrie::BFSExactMatchIterator {
 public:
  using BFSExactMatchIterator::BFSExactMatchIterator;

 protected:
  // With `prefix`, every key below the cell in key order (the key ending
  // at the cell first); without it, only that key.
  bool PrepareEntry(const unsigned int& cell, bool prefix, int32_t position,
                    int32_t index) override {
    exact_only_ = !prefix;
    cell_ = cell;
    if (exact_only_) return BFSExactMatchIterator::PrepareEntry(cell, prefix, position, index);
    leaf_ = trie_->FirstLeafBelow(cell, kForward);
    if (leaf_ != 0) value_ = trie_->base(leaf_);
    return leaf_ != 0;
  }
  void NextEntry() override {
    leaf_ = exact_only_ || leaf_ == 0 ? 0 : trie_->AdjacentLeafBelow(cell_, leaf_, kForward);
    if (leaf_ != 0) value_ = trie_->base(leaf_);
  }
  bool IsEntryKeyExactMatch() const override {
    return leaf_ != 0 && (exact_only_ || leaf_ == trie_->FindLeafNode(cell_, nullptr));
  }

 private:
  bool exact_only_ = true;
  uint32_t cell_ = 0;
};

class DATrie::BFSWildcardMatchIterator
    : public da_trie_internal::DATrieBFSIterator<TrieSearchStatusHolder<unsigned int>> {
 public:
  using Cells = TrieSearchStatusHolder<unsigned int>;

  BFSWildcardMatchIterator(const DATrie* trie, const BFSIteratorOptions& options)
      : DATrieBFSIterator(trie, options),
        wildcard_(options.wildcard),
        min_byte_(std::max(options.wildcard_min_byte, 1)),
        max_byte_(std::min(options.wildcard_max_byte, 255)) {}

 protected:
  bool Push(absl::string_view key, const Cells& from, int32_t /*start*/, int32_t /*index*/,
            Cells* out) override {
    return PushInternal(key, from, out);
  }
  bool PushFromRoot(absl::string_view key, Cells* out) override {
    Cells root;
    root.Add(kRootCell);
    return PushInternal(key, root, out);
  }
  // The keys ending at the holder's cells, in the holder's order.
  bool PrepareEntry(const Cells& cells, bool /*prefix*/, int32_t /*position*/,
                    int32_t /*index*/) override {
    cells_ = cells;
    next_cell_ = 0;
    FindLeaf();
    return leaf_ != 0;
  }
  void NextEntry() override { FindLeaf(); }

 private:
  // Every cell that the key's bytes reach from a cell of `from`, a wildcard
  // byte standing for each byte of the range (never the terminator, so only
  // keys of exactly the pattern's length match), in depth-first order:
  // walked byte by byte, keeping the order of the cells, which gives the
  // same order.
  bool PushInternal(absl::string_view key, const Cells& from, Cells* out) const {
    if (from.empty()) return false;
    if (key.empty()) {
      *out = from;
      return true;
    }
    std::vector<unsigned int> cells(from.begin(), from.end());
    std::vector<unsigned int> reached;
    for (char c : key) {
      const uint8_t byte = static_cast<uint8_t>(c);
      reached.clear();
      for (unsigned int cell : cells) {
        if (byte == wildcard_) {
          for (int b = min_byte_; b <= max_byte_; ++b) {
            const uint32_t child = trie_->Child(cell, static_cast<uint8_t>(b));
            if (child != 0) reached.push_back(child);
          }
        } else if (const uint32_t child = trie_->Child(cell, byte); child != 0) {
          reached.push_back(child);
        }
      }
      if (reached.empty()) return false;
      cells.swap(reached);
    }
    Cells found;
    for (unsigned int cell : cells) found.Add(cell);
    *out = std::move(found);
    return true;
  }

  void FindLeaf() {
    leaf_ = 0;
    while (leaf_ == 0 && next_cell_ < cells_.size()) {
      leaf_ = trie_->FindLeafNode(cells_[next_cell_++], &value_);
    }
  }

  const int32_t wildcard_;
  const int32_t min_byte_;
  const int32_t max_byte_;
  Cells cells_;
  size_t next_cell_ = 0;
};

TrieInterface::BFSIterator* DATrie::GetBFSIterator(const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  switch (options.lookup_type) {
    case kPrefixMatch:
      return new BFSPrefixIterator(this, options);
    case kExactMatch:
      if (options.wildcard >= 0 && static_cast<uint32_t>(options.wildcard) == header_.wildcard) {
        return new BFSWildcardMatchIterator(this, options);
      }
      return new BFSExactMatchIterator(this, options);
    default:
      return nullptr;
  }
}

}  // namespace i18n_input::engine::hmm
