/*
 * Turns successive sets of token sequences into one prefix tree and reports each new node to the
 * delegate as an input edge. An update checks capacity, optionally prunes what the last one left,
 * tells the delegate where rebuilding starts, adds the sequences and finally reports their leaves.
 * A node's index is its position in nodes_, so a parent's index is below its children's and nodes
 * can be removed only from the end.
 */
#include "i18n/input/engine/hmm/internal/decoder/bulk_input_lattice_builder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>

namespace i18n_input::engine::hmm {

BulkInputLatticeBuilder::BulkInputLatticeBuilder(BulkInputLatticeBuilderDelegate* delegate)
    : delegate_(delegate) {
  Reset();
}

void BulkInputLatticeBuilder::Reset() {
  nodes_.assign(1, ScoredTokenNode());
  leaves_.clear();
}

bool BulkInputLatticeBuilder::Update(const std::vector<ScoredTokenSequence>& sequences,
                                     InputType input_type, int capacity) {
  int64_t tokens = 0;
  for (const ScoredTokenSequence& sequence : sequences) tokens += sequence.tokens.size();
  // Tokens are counted before prefixes are shared, so this is an upper bound: "a b" and "a c"
  // count as 4 though they need 3 new nodes.
  if (tokens > capacity) {
    LOG(ERROR) << "Failed to append bulk input due to lattice capacity limitation.";
    return false;
  }
  const int keep = prune_ ? PruneLeafNodes() : std::max<int>(nodes_.size(), 1);
  // New nodes are numbered from keep, so the delegate must drop its old ones before the first is
  // announced.
  delegate_->OnBulkInputResetFrom(keep);

  std::vector<BulkInputLatticeBuilderDelegate::LeafNodeInfo> infos;
  infos.reserve(sequences.size());
  for (const ScoredTokenSequence& sequence : sequences) {
    const int leaf = AddScoredTokenSequence(sequence, input_type, confident_);
    infos.push_back({leaf, sequence.score, sequence.second_score, confident_});
    leaves_.push_back(leaf);
  }
  delegate_->OnBulkInputUpdateFinished(infos, keep);
  return true;
}

int BulkInputLatticeBuilder::PruneLeafNodes() {
  // A leaf recorded twice (two sequences ending at one node) counts once, so
  // that a copy of it does not hide the smaller leaves below it.
  std::sort(leaves_.begin(), leaves_.end());
  leaves_.erase(std::unique(leaves_.begin(), leaves_.end()), leaves_.end());

  std::vector<int> removed;  // highest first
  // Example: "a b" and "a c" make nodes 1 (a), 2 (b) and 3 (c). Leaves 3 and 2 are removed, then
  // node 1 stops the walk because it still lists children, so 2 nodes are kept.
  for (int j = static_cast<int>(nodes_.size()) - 1; j >= 1; --j) {
    if (!leaves_.empty() && leaves_.back() == j) {
      leaves_.pop_back();
    } else if (!nodes_[j].children.empty()) {
      break;
    }
    removed.push_back(j);
  }
  // Children lists change only now, so the walk above judged them as they
  // stood before the pruning.
  for (int node : removed) nodes_[nodes_[node].parent].children.pop_back();
  const int keep = static_cast<int>(nodes_.size() - removed.size());
  nodes_.resize(std::max(keep, 1));
  leaves_.clear();
  return static_cast<int>(nodes_.size());
}

int BulkInputLatticeBuilder::FindOrAddChild(const InputToken& token, InputType input_type,
                                            bool confident, int parent) {
  for (int child : nodes_[parent].children) {
    const ScoredTokenNode& node = nodes_[child];
    if (node.text == token.text && node.language == token.language && node.confident == confident) {
      return child;
    }
  }
  const int index = static_cast<int>(nodes_.size());
  // The delegate is called before the node is stored, so nodes() does not yet contain index at
  // that moment.
  delegate_->OnBulkInputEdgeAdded(token, input_type, confident, parent, index);
  nodes_[parent].children.push_back(index);
  ScoredTokenNode node;
  node.text = token.text;
  node.language = token.language;
  node.parent = parent;
  node.confident = confident;
  nodes_.push_back(std::move(node));
  return index;
}

int BulkInputLatticeBuilder::AddScoredTokenSequence(const ScoredTokenSequence& sequence,
                                                    InputType input_type, bool confident) {
  int node = 0;
  for (const InputToken& token : sequence.tokens) {
    node = FindOrAddChild(token, input_type, confident, node);
  }
  // An empty sequence ends at the root, which pruning does not remove.
  return node;
}

}  // namespace i18n_input::engine::hmm
