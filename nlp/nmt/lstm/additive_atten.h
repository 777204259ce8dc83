// Additive attention over the encoder outputs of a batch:
//   score(t, b) = v . tanh(key(t, b) + query(b) . w) - 1e30 * padding(t, b)
//   probs(b) = softmax over t, context(b) = sum_t probs(b, t) value(t, b)
// The keys are transformed once per batch (key = encoder output . u).
//
// Layouts, with S source positions, B sentences and Q queries per sentence:
// keys position-major (row t * B + b), values sentence-major (row b * S + t),
// queries and results query-major (row q * B + b), paddings S x B (1.0 on a
// padded position). A padded position gets a probability of (about) 0; a
// sentence whose every position is padded still gets a row that sums to 1.
#ifndef NLP_NMT_LSTM_ADDITIVE_ATTEN_H_
#define NLP_NMT_LSTM_ADDITIVE_ATTEN_H_

#include "nlp/nmt/lstm/quantization.h"

namespace nlp {
namespace nmt {

class AdditiveAtten {
 public:
  // u: H x H (key transform), w: query width x H, v: H x 1. Copied.
  AdditiveAtten(const FloatMatrix& u, const FloatMatrix& w, const FloatMatrix& v);

  // output = keys . u
  void TransformKeys(const FloatMatrix& keys, FloatMatrix* output) const;

  // `scratch` holds at least Q * B * (H + S * H + S) floats. A shape
  // mismatch is a programming error.
  void Attend(const FloatMatrix& keys, const FloatMatrix& values, const FloatMatrix& queries,
              const FloatMatrix& paddings, FloatMatrix* context, FloatMatrix* probs,
              float* scratch) const;

 private:
  FloatMatrix u_;
  FloatMatrix w_;
  FloatMatrix v_;
};

}  // namespace nmt
}  // namespace nlp

#endif  // NLP_NMT_LSTM_ADDITIVE_ATTEN_H_
