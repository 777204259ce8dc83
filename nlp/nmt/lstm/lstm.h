// LSTM layers of the first-generation decoder: the 8-bit layer the decoder
// runs (QuantLSTM) and its float twin (LSTM).
//
// A layer's 4H gate units come in four blocks of H (H = state_dim()): the
// candidate j, the input gate i, the forget gate f (it scales the previous
// cell state) and the output gate o. One step over a batch of B rows reads
// z = [input_1 | input_2 | prev_m_state] (absent inputs left out) and
//   gates = z . W (+ additive_input)
//   c_out = clamp(clamp(f * prev_c) + clamp(i * j))
//   m_out = clamp(o * c_out)
// with j = tanh, i, f, o = logistic, clamp to [clamp_min, clamp_max], and no
// bias on any gate. The cell output is clamped, not passed through tanh. A
// row whose padding is exactly 1.0 keeps its previous states.
//
// The layers are immutable; Run writes only its outputs and the scratch it is
// given, which must not alias the inputs.
#ifndef NLP_NMT_LSTM_LSTM_H_
#define NLP_NMT_LSTM_LSTM_H_

#include <cstdint>

#include "nlp/nmt/lstm/quantization.h"

namespace nlp {
namespace nmt {

class QuantLSTM {
 public:
  // `quant_w_trans`: w_rows x w_cols bytes, row-major and not owned; row g
  // holds the weights of gate unit g for the inputs in the order input 1,
  // input 2, previous m. w_rows must be a multiple of 4. With `lhs` every
  // byte lies in 1-255.
  QuantLSTM(const uint8_t* quant_w_trans, int32_t w_cols, int32_t w_rows, uint8_t zero_point,
            float scale, bool lhs);

  // One step. `input_1`, `input_2` (B x H each), `additive_input` (B x 4H,
  // in units of weight scale x activation scale) and `paddings` (B) may be
  // null. The activations are quantized with the clamp range. Scratch:
  // byte_scratch B * (input_dim + H), int_scratch B * 4H (left holding the
  // integer gate sums, additive input included), float_scratch
  // B * max(input_dim + H, 4H). A shape mismatch is a programming error.
  void Run(const FloatMatrix* input_1, const FloatMatrix* input_2, const FloatMatrix& prev_m_state,
           const FloatMatrix& prev_c_state, const Int32Matrix* additive_input,
           const FloatVector* paddings, float clamp_min, float clamp_max, FloatMatrix* m_out,
           FloatMatrix* c_out, uint8_t* byte_scratch, int32_t* int_scratch, float* float_scratch,
           gemmlowp::GemmContext* context) const;

  int32_t state_dim() const { return state_dim_; }

 private:
  const uint8_t* quant_w_trans_;
  int32_t w_cols_;
  int32_t w_rows_;
  uint8_t zero_point_;
  float scale_;
  bool lhs_;
  int32_t state_dim_;
};

class LSTM {
 public:
  // `w`: (input_dim + H) x 4H; row i is input i, column g gate unit g.
  explicit LSTM(const FloatMatrix& w);

  // As QuantLSTM::Run in float arithmetic; float_scratch holds
  // B * (input_dim + H) + B * 4H floats.
  void Run(const FloatMatrix* input_1, const FloatMatrix* input_2, const FloatMatrix& prev_m_state,
           const FloatMatrix& prev_c_state, const FloatMatrix* additive_input,
           const FloatVector* paddings, float clamp_min, float clamp_max, FloatMatrix* m_out,
           FloatMatrix* c_out, float* float_scratch) const;

  int32_t state_dim() const { return state_dim_; }

 private:
  FloatMatrix w_;
  int32_t state_dim_;
};

}  // namespace nmt
}  // namespace nlp

#endif  // NLP_NMT_LSTM_LSTM_H_
