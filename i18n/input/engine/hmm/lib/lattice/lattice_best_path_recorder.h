// Best path scores recorded while the decoder layers add edges vertex by
// vertex.
//
// LatticeBestPathFromStartRecorder keeps the best total score of a path from
// vertex 0 to each vertex; breadth-first pruners and iterators read it to
// prune. LatticeBestPathToEndRecorder keeps the best edges into each vertex
// and answers the best total score of a path from a vertex to the last one;
// the candidate rankings read it to rank a candidate by its own score plus
// the best continuation to the end of the input. Both expect edges in order
// of their end vertex and refuse, with an error, an edge that ends before the
// last vertex recorded.
//
// Scores are natural-log values, higher is better.
#ifndef I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_
#define I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_

#include <vector>

#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input::engine::hmm {

class LatticeBestPathFromStartRecorder {
 public:
  static constexpr float kMinScore = -10000000.0f;

  // Vertex 0 only, with score 0.
  LatticeBestPathFromStartRecorder() : scores_{0.0f} {}

  // Raises the score of the edge's end vertex to the score of its start
  // vertex plus the edge's. Vertices up to the end vertex that were not
  // recorded yet take the score of the last recorded one (the end vertex
  // itself starts at kMinScore). Ignored unless 0 <= from < to.
  void AddEdge(const ScoredEdge& edge);

  // kMinScore for a negative vertex or one beyond the recorded ones.
  float GetBestScoreFromStart(int vertex) const;

  // Keeps the vertices below max(vertex, 1) when vertex is recorded.
  void ResetFrom(int vertex);

  // Records the vertices up to `vertex` with the score of the last recorded.
  void Expand(int vertex);

 private:
  std::vector<float> scores_;
};

class LatticeBestPathToEndRecorder {
 public:
  static constexpr float kMinScore = -10000.0f;

  // Keeps no edge until ResetMaxInEdgeNum.
  LatticeBestPathToEndRecorder() : LatticeBestPathToEndRecorder(0) {}
  // Keeps at most `max_in_edge_num` edges per end vertex (all when negative).
  explicit LatticeBestPathToEndRecorder(int max_in_edge_num);

  LatticeBestPathToEndRecorder(const LatticeBestPathToEndRecorder&) = delete;
  LatticeBestPathToEndRecorder& operator=(const LatticeBestPathToEndRecorder&) = delete;

  // Empties the recorder and sets the number of edges kept per end vertex.
  void ResetMaxInEdgeNum(int max_in_edge_num);

  // Adds an edge into the last vertex or a later one. An edge into the last
  // vertex from a start that already has an edge there raises that edge's
  // score instead of adding a second one.
  void AddEdge(const ScoredEdge& edge);

  // Forgets the vertices from `vertex` on; nothing when it is negative or
  // beyond the last vertex.
  void ResetFrom(int vertex);

  // The best score of a path from `vertex` to the last vertex: 0 for the
  // last vertex, kMinScore when none is kept or the vertex is negative or
  // beyond the last one.
  float GetBestScoreToEnd(int vertex) const;

 private:
  int last_vertex() const { return lattice_.last_vertex(); }
  void UpdateVertexToEndMaxScores() const;

  // Computed on demand; empty after every change.
  mutable std::vector<float> to_end_scores_;
  lib::lattice::Lattice<ScoredEdge, ScoredEdgeComparator, false> lattice_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_
