// Sums of log-scores that stay finite.
//
// Decoders give impossible hypotheses the most negative float as their score
// and then add further scores to it; a plain sum would reach -infinity, and
// the difference of two such sums (a beam test, a ranking gap) would be NaN,
// which breaks every ordering built on scores. SaturatingAdd clamps both
// operands and the result to [-FLT_MAX, FLT_MAX]; within that range it is the
// ordinary single-precision sum, bit for bit. NaN stays NaN.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_SATURATING_ADD_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_SATURATING_ADD_H_

#include <limits>

namespace i18n_input::engine::lib::lattice {

inline float ClampToFinite(float x) {
  constexpr float kMax = std::numeric_limits<float>::max();
  if (x > kMax) return kMax;
  if (x < -kMax) return -kMax;
  return x;
}

inline float SaturatingAdd(float a, float b) {
  return ClampToFinite(ClampToFinite(a) + ClampToFinite(b));
}

}  // namespace i18n_input::engine::lib::lattice

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_SATURATING_ADD_H_
