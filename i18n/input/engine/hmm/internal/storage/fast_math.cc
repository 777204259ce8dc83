#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace i18n_input::engine {
namespace {

constexpr int kSlopes = 128;
constexpr int kMantissas = 256;
constexpr int kFactors = 384;

inline float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline uint32_t BitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

alignas(64) const uint32_t FastMathClass::cache_[640] = {
#include "i18n/input/engine/hmm/internal/storage/fast_math_table.inc"
};

float FastMathClass::Exp2(float x) {
  // t lies in [256, 512) for x in [-127, 129): its low 23 bits hold x + 127
  // as a fixed-point number with 15 fraction bits. Bits 15-22 become the
  // exponent field, bits 8-14 pick the mantissa, bits 0-7 a correction.
  const float t = x + 383.0f;
  if (t < 256.0f) return 0.0f;
  if (!(t < 511.0f)) return std::isnan(x) ? x : std::numeric_limits<float>::infinity();
  const uint32_t g = BitsOf(t);
  const float power = FloatOf(((g << 8) & 0x7f800000u) | cache_[kMantissas + ((g >> 8) & kMask1)]);
  return FloatOf(cache_[kFactors + (g & kMask4)]) * power;
}

float FastMathClass::Log2(float y) {
  uint32_t h = BitsOf(y);
  float scale = 0.0f;
  if (h - 0x00800000u >= 0x7f000000u) {  // not a positive normal number
    if (std::isnan(y) || y < 0.0f) return std::numeric_limits<float>::quiet_NaN();
    if (y == 0.0f) return -std::numeric_limits<float>::infinity();
    if (std::isinf(y)) return y;
    h = BitsOf(y * 0x1p64f);  // a subnormal, scaled exactly
    scale = 64.0f;
  }
  const uint32_t k = (h >> 16) & kMask1;
  const float e = static_cast<float>(static_cast<int>((h >> 23) & 0xff) - 127);
  const float sum = FloatOf(cache_[k]) + e;
  const float result =
      std::fmaf(static_cast<float>(h & kMask3), FloatOf(cache_[kSlopes + k]), sum);
  return result - scale;
}

namespace {

// 2^((o - m) * log2(e)); 0 below the table's range (and for NaN).
inline float ScaledTerm(float o, float m) {
  const float x = (o - m) * hmm::kLog2E;
  return x >= -127.0f ? FastMathClass::Exp2(x) : 0.0f;
}

}  // namespace

float FastLogSpaceAdd(float a, float b, float c) {
  float m;
  float o1;
  float o2;
  if (a > b) {
    if (a > c) {
      m = a, o1 = b, o2 = c;
    } else {
      m = c, o1 = b, o2 = a;
    }
  } else if (b > c) {
    m = b, o1 = a, o2 = c;
  } else {
    m = c, o1 = b, o2 = a;
  }
  // Nothing to add to a largest term of -infinity (or NaN).
  if (!std::isfinite(m)) return m;
  const float s = (ScaledTerm(o1, m) + 1.0f) + ScaledTerm(o2, m);
  return FastMathClass::Log2(s) * hmm::kLn2 + m;
}

namespace hmm {

float Log2(float y) { return FastMathClass::Log2(y); }

float Exp(float x) { return FastMathClass::Exp2(x * kLog2E); }

float LogAddExp(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  const float high = std::max(a, b);
  const float low = std::min(a, b);
  const float d = (a - b) * kLog2E;
  if (!(std::fabs(d) <= 126.0f)) return high;
  return high + kLn2 * Log2(1.0f + Exp(low - high));
}

}  // namespace hmm
}  // namespace i18n_input::engine
