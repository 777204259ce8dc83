/*
 * Computes one LSTM step over a batch, either with 8-bit weights or wholly in float, on helpers
 * that both layers share. A step checks the shapes, lays the present inputs and the previous
 * output side by side in scratch, multiplies them by the weights into four gate blocks per row,
 * and turns those into the new states. The quantized path goes through bytes and integer sums, and
 * scales the sums back to float before the same gate step. The shape checks come before the first
 * write, so a mismatch ends the process with outputs and scratch untouched.
 */
#include "nlp/nmt/lstm/lstm.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace nlp {
namespace nmt {
namespace {

using FloatMap = Eigen::Map<FloatMatrix>;
using Int32Map = Eigen::Map<Int32Matrix>;

// The shape checks both layers share; returns the input width.
Eigen::Index CheckInputs(int32_t state_dim_, const FloatMatrix* input_1, const FloatMatrix* input_2,
                         const FloatMatrix& prev_m_state, const FloatMatrix& prev_c_state) {
  const Eigen::Index batch_size = prev_m_state.rows();
  CHECK(state_dim_ == prev_m_state.cols()) << "state_dim_ == prev_m_state.cols()";
  CHECK(batch_size == prev_c_state.rows()) << "batch_size == prev_c_state.rows()";
  CHECK(state_dim_ == prev_c_state.cols()) << "state_dim_ == prev_c_state.cols()";
  // Grows by H for each input present, so the result is 0, H or 2H; the callers compare it with
  // the weight shape.
  Eigen::Index input_dim = 0;
  if (input_1 != nullptr) {
    CHECK(batch_size == input_1->rows()) << "batch_size == input_1->rows()";
    CHECK(state_dim_ == input_1->cols()) << "state_dim_ == input_1->cols()";
    input_dim += state_dim_;
  }
  if (input_2 != nullptr) {
    CHECK(batch_size == input_2->rows()) << "batch_size == input_2->rows()";
    CHECK(state_dim_ == input_2->cols()) << "state_dim_ == input_2->cols()";
    input_dim += state_dim_;
  }
  return input_dim;
}

// z = [input_1 | input_2 | prev_m_state], B x (input_dim + H), in `scratch`.
FloatMap BuildZ(const FloatMatrix* input_1, const FloatMatrix* input_2,
                const FloatMatrix& prev_m_state, Eigen::Index input_dim, float* scratch) {
  const Eigen::Index batch_size = prev_m_state.rows();
  const Eigen::Index h = prev_m_state.cols();
  // The map owns nothing: z lives in the caller's scratch, row-major, so batch row b starts at
  // scratch + b * (input_dim + h).
  FloatMap z(scratch, batch_size, input_dim + h);
  Eigen::Index col = 0;
  // An absent input leaves no gap. With only input_2 present it takes columns 0 to h - 1 and the
  // previous output follows at h, so the weights must be laid out for exactly the inputs passed.
  for (const FloatMatrix* input : {input_1, input_2}) {
    if (input == nullptr) continue;
    z.middleCols(col, h) = *input;
    col += h;
  }
  z.middleCols(col, h) = prev_m_state;
  return z;
}

// From the gate values (B x 4H, overwritten by their activations) to the new
// states. tanh and the logistic function are the C library's, one value at
// a time, so a plain loop over the same formulas gives the same bits.
void ApplyGates(FloatMap gates, const FloatMatrix& prev_m_state, const FloatMatrix& prev_c_state,
                const FloatVector* paddings, float clamp_min, float clamp_max, FloatMatrix* m_out,
                FloatMatrix* c_out) {
  const Eigen::Index batch_size = prev_m_state.rows();
  const Eigen::Index h = prev_m_state.cols();
  // The map is passed by value but still points at the caller's scratch, so the activations
  // replace the raw gate values there.
  gates.leftCols(h) = gates.leftCols(h).unaryExpr([](float x) { return std::tanh(x); });
  gates.rightCols(3 * h) =
      gates.rightCols(3 * h).unaryExpr([](float x) { return 1.0f / (1.0f + std::exp(-x)); });
  const auto clamp = [clamp_min, clamp_max](const auto& x) {
    return x.cwiseMin(clamp_max).cwiseMax(clamp_min);
  };
  // These four are views into gates, not copies, so they are taken to read the activations written
  // above.
  const auto j = gates.middleCols(0, h).array();
  const auto i = gates.middleCols(h, h).array();
  const auto f = gates.middleCols(2 * h, h).array();
  const auto o = gates.middleCols(3 * h, h).array();
  c_out->resize(batch_size, h);
  m_out->resize(batch_size, h);
  // The clamp lambda returns a lazy expression that refers to its argument; each eval() result is
  // a temporary that lives to the end of the statement, long enough for the assignment. With a
  // range of [-1.5, 2.0], f * prev_c = 1.8 and i * j = 0.9 add up to 2.7, which the outer clamp
  // cuts to 2.0.
  c_out->array() = clamp((clamp((f * prev_c_state.array()).eval()) + clamp((i * j).eval())).eval());
  // Reads the clamped new cell state, so c_out has to be complete first.
  m_out->array() = clamp((o * c_out->array()).eval());
  // Padded rows are computed like the others and then overwritten. The previous states are read
  // here after both outputs were written, so an output sharing memory with them would lose the
  // values to restore.
  if (paddings != nullptr) {
    for (Eigen::Index b = 0; b < batch_size; ++b) {
      if ((*paddings)(b) == 1.0f) {
        c_out->row(b) = prev_c_state.row(b);
        m_out->row(b) = prev_m_state.row(b);
      }
    }
  }
}

}  // namespace

QuantLSTM::QuantLSTM(const uint8_t* quant_w_trans, int32_t w_cols, int32_t w_rows,
                     uint8_t zero_point, float scale, bool lhs)
    : quant_w_trans_(quant_w_trans),
      w_cols_(w_cols),
      w_rows_(w_rows),
      zero_point_(zero_point),
      scale_(scale),
      lhs_(lhs),
      state_dim_(w_rows / 4) {
  // The initializer has already divided by 4, rounding down; a remainder would leave gate rows
  // outside the four blocks.
  CHECK(w_rows % 4 == 0) << "w_rows % 4 == 0";
}

void QuantLSTM::Run(const FloatMatrix* input_1, const FloatMatrix* input_2,
                    const FloatMatrix& prev_m_state, const FloatMatrix& prev_c_state,
                    const Int32Matrix* additive_input, const FloatVector* paddings, float clamp_min,
                    float clamp_max, FloatMatrix* m_out, FloatMatrix* c_out, uint8_t* byte_scratch,
                    int32_t* int_scratch, float* float_scratch,
                    gemmlowp::GemmContext* context) const {
  const Eigen::Index input_dim =
      CheckInputs(state_dim_, input_1, input_2, prev_m_state, prev_c_state);
  const Eigen::Index batch_size = prev_m_state.rows();
  if (additive_input != nullptr) {
    CHECK(batch_size == additive_input->rows()) << "batch_size == additive_input->rows()";
    CHECK(w_rows_ == additive_input->cols()) << "quant_w_trans_.rows() == additive_input->cols()";
  }
  if (paddings != nullptr) {
    CHECK(batch_size == paddings->rows()) << "batch_size == paddings->rows()";
  }
  // The weights fix which number of inputs the layer takes: with H = 16 and two inputs, w_cols_
  // must be 48, and leaving one input out fails here.
  CHECK(w_cols_ == input_dim + state_dim_) << "quant_w_trans_.cols() == input_dim + state_dim_";

  const int32_t k = w_cols_;
  const int32_t b = static_cast<int32_t>(batch_size);
  const FloatMap z = BuildZ(input_1, input_2, prev_m_state, input_dim, float_scratch);
  uint8_t act_zero_point;
  float act_scale;
  // Activations outside the clamp range saturate at byte 0 or 255. A range of [-1.5, 2.0] gives
  // scale 3.5 / 255, about 0.0137, and zero point 109.
  GetEightBitQuantParams(clamp_min, clamp_max, /*lhs=*/false, &act_zero_point, &act_scale);
  QuantizeFloatsToUint8(z.data(), b * k, act_zero_point, act_scale, /*lhs=*/false, byte_scratch);

  // Column-major 4H x B: B rows of 4H gate sums.
  EightBitIntGemmInt32(w_rows_, b, k, quant_w_trans_, -static_cast<int32_t>(zero_point_),
                       byte_scratch, -static_cast<int32_t>(act_zero_point), /*bias=*/nullptr, lhs_,
                       context, int_scratch);
  // The column-major 4H x B product has the same memory layout as a row-major B x 4H matrix, so
  // the sums are read per batch row without a transpose.
  Int32Map sums(int_scratch, batch_size, w_rows_);
  if (additive_input != nullptr) sums += *additive_input;

  // Reuses the memory of z, which is no longer needed once its bytes are in byte_scratch. This is
  // why float_scratch needs only the larger of the two sizes.
  FloatMap gates(float_scratch, batch_size, w_rows_);
  // The two scales are multiplied first and applied as one factor; another grouping could round
  // differently and change the low bits of the states.
  gates = sums.cast<float>() * (act_scale * scale_);
  ApplyGates(gates, prev_m_state, prev_c_state, paddings, clamp_min, clamp_max, m_out, c_out);
}

// The weights are copied into the layer, so the caller's matrix need not outlive it.
LSTM::LSTM(const FloatMatrix& w) : w_(w), state_dim_(static_cast<int32_t>(w.cols() / 4)) {
  CHECK(w.cols() % 4 == 0) << "cols % 4 == 0";
}

void LSTM::Run(const FloatMatrix* input_1, const FloatMatrix* input_2,
               const FloatMatrix& prev_m_state, const FloatMatrix& prev_c_state,
               const FloatMatrix* additive_input, const FloatVector* paddings, float clamp_min,
               float clamp_max, FloatMatrix* m_out, FloatMatrix* c_out,
               float* float_scratch) const {
  const Eigen::Index input_dim =
      CheckInputs(state_dim_, input_1, input_2, prev_m_state, prev_c_state);
  const Eigen::Index batch_size = prev_m_state.rows();
  if (additive_input != nullptr) {
    CHECK(batch_size == additive_input->rows()) << "batch_size == additive_input->rows()";
    CHECK(w_.cols() == additive_input->cols()) << "w_.cols() == additive_input->cols()";
  }
  if (paddings != nullptr) {
    CHECK(batch_size == paddings->rows()) << "batch_size == paddings->rows()";
  }
  CHECK(w_.rows() == input_dim + state_dim_) << "w_.rows() == input_dim + state_dim_";

  const FloatMap z = BuildZ(input_1, input_2, prev_m_state, input_dim, float_scratch);
  // Here the product reads z while it writes the gates, so the gates start right after z instead
  // of on top of it; noalias() below depends on that.
  FloatMap gates(float_scratch + z.size(), batch_size, w_.cols());
  gates.noalias() = z * w_;
  if (additive_input != nullptr) gates += *additive_input;
  ApplyGates(gates, prev_m_state, prev_c_state, paddings, clamp_min, clamp_max, m_out, c_out);
}

}  // namespace nmt
}  // namespace nlp
