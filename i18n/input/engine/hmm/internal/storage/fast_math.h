// Table-driven log2 and exponential of the input engine.
//
// Stored costs, generated keys and log-space sums depend on the exact values
// these approximations give, so every part of the engine computes them here
// and nowhere else: two table reads and a few single-precision operations,
// plus in Log2 one fused multiply-add (std::fmaf, a library call where the
// processor lacks the instruction). The sources compile with
// -ffp-contract=off so that no other product is fused.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FAST_MATH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FAST_MATH_H_

#include <cstdint>

namespace i18n_input::engine {

class FastMathClass {
 public:
  static constexpr int kBits = 7;
  static constexpr uint32_t kMask1 = 0x7f;
  static constexpr uint32_t kMask2 = 0x7f80;
  static constexpr uint32_t kMask3 = 0xffff;
  static constexpr uint32_t kMask4 = 0xff;

  // 640 words (tools/input_engine/generate_fast_math_table.py):
  //   0-127    L[k]: log2(1 + k/128), a float
  //   128-255  S[k]: the slope of log2 over [1 + k/128, 1 + (k+1)/128] per
  //            unit of the low 16 mantissa bits, a float
  //   256-383  M[k]: the mantissa bits of 2^(k/128)
  //   384-639  F[j]: 2^(j/32768), a float
  static const uint32_t cache_[640];

  // 2^x. Exact to the table for -127 <= x < 128 (relative error about 1e-5;
  // for x below -126 the result is a subnormal approximation); 0 below -127,
  // +infinity from 128 on, NaN for NaN.
  static float Exp2(float x);

  // log2(y). Exact to the table for positive normal y (absolute error below
  // 1.2e-5); for other y: NaN for NaN and negative y, -infinity for 0,
  // +infinity for +infinity, and subnormals are scaled into the normal range
  // first.
  static float Log2(float y);
};

// ln(e^a + e^b + e^c) in single precision, from the largest argument m and
// the 2^x of the other two: (fast log2((2^x1 + 1) + 2^x2) * ln 2) + m with
// x = (o - m) * log2(e). Of equal arguments the later one counts as the
// largest. A term more than about 88 below m (x below -127, where the
// exponent trick no longer holds) counts as 0.
float FastLogSpaceAdd(float a, float b, float c);

namespace hmm {

inline constexpr float kLog2E = 1.442695f;  // log2(e) in single precision
inline constexpr float kLn2 = 0.6931472f;   // ln(2) in single precision

// log2(y); the natural logarithm is Log2(y) * kLn2.
float Log2(float y);

// e^x: 2^(x * kLog2E), the product rounded to single precision first.
float Exp(float x);

// ln(e^a + e^b): the larger of a and b when they lie more than 126 / kLog2E
// apart (or are equal infinities), else max + kLn2 * Log2(1 + Exp(min - max)).
float LogAddExp(float a, float b);

}  // namespace hmm
}  // namespace i18n_input::engine

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FAST_MATH_H_
