/*
 * Holds a set of byte-string keys with one fixed-width value each, in a double array paired with a
 * minimal perfect hash. The double array tells whether a key exists, and the hash turns an
 * existing key into the node id that indexes the packed values. Load and the chunk constructor
 * both install their data through Adopt, and loaded_ guards lookups and iterator creation. The
 * three iterators extend a match segment by segment: one follows a single path, one a stack of
 * node sets, and one status lists handed over by its base class. Each of them has to rebuild the
 * full key text, because the hash works on the text and not on a node position.
 */
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"

#include <glog/logging.h>

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {
namespace {

uint64_t DartsRecordAligned8(uint64_t n) { return n + buffer_utils::FillSize(n, 8); }

// The most nodes one level of the wildcard iterator holds (parent indexes
// are 16-bit).
constexpr size_t kMaxDartsWildcardLevelNodes = std::numeric_limits<int16_t>::max();

}  // namespace

// ---------------------------------------------------------------- key iterators

namespace darts_clone_internal {

// What the two key iterators share: the value of the entry that GetNodeId
// names.
class KeyIteratorBase : public TrieInterface::Iterator {
 public:
  // Keeps a raw pointer, so the trie must outlive the iterator.
  explicit KeyIteratorBase(const DartsCloneTrie* trie) : trie_(trie) {}
  bool GetValue(MemoryChunk* value) const override {
    uint32_t node_id;
    return GetNodeId(&node_id) && trie_->GetValue(node_id, 0, value);
  }
  // Each key has a single value, so the index is 0 whether or not a key is current.
  bool GetValueIndex(uint64_t* value_index) const override {
    if (value_index == nullptr) return false;
    *value_index = 0;
    return true;
  }
  // Iterators are created with new by the trie's getters, and the caller releases them here.
  void Destroy() override { delete this; }

 protected:
  const DartsCloneTrie* trie_;
};

}  // namespace darts_clone_internal

// Follows one path through the double array. Each successful Push saves the node reached and the
// query length before it, so Pop can return to any earlier prefix without walking again from the
// root.
class DartsCloneTrie::Iterator : public darts_clone_internal::KeyIteratorBase {
 public:
  using KeyIteratorBase::KeyIteratorBase;

  // Continues from the node of the previous segment, or from the root at position 0. A segment
  // without a path leaves the stacks as they were, so a failed Push must not be matched by a Pop,
  // but the iterator is then done.
  bool Push(absl::string_view segment) override {
    size_t node = node_positions_.empty() ? 0 : node_positions_.back();
    // Restarts at 0 for each segment because it indexes into the segment, while the node position
    // carries over.
    size_t key_pos = 0;
    const int32_t result =
        trie_->double_array().traverse(segment.data(), &node, &key_pos, segment.size());
    // The result is 0 where a key ends, -1 where the text is only a prefix of keys, and -2 where
    // no path exists. With "abc" stored, pushing "ab" gives -1 and then "c" gives 0.
    result_ = result;
    if (result == -2) return false;
    // Drops the id cached for the shorter query; otherwise GetNodeId would return it for the new
    // one.
    hash_ = -1;
    node_positions_.push_back(node);
    lengths_.push_back(query_.size());
    query_.append(segment.data(), segment.size());
    return true;
  }
  bool Pop() override {
    if (node_positions_.empty()) return false;
    query_.resize(lengths_.back());
    lengths_.pop_back();
    node_positions_.pop_back();
    // The shorter prefix is not reported again even if it is a key itself; only another Push makes
    // a key current.
    result_ = -2;
    return true;
  }
  size_t GetNumQuerySegments() const override { return node_positions_.size(); }
  bool GetKey(std::string* key) const override {
    if (key == nullptr) return false;
    *key = query_;
    return true;
  }
  // Hashes only when a key is current, since a minimal perfect hash gives a meaningful number just
  // for the keys it was built from.
  bool GetNodeId(uint32_t* node_id) const override {
    if (result_ != 0 || node_id == nullptr) return false;
    if (hash_ < 0) hash_ = trie_->PerfectHash(query_);
    *node_id = static_cast<uint32_t>(hash_);
    return true;
  }
  bool Done() const override { return result_ != 0; }
  void Next() override { result_ = -2; }
  void Reset() override {
    query_.clear();
    node_positions_.clear();
    lengths_.clear();
    result_ = -2;
  }

 private:
  std::string query_;
  // Grows and shrinks together with lengths_, one entry for each pushed segment.
  std::vector<size_t> node_positions_;
  std::vector<size_t> lengths_;
  int32_t result_ = -2;
  // Node id of query_, computed on first request; negative means not computed yet. It is 64 bits
  // wide so that every uint32_t id fits beside that marker.
  mutable int64_t hash_ = -1;
};

// Follows many paths at once. Each Push turns the last level's nodes into a new level, and the
// parent indexes between levels let a full key be put together only when it is asked for.
class DartsCloneTrie::WildcardIterator : public darts_clone_internal::KeyIteratorBase {
 public:
  WildcardIterator(const DartsCloneTrie* trie, const IteratorOptions& options)
      : KeyIteratorBase(trie), wildcard_(options.wildcard), candidates_(options.wildcard_candidates) {}

  // Only a segment equal to the whole wildcard string is expanded; other text is walked literally
  // from every node of the last level. On failure the levels stay unchanged and state_ hides the
  // older keys.
  bool Push(absl::string_view segment) override {
    // Stands in for the level before the first push. It is never stored in levels_, so its parent
    // of -1 is never followed.
    static const Level kRootLevel = {{0}, {std::string()}, {-1}};
    const Level& starts = levels_.empty() ? kRootLevel : levels_.back();
    Level level;
    std::vector<int16_t> keys;
    bool overflow = false;
    auto walk = [&](absl::string_view text, size_t start) {
      size_t node = starts.nodes[start];
      size_t key_pos = 0;
      const int32_t result = trie_->double_array().traverse(text.data(), &node, &key_pos, text.size());
      if (result == -2) return;
      // Indexes 0 to 32766 are allowed, so a further node makes the whole push fail instead of
      // silently dropping matches.
      if (level.nodes.size() == kMaxDartsWildcardLevelNodes) {
        overflow = true;
        return;
      }
      if (result == 0) keys.push_back(static_cast<int16_t>(level.nodes.size()));
      level.nodes.push_back(node);
      level.pieces.emplace_back(text);
      level.parents.push_back(static_cast<int16_t>(start));
    };
    for (size_t start = 0; start < starts.nodes.size(); ++start) {
      if (segment != wildcard_) {
        walk(segment, start);
        continue;
      }
      // Runs backwards because Next also reports backwards, which restores the candidates' order.
      // With candidates a and b, two wildcard pushes record bb, ba, ab, aa and report aa, ab, ba,
      // bb, as far as these are keys.
      for (auto candidate = candidates_.rbegin(); candidate != candidates_.rend(); ++candidate) {
        walk(*candidate, start);
      }
    }
    // A level too large for 16-bit indexes is refused like an empty one.
    if (level.nodes.empty() || overflow) {
      state_ = -2;
      return false;
    }
    // The reference starts may point into levels_, and this call can move its elements, so it must
    // come after the last use of starts.
    levels_.push_back(std::move(level));
    lengths_.push_back(query_.size());
    query_.append(segment.data(), segment.size());
    keys_ = std::move(keys);
    cursor_ = static_cast<int32_t>(keys_.size()) - 1;
    state_ = keys_.empty() ? -1 : 0;
    return true;
  }
  bool Pop() override {
    if (levels_.empty()) return false;
    levels_.pop_back();
    query_.resize(lengths_.back());
    lengths_.pop_back();
    // The key indexes belong to the level just removed, so they cannot be used with the one below
    // it.
    keys_.clear();
    state_ = -2;
    return true;
  }
  size_t GetNumQuerySegments() const override { return levels_.size(); }
  bool GetKey(std::string* key) const override {
    if (state_ != 0 || key == nullptr) return false;
    *key = CurrentKey();
    return true;
  }
  bool GetNodeId(uint32_t* node_id) const override {
    if (state_ != 0 || node_id == nullptr) return false;
    *node_id = trie_->PerfectHash(CurrentKey());
    return true;
  }
  bool Done() const override { return state_ != 0; }
  // Keys are reported from the last one recorded backwards.
  void Next() override {
    if (state_ != 0) return;
    if (--cursor_ < 0) state_ = -2;
  }
  void Reset() override {
    levels_.clear();
    lengths_.clear();
    query_.clear();
    keys_.clear();
    state_ = -2;
  }

 private:
  // The three vectors run in parallel: one index names a node, its text and its parent.
  struct Level {
    std::vector<size_t> nodes;
    // The text that led to each node (a candidate for a wildcard segment).
    std::vector<std::string> pieces;
    // Each node's parent in the previous level.
    std::vector<int16_t> parents;
  };

  // The pieces of the current key's node and its ancestors, first level
  // first.
  std::string CurrentKey() const {
    std::vector<const std::string*> pieces;
    // Starts at the node under the cursor and climbs by parent index, collecting the pieces last
    // to first; the loop below then joins them in reverse. Requires state_ to be 0, so that the
    // cursor is within keys_.
    int32_t index = keys_[static_cast<size_t>(cursor_)];
    for (size_t level = levels_.size(); level-- > 0;) {
      pieces.push_back(&levels_[level].pieces[static_cast<size_t>(index)]);
      index = levels_[level].parents[static_cast<size_t>(index)];
    }
    std::string key;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) key += **piece;
    return key;
  }

  const std::string wildcard_;
  const std::vector<std::string> candidates_;
  std::vector<Level> levels_;
  std::vector<size_t> lengths_;
  std::string query_;
  // The last level's nodes that end a key, and the cursor into them.
  std::vector<int16_t> keys_;
  int32_t cursor_ = -1;
  // -2: nothing to report; -1: the last push reached nodes but no key; 0: a
  // key is current.
  int32_t state_ = -2;
};

// ---------------------------------------------------------------- breadth-first iterator

class DartsCloneTrie::BFSIterator : public BFSTrieIteratorBase<StatusHolder> {
 public:
  BFSIterator(const DartsCloneTrie* trie, const BFSIteratorOptions& options)
      : BFSTrieIteratorBase<StatusHolder>(options), trie_(trie) {}

 protected:
  // Replaces the contents of out, and returns false when no status survives, so the caller can
  // drop this branch.
  bool Push(absl::string_view key, const StatusHolder& from, int32_t /*start*/,
            int32_t /*index*/, StatusHolder* out) override {
    *out = StatusHolder();
    PushInternal(key, from, out);
    return !out->empty();
  }
  // Treats the root as a list of one default status, so both kinds of push share PushInternal.
  bool PushFromRoot(absl::string_view key, StatusHolder* out) override {
    StatusHolder root;
    root.Add(TrieNode());
    *out = StatusHolder();
    PushInternal(key, root, out);
    return !out->empty();
  }
  // Keeps its own copy of the statuses for NextEntry to step through. The position and index are
  // needed later to fetch the query text when no wildcard is set.
  bool PrepareEntry(const StatusHolder& statuses, bool /*prefix*/, int32_t position,
                    int32_t index) override {
    statuses_ = statuses;
    position_ = position;
    index_ = index;
    FindNextMatchedEntry(0);
    return entry_;
  }
  void NextEntry() override {
    if (entry_) FindNextMatchedEntry(current_ + 1);
  }
  bool EntryDone() const override { return !entry_; }
  bool GetEntryNodeId(uint32_t* node_id) const override {
    if (!entry_) return false;
    *node_id = entry_hash_;
    return true;
  }
  bool GetEntryValue(MemoryChunk* value) const override {
    return entry_ && trie_->GetValue(entry_hash_, 0, value);
  }
  bool GetEntryValueIndex(uint64_t* value_index) const override {
    if (!entry_) return false;
    *value_index = 0;
    return true;
  }
  bool GetEntryKey(std::string* key) const override {
    if (!entry_) return false;
    *key = entry_key_;
    return true;
  }
  bool IsEntryKeyExactMatch() const override { return entry_; }

 private:
  // The wildcard byte, or none (a value above 255 read as unsigned).
  bool HasWildcard() const { return static_cast<uint32_t>(options().wildcard) <= 255; }

  // Continues every status of `from` by `piece`; a wildcard byte stands for
  // every label of the range. The piece is handled up to and including its
  // first wildcard byte here and the rest recursively.
  void PushInternal(absl::string_view piece, const StatusHolder& from, StatusHolder* out) const {
    const DartsDoubleArray& array = trie_->double_array();
    if (!HasWildcard()) {
      if (from.empty()) return;
      // Without a wildcard a push yields at most one status, so the first is the only one. Its key
      // stays empty because the entry text comes from GetQuery instead.
      size_t node = from[0].node_pos;
      size_t key_pos = 0;
      if (array.traverse(piece.data(), &node, &key_pos, piece.size()) != -2) {
        out->Add({node, std::string()});
      }
      return;
    }
    const char wildcard = static_cast<char>(options().wildcard);
    // With wildcard ?, the piece "a?b?" is cut into the part "a?" and the rest "b?". The recursive
    // call then handles "b?" with nothing left over and writes to out.
    const size_t cut = piece.find(wildcard);
    const absl::string_view part = cut == absl::string_view::npos ? piece : piece.substr(0, cut + 1);
    const absl::string_view rest = piece.substr(part.size());
    StatusHolder next;
    // Matches of an unfinished piece go to a temporary list; only the last part may write to out.
    StatusHolder* target = rest.empty() ? out : &next;
    for (const TrieNode& status : from) {
      std::string text = status.key;
      text.append(part.data(), part.size());
      if (cut == absl::string_view::npos) {
        size_t node = status.node_pos;
        size_t key_pos = 0;
        if (array.traverse(part.data(), &node, &key_pos, part.size()) != -2) {
          target->Add({node, std::move(text)});
        }
        continue;
      }
      DartsDoubleArray::StateData state;
      // The state lives outside the loop so that each call goes on from the label after the last
      // match, until -2 ends the range.
      state.wildcard = static_cast<uint8_t>(wildcard);
      state.first_label = state.next_label = options().wildcard_min_byte;
      state.last_label = options().wildcard_max_byte;
      state.node_pos = status.node_pos;
      size_t node = status.node_pos;
      size_t key_pos = 0;
      uint8_t matched = 0;
      while (array.traverseWithWildcard(&state, part.data(), &node, &matched, &key_pos,
                                        part.size()) != -2) {
        // The last byte of text is the wildcard itself, so it is overwritten with the label that
        // matched. The text is copied into the status because the next match reuses it.
        text.back() = static_cast<char>(matched);
        target->Add({node, text});
      }
    }
    if (!rest.empty() && !next.empty()) PushInternal(rest, next, out);
  }

  // The first status from `i` on whose node holds a value becomes the entry.
  void FindNextMatchedEntry(size_t i) {
    entry_ = false;
    for (; i < statuses_.size(); ++i) {
      // A value of -1 marks a node that is only a prefix of longer keys.
      if (trie_->double_array().value_at(statuses_[i].node_pos) == -1) continue;
      // Wildcard statuses carry their real text, while the query would still contain the wildcard
      // byte, which is not what the hash needs.
      if (HasWildcard()) {
        entry_key_ = statuses_[i].key;
      } else if (!GetQuery(position_, index_, &entry_key_)) {
        continue;
      }
      current_ = i;
      entry_hash_ = trie_->PerfectHash(entry_key_);
      entry_ = true;
      return;
    }
  }

  const DartsCloneTrie* trie_;
  StatusHolder statuses_;
  int32_t position_ = -1;
  int32_t index_ = -1;
  // Index in statuses_ of the current entry; NextEntry resumes one past it.
  size_t current_ = 0;
  std::string entry_key_;
  uint32_t entry_hash_ = 0;
  bool entry_ = false;
};

// ---------------------------------------------------------------- the trie

DartsCloneTrie::DartsCloneTrie()
    : double_array_(std::make_unique<DartsDoubleArray>()),
      hash_(std::make_unique<MinimalPerfectHash>()) {}

// The default constructor runs first, so double_array_ and hash_ exist even if Adopt refuses the
// chunks.
DartsCloneTrie::DartsCloneTrie(uint64_t value_width, uint64_t key_count,
                               const MemoryChunk& units, const MemoryChunk& perfect_hash,
                               const MemoryChunk& values)
    : DartsCloneTrie() {
  Adopt(value_width, key_count, units, perfect_hash, values);
}

DartsCloneTrie::~DartsCloneTrie() = default;

// Checks everything before touching a member, so a refused set of chunks leaves the earlier
// contents usable.
bool DartsCloneTrie::Adopt(uint64_t value_width, uint64_t key_count, const MemoryChunk& units,
                           const MemoryChunk& perfect_hash, const MemoryChunk& values) {
  uint64_t value_bytes = 0;
  if (__builtin_mul_overflow(key_count, value_width, &value_bytes) ||
      values.GetSize() < value_bytes) {
    return false;
  }
  auto hash = std::make_unique<MinimalPerfectHash>();
  // The hash must cover exactly key_count keys, because its results are used as indexes into the
  // values.
  if (hash->Load(perfect_hash) == 0 || hash->Size() != key_count) return false;
  auto array = std::make_unique<DartsDoubleArray>();
  // Units are 4 bytes each. The array works on a raw pointer into the chunk, so units_ has to be
  // replaced together with it.
  array->set_array(units.GetConstBasePointer(), units.GetSize() / 4);
  num_keys_ = key_count;
  value_width_ = value_width;
  units_ = units;
  hash_chunk_ = perfect_hash;
  // Cuts off surplus bytes, so 3 keys of width 4 keep 12 bytes of a 16-byte chunk. Persist and the
  // size calculation rely on this exact length.
  values_ = value_bytes == 0 ? MemoryChunk() : values.GetSubChunk(0, value_bytes);
  double_array_ = std::move(array);
  hash_ = std::move(hash);
  loaded_ = true;
  return true;
}

// Returns the number of bytes consumed, so a caller can go on reading after the record, or 0 on
// failure.
uint64_t DartsCloneTrie::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  uint64_t key_count = 0;
  uint64_t value_width = 0;
  uint64_t value_bytes = 0;
  MemoryChunk units, perfect_hash, values;
  // The order is the storage format: key count, value width, units, hash, values. The values have
  // no length header, so their size is the product of the first two numbers and must be computed
  // after those are read.
  if (!buffer_utils::ReadFromPtr(base, size, 8, &cursor, &key_count) ||
      !buffer_utils::ReadFromPtr(base, size, 8, &cursor, &value_width) ||
      !buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &units) ||
      !buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                               &perfect_hash) ||
      __builtin_mul_overflow(key_count, value_width, &value_bytes) ||
      !buffer_utils::GetSubMemoryChunkAligned(chunk, value_bytes, 8, &cursor, &values) ||
      cursor > size) {
    return 0;
  }
  if (!Adopt(value_width, key_count, units, perfect_hash, values)) return 0;
  return cursor;
}

// Must write the parts in the order and with the 8-byte alignment that Load expects.
bool DartsCloneTrie::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  return persister->Append(&num_keys_, sizeof(num_keys_)) &&
         persister->Append(&value_width_, sizeof(value_width_)) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(units_, 8, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(hash_chunk_, 8,
                                                                       persister) &&
         buffer_utils::PersistMemoryChunkAligned(values_, 8, persister);
}

uint64_t DartsCloneTrie::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // The 32 bytes are four 8-byte numbers: key count, value width and the length headers of units
  // and hash. Parts of 20, 12 and 12 bytes pad to 24, 16 and 16, giving 88 in total.
  return 32 + DartsRecordAligned8(units_.GetSize()) + DartsRecordAligned8(hash_chunk_.GetSize()) +
         DartsRecordAligned8(values_.GetSize());
}

// Wildcard lookup needs a wildcard and candidates, so it is available only through
// GetKeyIteratorWithOptions.
TrieInterface::Iterator* DartsCloneTrie::GetKeyIterator(LookupType type) const {
  if (!loaded_ || type != kExactMatch) return nullptr;
  return new Iterator(this);
}

TrieInterface::Iterator* DartsCloneTrie::GetKeyIteratorWithOptions(
    const IteratorOptions& options) const {
  if (!loaded_) return nullptr;
  switch (options.lookup_type) {
    case kWildcardMatch:
      return new WildcardIterator(this, options);
    case kExactMatch:
      return new Iterator(this);
    default:
      return nullptr;
  }
}

// Wildcards are still possible under kExactMatch here, because the iterator takes them from the
// wildcard byte in the options and not from the lookup type.
TrieInterface::BFSIterator* DartsCloneTrie::GetBFSIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_ || options.lookup_type != kExactMatch) return nullptr;
  return new BFSIterator(this, options);
}

// Node ids are hash results, and a hash cannot be turned back into its key.
bool DartsCloneTrie::GetKey(uint32_t /*node_id*/, std::string* /*key*/) const {
  LOG(ERROR) << "GetKey is not supported.";
  return false;
}

bool DartsCloneTrie::GetValue(uint32_t node_id, uint64_t /*value_index*/,
                              MemoryChunk* value) const {
  // The id limit keeps the offset below inside values_, as Adopt has checked the full product for
  // overflow. With width 4, id 2 reads bytes 8 to 11. A width of 0 means the keys have no values.
  if (!loaded_ || node_id >= num_keys_ || value == nullptr || value_width_ == 0) return false;
  return values_.GetSubChunk(node_id * value_width_, value_width_, value);
}

bool DartsCloneTrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  // Membership has to be tested first, since the hash would also return some number for an absent
  // key.
  if (!ContainsKey(key) || node_id == nullptr) return false;
  *node_id = PerfectHash(key);
  return true;
}

bool DartsCloneTrie::IsValidKey(absl::string_view key) const {
  // Darts uses the zero label to mark the end of a key, so a key cannot contain that byte. An
  // empty key passes this test.
  return key.find('\0') == absl::string_view::npos;
}

bool DartsCloneTrie::ContainsKey(absl::string_view key) const {
  if (!loaded_) return false;
  size_t node = 0;
  size_t key_pos = 0;
  // Stored keys carry the value 0, so a mere prefix (-1) and a missing path (-2) both count as
  // absent.
  return double_array_->traverse(key.data(), &node, &key_pos, key.size()) == 0;
}

}  // namespace i18n_input::engine::hmm
