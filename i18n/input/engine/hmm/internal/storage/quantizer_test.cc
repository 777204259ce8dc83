/*
 * Checks the quantizer's table and its nearest-level search against exact float values. Many cases
 * pair a default quantizer with one of multiplier 2, to show that the multiplier lengthens what
 * Decode accepts but leaves Encode's codes alone. The rest cover ties, codes outside the table, a
 * small two-bit table, rebuilding through Init and the fatal checks on parameters.
 */
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"

#include <cmath>
#include <limits>

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace quantizer_test {

TEST(QuantizerTest, DefaultParameters) {
  const Quantizer q;
  EXPECT_EQ(q.multiplier(), 1);
  EXPECT_EQ(q.bits(), 8u);
  EXPECT_EQ(q.levels(), 256);
  EXPECT_EQ(q.last_index(), 255);
  EXPECT_EQ(q.max(), 20.0f);

  const Quantizer bigram(2);
  EXPECT_EQ(bigram.levels(), 256);
  // The last index is 2 * 255, though levels() still counts only the 256 codes that Encode can
  // produce.
  EXPECT_EQ(bigram.last_index(), 510);
}

// Every level of the default table is the single-precision step 20/255 times
// the code, as the stored files were written with.
TEST(QuantizerTest, DefaultLevelsAreExact) {
  const float step = 20.0f / 255.0f;
  const Quantizer q;
  const Quantizer bigram(2);
  for (int code = 0; code <= 255; ++code) {
    SCOPED_TRACE(code);
    // Exact equality holds because the test does the same two single-precision operations as Init:
    // one division for the step, then one multiplication. Computing 20 * code / 255 instead could
    // differ in the last bit.
    EXPECT_EQ(q.Decode(code), step * static_cast<float>(code));
    EXPECT_EQ(bigram.Decode(code), q.Decode(code));
    EXPECT_EQ(q.Encode(q.Decode(code)), code);
  }
  for (int code = 256; code <= 510; ++code) {
    EXPECT_EQ(bigram.Decode(code), step * static_cast<float>(code));
  }
  EXPECT_EQ(q.Decode(0), 0.0f);
  EXPECT_EQ(q.Decode(255), 20.0f);
  EXPECT_EQ(bigram.Decode(510), 40.0f);
}

TEST(QuantizerTest, EncodeDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // With a step of about 0.0784, 1.0 lies at 12.75 steps and goes to 13, 10.0 lies at 127.5 and
  // goes down to 127, and 19.99 lies at about 254.9 and goes to 255.
  const struct {
    float score;
    int code;
  } cases[] = {
      {0.0f, 0},  {20.0f, 255}, {25.0f, 255}, {-3.0f, 0},   {-inf, 0},
      {inf, 255}, {nan, 255},   {1.0f, 13},   {10.0f, 127}, {19.99f, 255},
  };
  const Quantizer q;
  const Quantizer bigram(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    EXPECT_EQ(q.Encode(c.score), c.code);
    // The longer table of the bigram readers never widens the codes.
    EXPECT_EQ(bigram.Encode(c.score), c.code);
  }
}

// Halfway between two levels the lower code wins; just above it the upper.
TEST(QuantizerTest, HalfwayGoesToTheLowerCode) {
  const Quantizer q;
  const float low = q.Decode(3);
  const float high = q.Decode(4);
  const float middle = (low + high) / 2.0f;
  // The midpoint must be exact in float; otherwise the next check would not be testing a tie.
  ASSERT_EQ(middle - low, high - middle);
  EXPECT_EQ(q.Encode(middle), 3);
  EXPECT_EQ(q.Encode(std::nextafter(middle, high)), 4);
  EXPECT_EQ(q.Encode(std::nextafter(middle, low)), 3);
}

TEST(QuantizerTest, DecodeOutsideTheTableIsZero) {
  const Quantizer q;
  const Quantizer bigram(2);
  const float step = 20.0f / 255.0f;
  EXPECT_EQ(q.Decode(256), 0.0f);
  EXPECT_EQ(q.Decode(-1), 0.0f);
  // Code 256 is one past the default table but inside the doubled one, which ends at 510.
  EXPECT_EQ(bigram.Decode(256), step * 256.0f);
  EXPECT_EQ(bigram.Decode(511), 0.0f);
}

TEST(QuantizerTest, TwoBitsOverOne) {
  const Quantizer q(1.0f, 2);
  EXPECT_EQ(q.levels(), 4);
  const float step = 1.0f / 3.0f;
  EXPECT_EQ(q.Decode(0), 0.0f);
  EXPECT_EQ(q.Decode(1), step);
  EXPECT_EQ(q.Decode(2), step * 2.0f);
  EXPECT_EQ(q.Decode(3), step * 3.0f);
  EXPECT_EQ(q.Decode(4), 0.0f);
  // The levels are about 0, 0.333, 0.667 and 1. 0.9 is 0.233 above level 2 but 0.1 below level 3,
  // so it gives 3; 0.1 is nearer to 0 than to 0.333.
  EXPECT_EQ(q.Encode(0.5f), 1);
  EXPECT_EQ(q.Encode(0.9f), 3);
  EXPECT_EQ(q.Encode(0.1f), 0);
  EXPECT_EQ(q.Encode(1.0f), 3);

  // Init replaces the table, keeping the multiplier.
  Quantizer wide(3, 1.0f, 2);
  // 3 * (4 - 1) = 9 here, and 3 * 255 = 765 after Init, so the multiplier of 3 outlives the
  // rebuild.
  EXPECT_EQ(wide.last_index(), 9);
  wide.Init(20.0f, 8);
  EXPECT_EQ(wide.last_index(), 765);
  EXPECT_EQ(wide.Decode(255), 20.0f);
}

TEST(QuantizerDeathTest, UnsupportedParametersAreProgrammingErrors) {
  EXPECT_DEATH(Quantizer(20.0f, 0), "unsupported quantizer width");
  // A width of 31 must be refused by the width check, which runs before the shift and before any
  // table is allocated.
  EXPECT_DEATH(Quantizer(20.0f, 31), "unsupported quantizer width");
  EXPECT_DEATH(Quantizer(0), "multiplier");
  EXPECT_DEATH(Quantizer(0.0f, 8), "range");
}

}  // namespace quantizer_test
}  // namespace i18n_input::engine::hmm
