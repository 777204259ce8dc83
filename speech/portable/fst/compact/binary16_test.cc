/*
 * Pins the half-precision conversions from two sides. A table of chosen floats fixes the codes
 * FromFloat gives at its boundaries, and a loop over all 65536 codes compares ToFloat with values
 * computed independently through ldexp, then goes back through FromFloat and checks ToFloatFast
 * against both.
 */
#include "speech/portable/fst/compact/binary16.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "gtest/gtest.h"

namespace speech {
namespace {

float FromBits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

TEST(Binary16Test, FromFloatTruncates) {
  struct Case {
    float value;
    uint16_t code;
  };
  const Case cases[] = {
      {1.0f, 0x3C00},
      {-1.0f, 0xBC00},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7BFF},        // truncated, not rounded up to infinity
      {65536.0f, 0x7C00},        // overflow starts here
      {1.000732421875f, 0x3C00}, // 1 + 3/4096: below the next code, truncated
      {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1.0f, -25), 0x0000},
      {-std::ldexp(1.0f, -25), 0x8000},
      {std::ldexp(1.5f, -20), 0x0018},  // subnormal 24 * 2^-24
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {-std::numeric_limits<float>::infinity(), 0xFC00},
      {FromBits(0x7FC00000), 0x7E00},  // the quiet NaN keeps its top fraction bits
      {FromBits(0x7F800001), 0x7C00},  // a NaN whose top 10 fraction bits are 0
  };
  for (const Case& c : cases) {
    // Comparing codes instead of floats tells 0x0000 from 0x8000 and lets the NaN rows be checked.
    EXPECT_EQ(Binary16::FromFloat(c.value), c.code) << c.value;
  }
}

TEST(Binary16Test, EveryCodeSurvivesToFloatAndBack) {
  // The counter is wider than a code: a uint16_t would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const uint16_t h = static_cast<uint16_t>(code);
    const float x = Binary16::ToFloat(h);
    const uint32_t exponent = (code >> 10) & 0x1F, fraction = code & 0x3FF;
    if (exponent == 31 && fraction != 0) {
      EXPECT_TRUE(std::isnan(x));
      // A NaN equals nothing, itself included, so the value checks below could not pass for it.
      continue;
    }
    EXPECT_EQ(Binary16::FromFloat(x), h) << std::hex << code;
    // The exact value: (-1)^sign * fraction * 2^-24 for subnormals.
    const float magnitude =
        exponent == 31 ? std::numeric_limits<float>::infinity()
        : exponent == 0 ? std::ldexp(static_cast<float>(fraction), -24)
                        : std::ldexp(1.0f + fraction / 1024.0f, static_cast<int>(exponent) - 15);
    EXPECT_EQ(x, (code & 0x8000) ? -magnitude : magnitude) << std::hex << code;
    // Equality takes -0.0 for 0.0, so the sign needs its own check.
    EXPECT_EQ(std::signbit(x), (code & 0x8000) != 0);
    const float fast = Binary16::ToFloatFast(h);
    if (exponent == 0) {
      // Code 0x0001 is 2^-24 through ToFloat but must be zero here.
      EXPECT_EQ(fast, 0.0f);
      EXPECT_EQ(std::signbit(fast), (code & 0x8000) != 0);
    } else {
      EXPECT_EQ(fast, x);
    }
  }
}

}  // namespace
}  // namespace speech
