/*
 * Tracks best path scores in two directions while edges arrive in order of end vertex. The
 * from-start side folds an edge into a running maximum at once, and a start vertex raised later is
 * not carried on to vertices already reached from it. The to-end side cannot work that way, since
 * a new last vertex changes the answers, so it stores edges and computes the scores on the first
 * query after a change.
 */
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>

namespace i18n_input::engine::hmm {

void LatticeBestPathFromStartRecorder::AddEdge(const ScoredEdge& edge) {
  if (edge.from < 0 || edge.from >= edge.to) return;
  const int count = static_cast<int>(scores_.size());
  if (edge.to < count - 1) {
    LOG(ERROR) << "Can't add edge end_vertex_index " << edge.to << " smaller than " << count - 1;
    return;
  }
  if (edge.to >= count) {
    // back() is valid because vertex 0 is never dropped. With only vertex 0 recorded, an edge from
    // 0 to 3 gives 0, 0, 0 here, and the next line adds the floor for vertex 3.
    scores_.resize(edge.to, scores_.back());
    scores_.push_back(kMinScore);
  }
  scores_[edge.to] = std::max(scores_[edge.to], scores_[edge.from] + edge.score);
}

float LatticeBestPathFromStartRecorder::GetBestScoreFromStart(int vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= scores_.size()) return kMinScore;
  return scores_[vertex];
}

void LatticeBestPathFromStartRecorder::ResetFrom(int vertex) {
  if (vertex < 0 || static_cast<size_t>(vertex) >= scores_.size()) return;
  scores_.resize(std::max(vertex, 1));
}

void LatticeBestPathFromStartRecorder::Expand(int vertex) {
  if (vertex < 0 || static_cast<size_t>(vertex) < scores_.size()) return;
  scores_.resize(static_cast<size_t>(vertex) + 1, scores_.back());
}

LatticeBestPathToEndRecorder::LatticeBestPathToEndRecorder(int max_in_edge_num) {
  lattice_.set_in_edge_limit(max_in_edge_num);
}

void LatticeBestPathToEndRecorder::ResetMaxInEdgeNum(int max_in_edge_num) {
  lattice_.ResetFrom(0);
  lattice_.set_in_edge_limit(max_in_edge_num);
  to_end_scores_.clear();
}

void LatticeBestPathToEndRecorder::AddEdge(const ScoredEdge& edge) {
  const int last = last_vertex();
  if (edge.to < last) {
    LOG(ERROR) << "Can't add edge end_vertex_index equals to " << edge.to << " smaller than "
               << last;
    return;
  }
  // Cleared before the search below, which can return early after raising a score in place.
  to_end_scores_.clear();
  if (edge.to == last) {
    // The edges of the last vertex are found again by their start vertex:
    // their places change whenever the vertex's vector reorganises itself.
    if (auto* edges = lattice_.mutable_in_edges(last)) {
      for (size_t i = 0; i < edges->size(); ++i) {
        if ((*edges)[i].from != edge.from) continue;
        if ((*edges)[i].score < edge.score) edges->mutable_element(i).score = edge.score;
        return;
      }
    }
  }
  lattice_.AddEdge(edge);
}

void LatticeBestPathToEndRecorder::ResetFrom(int vertex) {
  if (vertex < 0 || vertex > last_vertex()) return;
  lattice_.ResetFrom(vertex);
  to_end_scores_.clear();
}

float LatticeBestPathToEndRecorder::GetBestScoreToEnd(int vertex) const {
  if (vertex < 0 || vertex > last_vertex()) return kMinScore;
  if (to_end_scores_.empty()) UpdateVertexToEndMaxScores();
  return to_end_scores_[vertex];
}

void LatticeBestPathToEndRecorder::UpdateVertexToEndMaxScores() const {
  const int last = last_vertex();
  to_end_scores_.assign(static_cast<size_t>(last) + 1, kMinScore);
  to_end_scores_[last] = 0.0f;
  // The order must be downward: edges leaving t end above it, so its score is final once t is
  // reached. With 0 to 1 at -1, 1 to 2 at -1 and 0 to 2 at -3, t = 2 sets vertex 0 to -3 and t = 1
  // raises it to -2.
  for (int t = last; t >= 1; --t) {
    const auto* edges = lattice_.in_edges(t);
    if (edges == nullptr) continue;
    for (const ScoredEdge& edge : *edges) {
      float& score = to_end_scores_[edge.from];
      score = std::max(score, to_end_scores_[t] + edge.score);
    }
  }
}

}  // namespace i18n_input::engine::hmm
