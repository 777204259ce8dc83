/*
 * Turns scores into evenly spaced integer codes and back; init fixes the step and mask that Encode
 * and Decode then use.
 */
#include "nlp/common/quantizer.h"

#include <glog/logging.h>

#include <cmath>

#include "absl/flags/flag.h"

ABSL_FLAG(int32_t, quantizer_decode_mask, -1, "Mask ANDed with every quantized code.");

void Quantizer::init(float max, int nbits) {
  CHECK(max >= 0.0);
  CHECK(nbits > 0);
  CHECK(nbits <= 32);
  max_ = max;
  nbits_ = nbits;
}

EqualSizeBinQuantizer::EqualSizeBinQuantizer(float max, int nbits) { init(max, nbits); }

void EqualSizeBinQuantizer::init(float max, int nbits) {
  Quantizer::init(max, nbits);
  // Shifting a 32-bit value by 32 is undefined, hence the separate case.
  max_encoded_ = nbits == 32 ? 0xFFFFFFFFu : (uint32_t{1} << nbits) - 1;
  step_ = max_ / static_cast<float>(max_encoded_);
  // Read once here, so later flag changes need another init.
  decode_mask_ = static_cast<uint32_t>(absl::GetFlag(FLAGS_quantizer_decode_mask));
}

uint32_t EqualSizeBinQuantizer::Encode(float x) const {
  if (!(x > 0.0f)) return 0;
  // Also keeps a zero `max_`, whose step is 0, from reaching the division.
  if (x >= max_) return max_encoded_;
  const float q = x / step_;
  // Rounding can reach one past the largest code when it is 2^32 - 1.
  const double code = std::floor(static_cast<double>(q) + 0.5);
  return code >= static_cast<double>(max_encoded_) ? max_encoded_ : static_cast<uint32_t>(code);
}

float EqualSizeBinQuantizer::Decode(uint32_t i) const {
  CHECK(max_encoded_ >= i);
  return step_ * static_cast<float>(i & decode_mask_);
}
