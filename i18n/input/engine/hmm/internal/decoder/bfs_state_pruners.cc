/*
 * Judges whole paths by their correction count and single search edges by their score against a
 * beam.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_state_pruners.h"

namespace i18n_input::engine::hmm {

bool LatinPathBasedStatePruner::ShouldPrune(const TokenPathInfo& info) {
  const int32_t units = info.input_unit_total;
  const int32_t corrections = info.correction_total;
  if (units == 1) return corrections > 0;
  if (units > 4) return corrections > 2;
  return corrections > 1;
}

bool BFSPathPruner::CanPrune(int32_t from, int32_t to, float weight) {
  // Makes the best score at `from` current before it is read. With beam 2, -3 + -4 + 2 = -5 is
  // pruned against a best of -4.
  recorder_.Expand(from);
  if (recorder_.GetBestScoreFromStart(from) + weight + beam_ <
      recorder_.GetBestScoreFromStart(to)) {
    return true;
  }
  recorder_.AddEdge(ScoredEdge{static_cast<int16_t>(from), static_cast<int16_t>(to), weight});
  return false;
}

void BFSPathPruner::ResetFrom(int32_t vertex) { recorder_.ResetFrom(vertex); }

}  // namespace i18n_input::engine::hmm
