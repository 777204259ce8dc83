/*
 * Runs the attention on random matrices and compares it with a scalar recomputation in double
 * precision. The reference loop goes from queries to scores, weights and context one row at a
 * time, indexing keys and values in their different layouts, so a mixed-up layout shows as a
 * numeric mismatch.
 */
#include "nlp/nmt/lstm/additive_atten.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace nlp {
namespace nmt {
namespace {

FloatMatrix RandomMatrix(std::mt19937* rng, int rows, int cols) {
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  FloatMatrix m(rows, cols);
  for (int i = 0; i < m.size(); ++i) m.data()[i] = dist(*rng);
  return m;
}

// Two queries per sentence over three sentences of lengths 4, 2 and 0 (all
// padded), against the formulas written out per element.
TEST(AdditiveAttenTest, AttendMatchesPlainLoop) {
  // The fixed seed gives each run the same matrices.
  std::mt19937 rng(3);
  const int h = 5, s = 4, b_size = 3, q_size = 2;
  const FloatMatrix u = RandomMatrix(&rng, h, h);
  const FloatMatrix w = RandomMatrix(&rng, h, h);
  const FloatMatrix v = RandomMatrix(&rng, h, 1);
  const AdditiveAtten atten(u, w, v);

  const FloatMatrix encoded = RandomMatrix(&rng, s * b_size, h);  // row t * B + b
  FloatMatrix keys;
  atten.TransformKeys(encoded, &keys);
  ASSERT_TRUE(keys.isApprox(encoded * u));
  FloatMatrix values(b_size * s, h);  // row b * S + t
  for (int t = 0; t < s; ++t) {
    // The encoder outputs are stored again sentence-major: with B=3 and S=4, position 1 of
    // sentence 2 moves from row 5 to row 9.
    for (int b = 0; b < b_size; ++b) values.row(b * s + t) = encoded.row(t * b_size + b);
  }
  const int lengths[] = {4, 2, 0};
  FloatMatrix paddings(s, b_size);
  for (int t = 0; t < s; ++t) {
    for (int b = 0; b < b_size; ++b) paddings(t, b) = t < lengths[b] ? 0.0f : 1.0f;
  }
  const FloatMatrix queries = RandomMatrix(&rng, q_size * b_size, h);
  std::vector<float> scratch(q_size * b_size * (h + s * h + s));
  FloatMatrix context, probs;
  atten.Attend(keys, values, queries, paddings, &context, &probs, scratch.data());
  ASSERT_EQ(probs.rows(), q_size * b_size);
  ASSERT_EQ(probs.cols(), s);
  ASSERT_EQ(context.rows(), q_size * b_size);
  ASSERT_EQ(context.cols(), h);

  for (int q = 0; q < q_size; ++q) {
    for (int b = 0; b < b_size; ++b) {
      const int row = q * b_size + b;
      std::vector<double> score(s);
      double max_score = -1e300;
      for (int t = 0; t < s; ++t) {
        double sc = 0;
        for (int j = 0; j < h; ++j) {
          double tq = 0;
          for (int i = 0; i < h; ++i) tq += queries(row, i) * w(i, j);
          sc += std::tanh(keys(t * b_size + b, j) + tq) * v(j, 0);
        }
        score[t] = sc + paddings(t, b) * -1e30;
        max_score = std::max(max_score, score[t]);
      }
      double total = 0;
      // Subtracting the maximum keeps the fully padded sentence defined: its scores are all -1e30,
      // whose exponentials would be 0 and give 0/0. Shifted, each is 1 and each weight is 1/4.
      for (int t = 0; t < s; ++t) total += std::exp(score[t] - max_score);
      for (int t = 0; t < s; ++t) {
        const double p = std::exp(score[t] - max_score) / total;
        EXPECT_NEAR(probs(row, t), p, 1e-5) << row << "," << t;
        // The sentence of length 0 is left out because its padded positions share the weight
        // equally.
        if (lengths[b] > 0 && t >= lengths[b]) {
          EXPECT_LT(probs(row, t), 1e-30f);  // exp's lower clamp may leave a denormal
        }
      }
      EXPECT_NEAR(probs.row(row).sum(), 1.0f, 1e-5f);
      for (int j = 0; j < h; ++j) {
        double c = 0;
        // The computed weights are used here, not the reference ones, so a failure points to the
        // weighted sum and not to the softmax.
        for (int t = 0; t < s; ++t) c += probs(row, t) * values(b * s + t, j);
        EXPECT_NEAR(context(row, j), c, 1e-5) << row << "," << j;
      }
    }
  }
}

}  // namespace
}  // namespace nmt
}  // namespace nlp
