/*
 * Checks the equal-bin quantizer at 8 and 32 bits, its round-trip error, and the parameters it
 * rejects. Each test builds its own quantizer.
 */
#include "nlp/common/quantizer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(EqualSizeBinQuantizerTest, EightBits) {
  // 255 / (2^8 - 1) makes the step exactly 1, so codes and scores can be compared directly.
  EqualSizeBinQuantizer q(255.0f, 8);
  EXPECT_TRUE(q.is_initialized());
  EXPECT_EQ(q.max_encoded(), 255u);
  EXPECT_EQ(q.step(), 1.0f);
  EXPECT_EQ(q.Decode(0), 0.0f);
  EXPECT_EQ(q.Decode(255), 255.0f);
  EXPECT_DEATH(q.Decode(256), "max_encoded_ >= i");
  struct Case {
    float x;
    uint32_t code;
  };
  // 2.5 lies halfway and rounds up to 3, while 2.49 falls to 2.
  for (const Case& c : {Case{-1.0f, 0}, Case{0.0f, 0}, Case{NAN, 0}, Case{300.0f, 255},
                        Case{255.0f, 255}, Case{2.5f, 3}, Case{2.49f, 2}}) {
    EXPECT_EQ(q.Encode(c.x), c.code) << c.x;
  }
}

TEST(EqualSizeBinQuantizerTest, ThirtyTwoBits) {
  EqualSizeBinQuantizer q(10.0f, 32);
  EXPECT_EQ(q.max_encoded(), 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(q.Decode(0xFFFFFFFFu), 10.0f);
  // Just below the maximum still encodes to a valid code.
  EXPECT_LE(q.Encode(std::nextafter(10.0f, 0.0f)), 0xFFFFFFFFu);
}

TEST(EqualSizeBinQuantizerTest, RoundTripWithinHalfAStep) {
  EqualSizeBinQuantizer q(7.5f, 8);
  for (float x = 0.0f; x <= 7.5f; x += 0.013f) {
    // Rounding to the nearest edge is off by at most half a step; the extra 1e-6 absorbs float
    // error.
    EXPECT_NEAR(q.Decode(q.Encode(x)), x, q.step() / 2 + 1e-6f) << x;
  }
}

TEST(EqualSizeBinQuantizerTest, BadParametersAreProgrammingErrors) {
  EXPECT_FALSE(Quantizer::ValidParameters(1.0f, 0));
  EXPECT_FALSE(Quantizer::ValidParameters(1.0f, 33));
  EXPECT_FALSE(Quantizer::ValidParameters(-1.0f, 8));
  // NaN fails every comparison, so `max >= 0` rejects it.
  EXPECT_FALSE(Quantizer::ValidParameters(NAN, 8));
  EXPECT_TRUE(Quantizer::ValidParameters(0.0f, 1));
  EXPECT_DEATH(EqualSizeBinQuantizer(1.0f, 0), "nbits > 0");
  EXPECT_DEATH(EqualSizeBinQuantizer(1.0f, 33), "nbits <= 32");
  EXPECT_DEATH(EqualSizeBinQuantizer(-1.0f, 8), "max >= 0.0");
}

}  // namespace
