/*
 * Finds the tokens that match source text, and turns token ids back into text or encoded strings.
 * A trie maps a key to a range of positions, and parallel packed tables give the id, score level
 * and length at each position. The depth-first and breadth-first iterators feed the trie and
 * gather its matches into one candidate list, while a third interface walks the trie label by
 * label. All three hold a plain pointer to the dictionary, which must outlive them and must not be
 * reloaded while they are in use. Loading fills a scratch dictionary first and replaces the tables
 * once everything agrees.
 */
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "i18n/input/engine/hmm/internal/storage/lexicon_interface.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

REGISTER_DATA_MODEL(ForwardTokenDictionary, "ForwardTokenDictionary", "ForwardTokenDictionary");

namespace {

using MetaData = proto::ForwardTokenDictionaryMetaData;

// Copying the bytes reads the pattern as a float without a pointer cast, which would break the
// aliasing rules.
float FloatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The limits of the breadth-first target status ids.
constexpr int32_t kMaxTargetPositions = 1 << 16;
// Indexes stay below 2^16 and so fit bits 16 to 31 of a status id, above the position in bits 0 to
// 15.
constexpr size_t kMaxTargetsPerPosition = 1 << 16;
// Trie status ids have 32 bits, so bit 32 is clear in them and tells the two kinds apart.
constexpr uint64_t kTargetStatusBit = uint64_t{1} << 32;

// Only ASCII letters are folded; the bytes of other UTF-8 characters stay as they are.
std::string Lowered(absl::string_view text, bool case_sensitive) {
  return case_sensitive ? std::string(text) : absl::AsciiStrToLower(text);
}

}  // namespace

// The floats are set from their bits, so they do not hang on how a decimal literal is rounded. The
// sign bit is set in this one and the next, so both lower a score.
const float ForwardTokenDictionary::kFullMatchGenerationLogProb = FloatOfBits(0xBDD7C741);
const float ForwardTokenDictionary::kPrefixMatchGenerationLogProb = FloatOfBits(0xC0135D8E);
const float ForwardTokenDictionary::kDefaultGenerationLogProb = 0.0f;

// What both iterators share: the trie iterator, the sorted candidates of the
// current lookup and the cursor over them.
template <typename T>
class ForwardTokenDictionary::IteratorBase {
 protected:
  // Takes over the trie iterator and borrows the dictionary. The cursor starts at the token limit,
  // so EntriesDone() is true until a lookup has run.
  IteratorBase(const ForwardTokenDictionary* dictionary, T* trie_iterator)
      : trie_iterator_(trie_iterator),
        dictionary_(dictionary),
        cursor_(dictionary->max_num_tokens_),
        case_sensitive_(dictionary->meta_data_.case_sensitive()),
        target_as_source_(dictionary->meta_data_.target_as_source()) {}

  // Collects the tokens of every entry of the trie iterator.
  void PartialSortMatchedTokens(bool breadth_first) {
    entries_.clear();
    const ForwardTokenDictionary& dict = *dictionary_;
    // This runs the trie iterator to its end, so a new lookup has to give it something fresh
    // before it can yield entries again.
    for (; !trie_iterator_->Done(); trie_iterator_->Next()) {
      uint32_t node_id = 0;
      trie_iterator_->GetNodeId(&node_id);
      MemoryChunk value;
      // An empty value makes GetPosRange fall back to the node id as the position.
      if (!trie_iterator_->GetValue(&value)) value = MemoryChunk();
      std::string key;
      trie_iterator_->GetKey(&key);
      uint32_t status = 0xFFFFFFFF;
      // The depth-first trie iterator is not asked for a status id; its entries keep the filler
      // value set above.
      if constexpr (std::is_same_v<T, TrieInterface::BFSIterator>) {
        if (breadth_first) trie_iterator_->GetStatusId(&status);
      }
      uint32_t first, end;
      dict.GetPosRange(static_cast<int32_t>(node_id), value, &first, &end);
      // The length is kept in 16 bits, so longer keys are capped instead of wrapping round to a
      // small number.
      const auto length = static_cast<uint32_t>(std::min<size_t>(key.size(), 0xFFFF));
      for (uint32_t i = first; i < end; ++i) {
        SortEntry entry{static_cast<uint16_t>(i), static_cast<uint16_t>(length),
                        dict.TokenScore(i) + dict.GenerationScore(length, i), status};
        // A full match sorts at 0, ahead of entries with a negative sum, whatever its own token
        // score. Full matches thus tie with one another, and CompByScore puts them in position
        // order. EntryScore() does not use this value.
        if (length == dict.token_lengths_->at(i)) entry.sort_score = 0.0f;
        entries_.push_back(entry);
      }
    }
    const auto max = static_cast<size_t>(std::max(dict.max_num_tokens_, 0));
    if (max > 0 && entries_.size() > max) {
      // Only the first max entries need to be in order, since EntriesDone() stops the cursor
      // there. With a limit of 3 and 5 entries, the best 3 come first and the other 2 are not
      // reached. A list within the limit is not sorted and keeps the order in which the trie gave
      // it.
      std::partial_sort(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(max),
                        entries_.end(), CompByScore);
    }
    cursor_ = 0;
  }

  // Stops at the token limit or at the end of the list, whichever comes first. A limit of 0 or
  // less yields nothing.
  bool EntriesDone() const {
    return cursor_ >= dictionary_->max_num_tokens_ ||
           static_cast<size_t>(cursor_) >= entries_.size();
  }

  // Fills the value from the tables at the entry's position. The result is that of the encoding
  // step, so on false the id and language may already have been written.
  bool GetTrieTokenValue(TokenValue* value) const {
    if (EntriesDone() || value == nullptr) return false;
    const SortEntry& entry = entries_[static_cast<size_t>(cursor_)];
    value->token_id = dictionary_->token_ids_->at(entry.position);
    value->language_id = static_cast<int16_t>(dictionary_->meta_data_.language());
    // A key whose length differs from the token's recorded length has matched a part of it only.
    value->prefix_matched = entry.key_length != dictionary_->token_lengths_->at(entry.position);
    return dictionary_->UpdateEncodedString(value);
  }

  // Gives the generation score alone; the token score takes part in the sorting but is not in this
  // result.
  float EntryScore() const {
    if (EntriesDone()) return 0.0f;
    const SortEntry& entry = entries_[static_cast<size_t>(cursor_)];
    return dictionary_->GenerationScore(entry.key_length, entry.position);
  }

  // Moving the cursor to the limit keeps EntriesDone() true until the next lookup sets it back to
  // 0.
  void ClearEntries() {
    cursor_ = dictionary_->max_num_tokens_;
    entries_.clear();
  }

  scoped_destroyable_ptr<T> trie_iterator_;
  const ForwardTokenDictionary* dictionary_;
  std::vector<SortEntry> entries_;
  int32_t cursor_;
  bool case_sensitive_;
  bool target_as_source_;
};

// Answers one query at a time, held as a stack of segments. Source segments are just collected
// until PushSeparator() runs the lookup; a target segment stands alone and is its own single
// result, without the trie. Pop() or Reset() opens the query for new segments.
class ForwardTokenDictionary::DFSIterator : public IteratorBase<TrieInterface::Iterator>,
                                            public TokenDictionaryIterator {
 public:
  DFSIterator(const ForwardTokenDictionary* dictionary, TrieInterface::Iterator* trie_iterator)
      : IteratorBase(dictionary, trie_iterator) {}

  // Refused after a separator, since the results then belong to the segments as they stand, and
  // after a target, which cannot be combined with source text.
  bool PushSource(int32_t category, int32_t language, absl::string_view text) override {
    if (!dictionary_->IsCompatible(category, language) || separator_ ||
        (!segments_.empty() && target_)) {
      return false;
    }
    segments_.push_back(Lowered(text, case_sensitive_));
    return true;
  }

  // Unless targets are treated as source text, a target must be the first segment. Setting the
  // cursor to 0 makes its one result ready at once, with no separator needed.
  bool PushTarget(int32_t category, int32_t language, absl::string_view text) override {
    if (target_as_source_) return PushSource(category, language, text);
    if (!dictionary_->IsCompatible(category, language) || !segments_.empty()) return false;
    segments_.emplace_back(text);
    target_language_ = language;
    target_ = true;
    cursor_ = 0;
    return true;
  }

  // Runs the lookup, reusing the part of the trie path that the last query shares with this one.
  // Does nothing and succeeds for an empty query or a target.
  bool PushSeparator() override {
    if (segments_.empty() || target_) return true;
    separator_ = true;
    // The trie path of the query: the pushed segments, last pushed first.
    const std::vector<std::string> query(segments_.rbegin(), segments_.rend());
    size_t kept = 0;
    // The path starts with the segment pushed last, so queries that end alike share work. After a
    // then b the path is b, a; for c then b, the b is kept and only a is replaced by c.
    while (kept < trie_path_.size() && kept < query.size() && trie_path_[kept] == query[kept]) {
      ++kept;
    }
    // The previous lookup drained the trie iterator, so at least one push must follow. The query
    // is not empty here, so kept is at least 1 and cannot wrap below 0.
    if (kept == query.size()) --kept;  // push the first pushed segment again
    while (trie_path_.size() > kept) {
      // The copy of the path is shortened only after the trie has really popped, so the two stay
      // in step if this fails.
      if (!trie_iterator_->Pop()) return false;
      trie_path_.pop_back();
    }
    for (size_t i = kept; i < query.size(); ++i) {
      if (!trie_iterator_->Push(query[i])) {
        // Segments pushed before the failure stay on the trie and in trie_path_, where the next
        // lookup can reuse them or pop them.
        ClearEntries();
        return false;
      }
      trie_path_.push_back(query[i]);
    }
    PartialSortMatchedTokens(/*breadth_first=*/false);
    return true;
  }

  // Drops the results and the separator along with the last segment, so more text can be pushed.
  // The trie keeps its path, which the next PushSeparator() compares with the new query. On an
  // empty query the flags are still cleared, but the result is false.
  bool Pop() override {
    ClearEntries();
    separator_ = false;
    target_ = false;
    if (segments_.empty()) return false;
    segments_.pop_back();
    return true;
  }

  int GetNumQuerySegments() const override { return static_cast<int>(segments_.size()); }

  bool GetTokenValue(TokenValue* value) const override {
    if (value == nullptr) return false;
    // A target has one result, at cursor 0. Its category is the dictionary's own and its language
    // is the one given with the push.
    if (target_) {
      return cursor_ == 0 && dictionary_->GetTargetTokenValue(
                                 segments_[0], dictionary_->GetCategory(), target_language_, value);
    }
    return GetTrieTokenValue(value);
  }

  float GetScore() const override { return target_ ? 0.0f : EntryScore(); }
  bool Done() const override { return target_ ? cursor_ != 0 : EntriesDone(); }
  void Next() override {
    if (target_) {
      cursor_ = 1;
    } else {
      ++cursor_;
    }
  }
  // The trie iterator and trie_path_ are both left alone; they still match each other, so the next
  // query can start from them.
  void Reset() override {
    separator_ = false;
    target_ = false;
    segments_.clear();
    ClearEntries();
  }
  // The object must have come from new, as it does in GetIterator().
  void Destroy() override { delete this; }

 private:
  bool target_ = false;
  bool separator_ = false;
  // The query in the order it was pushed, which is the reverse of the trie path.
  std::vector<std::string> segments_;
  int32_t target_language_ = kWildcardLanguage;
  // What is now pushed on the trie iterator, in its order. It must change together with that
  // iterator, or the reuse in PushSeparator() would look up the wrong path.
  std::vector<std::string> trie_path_;
};

// Matches lattice edges position by position. Source edges go to the trie iterator and target
// edges are kept here by end position. After the edges ending at a position are added,
// PrepareEntries() for that position starts the results: first the targets, then the trie's
// candidates.
class ForwardTokenDictionary::BFSIterator : public IteratorBase<TrieInterface::BFSIterator>,
                                            public TokenDictionaryBFSIterator {
 public:
  BFSIterator(const ForwardTokenDictionary* dictionary, TrieInterface::BFSIterator* trie_iterator)
      : IteratorBase(dictionary, trie_iterator) {}

  void Add(const TokenDictBFSIteratorInput& input) override {
    // Edges of another category or language are dropped without a sign to the caller.
    if (!dictionary_->IsCompatible(input.category, input.language)) return;
    const MetaData& meta = dictionary_->meta_data_;
    if (input.input_type == kTargetInputType && !target_as_source_) {
      // The end position goes into 16 bits of the status id, so larger ones cannot be represented
      // and are ignored.
      if (input.end < 0 || input.end >= kMaxTargetPositions) return;
      const auto end = static_cast<size_t>(input.end);
      if (targets_.size() <= end) targets_.resize(end + 1);
      // The index within a row also has 16 bits; further targets at this position are dropped.
      if (targets_[end].size() >= kMaxTargetsPerPosition) return;
      targets_[end].push_back(input);
      return;
    }
    // A wildcard edge is replaced by one copy for each expansion, differing in the key alone.
    // Expansions go in as stored, without lowering.
    if (input.key == meta.wildcard_key()) {
      for (const std::string& expansion : meta.wildcard_expansions()) {
        BFSIteratorInput copy = input;
        copy.key = expansion;
        trie_iterator_->Add(copy);
      }
      return;
    }
    if (case_sensitive_) {
      trie_iterator_->Add(input);
      return;
    }
    const std::string lowered = absl::AsciiStrToLower(input.key);
    BFSIteratorInput copy = input;
    copy.key = lowered;
    trie_iterator_->Add(copy);
  }

  // The trie has to prepare the position before its matches are collected. Setting the target
  // index to 0 makes the targets ending here come out first.
  void PrepareEntries(int32_t position) override {
    trie_iterator_->PrepareEntries(position);
    PartialSortMatchedTokens(/*breadth_first=*/true);
    target_position_ = position;
    target_index_ = 0;
  }

  // Forgets what ends at or after the position, so those edges can be added anew. With position 3,
  // the target rows 0, 1 and 2 remain.
  void ResetFrom(int32_t position) override {
    trie_iterator_->ResetFrom(position);
    // Results prepared at a dropped position would point at removed targets or stale trie states,
    // so they are ended too.
    if (target_position_ >= position) {
      ClearEntries();
      target_position_ = -1;
      target_index_ = 0x7FFFFFFF;
    }
    if (position >= 0 && targets_.size() > static_cast<size_t>(position)) {
      targets_.resize(static_cast<size_t>(position));
    }
  }

  // Names the current result so that its path, range and weight can be asked for later. Target 2
  // ending at position 5 gives 0x100020005: the marker bit, index 2, position 5. Trie results give
  // the trie's own id.
  bool GetStatusId(uint64_t* status_id) const override {
    if (Done()) return false;
    if (!TargetsDone()) {
      *status_id = kTargetStatusBit | static_cast<uint64_t>(target_index_) << 16 |
                   static_cast<uint64_t>(target_position_);
    } else {
      *status_id = entries_[static_cast<size_t>(cursor_)].status_id;
    }
    return true;
  }

  // A trie id is passed on to the trie iterator. A target covers a single edge, so its path has
  // one stub.
  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    if ((status_id & kTargetStatusBit) == 0) {
      return trie_iterator_->GetReversedLatticeEdgePath(static_cast<uint32_t>(status_id), path);
    }
    path->clear();
    const TokenDictBFSIteratorInput* input = Target(status_id);
    // The target may have been dropped by ResetFrom() since the id was given out.
    if (input == nullptr) return false;
    path->push_back({input->end, input->edge_index});
    return true;
  }

  bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const override {
    if ((status_id & kTargetStatusBit) == 0) {
      return trie_iterator_->GetPathRange(static_cast<uint32_t>(status_id), range);
    }
    const TokenDictBFSIteratorInput* input = Target(status_id);
    if (input == nullptr) return false;
    *range = {input->start, input->end};
    return true;
  }

  bool GetPathWeight(uint64_t status_id, float* weight) const override {
    if ((status_id & kTargetStatusBit) == 0) {
      return trie_iterator_->GetPathWeight(static_cast<uint32_t>(status_id), weight);
    }
    const TokenDictBFSIteratorInput* input = Target(status_id);
    if (input == nullptr) return false;
    *weight = input->weight;
    return true;
  }

  bool GetTokenValue(TokenValue* value) const override {
    if (value == nullptr || Done()) return false;
    if (!TargetsDone()) {
      const TokenDictBFSIteratorInput& input = CurrentTarget();
      return dictionary_->GetTargetTokenValue(input.key, dictionary_->GetCategory(), input.language,
                                              value);
    }
    return GetTrieTokenValue(value);
  }

  float GetScore() const override { return TargetsDone() ? EntryScore() : 0.0f; }

  uint32_t GetBitwiseProperty(uint64_t status_id) const override {
    if ((status_id & kTargetStatusBit) != 0) return 0;
    return trie_iterator_->GetBitwiseProperty(static_cast<uint32_t>(status_id));
  }

  // Steps through the targets first; the cursor over the trie's candidates does not move until
  // they are used up. GetStatusId() and GetTokenValue() choose their source by the same test.
  void Next() override {
    if (!TargetsDone()) {
      ++target_index_;
    } else {
      ++cursor_;
    }
  }

  bool Done() const override { return TargetsDone() && EntriesDone(); }
  void SetPruner(BFSPrunerInterface* pruner) override { trie_iterator_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  // Also true before the first PrepareEntries(), when the position is -1, and for a position at
  // which no target row exists.
  bool TargetsDone() const {
    return target_position_ < 0 || static_cast<size_t>(target_position_) >= targets_.size() ||
           target_index_ < 0 ||
           static_cast<size_t>(target_index_) >=
               targets_[static_cast<size_t>(target_position_)].size();
  }
  // Indexes without a check, so call it only while TargetsDone() is false.
  const TokenDictBFSIteratorInput& CurrentTarget() const {
    return targets_[static_cast<size_t>(target_position_)][static_cast<size_t>(target_index_)];
  }
  // Undoes the packing of GetStatusId(). The pointer leads into targets_ and holds only until
  // Add() or ResetFrom() changes it.
  const TokenDictBFSIteratorInput* Target(uint64_t status_id) const {
    const auto position = static_cast<size_t>(status_id & 0xFFFF);
    const auto index = static_cast<size_t>((status_id >> 16) & 0xFFFF);
    if (position >= targets_.size() || index >= targets_[position].size()) return nullptr;
    return &targets_[position][index];
  }

  int32_t target_position_ = -1;
  // Lies above any index a row can have, so TargetsDone() is true.
  int32_t target_index_ = 0x7FFFFFFF;
  // Row e holds the targets that end at position e, in the order they were added.
  std::vector<std::vector<TokenDictBFSIteratorInput>> targets_;
};

// A walk over the trie one label at a time. A node's position packs the
// trie's traversable node id (bits 0-31), the length L of the edge label
// into it (bits 32-47) and the walk's offset p inside that label (bits
// 48-63).
class ForwardTokenDictionary::TraversableLexiconImpl : public keyboard::decoder::LexiconInterface {
 public:
  TraversableLexiconImpl(const ForwardTokenDictionary* dictionary, uint32_t root,
                         std::unique_ptr<TokenEncodingInterface> encoding)
      : dictionary_(dictionary), root_(root), encoding_(std::move(encoding)) {}

  // The upper bits are 0, so the root has L = 0 and p = 0. It therefore counts as the end of a
  // label in GetChildren() and is not a term in TermLogProb().
  keyboard::decoder::LexiconNode GetRootNode() const override { return {0, root_}; }

  std::string GetKey(const keyboard::decoder::LexiconNode& node) const override {
    std::string key;
    if (!dictionary_->trie_->GetKeyByTraversableNodeId(Node(node), &key)) return "";
    // The trie's key runs to the end of the edge label, so the bytes the walk has not reached are
    // cut off. With L = 4 and p = 1, two bytes go. The comparison keeps the unsigned subtraction
    // from wrapping at the root.
    const uint64_t unpassed = Length(node) > Offset(node) + 1 ? Length(node) - Offset(node) - 1 : 0;
    key.resize(key.size() - std::min<uint64_t>(unpassed, key.size()));
    if (encoding_ == nullptr) return key;
    std::string decoded;
    encoding_->Decode(key, &decoded);
    return decoded;
  }

  // Inside a label there is one child, the next byte of the same label. At its end the children
  // come from the trie. A label abc is walked as p = 0, 1 and 2 on one node, and the node's trie
  // children appear at p = 2.
  void GetChildren(const keyboard::decoder::LexiconNode& node,
                   std::vector<keyboard::decoder::LexiconNode>* children) const override {
    children->clear();
    const TrieInterface& trie = *dictionary_->trie_;
    if (Offset(node) + 1 < Length(node)) {
      std::string label;
      if (!trie.GetIncomeEdgeByTraversableNodeId(Node(node), &label) ||
          Offset(node) + 1 >= label.size()) {
        return;
      }
      children->push_back({Label(static_cast<uint8_t>(label[Offset(node) + 1])),
                           Pack(Node(node), Length(node), Offset(node) + 1)});
      return;
    }
    std::vector<std::string> labels;
    std::vector<uint32_t> nodes;
    if (!trie.GetChildrenByTraversableNodeId(Node(node), &labels, &nodes)) return;
    for (size_t i = 0; i < nodes.size() && i < labels.size(); ++i) {
      // An empty label has no first byte to show as the child's label.
      if (labels[i].empty()) continue;
      // The walk enters a label at its first byte, so p is 0. The length is capped to the 16 bits
      // it has in the position.
      children->push_back({Label(static_cast<uint8_t>(labels[i][0])),
                           Pack(nodes[i], std::min<size_t>(labels[i].size(), 0xFFFF), 0)});
    }
  }

  bool TermLogProb(const keyboard::decoder::LexiconNode& node, float* log_prob) const override {
    // A node in the middle of a label is not yet a whole key. The root, with L = 0, fails here
    // too.
    if (Offset(node) + 1 != Length(node)) return false;
    uint32_t key_id;
    if (!dictionary_->trie_->GetNodeIdByTraversableNodeId(Node(node), &key_id)) return false;
    MemoryChunk value;
    if (!dictionary_->trie_->GetValue(key_id, 0, &value)) value = MemoryChunk();
    uint32_t first, end;
    dictionary_->GetPosRange(static_cast<int32_t>(key_id), value, &first, &end);
    // An empty range means the key carries no token.
    if (first >= end) return false;
    // Only the first token of the key is looked at, both for this bit and for the score.
    if ((dictionary_->token_ids_->at(first) & token_utils::kNotTermEndTokenBit) != 0) return false;
    *log_prob = dictionary_->TokenScore(first);
    return true;
  }

  // Reads one byte per traversable node id. The offset is not used, so positions inside a label
  // share the score of the node the label leads to.
  bool PrefixLogProb(const keyboard::decoder::LexiconNode& node, float* log_prob) const override {
    const MemoryChunk& scores = dictionary_->prefix_scores_;
    if (scores.GetSize() == 0) {
      *log_prob = 0.0f;
      return false;
    }
    const uint32_t id = Node(node);
    // A node outside the table has no prefix score.
    if (id >= scores.GetSize()) {
      *log_prob = 0.0f;
      return false;
    }
    *log_prob =
        -dictionary_->quantizer_.Decode(static_cast<uint8_t>(scores.GetConstBasePointer()[id]));
    return true;
  }

  bool HasPrefixProbabilities() const override {
    return dictionary_->prefix_scores_.GetSize() != 0;
  }
  bool EncodesCodepoints() const override { return true; }

 private:
  static uint32_t Node(const keyboard::decoder::LexiconNode& node) {
    return static_cast<uint32_t>(node.position);
  }
  static uint64_t Length(const keyboard::decoder::LexiconNode& node) {
    return (node.position >> 32) & 0xFFFF;
  }
  static uint64_t Offset(const keyboard::decoder::LexiconNode& node) {
    return (node.position >> 48) & 0xFFFF;
  }
  // The fields do not overlap as long as length and offset stay below 2^16; GetChildren() sees to
  // that by capping the length. Node 7 with length 3 and offset 1 packs to 0x0001000300000007.
  static uint64_t Pack(uint32_t node, uint64_t length, uint64_t offset) {
    return uint64_t{node} | length << 32 | offset << 48;
  }
  // Without an encoding the label is the raw byte. With one, the byte is decoded by itself to a
  // code point, and the raw byte is kept when that gives nothing.
  uint32_t Label(uint8_t byte) const {
    if (encoding_ == nullptr) return byte;
    std::string decoded;
    if (!encoding_->Decode(std::string(1, static_cast<char>(byte)), &decoded) || decoded.empty()) {
      return byte;
    }
    return static_cast<uint32_t>(string_utils::Utf8StringToChar32(decoded));
  }

  const ForwardTokenDictionary* dictionary_;
  uint64_t root_;
  // Null when the trie's keys are not encoded or the encoding could not be set up; keys and labels
  // are then raw bytes.
  std::unique_ptr<TokenEncodingInterface> encoding_;
};

ForwardTokenDictionary::ForwardTokenDictionary() = default;

ForwardTokenDictionary::ForwardTokenDictionary(
    const proto::ForwardTokenDictionaryMetaData& meta_data, std::unique_ptr<TrieInterface> trie,
    std::unique_ptr<FlatVector<64>> token_ids, std::unique_ptr<FlatVector<32>> token_scores,
    std::unique_ptr<FlatVector<32>> token_lengths, std::unique_ptr<FlatVector<32>> token_codes,
    std::unique_ptr<FlatVector<32>> token_nodes, const MemoryChunk& prefix_scores,
    std::unique_ptr<TokenEncodingInterface> encoding)
    : meta_data_(meta_data),
      trie_(std::move(trie)),
      token_ids_(std::move(token_ids)),
      token_scores_(std::move(token_scores)),
      token_lengths_(std::move(token_lengths)),
      token_codes_(std::move(token_codes)),
      token_nodes_(std::move(token_nodes)),
      prefix_scores_(prefix_scores),
      encoding_(std::move(encoding)) {
  // With parts that do not agree the object stays unloaded, and its lookups answer as an empty
  // dictionary would.
  loaded_ = Consistent();
  // Must come after loaded_ is set, because it looks the token up through GetBFSIterator(), which
  // gives null on an unloaded dictionary.
  if (loaded_) InitializeEmptyTokenId();
}

ForwardTokenDictionary::~ForwardTokenDictionary() = default;

// The ids, scores and lengths share one position index, and the nodes and codes share another, so
// the sizes in each group must be equal. A custom encoding type also needs its encoding object.
bool ForwardTokenDictionary::Consistent() const {
  return trie_ != nullptr && token_ids_ != nullptr && token_scores_ != nullptr &&
         token_lengths_ != nullptr && token_codes_ != nullptr && token_nodes_ != nullptr &&
         token_scores_->size() == token_ids_->size() &&
         token_lengths_->size() == token_ids_->size() &&
         token_nodes_->size() == token_codes_->size() &&
         (meta_data_.encoding_type() != MetaData::CUSTOM || encoding_ != nullptr);
}

// Reads the parts in the order Persist() writes them, each from an 8-byte boundary. On success the
// result is the number of bytes used, with the fill.
absl::StatusOr<uint64_t> ForwardTokenDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  // All parts go into this local object, so an error on the way leaves the current dictionary as
  // it was.
  ForwardTokenDictionary loaded;
  uint64_t cursor = 0;
  auto trie = std::make_unique<MarisaTrie>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, trie.get()) == 0) {
    return absl::InternalError("[ForwardTokenDictionary] Failed to load the underlying trie.");
  }
  loaded.trie_ = std::move(trie);
  std::string serialized;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor, &serialized) ||
      !loaded.meta_data_.ParseFromString(serialized)) {
    return absl::InternalError("[ForwardTokenDictionary] Failed to load the meta data.");
  }
  // Creates a table and reads it at the shared cursor, which moves on to the next record.
  const auto load_table = [&](auto* table, const char* message) -> absl::Status {
    *table = std::make_unique<typename std::remove_reference_t<decltype(**table)>>();
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, table->get()) == 0) {
      return absl::InternalError(message);
    }
    return absl::OkStatus();
  };
  // A braced list is evaluated from left to right, which keeps the order of the records. All five
  // loads run before the first status is looked at, and the first failure in that order is
  // returned.
  for (const absl::Status& status :
       {load_table(&loaded.token_ids_,
                   "[ForwardTokenDictionary] Failed to load the token IDs table."),
        load_table(&loaded.token_scores_,
                   "[ForwardTokenDictionary] Failed to load the token scores table."),
        load_table(&loaded.token_lengths_,
                   "[ForwardTokenDictionary] Failed to load the token meta table."),
        load_table(&loaded.token_codes_,
                   "[ForwardTokenDictionary] Failed to load the token codes table."),
        load_table(&loaded.token_nodes_,
                   "[ForwardTokenDictionary] Failed to load the token node ids table.")}) {
    if (!status.ok()) return status;
  }
  // This record exists only for the custom type. Reading it for another type would take the prefix
  // scores for an encoding.
  if (loaded.meta_data_.encoding_type() == MetaData::CUSTOM) {
    loaded.encoding_ =
        storage_utils::CreateModelWithNameHeaderAligned<TokenEncodingInterface,
                                                        TokenEncodingFactory>(chunk, 8, &cursor);
    if (loaded.encoding_ == nullptr) {
      return absl::InternalError(
          "[ForwardTokenDictionary] Failed to load the custom token encoding.");
    }
  }
  // The block's fill must lie inside the chunk too: the bytes used never
  // exceed the chunk.
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor,
                                                              &loaded.prefix_scores_) ||
      cursor > chunk.GetSize()) {
    return absl::InternalError("[ForwardTokenDictionary] Failed to read prefix scores table.");
  }
  if (!loaded.Consistent()) {
    return absl::InternalError("[ForwardTokenDictionary] Unmatched token tables.");
  }
  // From here on nothing can fail. The old trie and tables are destroyed by these moves, so
  // iterators made before the load must be gone.
  meta_data_ = std::move(loaded.meta_data_);
  trie_ = std::move(loaded.trie_);
  token_ids_ = std::move(loaded.token_ids_);
  token_scores_ = std::move(loaded.token_scores_);
  token_lengths_ = std::move(loaded.token_lengths_);
  token_codes_ = std::move(loaded.token_codes_);
  token_nodes_ = std::move(loaded.token_nodes_);
  prefix_scores_ = std::move(loaded.prefix_scores_);
  encoding_ = std::move(loaded.encoding_);
  loaded_ = true;
  InitializeEmptyTokenId();
  return cursor;
}

// Writes the record in the order LoadFromMemoryChunk() reads it; the two must change together. The
// chain stops at the first failed append, and what was written before it stays in the persister.
bool ForwardTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  std::string serialized;
  if (persister == nullptr || !loaded_ || !meta_data_.SerializeToString(&serialized)) return false;
  return storage_utils::PersistModelAligned(*trie_, 8, persister) &&
         buffer_utils::PersistStringAligned(serialized, 8, persister) &&
         storage_utils::PersistModelAligned(*token_ids_, 8, persister) &&
         storage_utils::PersistModelAligned(*token_scores_, 8, persister) &&
         storage_utils::PersistModelAligned(*token_lengths_, 8, persister) &&
         storage_utils::PersistModelAligned(*token_codes_, 8, persister) &&
         storage_utils::PersistModelAligned(*token_nodes_, 8, persister) &&
         (meta_data_.encoding_type() != MetaData::CUSTOM ||
          storage_utils::PersistModelWithNameHeader8BytesAligned(*encoding_, persister)) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(prefix_scores_, 8,
                                                                       persister);
}

// Must add up to what Persist() writes. Length-headed strings count 4 bytes more before rounding,
// so 10 bytes of meta data take 14, then 16. The five tables already include their own fill.
uint64_t ForwardTokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  const auto aligned = [](uint64_t size) { return size + buffer_utils::FillSize(size, 8); };
  uint64_t size =
      aligned(trie_->GetSerializedSizeInBytes()) + aligned(4 + meta_data_.ByteSizeLong()) +
      token_ids_->GetSerializedSizeInBytes() + token_scores_->GetSerializedSizeInBytes() +
      token_lengths_->GetSerializedSizeInBytes() + token_codes_->GetSerializedSizeInBytes() +
      token_nodes_->GetSerializedSizeInBytes() + 8 + aligned(prefix_scores_.GetSize());
  if (meta_data_.encoding_type() == MetaData::CUSTOM) {
    size += aligned(4 + encoding_->GetClassName().size()) +
            aligned(encoding_->GetSerializedSizeInBytes());
  }
  return size;
}

int ForwardTokenDictionary::GetCategory() const {
  return loaded_ ? meta_data_.category() : token_category::kUnloadedCategory;
}

int ForwardTokenDictionary::GetLanguage() const {
  return loaded_ ? meta_data_.language() : kWildcardLanguage;
}

bool ForwardTokenDictionary::IsCompatible(int32_t category, int32_t language) const {
  return IsCompatibleCategoryAndLanguage(GetCategory(), GetLanguage(), category, language);
}

// Gives null for an unloaded dictionary and for a trie of encoded keys, which plain text would not
// match. The caller ends the iterator with Destroy().
TokenDictionaryIterator* ForwardTokenDictionary::GetIterator() const {
  if (!loaded_) return nullptr;
  if (meta_data_.has_encoded_token_trie()) {
    LOG(ERROR) << "Only traverse operation is allowed on token dictionary "
               << "with encoded token trie";
    return nullptr;
  }
  TrieInterface::Iterator* trie_iterator = trie_->GetKeyIterator(TrieInterface::kExactMatch);
  return trie_iterator == nullptr ? nullptr : new DFSIterator(this, trie_iterator);
}

// Has the same limits as GetIterator(). Wildcard keys are expanded in the iterator's Add() before
// they reach the trie.
TokenDictionaryBFSIterator* ForwardTokenDictionary::GetBFSIterator(
    const DictionaryIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  if (meta_data_.has_encoded_token_trie()) {
    LOG(ERROR) << "Only traverse operation is allowed on token dictionary "
               << "with encoded token trie";
    return nullptr;
  }
  TrieInterface::BFSIteratorOptions trie_options;
  trie_options.allow_epsilon = options.option_flag_1;
  trie_options.allow_duplicate = options.option_flag_2;
  trie_options.min_prefix_match_units = 1;
  trie_options.lookup_type = TrieInterface::kExactMatch;
  trie_options.new_paths_only_at_start = false;
  trie_options.wildcard = -1;
  trie_options.wildcard_min_byte = 0;
  trie_options.wildcard_max_byte = 255;
  trie_options.path_arbiter = nullptr;
  TrieInterface::BFSIterator* trie_iterator = trie_->GetBFSIterator(trie_options);
  return trie_iterator == nullptr ? nullptr : new BFSIterator(this, trie_iterator);
}

// The one lookup that also works on a trie of encoded keys, because it decodes the labels. The
// caller owns the result.
keyboard::decoder::LexiconInterface* ForwardTokenDictionary::GetTraversableLexiconInterface(
    const std::string& /*config*/) const {
  uint32_t root;
  if (!loaded_ || trie_ == nullptr || !trie_->GetRootTraversableNodeId(&root)) return nullptr;
  std::unique_ptr<TokenEncodingInterface> encoding;
  if (meta_data_.has_encoded_token_trie()) {
    encoding = std::make_unique<UnicodeBlockEncoding>();
    if (!encoding->SetLanguage(meta_data_.language())) {
      LOG(ERROR) << "Failed to initialize UnicodeBlockEncoding for language: "
                 << meta_data_.language();
      // The lexicon is still returned, but its labels and keys are then the encoded bytes.
      encoding.reset();
    }
  }
  return new TraversableLexiconImpl(this, root, std::move(encoding));
}

bool ForwardTokenDictionary::CompByScore(const SortEntry& a, const SortEntry& b) {
  if (a.sort_score != b.sort_score) return a.sort_score > b.sort_score;
  // Breaking ties by position gives a fixed order; partial_sort alone does not keep equal entries
  // in place.
  return a.position < b.position;
}

// The table holds quantized levels from 0 to 255, and the decoded value is negated. Without
// scores, past the end of the table or for a larger level, the score is 0.
float ForwardTokenDictionary::TokenScore(uint32_t position) const {
  if (!meta_data_.has_token_scores()) return 0.0f;
  uint32_t level = 0;
  if (!token_scores_->at(position, &level) || level > 255) return 0.0f;
  return -quantizer_.Decode(static_cast<int32_t>(level));
}

float ForwardTokenDictionary::GenerationScore(uint32_t key_length, uint32_t position) const {
  if (!meta_data_.use_prefix_match_scores()) return kDefaultGenerationLogProb;
  return key_length == token_lengths_->at(position) ? kFullMatchGenerationLogProb
                                                    : kPrefixMatchGenerationLogProb;
}

// Gives the positions from first up to but not including end that belong to a key.
void ForwardTokenDictionary::GetPosRange(int32_t node_id, const MemoryChunk& value, uint32_t* first,
                                         uint32_t* end) const {
  if (value.GetSize() >= 4) {
    // The low 16 bits are the first position and the high 16 the end: 0x00050003 means positions 3
    // and 4. A key without such a value has one token, at the position equal to its node id.
    uint32_t positions;
    std::memcpy(&positions, value.GetConstBasePointer(), sizeof(positions));
    *first = positions & 0xFFFF;
    *end = positions >> 16;
  } else {
    *first = static_cast<uint32_t>(node_id);
    *end = *first + 1;
  }
  // Clamping end first and then first keeps first <= end <= size, so callers can index the tables
  // without more checks. With 4 tokens, 3 to 5 becomes 3 to 4. A node id of 0xFFFFFFFF wraps end
  // to 0 and gives an empty range.
  const uint32_t size = token_ids_->size();
  *end = std::min(*end, size);
  *first = std::min(*first, *end);
}

// A binary search, so token_codes_ must be in ascending order. Returns -1 for an unloaded
// dictionary, an empty table or an unknown code.
int ForwardTokenDictionary::GetPosByTokenCode(uint32_t code) const {
  if (!loaded_ || token_codes_->size() == 0) return -1;
  const uint64_t low = token_coding_utils::LowerBound(*token_codes_, code);
  // The lower bound may be the next larger code, so equality has to be tested.
  if (low < token_codes_->size() && token_codes_->at(low) == code) return static_cast<int>(low);
  return -1;
}

// The position in the code table is also the index into token_nodes_; Consistent() makes sure the
// two have equal sizes.
bool ForwardTokenDictionary::GetNodeIdByTokenCode(uint32_t code, uint32_t* node_id) const {
  const int pos = GetPosByTokenCode(code);
  return pos >= 0 && token_nodes_->at(static_cast<uint64_t>(pos), node_id);
}

bool ForwardTokenDictionary::GetSourceTokenFromTokenCode(uint32_t code, std::string* text) const {
  uint32_t node_id;
  return GetNodeIdByTokenCode(code, &node_id) && trie_->GetKey(node_id, text);
}

bool ForwardTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (!loaded_) return false;
  const uint64_t id = value.token_id;
  const auto code = static_cast<uint32_t>(id & token_utils::kCodePointMask);
  // With neither bit set the code is a key of the code table, and the text is the trie key of its
  // node. Otherwise the code is itself a code point.
  if ((id & (token_utils::kCharacterTokenBit | token_utils::kCodePointTokenBit)) == 0) {
    return GetSourceTokenFromTokenCode(code, text);
  }
  *text = string_utils::Char32ToUtf8String(static_cast<int32_t>(code));
  return true;
}

// Builds the token id from the text itself, without looking at the trie or the tables, so any
// single code point is accepted.
bool ForwardTokenDictionary::GetTargetTokenValue(absl::string_view text, int32_t category,
                                                 int32_t language, TokenValue* value) const {
  const std::vector<char32_t> code_points = token_coding_utils::TextCodePoints(text);
  if (code_points.size() != 1) {
    LOG(ERROR) << "Only support target token of 1 character";
    return false;
  }
  // The code point takes the low bits, with the character bit and the shifted category above it.
  // The category passes through uint32_t first, so a negative one does not fill the upper bits
  // with its sign.
  value->token_id = uint64_t{code_points[0]} | token_utils::kCharacterTokenBit |
                    uint64_t{static_cast<uint32_t>(category)} << token_utils::kCategoryShift;
  value->language_id = static_cast<int16_t>(language);
  value->prefix_matched = false;
  UpdateEncodedString(value);
  return true;
}

// Writes the form of the token that the meta data asks for. The empty token gets an empty string
// and still succeeds.
bool ForwardTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  value->encoded_string.clear();
  if (empty_token_id_ != 0 && value->token_id == empty_token_id_) return true;
  const uint64_t id = value->token_id;
  switch (meta_data_.encoding_type()) {
    case MetaData::VARINT:
      token_coding_utils::AppendTokenCodeVarint(id, &value->encoded_string);
      return true;
    case MetaData::UTF8: {
      value->encoded_string =
          string_utils::Char32ToUtf8String(static_cast<int32_t>(id & token_utils::kCodePointMask));
      const int32_t escaped = meta_data_.escaped_byte();
      // In tokens without the character bit, the byte named in the meta data is replaced by 0xFF,
      // which does not occur in UTF-8. With 0x20 as that byte, code 0x20 becomes the single byte
      // 0xFF, while a character token keeps its space. A setting of -1 turns this off.
      if ((id & token_utils::kCharacterTokenBit) == 0 && escaped != -1) {
        for (char& byte : value->encoded_string) {
          if (static_cast<uint8_t>(byte) == static_cast<uint32_t>(escaped)) byte = '\xFF';
        }
      }
      return true;
    }
    case MetaData::CUSTOM: {
      std::string text;
      // The encoding works on text, so the token is first turned back into its string.
      if (encoding_ == nullptr || !GetToken(*value, &text)) return false;
      return encoding_->Encode(text, &value->encoded_string);
    }
  }
  LOG(ERROR) << "Unknown Encode type : " << meta_data_.encoding_type();
  return false;
}

// Decodes from *position onwards, moves it forward, and appends to both lists, which must stay
// equally long.
bool ForwardTokenDictionary::GetTokenStringsFromEncodedString(
    int32_t /*category*/, const std::string& encoded, int32_t* position,
    std::vector<std::string>* texts, std::vector<int32_t>* languages) const {
  const auto length = static_cast<int32_t>(encoded.size());
  switch (meta_data_.encoding_type()) {
    case MetaData::VARINT:
      return token_coding_utils::DecodeVarintTokens(
          encoded, position, GetLanguage(),
          [this](uint32_t value, std::string* text) {
            // The varint value lacks the full id, so the id is rebuilt with this dictionary's
            // category before its text is looked up.
            TokenValue token;
            token.token_id = token_coding_utils::TokenIdFromCodeVarint(value, GetCategory());
            return GetToken(token, text);
          },
          texts, languages);
    case MetaData::UTF8:
      if (*position < 0) return false;
      while (*position < length) {
        const absl::string_view rest = absl::string_view(encoded).substr(*position);
        const int code_point = string_utils::Utf8StringToChar32(rest);
        std::string text;
        // Code points double as token codes here. One that is invalid, zero or not in the table
        // ends the decoding; *position then stays on it and the texts found before it are kept.
        if (code_point <= 0 ||
            !GetSourceTokenFromTokenCode(static_cast<uint32_t>(code_point), &text)) {
          return false;
        }
        texts->push_back(std::move(text));
        languages->push_back(GetLanguage());
        const char* next =
            string_utils::SafeAdvanceUTF8Characters(rest.data(), 1, rest.data() + rest.size());
        *position += static_cast<int32_t>(next - rest.data());
      }
      return true;
    case MetaData::CUSTOM: {
      // A position equal to the length is allowed and leaves an empty rest; a larger one would
      // make substr fail.
      if (encoding_ == nullptr || *position < 0 || *position > length) return false;
      const size_t before = texts->size();
      if (!encoding_->DecodeToTokens(absl::string_view(encoded).substr(*position), texts)) {
        // Takes back texts that a failed decoding may have added, so they do not outnumber the
        // languages.
        texts->resize(before);
        return false;
      }
      languages->resize(languages->size() + (texts->size() - before), GetLanguage());
      *position = length;
      return true;
    }
  }
  LOG(ERROR) << "Unknown Encode type : " << meta_data_.encoding_type();
  return false;
}

// Finds the id of the configured empty token by an ordinary lookup, as if it were the one edge of
// a lattice from 0 to 1.
void ForwardTokenDictionary::InitializeEmptyTokenId() {
  // Zero means there is no empty token. It is cleared first because the lookup below goes through
  // UpdateEncodedString(), which compares against it.
  empty_token_id_ = 0;
  if (meta_data_.empty_token().empty() || meta_data_.has_encoded_token_trie()) return;
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(GetBFSIterator());
  if (it == nullptr) return;
  TokenDictBFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.weight = 0.0f;
  input.key = meta_data_.empty_token();
  input.unit_count = 0;
  input.edge_index = 0;
  input.can_start = true;
  input.can_extend = false;
  input.extendable = false;
  input.property_bits = 0;
  input.input_type = 1;
  input.category = GetCategory();
  input.language = GetLanguage();
  it->Add(input);
  // The position asked for must be the end of the edge added above.
  it->PrepareEntries(1);
  if (it->Done()) return;
  TokenValue value;
  if (it->GetTokenValue(&value)) empty_token_id_ = value.token_id;
}

}  // namespace i18n_input::engine::hmm
