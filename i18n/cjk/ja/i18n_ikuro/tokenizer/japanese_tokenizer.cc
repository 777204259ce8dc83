/*
 * Segments Japanese text by building a lattice of candidate words and choosing cheap paths through
 * it. The init methods feed one another: a file is mapped to a buffer, the buffer is read into a
 * data set, and the data set sets up the dictionary, connection costs, POS ids and number parser.
 * Lattice building cuts the text at boundary and reading constraints and fills each stretch with
 * dictionary, unknown-word and kanji-number nodes. The links next and forced_prev tie nodes into
 * chains, which the left-to-right cost pass respects. The public class keeps its Impl only after a
 * successful Init, and otherwise its parse methods report failure.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <queue>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_ikuro/base/util.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/best_path_iterator.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer_impl.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

// Numbers that read as words of their own, not as numbers.
constexpr const char* kGenerativeKanjiNumberExceptions[] = {
    "三重", "千葉", "三輪", "千歳", "八千代", "八戸", "一つ", "二つ",
    "三つ", "四つ", "五つ", "六つ", "七つ",   "八つ", "九つ",
};

// Marks the offsets (up to the text length) at which a constraint of the
// region lies.
class ConstraintPositions {
 public:
  ConstraintPositions(ArraySlice<SegmentationConstraint> constraints, size_t text_length)
      : marks_(text_length + 1, false) {
    for (const SegmentationConstraint& c : constraints) {
      // Positions past the text are dropped. The vector has one slot more than the text has bytes,
      // so a constraint at the very end can still be marked.
      if (c.pos <= text_length) marks_[c.pos] = true;
    }
  }
  bool Has(size_t pos) const { return pos < marks_.size() && marks_[pos]; }

 private:
  std::vector<bool> marks_;
};

// The byte length of the character at `pos`, never past the end of `text`.
size_t CharLength(absl::string_view text, size_t pos) {
  // The length reported for a character cut off by the end of the text can exceed what is left.
  // With one byte left and a reported length of 3, the result is 1.
  return std::min(Util::OneCharLen(text.data() + pos), text.size() - pos);
}

// The longest katakana run at the start of `text`: U+30FB ends a run and
// U+30FC may continue one but not begin it.
size_t KatakanaRunLength(absl::string_view text) {
  size_t length = 0;
  absl::string_view rest = text;
  // Each accepted character adds its byte length, found as the shrinkage of the rest. カー・ gives 3
  // + 3 = 6 and stops at the middle dot, while ーカ gives 0 because the long-vowel mark comes first.
  char32 c;
  absl::string_view after;
  while (Util::SplitFirstChar32(rest, &c, &after)) {
    if (c == 0x30FB) break;
    if (c == 0x30FC) {
      if (length == 0) break;
    } else if (Util::GetScriptType(c) != Util::SCRIPT_KATAKANA) {
      break;
    }
    length += rest.size() - after.size();
    rest = after;
  }
  return length;
}

// Walks the enext chain. The out parameter ends up as the last node seen, so it names the sole
// node only when the count is 1, and it stays untouched for an empty list.
size_t CountNodes(const LatticeNode* node, const LatticeNode** only) {
  size_t count = 0;
  for (; node != nullptr; node = node->enext) {
    *only = node;
    ++count;
  }
  return count;
}

// Turns the tokens of one prefix lookup at `pos` into a list of lattice
// nodes, skipping keys that would end at a constraint.
class NodeListBuilder : public Dictionary::Callback {
 public:
  NodeListBuilder(size_t pos, const ConstraintPositions* constraints, Lattice* lattice)
      : pos_(pos), constraints_(constraints), lattice_(lattice) {}

  ResultType OnKey(absl::string_view key) override {
    // Only this key is passed over and longer ones are still tried. At position 0 with a
    // constraint at 3, the three-byte key 東 is skipped and the six-byte 東京 is kept.
    if (constraints_ != nullptr && constraints_->Has(pos_ + key.size())) return LOOKUP_NEXT_KEY;
    return LOOKUP_CONTINUE;
  }

  ResultType OnToken(absl::string_view, const dictionary::Token& token) override {
    LatticeNode* node = lattice_->NewNode();
    node->key = token.key;
    node->value = token.value;
    node->wcost = token.cost;
    node->lid = static_cast<uint16_t>(token.lid);
    node->rid = static_cast<uint16_t>(token.rid);
    // Nodes are pushed at the front, so the finished bnext list runs in reverse order of the
    // lookup.
    node->bnext = head_;
    head_ = node;
    return LOOKUP_CONTINUE;
  }

  LatticeNode* result() const { return head_; }

 private:
  const size_t pos_;
  const ConstraintPositions* constraints_;
  Lattice* lattice_;
  LatticeNode* head_ = nullptr;
};

}  // namespace

// Initialisation.

bool JapaneseTokenizer::Impl::InitFromFile(const std::string& filename,
                                           std::unique_ptr<Codec> codec) {
  // The mapping is a member because the views made from its bytes remain in use after this call
  // returns.
  mmap_ = std::make_unique<Mmap>();
  if (!mmap_->Open(filename, "r")) {
    LOG(ERROR) << "Failed to open the model file by mmap. Please ensure that your model file is "
                  "on local disk. Model path: "
               << filename;
    return false;
  }
  return InitFromBuffer(mmap_->begin(), mmap_->size(), std::move(codec));
}

bool JapaneseTokenizer::Impl::InitFromBuffer(const char* buffer, size_t size,
                                             std::unique_ptr<Codec> codec) {
  // The arrays built by the reader are kept in a member, since the suffix map and other views
  // copied out of the local data_set still point into them after it is gone.
  allocated_data_set_ = std::make_unique<AllocatedDataSet>();
  EmbeddedDataSet data_set;
  if (buffer == nullptr || !DeserializeEmbeddedDataSet(absl::string_view(buffer, size),
                                                       allocated_data_set_.get(), &data_set)) {
    LOG(ERROR) << "Model data is broken or has an unexpected format. "
               << "Possibly, the provided data is old and incompatible "
               << "with the current tokenizer version.";
    return false;
  }
  return InitFromEmbeddedDataSet(data_set, std::move(codec));
}

bool JapaneseTokenizer::Impl::InitFromEmbeddedDataSet(const EmbeddedDataSet& data_set,
                                                      std::unique_ptr<Codec> codec) {
  // The codec is stored before the dictionary is set up, because Init receives a raw pointer to it
  // and does not take ownership.
  codec_ = std::move(codec);
  if (codec_ == nullptr) {
    LOG(ERROR) << "Failed to allocate codec.";
    return false;
  }
  // The size is tested before the cast: a dictionary of 2^31 bytes or more does not fit the
  // int32_t parameter. The short circuit keeps Init from being called in that case.
  if (data_set.dictionary_data.size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
      !dictionary_.Init(codec_.get(), data_set.dictionary_data.data,
                        static_cast<int32_t>(data_set.dictionary_data.size))) {
    LOG(ERROR) << "Failed to initialize dictionary.";
    return false;
  }
  connector_ = Connector::Create(data_set.connection_data.data, data_set.connection_data.size,
                                 /*cache_size=*/1024);
  if (connector_ == nullptr) {
    LOG(ERROR) << "Failed to initialize the connection matrix.";
    return false;
  }
  pos_strings_.clear();
  for (const char* pos : data_set.pos_strings) {
    // A null entry becomes an empty view instead of being left out, so that the index into
    // pos_strings_ remains equal to the POS id.
    pos_strings_.push_back(pos == nullptr ? absl::string_view() : absl::string_view(pos));
  }
  // The matcher refuses tables too short for the rule numbers read here.
  if (!pos_matcher_.Init(data_set.rule_ids, data_set.pos_ranges)) {
    LOG(ERROR) << "Failed to initialize the POS matcher.";
    return false;
  }
  number_id_ = pos_matcher_.GetRuleId(POSMatcher::kNumberRule);
  kanji_number_id_ = pos_matcher_.GetRuleId(POSMatcher::kKanjiNumberRule);
  // These six unit characters have POS ids of their own. AssignKanjiNumberPosId gives every other
  // number piece the general kanji-number id.
  unit_ids_ = {
      {"万", pos_matcher_.GetRuleId(POSMatcher::kManRule)},
      {"京", pos_matcher_.GetRuleId(POSMatcher::kKeiRule)},
      {"億", pos_matcher_.GetRuleId(POSMatcher::kOkuRule)},
      {"兆", pos_matcher_.GetRuleId(POSMatcher::kChouRule)},
      {"千", pos_matcher_.GetRuleId(POSMatcher::kSenRule)},
      {"百", pos_matcher_.GetRuleId(POSMatcher::kHyakuRule)},
  };
  counter_suffix_id_ = pos_matcher_.GetRuleId(POSMatcher::kCounterSuffixRule);
  unknown_id_ = pos_matcher_.GetRuleId(POSMatcher::kUnknownRule);
  counter_suffix_map_ = data_set.counter_suffix_pronunciation_types;
  kanji_number_parser_ = KanjiNumberParser(data_set);
  return true;
}

// Lattice building.

void JapaneseTokenizer::Impl::MakeLattice(absl::string_view text,
                                          const std::vector<SegmentationConstraint>& constraints,
                                          Lattice* lattice) const {
  lattice->SetKey(text);
  // start is the first byte not yet covered, and first is the index of the first constraint of the
  // open region. NO_BOUNDARY entries close nothing and are handed on with their region. With
  // READING at 0 of length 6, NO_BOUNDARY at 10 and BOUNDARY at 12, the stretches are the reading
  // span 0 to 6, then 6 to 12 with the NO_BOUNDARY entry, then 12 to the end. This relies on
  // constraints sorted by position and on reading spans that do not overlap later ones.
  size_t start = 0;
  size_t first = 0;
  auto region = [&](size_t until) {
    return ArraySlice<SegmentationConstraint>{constraints.data() + first, until - first};
  };
  for (size_t i = 0; i < constraints.size(); ++i) {
    const SegmentationConstraint& c = constraints[i];
    if (c.type == SegmentationConstraint::READING) {
      MakeSubLattice(text, start, c.pos, region(i), lattice);
      MakeSubLatticeForReading(text, c.pos, c.pos + c.length, c.reading, lattice);
      start = c.pos + c.length;
      first = i + 1;
    } else if (c.type == SegmentationConstraint::BOUNDARY) {
      MakeSubLattice(text, start, c.pos, region(i), lattice);
      start = c.pos;
      first = i + 1;
    }
  }
  // Covers what follows the last cut, or the whole text if there was none.
  MakeSubLattice(text, start, text.size(), region(constraints.size()), lattice);
}

void JapaneseTokenizer::Impl::MakeSubLattice(absl::string_view text, size_t begin, size_t end,
                                             ArraySlice<SegmentationConstraint> constraints,
                                             Lattice* lattice) const {
  // The dictionary pass must come first. The number pass starts only at offsets where some node
  // already ends, and these are mostly set by the nodes inserted here.
  InsertDictionaryNodes(text, begin, end, constraints, lattice);
  InsertGenerativeKanjiNumberNodes(text, begin, end, constraints, lattice);
}

void JapaneseTokenizer::Impl::MakeSubLatticeForReading(absl::string_view text, size_t begin,
                                                       size_t end, absl::string_view reading,
                                                       Lattice* lattice) const {
  // The search works on nodes already in the lattice, so the candidates have to be inserted before
  // it runs.
  InsertNodesForReading(text, begin, end, reading, lattice);
  FindBestPathForReading(begin, end, reading, lattice);
}

void JapaneseTokenizer::Impl::InsertDictionaryNodes(absl::string_view text, size_t begin,
                                                    size_t end,
                                                    ArraySlice<SegmentationConstraint> constraints,
                                                    Lattice* lattice) const {
  end = std::min(end, text.size());
  const ConstraintPositions positions(constraints, text.size());
  for (size_t a = begin; a < end; ++a) {
    // No path can reach an offset where no node ends, so nothing needs to start there. The loop
    // steps by bytes, and this test also passes over offsets inside a character as long as nodes
    // end on character boundaries.
    if (lattice->end_nodes(a) == nullptr) continue;
    // A marked offset may not begin a word. The start of the text is exempt, because a word has to
    // begin there in any case.
    if (a != 0 && positions.Has(a)) continue;
    const absl::string_view s = text.substr(a, end - a);

    // A katakana run is offered in addition to any dictionary words, with its reading in hiragana.
    // The cost kUnknownWordCost also serves as a mark by which GetNodeType later recognises such
    // nodes.
    const size_t run = KatakanaRunLength(s);
    if (run > 0) {
      LatticeNode* node = lattice->NewNode();
      node->key = std::string(s.substr(0, run));
      Util::KatakanaToHiragana(node->key, &node->value);
      node->wcost = kUnknownWordCost;
      node->lid = node->rid = unknown_id_;
      lattice->Insert(a, node);
    }

    NodeListBuilder builder(a, &positions, lattice);
    // The lookup text is already cut at the end of the region, so no key can cross a boundary or
    // run into a reading span.
    dictionary_.LookupPrefix(s, &builder);
    if (builder.result() != nullptr) {
      lattice->Insert(a, builder.result());
      continue;
    }

    // Without a dictionary word, one character becomes a node so that the lattice has a way onward
    // from here. It grows while its end falls on a marked offset: with three-byte characters and a
    // mark at a + 3, the length becomes 6.
    size_t length = CharLength(text, a);
    while (a + length < end && positions.Has(a + length)) length += CharLength(text, a + length);
    length = std::min(length, s.size());
    LatticeNode* node = lattice->NewNode();
    node->key = std::string(s.substr(0, length));
    node->value = node->key;
    node->wcost = kUnknownWordCost;
    // A space takes the number id only if exactly one node ends here and that node is a number.
    // With several possible predecessors it could also follow something else, so it keeps its
    // default ids.
    const LatticeNode* only = nullptr;
    if (node->key == " " && CountNodes(lattice->end_nodes(a), &only) == 1 &&
        only->rid == number_id_) {
      node->lid = node->rid = number_id_;
    }
    if (NumberUtil::IsArabicNumber(node->key)) node->lid = node->rid = number_id_;
    lattice->Insert(a, node);
  }
}

void JapaneseTokenizer::Impl::InsertGenerativeKanjiNumberNodes(
    absl::string_view text, size_t begin, size_t end,
    ArraySlice<SegmentationConstraint> constraints, Lattice* lattice) const {
  end = std::min(end, text.size());
  const ConstraintPositions positions(constraints, text.size());
  std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
  size_t a = begin;
  while (a < end) {
    // This loop moves by whole characters, and it skips the same unreachable or marked offsets as
    // the dictionary pass.
    if (lattice->end_nodes(a) == nullptr || (a != 0 && positions.Has(a))) {
      a += CharLength(text, a);
      continue;
    }
    const absl::string_view s = text.substr(a, end - a);
    bool has_suffix = false;
    if (!kanji_number_parser_.Parse(s, &pieces, &has_suffix) || pieces.empty() ||
        pieces.front().first.empty()) {
      a += CharLength(text, a);
      continue;
    }
    // The test looks at the start of the remaining text, not at the parsed pieces. On a hit only
    // the first piece is stepped over, so a number beginning after it can still be found.
    bool exception = false;
    for (const char* word : kGenerativeKanjiNumberExceptions) {
      if (absl::StartsWith(s, word)) {
        exception = true;
        break;
      }
    }
    if (exception) {
      a += pieces.front().first.size();
      continue;
    }
    // The pieces of one number become a chain that is used whole or not at all: forced_prev fixes
    // the way in, and next keeps Viterbi from leaving a piece for anything but its successor. The
    // first piece carries the cost of the whole number and the others carry 0.
    LatticeNode* previous = nullptr;
    for (const auto& piece : pieces) {
      if (piece.first.empty()) break;
      LatticeNode* node = lattice->NewNode();
      node->key = std::string(piece.first);
      node->value = std::string(piece.second);
      node->wcost = previous == nullptr ? kFirstKanjiNumberCost : 0;
      AssignKanjiNumberPosId(node);
      if (previous != nullptr) {
        node->forced_prev = previous;
      }
      lattice->Insert(a, node);
      // Insert clears next; the link is set once the successor is placed.
      if (previous != nullptr) previous->next = node;
      // Moving on here places the next piece directly behind this one, and after the last piece
      // the outer loop resumes behind the number.
      a += piece.first.size();
      previous = node;
    }
    // The last piece is then the counter, so the id given by AssignKanjiNumberPosId is replaced.
    if (has_suffix && previous != nullptr) previous->lid = previous->rid = counter_suffix_id_;
  }
}

// Reading-constrained spans.

namespace {

// A search state: a node and how much of the reading is spelled up to and
// including it.
struct ExtendedNode {
  const LatticeNode* node;
  size_t offset;

  // Both fields count. One node reached after different amounts of the reading forms separate
  // states, each with its own best cost.
  bool operator==(const ExtendedNode& other) const {
    return node == other.node && offset == other.offset;
  }
  template <typename H>
  friend H AbslHashValue(H h, const ExtendedNode& n) {
    return H::combine(std::move(h), n.node, n.offset);
  }
};

struct ExtendedNodeWithCost {
  ExtendedNode state;
  int cost;
};

// Queue order: the lower cost first; at equal cost the larger offset; then
// the node allocated later. Allocation order, unlike addresses, is the same
// from run to run.
struct ExtendedNodeGreater {
  // std::priority_queue keeps the greatest element on top, so true means that a leaves the queue
  // after b.
  bool operator()(const ExtendedNodeWithCost& a, const ExtendedNodeWithCost& b) const {
    if (a.cost != b.cost) return a.cost > b.cost;
    if (a.state.offset != b.state.offset) return a.state.offset < b.state.offset;
    return a.state.node->allocation_index < b.state.node->allocation_index;
  }
};

struct BestCost {
  int cost;
  ExtendedNode back;  // node null for a start state
};

// Stored readings can carry accent marks, as in とう_1, so the reading search compares and measures
// them without these marks.
std::string StripAccents(absl::string_view value) {
  std::string stripped;
  RemoveAccentInfo(value, &stripped);
  return stripped;
}

}  // namespace

void JapaneseTokenizer::Impl::InsertNodesForReading(absl::string_view text, size_t begin,
                                                    size_t end, absl::string_view reading,
                                                    Lattice* lattice) const {
  end = std::min(end, text.size());
  if (begin >= end) return;
  // One node covers the whole span and carries the requested reading as its value, so there is a
  // candidate even if no dictionary words spell it. Its special cost and unknown ids let
  // GetNodeType report it as unknown.
  LatticeNode* fallback = lattice->NewNode();
  fallback->key = std::string(text.substr(begin, end - begin));
  fallback->value = std::string(reading);
  fallback->lid = fallback->rid = unknown_id_;
  fallback->wcost = kReadingSpanCost;
  lattice->Insert(begin, fallback);

  for (size_t a = begin; a < end; ++a) {
    NodeListBuilder builder(a, nullptr, lattice);
    dictionary_.LookupPrefix(text.substr(a, end - a), &builder);
    LatticeNode* head = nullptr;
    LatticeNode** tail = &head;
    for (LatticeNode* node = builder.result(); node != nullptr;) {
      LatticeNode* following = node->bnext;
      // A coarse filter that relinks the list in place and keeps its order. For とうきょう the reading
      // とう of 東 stays and ひがし goes. Whether a word fits at its exact place in the reading is left
      // to the path search. The successor is saved above because bnext is cleared here.
      if (absl::StrContains(reading, StripAccents(node->value))) {
        node->bnext = nullptr;
        *tail = node;
        tail = &node->bnext;
      }
      node = following;
    }
    lattice->Insert(a, head);
  }
}

void JapaneseTokenizer::Impl::FindBestPathForReading(size_t begin, size_t end,
                                                     absl::string_view reading,
                                                     Lattice* lattice) const {
  const size_t length = lattice->key().size();
  end = std::min(end, length);
  if (begin >= end) return;
  // A shortest-path search over pairs of node and spelled length. The map holds the best cost and
  // the back link of each state, and the queue may hold older, dearer entries for the same state.
  absl::flat_hash_map<ExtendedNode, BestCost> best;
  std::priority_queue<ExtendedNodeWithCost, std::vector<ExtendedNodeWithCost>, ExtendedNodeGreater>
      queue;

  // Start states are nodes at the beginning of the span whose reading begins the requested one.
  // They start from their own word cost, without a transition from the text before the span.
  for (const LatticeNode* n = lattice->begin_nodes(begin); n != nullptr; n = n->bnext) {
    const std::string stripped = StripAccents(n->value);
    if (!absl::StartsWith(reading, stripped)) continue;
    const ExtendedNode state{n, stripped.size()};
    best[state] = {n->wcost, {nullptr, 0}};
    queue.push({state, n->wcost});
  }

  while (!queue.empty()) {
    const ExtendedNodeWithCost top = queue.top();
    queue.pop();
    const auto found = best.find(top.state);
    // A cheaper way to this state was found after the entry was queued. The newer entry does the
    // work, so this one is dropped.
    if (found != best.end() && found->second.cost < top.cost) continue;  // outdated
    const LatticeNode* n = top.state.node;
    if (n->end_pos > length) continue;
    for (const LatticeNode* m = lattice->begin_nodes(n->end_pos); m != nullptr; m = m->bnext) {
      const std::string stripped = StripAccents(m->value);
      const size_t offset = top.state.offset;
      // The size is compared first, so only a reading that fits into the rest is compared. とうきょう
      // has 15 bytes; after とう the offset is 6 with 9 left, which きょう fills exactly. An empty
      // reading passes and leaves the offset unchanged.
      if (!stripped.empty() && (stripped.size() > reading.size() - offset ||
                                reading.compare(offset, stripped.size(), stripped) != 0)) {
        continue;
      }
      const ExtendedNode next{m, offset + stripped.size()};
      // The sum is taken in 64 bits because three int costs can overflow, and it is clamped before
      // it goes back to int.
      const int cost = ClampCost(int64_t{top.cost} + GetTransitionCost(n->rid, m->lid) + m->wcost);
      // A state is queued when it is new or has become cheaper. At equal cost the first way found
      // stays, which keeps the result stable and ends the search even where words add nothing to
      // the reading.
      auto [it, inserted] = best.try_emplace(next, BestCost{cost, top.state});
      if (!inserted) {
        if (it->second.cost <= cost) continue;
        it->second = {cost, top.state};
      }
      queue.push({next, cost});
    }
  }

  const LatticeNode* chosen = nullptr;
  int chosen_cost = 0;
  // A path counts only if it ends at the end of the span with the full reading spelled. On a tie
  // the earlier node in the list wins.
  for (const LatticeNode* e = lattice->end_nodes(end); e != nullptr; e = e->enext) {
    const auto it = best.find(ExtendedNode{e, reading.size()});
    if (it == best.end()) continue;
    if (chosen == nullptr || it->second.cost < chosen_cost) {
      chosen = e;
      chosen_cost = it->second.cost;
    }
  }
  // With no complete path the nodes stay unlinked.
  if (chosen == nullptr) return;

  // The nodes are the lattice's own; the search only held them read-only.
  ExtendedNode state{chosen, reading.size()};
  // Follows the back links from the last word to a start state and links each pair in both
  // directions. The chosen last node gets no next here, so the words after the span can attach to
  // it.
  for (;;) {
    const BestCost& record = best.at(state);
    if (record.back.node == nullptr) break;
    LatticeNode* m = const_cast<LatticeNode*>(state.node);
    LatticeNode* n = const_cast<LatticeNode*>(record.back.node);
    m->forced_prev = n;
    n->next = m;
    state = record.back;
  }
  for (LatticeNode* n = lattice->begin_nodes(end); n != nullptr; n = n->bnext) {
    n->forced_prev = const_cast<LatticeNode*>(chosen);
  }
}

// Costs.

int JapaneseTokenizer::Impl::GetTransitionCost(uint16_t rid, uint16_t lid) const {
  int cost = connector_->GetTransitionCost(rid, lid);
  // A right id of 0 stands for the start of the sentence, where some left ids cost extra. The
  // reading search and Viterbi both call this method, so they weigh a transition alike.
  if (rid == 0 && pos_matcher_.IsInRangeTable(POSMatcher::kSentenceStartPenaltyTable, lid)) {
    cost += kSentenceStartPenalty;
  }
  return cost;
}

void JapaneseTokenizer::Impl::AssignKanjiNumberPosId(LatticeNode* node) const {
  const auto it = unit_ids_.find(node->key);
  node->lid = node->rid = it != unit_ids_.end() ? it->second : kanji_number_id_;
}

void JapaneseTokenizer::Impl::Viterbi(Lattice* lattice) const {
  const size_t length = lattice->key().size();
  // Positions are handled left to right, so the nodes ending at i, which begin earlier, already
  // have their final cost when a node starting at i reads it.
  for (size_t i = 0; i <= length; ++i) {
    for (LatticeNode* n = lattice->begin_nodes(i); n != nullptr; n = n->bnext) {
      if (n->forced_prev != nullptr) {
        // A forced node takes over the cost of its predecessor unchanged; neither its own word
        // cost nor a transition is added.
        n->cost = n->forced_prev->cost;
        continue;
      }
      int64_t best = std::numeric_limits<int32_t>::max();
      for (const LatticeNode* m = lattice->end_nodes(i); m != nullptr; m = m->enext) {
        // A node with a successor set belongs to a chain and may be followed by that successor
        // only, so it is no candidate for other nodes.
        if (m->next != nullptr) continue;
        best = std::min(best, int64_t{m->cost} + GetTransitionCost(m->rid, n->lid));
      }
      // Without a usable predecessor best is still the int32 maximum. Capping it at kMaxCost -
      // wcost makes the sum exactly kMaxCost in that case, so such a node is dear but does not
      // overflow.
      n->cost = ClampCost(int64_t{n->wcost} +
                          std::min<int64_t>(best, int64_t{Connector::kMaxCost} - n->wcost));
    }
  }
}

// Parsing.

bool JapaneseTokenizer::Impl::Parse(absl::string_view text,
                                    const std::vector<SegmentationConstraint>& constraints,
                                    std::vector<tokenizer::Node>* nodes) const {
  if (text.empty()) {
    LOG(ERROR) << "Input is empty";
    return false;
  }
  std::unique_ptr<BestPathIterator> iter = ParseNBest(text, constraints);
  // On each failure the method returns before Get, so the caller's vector is left as it was.
  if (iter == nullptr || iter->Done()) return false;
  iter->Get(nodes);
  return true;
}

std::unique_ptr<BestPathIterator> JapaneseTokenizer::Impl::ParseNBest(
    absl::string_view text, const std::vector<SegmentationConstraint>& constraints) const {
  // The iterator gets a raw pointer to this object and no share in its ownership, so keep the
  // tokenizer alive while the iterator is in use.
  auto iter = std::make_unique<BestPathIterator>(this);
  if (!iter->Init(text, constraints)) return nullptr;
  return iter;
}

int JapaneseTokenizer::Impl::GetNodeType(const LatticeNode& node) const {
  // This test has to come first: single digits are inserted with kUnknownWordCost and would
  // otherwise be reported as unknown.
  if (node.lid == number_id_ && node.rid == number_id_) return NUMBER_NODE;
  if (node.wcost == kReadingSpanCost) {
    // A dictionary word can have this cost by chance, so the ids decide: only the span node with
    // unknown ids on both sides is unknown.
    return node.lid == unknown_id_ && node.rid == unknown_id_ ? UNKNOWN_NODE : WORD_NODE;
  }
  if (node.wcost != kUnknownWordCost) return WORD_NODE;
  // Half-width and full-width spaces count as words although they were inserted at the
  // unknown-word cost.
  if (node.value == " " || node.value == "\u3000") return WORD_NODE;
  return UNKNOWN_NODE;
}

void JapaneseTokenizer::Impl::PrintPosStrings(const LatticeNode& node, std::string* left,
                                              std::string* right) const {
  // With an id outside the table both outputs are left untouched, so callers should not rely on
  // them being set.
  if (node.lid >= pos_strings_.size() || node.rid >= pos_strings_.size()) return;
  if (GetNodeType(node) == UNKNOWN_NODE) {
    *left = *right = "UNKNOWN,*,*,*,*,*,*,*";
    return;
  }
  if (pos_matcher_.IsInRangeTable(POSMatcher::kCounterSuffixTable, node.lid) &&
      pos_matcher_.IsInRangeTable(POSMatcher::kCounterSuffixTable, node.rid)) {
    // The map is keyed by written form and plain reading, for example 本 and ほん with a tab between
    // them, so the accent marks are removed first. If the pair is not listed, the POS strings of
    // the ids are used.
    std::string reading;
    RemoveAccentInfo(node.value, &reading);
    const std::string key = absl::StrCat(node.key, "\t", reading);
    const auto* entry = counter_suffix_map_.find(key);
    if (entry != counter_suffix_map_.end) {
      *left = *right = absl::StrCat("名詞,接尾,助数詞,*,*,*,*,", entry->value);
    } else {
      *left = std::string(pos_strings_[node.lid]);
      *right = std::string(pos_strings_[node.rid]);
    }
    return;
  }
  *left = node.lid == 0 ? "不定,*,*,*,*,*,*,*" : std::string(pos_strings_[node.lid]);
  *right = node.rid == 0 ? "不定,*,*,*,*,*,*,*" : std::string(pos_strings_[node.rid]);
}

// The public face.

JapaneseTokenizer::JapaneseTokenizer() = default;

// A constructor cannot return a status, so a failure is logged and impl_ stays null. The object
// may still be used, but its parse methods then return false or null.
JapaneseTokenizer::JapaneseTokenizer(const EmbeddedDataSet& data_set,
                                     std::unique_ptr<Codec> codec) {
  if (!Init(data_set, std::move(codec))) LOG(ERROR) << "EmbeddedDataSet is broken.";
}

JapaneseTokenizer::JapaneseTokenizer(const char* buffer, size_t size,
                                     std::unique_ptr<Codec> codec) {
  if (!Init(buffer, size, std::move(codec))) {
    LOG(ERROR) << "Serialized binary image is broken: size = " << size;
  }
}

JapaneseTokenizer::JapaneseTokenizer(const std::string& filename, std::unique_ptr<Codec> codec) {
  if (!Init(filename, std::move(codec))) {
    LOG(ERROR) << "Dataset file is broken: filename = " << filename;
  }
}

JapaneseTokenizer::~JapaneseTokenizer() = default;

bool JapaneseTokenizer::Init(const EmbeddedDataSet& data_set, std::unique_ptr<Codec> codec) {
  // The old Impl is replaced before the new data is read. A failed Init on a working tokenizer
  // therefore leaves it empty and does not fall back to the earlier data.
  impl_ = std::make_unique<Impl>();
  if (!impl_->InitFromEmbeddedDataSet(data_set, std::move(codec))) {
    LOG(ERROR) << "Failed to initialize tokenizer from EmbeddedDataSet.";
    impl_.reset();
    return false;
  }
  return true;
}

// The bytes are neither copied nor owned here, and the data set consists of views, so the buffer
// must stay valid as long as the tokenizer is used.
bool JapaneseTokenizer::Init(const char* buffer, size_t size, std::unique_ptr<Codec> codec) {
  impl_ = std::make_unique<Impl>();
  if (!impl_->InitFromBuffer(buffer, size, std::move(codec))) {
    LOG(ERROR) << "Failed to initialize tokenizer from binary image.";
    impl_.reset();
    return false;
  }
  return true;
}

// Unlike the buffer form, this one needs nothing kept by the caller, since the Impl owns the
// mapping.
bool JapaneseTokenizer::Init(const std::string& filename, std::unique_ptr<Codec> codec) {
  impl_ = std::make_unique<Impl>();
  if (!impl_->InitFromFile(filename, std::move(codec))) {
    LOG(ERROR) << "Failed to initialize tokenizer from dataset file.";
    impl_.reset();
    return false;
  }
  return true;
}

bool JapaneseTokenizer::Parse(absl::string_view text,
                              const std::vector<SegmentationConstraint>& constraints,
                              std::vector<Node>* nodes) const {
  if (impl_ == nullptr) return false;
  return impl_->Parse(text, constraints, nodes);
}

std::unique_ptr<BestPathIterator> JapaneseTokenizer::ParseNBest(
    absl::string_view text, const std::vector<SegmentationConstraint>& constraints) const {
  // Null covers both a tokenizer that was never set up and, from the Impl, an iterator that could
  // not be initialised for this text.
  if (impl_ == nullptr) return nullptr;
  return impl_->ParseNBest(text, constraints);
}

}  // namespace tokenizer
}  // namespace i18n_ikuro
