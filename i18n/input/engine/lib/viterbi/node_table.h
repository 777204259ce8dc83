// NodeTable: the paths of the generic Viterbi decoder that end at one vertex.
//
// Nodes are collected per joint state in the n-best group, which keeps the
// best n-best-size nodes of the joint state being added; flushing moves them
// into the top nodes, which keep the best beam-width nodes of the vertex.
// A finished (sorted) table accepts no more nodes and may be a source: the
// nodes of later tables point into its top nodes, which therefore never move
// until the table is reset.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_NODE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_NODE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "absl/strings/str_format.h"
#include "i18n/input/engine/lib/lattice/top_n_vector.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input::engine::lib::viterbi {

// The score of an empty table, and the floor that prunes nothing. Every node
// score is finite (scores are summed with saturation), so it is below all.
inline constexpr float kNoScore = -std::numeric_limits<float>::infinity();

struct NodeScoreCompare {
  template <typename N>
  bool operator()(const N& a, const N& b) const {
    return a.score > b.score;
  }
};

template <typename State>
class NodeTable {
 public:
  using NodeVector = TopNVector<Node<State>, NodeScoreCompare, true>;

  NodeTable() : nbest_group_(0), top_nodes_(0) {}

  // Empties the table and gives back its storage; `nbest` bounds the n-best
  // group, `beam` the top nodes.
  void Initialize(uint32_t nbest, uint32_t beam) {
    nbest_group_ = NodeVector(nbest);
    top_nodes_ = NodeVector(beam);
    sorted_ = false;
  }

  void PushToNBestGroup(const Node<State>& node) { nbest_group_.push(node); }

  void FlushNBestGroup() {
    for (const Node<State>& node : nbest_group_) top_nodes_.push(node);
    nbest_group_.clear();
  }

  // The highest node score, kNoScore for an empty table.
  float GetLargestNodeScore() {
    FlushNBestGroup();
    float largest = kNoScore;
    for (const Node<State>& node : top_nodes_) {
      if (node.score > largest) largest = node.score;
    }
    return largest;
  }

  // Removes the worst nodes while more than `minimum` remain and the worst
  // scores strictly below `threshold`.
  void DynamicPrune(float threshold, size_t minimum) {
    FlushNBestGroup();
    while (top_nodes_.size() > minimum && top_nodes_.back().score < threshold) top_nodes_.pop();
  }

  // Finishes the table when it has nodes: sorts them by `compare`.
  template <typename JointStateCompare>
  void SortByJointStateIfNotEmpty(const JointStateCompare& compare) {
    FlushNBestGroup();
    if (top_nodes_.empty()) return;
    top_nodes_.sort(compare);
    sorted_ = true;
  }

  // Empties the table and reopens it; the storage is kept for reuse.
  void reset() {
    nbest_group_.clear();
    top_nodes_.clear();
    sorted_ = false;
  }

  bool is_sorted() const { return sorted_; }
  const NodeVector& top_nodes() const { return top_nodes_; }

  std::string DebugString() const {
    std::string text = absl::StrFormat("Is sorted by joint states: %d\nTopn nodes size: %u",
                                       sorted_ ? 1 : 0, top_nodes_.size());
    AppendNodes(top_nodes_, &text);
    absl::StrAppendFormat(&text, "\nNBest group size: %u", nbest_group_.size());
    AppendNodes(nbest_group_, &text);
    return text;
  }

 private:
  static void AppendNodes(const NodeVector& nodes, std::string* text) {
    for (const Node<State>& node : nodes) {
      absl::StrAppendFormat(text, "\n  %p:\t%p, %f, %p>", static_cast<const void*>(&node),
                            static_cast<const void*>(node.state), node.score,
                            static_cast<const void*>(node.previous));
    }
  }

  bool sorted_ = false;
  NodeVector nbest_group_;
  NodeVector top_nodes_;
};

}  // namespace i18n_input::engine::lib::viterbi

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_NODE_TABLE_H_
