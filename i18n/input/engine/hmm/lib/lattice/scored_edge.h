// A scored lattice edge and the order of edges by score.
#ifndef I18N_INPUT_ENGINE_HMM_LIB_LATTICE_SCORED_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_LIB_LATTICE_SCORED_EDGE_H_

#include <cstdint>

namespace i18n_input::engine::hmm {

// One edge [from, to) of a decoder layer with its score.
struct ScoredEdge {
  int16_t from = 0;
  int16_t to = 0;
  float score = 0;
};

// Orders edges of any type with a `score` by that score, higher first.
struct ScoredEdgeComparator {
  template <typename Edge>
  bool operator()(const Edge& a, const Edge& b) const {
    return a.score > b.score;
  }
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_LIB_LATTICE_SCORED_EDGE_H_
