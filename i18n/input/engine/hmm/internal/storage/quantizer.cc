/*
 * Turns a cost into the code of its nearest evenly spaced level and back through one lookup table.
 * The constructors all funnel into Init, which validates the parameters and fills the table.
 * Encode searches only the codes up to levels_ - 1, while Decode reads the whole table, whose
 * length the multiplier stretches.
 */
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace i18n_input::engine::hmm {

Quantizer::Quantizer() : Quantizer(1, kDefaultMax, kDefaultBits) {}

Quantizer::Quantizer(int32_t multiplier) : Quantizer(multiplier, kDefaultMax, kDefaultBits) {}

Quantizer::Quantizer(float max, uint32_t bits) : Quantizer(1, max, bits) {}

Quantizer::Quantizer(int32_t multiplier, float max, uint32_t bits) : multiplier_(multiplier) {
  CHECK_GE(multiplier_, 1) << "a quantizer's multiplier is at least 1";
  Init(max, bits);
}

void Quantizer::Init(float max, uint32_t bits) {
  CHECK(bits >= 1 && bits <= kMaxBits) << "unsupported quantizer width " << bits;
  CHECK(max > 0.0f) << "a quantizer's range must be above 0";
  max_ = max;
  bits_ = bits;
  levels_ = int32_t{1} << bits;
  // Computed in 64 bits and checked before narrowing, because a large multiplier times the top
  // code can exceed int32_t.
  const int64_t last_index = int64_t{multiplier_} * (levels_ - 1);
  CHECK_LE(last_index, kMaxTableIndex) << "quantizer table too large";
  last_index_ = static_cast<int32_t>(last_index);
  const uint32_t steps = static_cast<uint32_t>(levels_ - 1);
  const float step = max / static_cast<float>(steps);
  table_.resize(static_cast<size_t>(last_index_) + 1);
  for (int32_t i = 0; i <= last_index_; ++i) {
    // Multiplying the index, not adding the step repeatedly, keeps rounding errors from
    // accumulating along the table.
    table_[static_cast<size_t>(i)] = step * static_cast<float>(i);
  }
}

int32_t Quantizer::Encode(float score) const {
  const int32_t top = levels_ - 1;
  // From here on the score is below the top level, so the search finds a level and j + 1 stays
  // within top.
  if (std::isnan(score) || table_[static_cast<size_t>(top)] <= score) return top;
  // The first level at or above the score among levels 1 .. top; the table
  // ascends, so this is the first j with score <= table[j + 1].
  const auto first = table_.begin() + 1;
  const auto above = std::lower_bound(first, table_.begin() + top + 1, score);
  const int32_t j = static_cast<int32_t>(above - first);
  const float low = table_[static_cast<size_t>(j)];
  const float high = table_[static_cast<size_t>(j) + 1];
  // With the defaults, 1.0 falls between levels 12 (about 0.941) and 13 (about 1.020); the upper
  // is nearer, so 13. A negative score gets j = 0 and a negative left side, so 0.
  return score - low > high - score ? j + 1 : j;
}

float Quantizer::Decode(int32_t code) const {
  if (code < 0 || code > last_index_) return 0.0f;
  return table_[static_cast<size_t>(code)];
}

}  // namespace i18n_input::engine::hmm
