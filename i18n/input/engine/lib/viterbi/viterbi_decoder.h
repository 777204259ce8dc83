// ViterbiDecoder: the generic n-best Viterbi search over states that span
// vertex ranges of a left-to-right lattice.
//
// The caller adds one state at a time with the vertices it spans; the search
// extends every path kept at the state's start vertex by it, asks the
// delegate for the transition score, and keeps per end vertex only the best
// paths of each joint state (the last n - 1 states, n the delegate's n-gram
// order) and the best beam-width paths overall. The decoder never reads a
// state: it hands state pointers to the delegate and back to the caller.
//
// Per input step the caller runs ResetFrom back to the first changed vertex,
// AddState for every state that ends at the new vertices (in increasing end
// vertex), FinishAddState up to the last vertex, then GetBestPaths for the
// vertex of interest. A vertex's tables accept nodes until FinishAddState
// finishes them or they serve as the source of an AddState; ResetFrom reopens
// them. Paths hold pointers to the caller's states, which must stay alive
// while the decoder keeps nodes for them.
//
// A delegate that scores ends (ScoresEnds) has its end score added to every
// path read out at a vertex, which then ends the text there, and the paths
// are ranked by that sum; the kept nodes themselves do not change.
//
// Scores are natural-log values, higher is better; sums saturate at
// -FLT_MAX and FLT_MAX so that impossible paths keep a finite score, and a
// NaN transition score counts as a rejected transition.
//
// Not thread-safe: one decoder serves one caller at a time.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_H_

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "i18n/input/engine/lib/lattice/saturating_add.h"
#include "i18n/input/engine/lib/lattice/top_n_vector.h"
#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"
#include "i18n/input/engine/lib/viterbi/node_table.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input::engine::lib::viterbi {

template <typename State>
class ViterbiDecoderImpl {
 public:
  ViterbiDecoderImpl(const ViterbiDecoderOptions& options, ViterbiDecoderDelegate<State>* delegate)
      : nbest_(static_cast<uint32_t>(options.nbest_size)),
        transition_bonus_(options.transition_bonus),
        beam_(options.beam),
        minimum_kept_(options.keep_nbest ? nbest_ : 0),
        delegate_(delegate) {
    CHECK(delegate_ != nullptr);
    tables_.reserve(kGrowth);
    final_tables_.reserve(kGrowth);
    tables_.emplace_back();
    tables_[0].Initialize(1, 1);
    final_tables_.emplace_back();
    final_tables_[0].Initialize(0, 0);
    PushRoot(0);
    RefreshData();
  }

  ViterbiDecoderImpl(const ViterbiDecoderImpl&) = delete;
  ViterbiDecoderImpl& operator=(const ViterbiDecoderImpl&) = delete;

  void RefreshData() {
    order_ = delegate_->GetNgramOrder();
    const bool use_history = delegate_->IsHistorySupported();
    if (use_history == use_history_) return;
    use_history_ = use_history;
    tables_[0].reset();
    PushRoot(use_history_ ? delegate_->SentenceStartHistory() : 0);
  }

  void ResetFrom(int vertex) {
    for (int i = std::max(vertex, 1); i <= furthest_; ++i) {
      tables_[i].reset();
      final_tables_[i].reset();
    }
    delegate_->ResetFrom(vertex);
    furthest_ = std::min(furthest_, std::max(vertex - 1, 0));
  }

  void AddState(int start, int end, const State* state) {
    if (start >= end || start < 0 || end > lattice::kMaxVertexIndex) {
      LOG(ERROR) << "Invalid vertex range: " << start << ", " << end;
      return;
    }
    if (static_cast<size_t>(end) >= tables_.size()) {
      if (static_cast<size_t>(end) >= tables_.capacity()) {
        tables_.reserve(end + kGrowth);
        final_tables_.reserve(end + kGrowth);
      }
      for (int i = static_cast<int>(tables_.size()); i <= end; ++i) {
        tables_.emplace_back();
        tables_.back().Initialize(nbest_, static_cast<uint32_t>(delegate_->GetBeamWidth(i)));
        final_tables_.emplace_back();
        final_tables_.back().Initialize(nbest_, nbest_);
      }
    }
    NodeTable<State>& source = tables_[start];
    if (!source.is_sorted()) {
      if (beam_ > 0) source.DynamicPrune(source.GetLargestNodeScore() - beam_, minimum_kept_);
      source.SortByJointStateIfNotEmpty(JointStateCompare{order_ - 1});
    }
    if (source.top_nodes().empty()) return;
    NodeTable<State>& target =
        delegate_->IsFinalState(state) ? final_tables_[end] : tables_[end];
    if (target.is_sorted()) return;
    Extend(source, state, &target);
    furthest_ = std::max(furthest_, end);
  }

  void FinishAddState(int vertex) {
    const int last = std::min(furthest_, vertex);
    for (int i = 1; i <= last; ++i) {
      NodeTable<State>& table = tables_[i];
      float table_floor = kNoScore;
      if (!table.is_sorted()) {
        if (beam_ > 0) {
          table_floor = table.GetLargestNodeScore() - beam_;
          table.DynamicPrune(table_floor, minimum_kept_);
        }
        SortByJointState(&table);
      }
      NodeTable<State>& final_table = final_tables_[i];
      if (!final_table.is_sorted()) {
        if (beam_ > 0) {
          final_table.DynamicPrune(std::max(final_table.GetLargestNodeScore() - beam_, table_floor),
                                   minimum_kept_);
        }
        SortByJointState(&final_table);
      }
    }
  }

  void AppendBestPaths(int vertex, std::vector<Path<State>>* paths) const {
    if (vertex <= 0 || vertex > furthest_) return;
    const NodeTable<State>& table = tables_[vertex];
    const NodeTable<State>& final_table = final_tables_[vertex];
    size_t count = table.is_sorted() ? std::min<size_t>(nbest_, table.top_nodes().size()) : 0;
    if (final_table.is_sorted()) {
      count = std::min<size_t>(count + final_table.top_nodes().size(), nbest_);
    }
    if (count == 0) return;
    if (delegate_->ScoresEnds()) {
      AppendEndingPaths(table, final_table, count, paths);
      return;
    }
    TopNVector<const Node<State>*, PointeeScoreCompare> best(static_cast<uint32_t>(count));
    if (table.is_sorted()) {
      for (const Node<State>& node : table.top_nodes()) best.push(&node);
    }
    if (final_table.is_sorted()) {
      for (const Node<State>& node : final_table.top_nodes()) best.push(&node);
    }
    best.sort(PointeeScoreCompare());
    for (const Node<State>* node : best) AppendPath(node, node->score, paths);
  }

  bool HasBestPathEndAt(int vertex) const {
    if (vertex <= 0 || vertex > furthest_) return false;
    return !tables_[vertex].top_nodes().empty() || !final_tables_[vertex].top_nodes().empty();
  }

 private:
  static constexpr size_t kGrowth = 127;

  // Orders nodes by the states of their last k nodes, compared step by step
  // by state sequence (nodes of one joint state become neighbours, groups
  // follow the order in which their states were added), then by score,
  // higher first.
  struct JointStateCompare {
    int history_length;
    bool operator()(const Node<State>& a, const Node<State>& b) const {
      const Node<State>* x = &a;
      const Node<State>* y = &b;
      for (int i = 0; i < history_length; ++i) {
        if (x->state_sequence != y->state_sequence) return x->state_sequence < y->state_sequence;
        if (x->state == nullptr) break;  // both are the root
        x = x->previous;
        y = y->previous;
      }
      return a.score > b.score;
    }
  };

  // Orders nodes by history handle, then by score, higher first.
  struct HistoryCompare {
    bool operator()(const Node<State>& a, const Node<State>& b) const {
      if (a.history != b.history) return a.history < b.history;
      return a.score > b.score;
    }
  };

  struct PointeeScoreCompare {
    bool operator()(const Node<State>* a, const Node<State>* b) const { return a->score > b->score; }
  };

  // Whether two nodes differ in one of their last k states.
  static bool DifferInLastStates(const Node<State>* a, const Node<State>* b, int k) {
    for (int i = 0; i < k; ++i) {
      if (a->state_sequence != b->state_sequence) return true;
      if (a->state == nullptr) return false;  // both are the root
      a = a->previous;
      b = b->previous;
    }
    return false;
  }

  // Appends the path that ends at `node`, with `score`.
  static void AppendPath(const Node<State>* node, float score, std::vector<Path<State>>* paths) {
    Path<State>& path = paths->emplace_back();
    path.score = score;
    for (const Node<State>* n = node; n != nullptr && n->state != nullptr; n = n->previous) {
      path.states.push_back(n->state);
    }
    std::reverse(path.states.begin(), path.states.end());
  }

  // The `count` best paths of the finished tables by their scores with the
  // delegate's end scores added (ties in the tables' order).
  void AppendEndingPaths(const NodeTable<State>& table, const NodeTable<State>& final_table,
                         size_t count, std::vector<Path<State>>* paths) const {
    struct Ending {
      float score;
      const Node<State>* node;
    };
    std::vector<Ending> endings;
    for (const NodeTable<State>* t : {&table, &final_table}) {
      if (!t->is_sorted()) continue;
      for (const Node<State>& node : t->top_nodes()) {
        const float score = lattice::SaturatingAdd(node.score, delegate_->GetEndScore(node));
        endings.push_back({score, &node});
      }
    }
    std::stable_sort(endings.begin(), endings.end(),
                     [](const Ending& a, const Ending& b) { return a.score > b.score; });
    count = std::min(count, endings.size());
    for (size_t i = 0; i < count; ++i) AppendPath(endings[i].node, endings[i].score, paths);
  }

  void PushRoot(uint64_t history) {
    Node<State> root;
    root.history = history;
    root.context = delegate_->GetDefaultContext();
    tables_[0].PushToNBestGroup(root);
    tables_[0].SortByJointStateIfNotEmpty(JointStateCompare{0});
  }

  void SortByJointState(NodeTable<State>* table) const {
    if (use_history_) {
      table->SortByJointStateIfNotEmpty(HistoryCompare());
    } else {
      table->SortByJointStateIfNotEmpty(JointStateCompare{order_ - 1});
    }
  }

  // Extends the source's nodes, in their finished order, by `state` into
  // `target`. Consecutive source nodes with the same language-model context
  // share one delegate score; a node that starts a new joint state flushes
  // the target's n-best group before it is pushed, and so does the first
  // node pushed by a call, so that the group never mixes two states.
  void Extend(const NodeTable<State>& source, const State* state, NodeTable<State>* target) {
    const typename NodeTable<State>::NodeVector& sources = source.top_nodes();
    Node<State> node;
    node.state = state;
    node.state_sequence = next_state_sequence_++;
    delegate_->PrepareContext(state, &node.context);
    const uint64_t prepared_context = node.context;
    NGram<State> ngram;
    ngram.order = order_;
    ngram.last_node = &node;

    float score = kNoScore;  // the last delegate score
    bool accepted = false;   // whether the last scoring was accepted
    bool pushed = false;
    uint64_t pushed_history = 0;

    // Scores `node` anew as an extension of `from`.
    auto score_anew = [&](const Node<State>* from) {
      node.previous = from;
      node.score = from->score;
      node.context = prepared_context;
      ngram.previous_history = use_history_ ? from->history : 0;
      accepted = false;
      score = kNoScore;
      if (!delegate_->PrecheckNGram(ngram)) return false;
      const float s =
          delegate_->GetHmmScore(ngram, use_history_ ? &node.history : nullptr, &node.context);
      if (std::isnan(s)) return false;
      score = s;
      accepted = true;
      node.score = Sum(from->score, score);
      return true;
    };
    // Extends `from` by the score of the last accepted scoring.
    auto reuse = [&](const Node<State>* from) {
      node.previous = from;
      node.context = prepared_context;
      node.score = Sum(from->score, score);
    };
    auto push = [&](bool flush) {
      if (flush || !pushed) target->FlushNBestGroup();
      target->PushToNBestGroup(node);
      pushed = true;
      pushed_history = node.history;
    };

    const Node<State>* reference = &sources[0];
    if (score_anew(reference)) push(true);
    for (size_t i = 1; i < sources.size(); ++i) {
      const Node<State>* current = &sources[i];
      if (use_history_) {
        // Equal histories are equal language-model contexts.
        const bool same_context = nbest_ != 1 && current->history == reference->history;
        reference = current;
        if (same_context ? accepted : score_anew(current)) {
          if (same_context) reuse(current);
          push(node.history != pushed_history);
        }
        continue;
      }
      if (order_ >= 3 && DifferInLastStates(current, reference, order_ - 2)) {
        if (score_anew(current)) push(true);
        reference = current;
      } else if (nbest_ == 1 ||
                 (order_ >= 2 && DifferInLastStates(current, reference, order_ - 1))) {
        if (score_anew(current)) push(false);
        reference = current;
      } else if (accepted) {
        reuse(current);
        push(false);
      }
    }
  }

  float Sum(float previous, float transition) const {
    return lattice::SaturatingAdd(lattice::SaturatingAdd(previous, transition), transition_bonus_);
  }

  int order_ = 0;
  const uint32_t nbest_;
  const float transition_bonus_;
  const float beam_;
  const uint32_t minimum_kept_;
  bool use_history_ = false;
  ViterbiDecoderDelegate<State>* const delegate_;
  std::vector<NodeTable<State>> tables_;        // states that can be extended
  std::vector<NodeTable<State>> final_tables_;  // states that end paths
  int furthest_ = 0;
  uint64_t next_state_sequence_ = 1;

  // Tables move when their vectors grow; the nodes inside them must not.
  static_assert(std::is_nothrow_move_constructible_v<NodeTable<State>>);
};

template <typename State>
class ViterbiDecoder {
 public:
  ViterbiDecoder() = default;
  virtual ~ViterbiDecoder() = default;
  ViterbiDecoder(const ViterbiDecoder&) = delete;
  ViterbiDecoder& operator=(const ViterbiDecoder&) = delete;

  // Replaces the search: a new one when the n-best size is above 0, none
  // otherwise (then every operation does nothing and queries answer none).
  virtual void Initialize(const ViterbiDecoderOptions& options,
                          ViterbiDecoderDelegate<State>* delegate) {
    impl_.reset();
    if (options.nbest_size > 0) impl_ = std::make_unique<ViterbiDecoderImpl<State>>(options, delegate);
  }
  // Reads the delegate's n-gram order and history support again.
  virtual void RefreshData() {
    if (impl_ != nullptr) impl_->RefreshData();
  }
  // Forgets the paths that end at vertex max(v, 1) or later; the root stays.
  virtual void ResetFrom(int vertex) {
    if (impl_ != nullptr) impl_->ResetFrom(vertex);
  }
  // Extends the paths at `start` by `state`, which spans [start, end).
  virtual void AddState(int start, int end, const State* state) {
    if (impl_ != nullptr) impl_->AddState(start, end, state);
  }
  // Prunes and finishes the tables of vertices 1 to `vertex`.
  virtual void FinishAddState(int vertex) {
    if (impl_ != nullptr) impl_->FinishAddState(vertex);
  }
  // Replaces `paths` by the best paths ending at `vertex`, best first.
  virtual void GetBestPaths(int vertex, std::vector<Path<State>>* paths) const {
    paths->clear();
    AppendBestPaths(vertex, paths);
  }
  // Appends up to n-best finished paths ending at `vertex`, best first.
  virtual void AppendBestPaths(int vertex, std::vector<Path<State>>* paths) const {
    if (impl_ != nullptr) impl_->AppendBestPaths(vertex, paths);
  }
  // Whether nodes have been kept for `vertex`, finished or not.
  virtual bool HasBestPathEndAt(int vertex) const {
    return impl_ != nullptr && impl_->HasBestPathEndAt(vertex);
  }

 private:
  std::unique_ptr<ViterbiDecoderImpl<State>> impl_;
};

}  // namespace i18n_input::engine::lib::viterbi

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_H_
