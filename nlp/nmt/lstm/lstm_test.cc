/*
 * Checks the LSTM layers against plain loops that compute the same step one element at a time. The
 * quantized layer has to match exactly, first in the integer gate sums it leaves in its scratch
 * and then in the new states. The float layer is compared within a tolerance, since its matrix
 * product may add in another order. Both comparisons share one reference for the step from gates
 * to states, while each test forms the gate values itself. A small hand-made case pins down how
 * the cell output is bounded.
 */
#include "nlp/nmt/lstm/lstm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gemmlowp/public/gemmlowp.h"
#include "gtest/gtest.h"

namespace nlp {
namespace nmt {
namespace {

// Draws row by row from the shared generator, so the order of the calls decides which values each
// matrix gets.
FloatMatrix RandomMatrix(std::mt19937* rng, int rows, int cols, float lo, float hi) {
  std::uniform_real_distribution<float> dist(lo, hi);
  FloatMatrix m(rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) m(r, c) = dist(*rng);
  }
  return m;
}

// Upper bound first, then lower, as the layer's own clamp does.
float Clamp(float x, float lo, float hi) { return std::max(std::min(x, hi), lo); }

// The new states from the gate values (B x 4H), written out one element at
// a time.
void ReferenceStates(const std::vector<std::vector<float>>& gates, const FloatMatrix& prev_m,
                     const FloatMatrix& prev_c, const FloatVector* paddings, float lo, float hi,
                     FloatMatrix* m_out, FloatMatrix* c_out) {
  const int b_size = static_cast<int>(prev_m.rows());
  const int h = static_cast<int>(prev_m.cols());
  m_out->resize(b_size, h);
  c_out->resize(b_size, h);
  for (int b = 0; b < b_size; ++b) {
    for (int u = 0; u < h; ++u) {
      const auto logistic = [](float x) { return 1.0f / (1.0f + std::exp(-x)); };
      const float j = std::tanh(gates[b][u]);
      const float i = logistic(gates[b][h + u]);
      const float f = logistic(gates[b][2 * h + u]);
      const float o = logistic(gates[b][3 * h + u]);
      // The same nesting as in the layer: each term is clamped before the sum is clamped again,
      // which differs from one clamp over the raw sum when a term alone leaves the range.
      float c = Clamp(Clamp(f * prev_c(b, u), lo, hi) + Clamp(i * j, lo, hi), lo, hi);
      float m = Clamp(o * c, lo, hi);
      if (paddings != nullptr && (*paddings)(b) == 1.0f) {
        c = prev_c(b, u);
        m = prev_m(b, u);
      }
      (*c_out)(b, u) = c;
      (*m_out)(b, u) = m;
    }
  }
}

// One quantized step against a plain loop: the integer gate sums must be
// the same integers and the new states the same floats, bit for bit.
TEST(QuantLSTMTest, StepIsBitExactAgainstPlainLoop) {
  std::mt19937 rng(7);
  gemmlowp::GemmContext context;
  // The range is not symmetric around 0, so the activation zero point is 109 and not the middle of
  // the byte range.
  const float lo = -1.5f, hi = 2.0f;
  struct Case {
    int batch, h, num_inputs;
    bool additive, paddings, lhs;
  };
  // Where the SSE4.1 build runs, batches of 1, 3 and 2 take its narrow path and batches of 5, 4
  // and 8 go to gemmlowp. The narrow cases have k = 4, 16 and 36: only the scalar tail, only a
  // 16-byte block, and two blocks with a tail of 4.
  const Case cases[] = {{1, 4, 0, true, false, true},  {3, 8, 1, false, true, true},
                        {5, 16, 2, true, true, true},  {2, 12, 2, false, false, false},
                        {4, 32, 1, true, true, false}, {8, 64, 2, true, true, true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "B " << t.batch << " H " << t.h << " inputs " << t.num_inputs
                                    << " lhs " << t.lhs);
    const int h = t.h, batch = t.batch, k = (t.num_inputs + 1) * h;
    // Byte 0 may occur only when the layer is not promised nonzero weights.
    std::uniform_int_distribution<int> weight_byte(t.lhs ? 1 : 0, 255);
    std::vector<uint8_t> weights(4 * h * k);
    for (uint8_t& w : weights) w = static_cast<uint8_t>(weight_byte(rng));
    const uint8_t w_zero_point = 131;
    const float w_scale = 0.004f;
    const QuantLSTM layer(weights.data(), k, 4 * h, w_zero_point, w_scale, t.lhs);
    ASSERT_EQ(layer.state_dim(), h);

    // Inputs reach a little beyond the clamp range.
    const FloatMatrix in1 = RandomMatrix(&rng, batch, h, -2.0f, 2.5f);
    const FloatMatrix in2 = RandomMatrix(&rng, batch, h, -2.0f, 2.5f);
    const FloatMatrix prev_m = RandomMatrix(&rng, batch, h, lo, hi);
    const FloatMatrix prev_c = RandomMatrix(&rng, batch, h, lo, hi);
    Int32Matrix additive(batch, 4 * h);
    std::uniform_int_distribution<int32_t> add_value(-20000, 20000);
    for (int i = 0; i < additive.size(); ++i) additive.data()[i] = add_value(rng);
    FloatVector paddings(batch);
    // Rows repeat the pattern 0, 1.0, 0.999; the last is close to 1.0 but must still be treated as
    // not padded.
    for (int b = 0; b < batch; ++b) paddings(b) = (b % 3 == 1) ? 1.0f : (b % 3 == 2 ? 0.999f : 0);

    const FloatMatrix* input_1 = t.num_inputs >= 1 ? &in1 : nullptr;
    const FloatMatrix* input_2 = t.num_inputs >= 2 ? &in2 : nullptr;
    std::vector<uint8_t> byte_scratch(batch * k);
    std::vector<int32_t> int_scratch(batch * 4 * h);
    // Sized for whichever is larger, z or the gates, as the two take turns in this buffer.
    std::vector<float> float_scratch(batch * std::max(k, 4 * h));
    FloatMatrix m_out, c_out;
    layer.Run(input_1, input_2, prev_m, prev_c, t.additive ? &additive : nullptr,
              t.paddings ? &paddings : nullptr, lo, hi, &m_out, &c_out, byte_scratch.data(),
              int_scratch.data(), float_scratch.data(), &context);

    // Reference: quantize z by hand, sum in 64 bits.
    const float act_scale = (hi - lo) / 255.0f;
    // Worked out separately from the library: 1.5 / (3.5 / 255) is 109.29, which rounds to 109.
    const int act_zero_point = static_cast<int>(std::round(-lo / act_scale));
    std::vector<std::vector<float>> gates(batch, std::vector<float>(4 * h));
    int sum_mismatches = 0;
    for (int b = 0; b < batch; ++b) {
      std::vector<float> z;
      // Rows are contiguous in a row-major matrix, so a row's data pointer covers h values.
      if (input_1) z.insert(z.end(), in1.row(b).data(), in1.row(b).data() + h);
      if (input_2) z.insert(z.end(), in2.row(b).data(), in2.row(b).data() + h);
      z.insert(z.end(), prev_m.row(b).data(), prev_m.row(b).data() + h);
      std::vector<int> q(k);
      for (int i = 0; i < k; ++i) {
        // Rounds before adding the zero point, as the layer does. An input of 2.5 gives 182 + 109
        // = 291 and is cut to 255; -2.0 gives -146 + 109 = -37 and is cut to 0.
        q[i] = std::clamp(static_cast<int>(std::round(z[i] / act_scale)) + act_zero_point, 0, 255);
      }
      for (int g = 0; g < 4 * h; ++g) {
        int64_t sum = t.additive ? additive(b, g) : 0;
        for (int i = 0; i < k; ++i) {
          sum += (int64_t{weights[g * k + i]} - w_zero_point) * (q[i] - act_zero_point);
        }
        // Mismatches are counted and checked once, so a broken product gives one failure per case
        // and not one per gate.
        if (int_scratch[b * 4 * h + g] != sum) ++sum_mismatches;
        // The scales are grouped as in the layer; otherwise the exact float comparison below could
        // fail on rounding alone.
        gates[b][g] = static_cast<float>(sum) * (act_scale * w_scale);
      }
    }
    EXPECT_EQ(sum_mismatches, 0);
    FloatMatrix ref_m, ref_c;
    ReferenceStates(gates, prev_m, prev_c, t.paddings ? &paddings : nullptr, lo, hi, &ref_m,
                    &ref_c);
    EXPECT_EQ(m_out, ref_m);
    EXPECT_EQ(c_out, ref_c);
    // Only a padding of exactly 1.0 keeps the state.
    if (t.paddings && batch > 2) {
      // Row 1 has padding 1.0 and row 2 has 0.999, hence the need for more than two rows.
      EXPECT_EQ(m_out.row(1), prev_m.row(1));
      EXPECT_EQ(c_out.row(1), prev_c.row(1));
      EXPECT_NE(m_out.row(2), prev_m.row(2));
    }
  }
}

// The cell output goes straight through the clamp, never through tanh:
// forget and output gates saturated at 1 pass c along unchanged.
TEST(QuantLSTMTest, CellOutputIsClampedNotSquashed) {
  const int h = 1;
  // Gate sums: j = 0 (i * j = 0), i, f, o driven to ~1 by a large additive
  // input; weights all at the zero point.
  std::vector<uint8_t> weights(4 * h * h, 100);
  // Every weight equals the zero point 100, so the product is 0 whatever the activations are, and
  // the gate sums are just the additive input.
  const QuantLSTM layer(weights.data(), h, 4 * h, 100, 1.0f, true);
  FloatMatrix prev_m(1, 1), prev_c(1, 1);
  prev_m << 0.0f;
  prev_c << 0.5f;
  Int32Matrix additive(1, 4);
  // In gate order j, i, f, o. The activation scale is 2 / 255, so 1000000 becomes about 7843 and
  // the logistic gives exactly 1 in float. The 0 for i gives 0.5, which has no effect because j =
  // tanh(0) = 0.
  additive << 0, 0, 1000000, 1000000;
  std::vector<uint8_t> bytes(1);
  std::vector<int32_t> ints(4);
  std::vector<float> floats(4);
  gemmlowp::GemmContext context;
  FloatMatrix m_out, c_out;
  layer.Run(nullptr, nullptr, prev_m, prev_c, &additive, nullptr, -1.0f, 1.0f, &m_out, &c_out,
            bytes.data(), ints.data(), floats.data(), &context);
  // c = 1 * 0.5 + 0 and m = 1 * c, both exact; a tanh on the cell output would give about 0.462.
  EXPECT_EQ(c_out(0, 0), 0.5f);
  EXPECT_EQ(m_out(0, 0), 0.5f);
}

// The float layer against a plain loop (its product may sum in another
// order, so within a few ulps).
TEST(LSTMTest, StepMatchesPlainLoop) {
  std::mt19937 rng(11);
  const int batch = 3, h = 6, k = 3 * h;
  const FloatMatrix w = RandomMatrix(&rng, k, 4 * h, -0.5f, 0.5f);
  const LSTM layer(w);
  const FloatMatrix in1 = RandomMatrix(&rng, batch, h, -1, 1);
  const FloatMatrix in2 = RandomMatrix(&rng, batch, h, -1, 1);
  const FloatMatrix prev_m = RandomMatrix(&rng, batch, h, -1, 1);
  const FloatMatrix prev_c = RandomMatrix(&rng, batch, h, -1, 1);
  const FloatMatrix additive = RandomMatrix(&rng, batch, 4 * h, -0.2f, 0.2f);
  FloatVector paddings(batch);
  paddings << 0.0f, 1.0f, 0.0f;
  // Unlike the quantized layer, the float one needs z and the gates side by side: 3 * 18 + 3 * 24
  // = 126 floats.
  std::vector<float> scratch(batch * k + batch * 4 * h);
  FloatMatrix m_out, c_out;
  layer.Run(&in1, &in2, prev_m, prev_c, &additive, &paddings, -0.8f, 0.8f, &m_out, &c_out,
            scratch.data());

  std::vector<std::vector<float>> gates(batch, std::vector<float>(4 * h));
  for (int b = 0; b < batch; ++b) {
    for (int g = 0; g < 4 * h; ++g) {
      float sum = additive(b, g);
      for (int i = 0; i < h; ++i) {
        // Weight rows come in blocks of h in the order of z: input 1 from row 0, input 2 from h,
        // the previous output from 2 * h.
        sum += in1(b, i) * w(i, g) + in2(b, i) * w(h + i, g) + prev_m(b, i) * w(2 * h + i, g);
      }
      gates[b][g] = sum;
    }
  }
  FloatMatrix ref_m, ref_c;
  ReferenceStates(gates, prev_m, prev_c, &paddings, -0.8f, 0.8f, &ref_m, &ref_c);
  // isApprox compares the norm of the difference with the norms of the whole matrices, not element
  // by element.
  EXPECT_TRUE(m_out.isApprox(ref_m, 1e-5f)) << m_out << "\n" << ref_m;
  EXPECT_TRUE(c_out.isApprox(ref_c, 1e-5f)) << c_out << "\n" << ref_c;
  // The padded row is copied, not computed, so it can be compared exactly.
  EXPECT_EQ(m_out.row(1), prev_m.row(1));
}

}  // namespace
}  // namespace nmt
}  // namespace nlp
