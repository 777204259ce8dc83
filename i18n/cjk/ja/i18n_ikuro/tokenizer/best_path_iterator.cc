/*
 * Keeps a heap of partial paths that grow from the sentence end towards its start, and offers one
 * when its front word is the start node. Init builds and scores the lattice, seeds the heap with
 * the end node and calls Next once, so the best path is ready at once. Each later Next resumes
 * from the same heap. Get follows the prev links of the offered state, which run forwards through
 * the text, and joins words on the way.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/best_path_iterator.h"

#include <glog/logging.h>

#include <deque>
#include <queue>

#include "i18n/cjk/ja/i18n_ikuro/base/util.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer_impl.h"

namespace i18n_ikuro {
namespace tokenizer {

using TokenizerImpl = JapaneseTokenizer::Impl;

// Init has to run on a fresh object, since it adds to the heap and the states without emptying
// them.
class BestPathIterator::Impl {
 public:
  // A search state: a word and the path from it to the sentence end.
  struct AstarNode {
    const AstarNode* prev;  // one word nearer the sentence end; null at the end
    const LatticeNode* node;
    size_t pos;  // where the word begins
    int g;       // cost from this word (included) to the sentence end
    int f;       // total cost of the best complete path through this state
  };

  // The state of the smallest f on top. States of equal f keep the order
  // the standard library's heap gives them.
  struct OrderByEstimatedCostGreater {
    // A priority_queue puts its largest element on top, so the comparison is reversed to bring up
    // the smallest f.
    bool operator()(const AstarNode* a, const AstarNode* b) const { return a->f > b->f; }
  };

  explicit Impl(const JapaneseTokenizer::Impl* tokenizer) : tokenizer_(tokenizer) {}

  bool Init(absl::string_view text, const std::vector<SegmentationConstraint>& constraints) {
    if (text.empty()) {
      LOG(ERROR) << "Input is empty";
      return false;
    }
    if (text.size() > static_cast<size_t>(kMaxInputByteLength)) {
      LOG(WARNING) << "Input is too long";
      return false;
    }
    // Kept as a member because Get needs the boundaries again when it joins words.
    constraints_ = constraints;
    tokenizer_->MakeLattice(text, constraints_, &lattice_);
    tokenizer_->Viterbi(&lattice_);
    const LatticeNode* eos = lattice_.eos_nodes();
    // Viterbi must have run by now, as the end node's cost serves as f. The position is the text's
    // length, so the first expansion looks for words that end there.
    Push(AstarNode{nullptr, eos, text.size(), eos->wcost, eos->cost});
    Next();
    return true;
  }

  bool Done() const { return current_ == nullptr; }

  void Next() {
    current_ = nullptr;
    while (!queue_.empty()) {
      const AstarNode* top = queue_.top();
      queue_.pop();
      const LatticeNode* node = top->node;
      // A complete path is not expanded. Returning here leaves the other states in the heap for
      // the next call.
      if (node->node_kind == LatticeNode::BOS_NODE) {
        current_ = top;
        return;
      }
      // A node with a forced predecessor has just that one way on. The step adds the word's cost
      // but no transition cost, and f is handed on unchanged.
      if (node->forced_prev != nullptr) {
        const LatticeNode* f = node->forced_prev;
        Push(AstarNode{top, f, f->begin_pos, TokenizerImpl::ClampCost(int64_t{top->g} + f->wcost),
                       top->f});
        continue;
      }
      for (const LatticeNode* p = lattice_.end_nodes(top->pos); p != nullptr; p = p->enext) {
        // Nodes with next set are passed over here, so they can join a path only as a forced
        // predecessor.
        if (p->next != nullptr) continue;
        // The word p stands before the node in the text, so its right id meets the node's left id.
        // The 64-bit t makes both sums 64-bit before they are clamped. With a word cost of 300, a
        // Viterbi cost of 900, t = 50 and g = 400, the new g is 750 and f is 1350.
        const int64_t t = tokenizer_->GetTransitionCost(p->rid, node->lid);
        Push(AstarNode{top, p, p->begin_pos, TokenizerImpl::ClampCost(p->wcost + t + top->g),
                       TokenizerImpl::ClampCost(p->cost + t + top->g)});
      }
    }
  }

  void Get(std::vector<Node>* nodes) const {
    nodes->clear();
    if (current_ == nullptr) return;
    absl::string_view previous_surface;
    int previous_type = TokenizerImpl::WORD_NODE;
    size_t offset = 0;
    // Starting at prev skips the start node, and stopping at the state without a prev leaves out
    // the end node.
    for (const AstarNode* s = current_->prev; s != nullptr && s->prev != nullptr; s = s->prev) {
      const LatticeNode& w = *s->node;
      const int type = tokenizer_->GetNodeType(w);
      // Two neighbours are joined if both are unknown words or both are numbers, no boundary
      // constraint lies between them and the case does not change. Unknown "camel" and "Case"
      // therefore stay two words.
      if (!nodes->empty() && type == previous_type &&
          (type == TokenizerImpl::UNKNOWN_NODE || type == TokenizerImpl::NUMBER_NODE) &&
          !BoundaryAt(offset) && !CaseChange(previous_surface, w.key)) {
        nodes->back().surface += w.key;
        nodes->back().reading += w.value;
      } else {
        Node word;
        word.surface = w.key;
        word.reading = w.value;
        tokenizer_->PrintPosStrings(w, &word.left_pos, &word.right_pos);
        word.lid = w.lid;
        word.rid = w.rid;
        nodes->push_back(std::move(word));
        previous_type = type;
      }
      previous_surface = w.key;
      offset += w.key.size();
    }
  }

  // At the start node g covers the whole path. A 0 can also mean that no path is offered, which
  // Done tells apart.
  int cost() const { return current_ == nullptr ? 0 : current_->g; }
  const Lattice& lattice() const { return lattice_; }

 private:
  void Push(const AstarNode& state) {
    // The state is stored first, because the heap and the prev links hold its address. Appending
    // to a deque moves no element, whereas a growing vector would leave those pointers dangling.
    states_.push_back(state);
    queue_.push(&states_.back());
  }

  bool BoundaryAt(size_t offset) const {
    for (const SegmentationConstraint& c : constraints_) {
      if (c.type == SegmentationConstraint::BOUNDARY && c.pos == offset) return true;
    }
    return false;
  }

  // A lower-case ASCII letter followed by an upper-case one: camelCase
  // stays split. Characters that do not decode do not split.
  static bool CaseChange(absl::string_view previous, absl::string_view next) {
    absl::string_view rest;
    char32 last, first;
    if (!Util::SplitLastChar32(previous, &rest, &last) ||
        !Util::SplitFirstChar32(next, &first, &rest)) {
      return false;
    }
    return 'a' <= last && last <= 'z' && 'A' <= first && first <= 'Z';
  }

  const JapaneseTokenizer::Impl* tokenizer_;
  Lattice lattice_;
  std::vector<SegmentationConstraint> constraints_;
  std::priority_queue<const AstarNode*, std::vector<const AstarNode*>, OrderByEstimatedCostGreater>
      queue_;
  std::deque<AstarNode> states_;  // every state made; addresses stay put
  const AstarNode* current_ = nullptr;
};

BestPathIterator::BestPathIterator(const JapaneseTokenizer::Impl* tokenizer)
    : impl_(new Impl(tokenizer)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
BestPathIterator::~BestPathIterator() = default;

bool BestPathIterator::Init(absl::string_view text,
                            const std::vector<SegmentationConstraint>& constraints) {
  return impl_->Init(text, constraints);
}

bool BestPathIterator::Done() const { return impl_->Done(); }
void BestPathIterator::Get(std::vector<Node>* nodes) const { impl_->Get(nodes); }
int BestPathIterator::cost() const { return impl_->cost(); }
void BestPathIterator::Next() { impl_->Next(); }
const Lattice& BestPathIterator::lattice() const { return impl_->lattice(); }

}  // namespace tokenizer
}  // namespace i18n_ikuro
