/*
 * Looks up a phrase's stored score instead of computing one, so states and mode play no part.
 */
#include "nlp/vesk/mt/feature_function.h"

#include <glog/logging.h>

namespace vesk_mt {

FFScores PhraseFeatureFunction::GetFFScores(const uint64_t*, const void* item, FFSpec_Mode,
                                            uint64_t*) const {
  const std::vector<double>& values = static_cast<const ChartEdge*>(item)->trg->ffs.dense();
  // Cast to unsigned, a negative offset fails this check too.
  CHECK_LT(static_cast<size_t>(offset_), values.size()) << GetFFName();
  return FFScores{static_cast<float>(values[offset_])};
}

}  // namespace vesk_mt
