// What the breadth-first dictionary state decoder prunes with: the
// description of one input path the breadth-first iterator reports, the
// pruners that drop such a path's states, and the score pruner of the
// breadth-first search itself.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_STATE_PRUNERS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_STATE_PRUNERS_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

// One input path of the breadth-first iterator.
struct TokenPathInfo {
  // Last token edge first.
  std::vector<lib::lattice::EdgeStub> path;
  // The `from` of the earliest edge.
  int32_t start = 0;
  // The iterator's path weight.
  float weight = 0.0f;
  // Some edge's original value is an initial (token id bit 21).
  bool has_initial = false;
  bool has_correction = false;
  // Some edge is neither confident nor selected.
  bool has_unselected = false;
  // Sum of the edges' correction costs.
  int32_t correction_total = 0;
  // Sum of the edges' input path lengths.
  int32_t input_unit_total = 0;
  bool pruned = false;
};

// Drops the states of a whole input path.
class PathBasedStatePruner {
 public:
  virtual ~PathBasedStatePruner() = default;
  virtual bool ShouldPrune(const TokenPathInfo& info) = 0;
};

// Registered in the decoder's setting as "LatinPathBasedStatePruner": with n
// input units and c corrections, a path is dropped when n = 1 and c > 0,
// n > 4 and c > 2, or otherwise c > 1.
class LatinPathBasedStatePruner : public PathBasedStatePruner {
 public:
  bool ShouldPrune(const TokenPathInfo& info) override;
};

// Beam pruning of the breadth-first search over its own record of the best
// path weight from the start to each vertex.
class BFSPathPruner : public BFSPrunerInterface {
 public:
  explicit BFSPathPruner(float beam) : beam_(beam) {}

  // True when best(from) + weight + beam < best(to); otherwise records the
  // edge (from, to, weight) and answers false.
  bool CanPrune(int32_t from, int32_t to, float weight) override;
  void ResetFrom(int32_t vertex) override;

 private:
  LatticeBestPathFromStartRecorder recorder_;
  float beam_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_STATE_PRUNERS_H_
