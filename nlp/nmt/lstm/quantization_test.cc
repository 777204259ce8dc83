#include "nlp/nmt/lstm/quantization.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "gemmlowp/public/gemmlowp.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/nmt/lstm/eight_bit_gemm.h"

namespace nlp {
namespace nmt {
namespace {

TEST(GetEightBitQuantParamsTest, ZeroPointAndScale) {
  struct Case {
    float min, max;
    bool lhs;
    int zero_point;
    float scale;
  };
  const Case cases[] = {
      // The range [-1, 1]: 1 + 127 with the flag; 127.4999... in single
      // precision without it.
      {-1.0f, 1.0f, true, 128, 2.0f / 254.0f},
      {-1.0f, 1.0f, false, 127, 2.0f / 255.0f},
      // Ranges are widened to hold 0.
      {0.5f, 2.0f, false, 0, 2.0f / 255.0f},
      {0.5f, 2.0f, true, 1, 2.0f / 254.0f},
      {-2.0f, -0.5f, false, 255, 2.0f / 255.0f},
      {-2.0f, -0.5f, true, 255, 2.0f / 254.0f},
      {-3.0f, 1.0f, false, 191, 4.0f / 255.0f},
      // A range whose scale underflows to 0 has no zero point of its own.
      {0.0f, 1e-45f, false, 0, 0.0f},
      {0.0f, 1e-45f, true, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.min << ", " << c.max << "] lhs " << c.lhs);
    uint8_t zero_point = 0;
    float scale = 0;
    GetEightBitQuantParams(c.min, c.max, c.lhs, &zero_point, &scale);
    EXPECT_EQ(zero_point, c.zero_point);
    EXPECT_EQ(scale, c.scale);
  }
}

TEST(GetEightBitQuantParamsDeathTest, SinglePointRange) {
  uint8_t zero_point;
  float scale;
  EXPECT_DEATH(GetEightBitQuantParams(0.0f, 0.0f, false, &zero_point, &scale),
               "real_min != real_max");
}

TEST(QuantizeFloatsToUint8Test, RoundsAndClampsToTheRange) {
  // Ranges with a scale of exactly 1 and a zero point of 128.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {0.0f, 2.5f, -2.5f, -127.0f, 127.0f, -1e30f, 1e30f, nan};
  std::vector<uint8_t> out(values.size());
  uint8_t zero_point;
  float scale;
  GetEightBitQuantParams(-128.0f, 127.0f, false, &zero_point, &scale);
  ASSERT_EQ(scale, 1.0f);
  ASSERT_EQ(zero_point, 128);
  QuantizeFloatsToUint8(values.data(), static_cast<int32_t>(values.size()), zero_point, scale,
                        false, out.data());
  // Halves round away from zero; out of range and NaN go to the bounds.
  EXPECT_THAT(out, testing::ElementsAre(128, 131, 125, 1, 255, 0, 255, 0));

  GetEightBitQuantParams(-127.0f, 127.0f, true, &zero_point, &scale);
  ASSERT_EQ(scale, 1.0f);
  ASSERT_EQ(zero_point, 128);
  QuantizeFloatsToUint8(values.data(), static_cast<int32_t>(values.size()), zero_point, scale, true,
                        out.data());
  EXPECT_THAT(out, testing::ElementsAre(128, 131, 125, 1, 255, 1, 255, 1));
}

TEST(DequantizeIntsToFloatTest, MultipliesByTheScale) {
  const int32_t values[] = {-3, 0, 7};
  float out[3];
  DequantizeIntsToFloat(values, 3, 0.5f, out);
  EXPECT_THAT(out, testing::ElementsAre(-1.5f, 0.0f, 3.5f));
}

// The product against a plain loop over random shapes, bytes, offsets and
// biases: every element must be the same integer, from the product as
// called and from each build of it this CPU runs.
TEST(EightBitIntGemmInt32Test, BitExactAgainstPlainLoop) {
  std::mt19937 rng(42);
  gemmlowp::GemmContext context;
  using internal::EightBitGemmArgs;
  std::vector<std::pair<const char*, std::function<void(const EightBitGemmArgs&)>>> kernels = {
      {"as called",
       [&](const EightBitGemmArgs& a) {
         EightBitIntGemmInt32(a.m, a.n, a.k, a.lhs, a.lhs_offset, a.rhs, a.rhs_offset, a.bias,
                              a.lhs_nonzero, &context, a.out);
       }},
      {"portable", [&](const EightBitGemmArgs& a) { internal::EightBitGemmPortable(a, &context); }},
  };
  if (internal::HasSse41Gemm()) {
    kernels.emplace_back("sse4.1",
                         [](const EightBitGemmArgs& a) { internal::EightBitGemmSse41(a, 1); });
  }
  struct Shape {
    int m, n, k;
  };
  // Besides general shapes, one to three columns (the SSE4.1 build's own
  // path) with row counts around its blocks of 8, depths around its steps of
  // 16, and one depth beyond its stack buffer.
  const Shape shapes[] = {{1, 1, 1},     {4, 1, 3},    {7, 3, 5},     {64, 1, 48},
                          {64, 5, 48},   {33, 17, 65}, {256, 8, 96},  {3, 40, 200},
                          {8, 1, 16},    {9, 2, 17},   {23, 3, 31},   {17, 1, 767},
                          {15, 2, 4096}, {5, 1, 4097}, {40, 4, 33}};
  for (const auto& [kernel, run] : kernels) {
    for (const Shape& s : shapes) {
      for (const bool lhs_nonzero : {false, true}) {
        for (const bool with_bias : {false, true}) {
          SCOPED_TRACE(testing::Message() << kernel << " " << s.m << "x" << s.n << "x" << s.k
                                          << " lhs " << lhs_nonzero << " bias " << with_bias);
          std::uniform_int_distribution<int> lhs_byte(lhs_nonzero ? 1 : 0, 255);
          std::uniform_int_distribution<int> byte(0, 255);
          std::uniform_int_distribution<int32_t> bias_value(-1000000, 1000000);
          std::vector<uint8_t> lhs(s.m * s.k), rhs(s.k * s.n);
          for (uint8_t& v : lhs) v = static_cast<uint8_t>(lhs_byte(rng));
          for (uint8_t& v : rhs) v = static_cast<uint8_t>(byte(rng));
          std::vector<int32_t> bias(s.m);
          for (int32_t& v : bias) v = bias_value(rng);
          const int32_t lhs_offset = -byte(rng);
          const int32_t rhs_offset = -byte(rng);

          std::vector<int32_t> out(s.m * s.n, -7);
          run({s.m, s.n, s.k, lhs.data(), lhs_offset, rhs.data(), rhs_offset,
               with_bias ? bias.data() : nullptr, lhs_nonzero, out.data()});
          int mismatches = 0;
          for (int r = 0; r < s.m; ++r) {
            for (int c = 0; c < s.n; ++c) {
              int64_t sum = with_bias ? bias[r] : 0;
              for (int i = 0; i < s.k; ++i) {
                sum += (int64_t{lhs[r * s.k + i]} + lhs_offset) *
                       (int64_t{rhs[c * s.k + i]} + rhs_offset);
              }
              if (out[c * s.m + r] != sum) ++mismatches;
            }
          }
          EXPECT_EQ(mismatches, 0);
        }
      }
    }
  }
}

// The SSE4.1 build must be compiled as such (with its own flags, not in a
// batch with the portable sources), or every product takes the portable one.
TEST(EightBitIntGemmInt32Test, Sse41BuildRunsWhereTheCpuHasIt) {
#if defined(__x86_64__)
  EXPECT_EQ(internal::HasSse41Gemm(), __builtin_cpu_supports("sse4.1") != 0);
#else
  EXPECT_FALSE(internal::HasSse41Gemm());
#endif
}

TEST(EightBitIntGemmInt32Test, EmptySumGivesTheBias) {
  gemmlowp::GemmContext context;
  const int32_t bias[] = {5, -6};
  int32_t out[4] = {1, 1, 1, 1};
  EightBitIntGemmInt32(2, 2, 0, nullptr, 0, nullptr, 0, bias, false, &context, out);
  EXPECT_THAT(out, testing::ElementsAre(5, -6, 5, -6));
}

TEST(GatherTest, CopiesRowsAndRefusesIdsOutsideTheTable) {
  Int32Matrix table(3, 2);
  table << 1, 2, 3, 4, 5, 6;
  struct Case {
    std::vector<int32_t> ids;
    bool ok;
  };
  const Case cases[] = {{{2, 0, 2}, true}, {{}, true}, {{0, 3}, false}, {{-1}, false}};
  for (const Case& c : cases) {
    Int32Matrix dest;
    EXPECT_EQ(Gather(table, c.ids, &dest), c.ok);
    EXPECT_EQ(dest.rows(), static_cast<Eigen::Index>(c.ids.size()));
    EXPECT_EQ(dest.cols(), 2);
    if (c.ok) {
      for (size_t i = 0; i < c.ids.size(); ++i) {
        EXPECT_EQ(dest.row(i), table.row(c.ids[i]));
      }
    }
  }
}

TEST(SoftmaxTest, RowsSumToOneAndHugeNegativesVanish) {
  FloatMatrix logits(3, 3);
  logits << 1.0f, 2.0f, 3.0f,  //
      0.5f, -1e30f, 0.5f,      //
      -1e30f, -1e30f, -1e30f;
  FloatMatrix probs;
  Softmax(logits, &probs);
  for (int r = 0; r < 3; ++r) {
    const float sum = probs.row(r).sum();
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << r;
    for (int c = 0; c < 3; ++c) {
      const float e = std::exp(logits(r, c) - logits.row(r).maxCoeff());
      float total = 0;
      for (int i = 0; i < 3; ++i) total += std::exp(logits(r, i) - logits.row(r).maxCoeff());
      EXPECT_NEAR(probs(r, c), e / total, 1e-6f) << r << "," << c;
    }
  }
  EXPECT_EQ(probs(1, 1), 0.0f);
  EXPECT_NEAR(probs(2, 0), 1.0f / 3, 1e-6f);
}

}  // namespace
}  // namespace nmt
}  // namespace nlp
