#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <utility>

#include "absl/strings/str_format.h"
#include "gtest/gtest.h"

namespace i18n_input::engine {
namespace {

using hmm::Exp;
using hmm::kLn2;
using hmm::Log2;
using hmm::LogAddExp;

float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Every entry against long-double arithmetic of the C library, rounded the
// way each part of the table is defined.
TEST(FastMathTest, TableFollowsItsDefinition) {
  const uint32_t* table = FastMathClass::cache_;
  for (int k = 0; k < 128; ++k) {
    const float l = static_cast<float>(std::log2(1.0L + k / 128.0L));
    EXPECT_EQ(FloatOf(table[k]), l) << "L " << k;
    const double next = static_cast<double>(std::log2(1.0L + (k + 1) / 128.0L));
    EXPECT_EQ(FloatOf(table[128 + k]), static_cast<float>((next - l) * 0x1p-16)) << "S " << k;
    EXPECT_EQ(table[256 + k],
              static_cast<uint32_t>(std::floor((std::exp2(k / 128.0L) - 1) * 0x1p23L)))
        << "M " << k;
  }
  for (int j = 0; j < 256; ++j) {
    EXPECT_EQ(FloatOf(table[384 + j]), static_cast<float>(std::exp2(j / 32768.0L))) << "F " << j;
  }
  EXPECT_EQ(table[256 + 1], 45549u);
  EXPECT_EQ(table[256 + 2], 91345u);
}

TEST(FastMathTest, ValuesGivenExactly) {
  EXPECT_EQ(Log2(1.0f), 0.0f);
  EXPECT_EQ(Log2(0.5f), -1.0f);
  EXPECT_EQ(Log2(2.0f), 1.0f);
  EXPECT_LT(std::fabs(Log2(3.0f) - std::log2(3.0)), 1e-6);
  EXPECT_EQ(Exp(0.0f), 1.0f);
  for (float a : {0.0f, -1.5f, -20.0f, 3.25f}) {
    EXPECT_EQ(LogAddExp(a, a), a + kLn2) << a;
  }
  // More than 126 / 1.442695 (about 87.3) apart: the larger, unchanged.
  for (auto [a, b] : {std::pair{-0.3f, -90.0f}, {-100.0f, -12.7f}, {0.0f, -87.4f}}) {
    EXPECT_EQ(LogAddExp(a, b), std::max(a, b)) << a << " " << b;
  }
}

// The three-term log-space sum of the word-score interpolation, with the
// values it is known to give, and terms too small for the exponent trick
// (more than about 88 below the largest) counted as 0.
TEST(FastMathTest, ThreeTermSums) {
  EXPECT_EQ(FastLogSpaceAdd(0, -30, -30), 0.0f);
  // As many digits as the values are known by.
  EXPECT_EQ(absl::StrFormat("%.8g", FastLogSpaceAdd(0, 0, 0)), "1.0986123");
  EXPECT_EQ(absl::StrFormat("%.7g", FastLogSpaceAdd(-1, -2, -3)), "-0.5923952");
  // The largest argument may stand in any place.
  for (auto [a, b, c] : {std::tuple{-3.0f, -1.0f, -2.0f}, {-2.0f, -3.0f, -1.0f}}) {
    EXPECT_EQ(FastLogSpaceAdd(a, b, c), FastLogSpaceAdd(-1, -2, -3)) << a << " " << b << " " << c;
  }
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(FastLogSpaceAdd(-5.0f, -95.0f, -1000.0f), -5.0f);
  EXPECT_EQ(FastLogSpaceAdd(-1000.0f, -5.0f, -5.0f - 88.5f), -5.0f);
  EXPECT_EQ(FastLogSpaceAdd(-2.0f, -inf, -inf), -2.0f);
  EXPECT_EQ(FastLogSpaceAdd(-inf, -inf, -inf), -inf);
  // Against the exact sum over the range scores take.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> score(-60.0f, 0.0f);
  double worst = 0;
  for (int i = 0; i < 100000; ++i) {
    const double a = score(rng), b = score(rng), c = score(rng);
    const double m = std::max({a, b, c});
    const double exact = m + std::log(std::exp(a - m) + std::exp(b - m) + std::exp(c - m));
    worst = std::max(worst, std::fabs(FastLogSpaceAdd(a, b, c) - exact));
  }
  EXPECT_LT(worst, 3e-5);
}

// Sweeps against the C library: log2 within 1.2e-5 absolute (plus the
// rounding of large exponents), e^x within 2e-5 relative, the log-space sum
// within 2e-5 absolute.
TEST(FastMathTest, SweepStaysWithinTheApproximationError) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  double worst_log2 = 0, worst_exp = 0, worst_sum = 0;
  for (int e = -126; e <= 127; ++e) {
    for (int i = 0; i < 400; ++i) {
      const float y = std::ldexp(mantissa(rng), e);
      const double error = std::fabs(Log2(y) - std::log2(static_cast<double>(y)));
      worst_log2 = std::max(worst_log2, error - std::abs(e) * 0x1p-24);
    }
  }
  std::uniform_real_distribution<float> exponent(-87.0f, 88.0f);
  for (int i = 0; i < 200000; ++i) {
    const float x = exponent(rng);
    const double exact = std::exp(static_cast<double>(x));
    worst_exp = std::max(worst_exp, std::fabs(Exp(x) - exact) / exact);
  }
  std::uniform_real_distribution<float> score(-60.0f, 0.0f);
  for (int i = 0; i < 200000; ++i) {
    const double a = score(rng), b = score(rng);
    const double exact = std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
    worst_sum = std::max(worst_sum, std::fabs(LogAddExp(a, b) - exact));
  }
  EXPECT_LT(worst_log2, 1.2e-5);
  EXPECT_LT(worst_exp, 2e-5);
  EXPECT_LT(worst_sum, 2e-5);
}

TEST(FastMathTest, ValuesOutsideTheTablesRangeAreSound) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Log2(0.0f), -inf);
  EXPECT_EQ(Log2(-0.0f), -inf);
  EXPECT_TRUE(std::isnan(Log2(-1.0f)));
  EXPECT_TRUE(std::isnan(Log2(nan)));
  EXPECT_EQ(Log2(inf), inf);
  EXPECT_EQ(Log2(0x1p-140f), -140.0f);  // a subnormal
  EXPECT_NEAR(Log2(3.0f * 0x1p-140f), std::log2(3.0) - 140, 2e-5);

  EXPECT_EQ(Exp(-200.0f), 0.0f);
  EXPECT_EQ(Exp(-inf), 0.0f);
  EXPECT_EQ(Exp(89.0f), inf);
  EXPECT_EQ(Exp(inf), inf);
  EXPECT_TRUE(std::isnan(Exp(nan)));
  EXPECT_NEAR(FastMathClass::Exp2(127.5f) / std::exp2(127.5), 1.0, 2e-5);

  EXPECT_EQ(LogAddExp(-inf, -inf), -inf);
  EXPECT_EQ(LogAddExp(inf, inf), inf);
  EXPECT_EQ(LogAddExp(-inf, -2.5f), -2.5f);
  EXPECT_TRUE(std::isnan(LogAddExp(nan, 0.0f)));
  EXPECT_TRUE(std::isnan(LogAddExp(0.0f, nan)));
}

}  // namespace
}  // namespace i18n_input::engine
