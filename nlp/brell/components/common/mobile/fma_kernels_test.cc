#include "nlp/brell/components/common/mobile/fma_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace internal {
namespace {

// FmaRows keeps every output's order of fused multiply-adds: its results
// equal FmaRow's row after row to the bit, for widths around the blocks of
// 128, 64, 16 and 8 columns and for any number of rows.
TEST(FmaKernelsTest, FmaRowsEqualsFmaRowRowAfterRow) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> uniform(-3.0f, 3.0f);
  for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 72, 127, 128, 129, 144,
                200, 256}) {
    for (int count : {0, 1, 5, 67}) {
      std::vector<std::vector<float>> rows(count, std::vector<float>(n));
      std::vector<const float*> pointers;
      std::vector<float> values;
      for (auto& row : rows) {
        for (float& w : row) w = uniform(rng);
        pointers.push_back(row.data());
        values.push_back(uniform(rng));
      }
      std::vector<float> start(n);
      for (float& v : start) v = uniform(rng);
      std::vector<float> expected = start, actual = start;
      for (int i = 0; i < count; ++i) {
        FmaRow(pointers[i], values[i], expected.data(), n);
      }
      FmaRows(pointers.data(), values.data(), count, actual.data(), n);
      EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(),
                               n * sizeof(float)))
          << n << " columns, " << count << " rows";
    }
  }
}

TEST(FmaKernelsTest, PositiveIndicesKeepOnlyValuesAboveZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Across a block of 8 and a tail: zeros of both signs, NaN, -inf and the
  // smallest subnormal.
  const std::vector<float> values = {1.0f, 0.0f, -0.0f, nan, 2.0f, -inf,
                                     inf, 1e-45f, -1.0f, 3.0f, 0.0f, 5.0f};
  std::vector<int> indices(values.size());
  const int count =
      PositiveIndices(values.data(), static_cast<int>(values.size()),
                      indices.data());
  indices.resize(count);
  EXPECT_THAT(indices, testing::ElementsAre(0, 4, 6, 7, 9, 11));
  EXPECT_EQ(PositiveIndices(values.data(), 0, indices.data()), 0);

  // Every pattern of signs in blocks of 8, with a tail.
  std::mt19937 rng(5);
  std::vector<float> many(8 * 256 + 5);
  for (size_t i = 0; i < many.size(); ++i) {
    const bool positive = i < 8 * 256 ? ((i / 8) >> (i % 8)) & 1 : rng() & 1;
    many[i] = positive ? 1.0f + static_cast<float>(i) : -static_cast<float>(rng() % 3);
  }
  std::vector<int> expected;
  for (size_t i = 0; i < many.size(); ++i) {
    if (many[i] > 0.0f) expected.push_back(static_cast<int>(i));
  }
  std::vector<int> found(many.size());
  found.resize(PositiveIndices(many.data(), static_cast<int>(many.size()),
                               found.data()));
  EXPECT_EQ(found, expected);
}

// The integer rows' sums are exact, so the vector kernel's equal the
// plain products of the rows in column order, extremes included (weights
// of -128..127 against values of 0..255), for several blocks of columns and numbers
// of rows.
TEST(FmaKernelsTest, DotInt8RowsSumsTheRowsInColumnOrder) {
  std::vector<bool> seen(64, false);
  for (int m = 0; m < 64; ++m) {
    const int p = Int8RowPosition(m);
    ASSERT_TRUE(p >= 0 && p < 64 && !seen[p]) << m;
    seen[p] = true;
    EXPECT_EQ(Int8RowPosition(p), m);
    EXPECT_EQ(Int8RowPosition(m + 128), p + 128);
  }
  std::mt19937 rng(23);
  for (int n : {64, 128, 256}) {
    for (int count : {0, 4, 8, 68, 256}) {
      std::vector<std::vector<int8_t>> columns(count, std::vector<int8_t>(n));
      std::vector<std::vector<int8_t>> stored(count, std::vector<int8_t>(n));
      std::vector<const int8_t*> pointers;
      std::vector<uint8_t> values;
      for (int i = 0; i < count; ++i) {
        for (int m = 0; m < n; ++m) {
          // Every fourth row at the extremes.
          columns[i][m] = static_cast<int8_t>(i % 4 == 3 ? (m & 1 ? 127 : -128)
                                                         : rng());
          stored[i][Int8RowPosition(m)] = columns[i][m];
        }
        pointers.push_back(stored[i].data());
        values.push_back(static_cast<uint8_t>(i % 4 == 3 ? 255 : rng()));
      }
      std::vector<int32_t> expected(n), actual(n);
      for (int m = 0; m < n; ++m) actual[m] = m - 100;  // overwritten
      for (int i = 0; i < count; ++i) {
        for (int m = 0; m < n; ++m) expected[m] += values[i] * columns[i][m];
      }
      DotInt8Rows(pointers.data(), values.data(), count, actual.data(), n);
      EXPECT_EQ(actual, expected) << n << " columns, " << count << " rows";
    }
  }
}

// The per-input bound's sums take exactly the terms the plain loops take
// (NaN, zeros of both signs and values at their floors are left out) and
// sum them within the double rounding; the byte levels round to the nearest
// step with the sums of their errors; the scaled integer sums lie within
// two roundings of the exact value.
TEST(FmaKernelsTest, BoundSumsTakeTheTermsThePlainLoopsTake) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
  for (int n : {0, 1, 7, 8, 9, 64, 67, 256}) {
    std::vector<float> x(n);
    std::vector<double> floors(n), weights(n);
    for (int k = 0; k < n; ++k) {
      const float special[] = {nan, 0.0f, -0.0f};
      x[k] = k % 5 == 4 ? special[k % 3] : uniform(rng);
      floors[k] = k % 7 == 3 ? x[k] : -0.25 * (rng() % 3);
      weights[k] = 1.0 + rng() % 100;
    }
    double positive = 0, above = 0;
    for (int k = 0; k < n; ++k) {
      if (x[k] > 0.0f) positive += weights[k] * x[k];
      if (x[k] > floors[k]) above += weights[k];
    }
    EXPECT_NEAR(PositiveWeightedSum(x.data(), weights.data(), n), positive,
                1e-12 * (1 + positive))
        << n;
    // Whole numbers: exact in any order.
    EXPECT_EQ(WeightsAbove(x.data(), floors.data(), weights.data(), n), above)
        << n;

    // The byte levels: the largest scaled value at 255, every level within
    // its bound of the exact scaled value, their distances within the
    // bound of the sum given.
    std::vector<float> scales(n), errors(n);
    for (int k = 0; k < n; ++k) {
      scales[k] = 0.01f * (1 + rng() % 50);
      errors[k] = 0.001f * (rng() % 50);
    }
    std::vector<uint8_t> levels(n);
    const ByteLevels rounded = RoundToByteLevels(
        x.data(), scales.data(), errors.data(), n, levels.data());
    const long double factor =
        1 + 2.0L * (n + 17) * 0x1p-24L / (1 - (n + 17) * 0x1p-24L);
    long double top = 0;
    for (int k = 0; k < n; ++k) {
      top = std::max(top, static_cast<long double>(x[k] > 0.0f ? x[k] : 0.0f) *
                              scales[k]);
    }
    if (top < 1e-30L) {
      EXPECT_EQ(rounded.step, -1.0f) << n;
    } else {
      EXPECT_NEAR(rounded.step, top / 255, 1e-6L * top) << n;
      long double distance = 0, weighted = 0;
      int positive = 0;
      for (int k = 0; k < n; ++k) {
        positive += x[k] > 0.0f;
        if (x[k] > 0.0f) weighted += static_cast<long double>(x[k]) * errors[k];
        const long double t =
            static_cast<long double>(x[k] > 0.0f ? x[k] : 0.0f) * scales[k];
        const long double d =
            std::fabs(t - static_cast<long double>(rounded.step) * levels[k]);
        EXPECT_LE(d, (0.5L + 1e-4L) * rounded.step) << n << " " << k;
        distance += d;
      }
      EXPECT_LE(distance, rounded.distance * factor +
                              1e-4L * rounded.step * positive)
          << n;
      EXPECT_LE(weighted, rounded.weighted * factor) << n;
      EXPECT_GE(weighted * factor, rounded.weighted) << n;
    }

    std::vector<int32_t> sums(n);
    std::vector<float> bias(n), out(n);
    for (int k = 0; k < n; ++k) {
      sums[k] = static_cast<int32_t>(rng()) / (k % 2 ? 1 : 4096);
      bias[k] = uniform(rng);
    }
    const double step = 1.0 / 3.0;
    ScaleInt32Sums(sums.data(), step, bias.data(), out.data(), n);
    for (int k = 0; k < n; ++k) {
      const long double exact =
          static_cast<long double>(bias[k]) +
          static_cast<long double>(step) * sums[k];
      const long double magnitude =
          std::fabs(static_cast<long double>(bias[k])) +
          std::fabs(static_cast<long double>(step) * sums[k]);
      EXPECT_LE(std::fabs(out[k] - exact), magnitude * 2.0 * 0x1p-24)
          << n << " " << k;
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace mobile
}  // namespace nlp_brell
