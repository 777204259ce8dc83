// Turns the trained weights of the neural translation model (see
// transformer_weights.h and tools/nmt_trainer/nmt_model.py) into the two
// TensorFlow Lite models of the transformer runner:
//   "encode"       inputs "inputs" {B, L} int32, "input_paddings" {B, L}
//                  float (1 padding); outputs "cross_k_<i>", "cross_v_<i>"
//                  {B, L, W}, the cross-attention keys and values of every
//                  decoder layer i;
//   "decode_step"  inputs "inputs" {B} int32 (the current word),
//                  "time_step" {1} int32 (s), "input_paddings" {B, L}, the
//                  cross tensors, the self-attention caches "k_<j>",
//                  "v_<j>" {B, M, W}; outputs "log_probs" {B, V} and the
//                  caches with position s of every row set to the keys and
//                  values of this step (other positions as given).
// All dynamic dimensions are declared 1; the runner resizes them.
//
// Attention is written with element-wise products and constant head
// matrices (a fully connected layer sums each head's columns), so no
// operator needs a shape known only at run time. The 1/sqrt(head width)
// score scale is folded into the query weights.
#ifndef TOOLS_NMT_CONVERTER_TRANSFORMER_CONVERTER_H_
#define TOOLS_NMT_CONVERTER_TRANSFORMER_CONVERTER_H_

#include <cstdint>
#include <vector>

#include "absl/status/statusor.h"
#include "tools/nmt_converter/transformer_weights.h"

namespace tools {

enum class WeightKind {
  // Matrices stay int8 (per-row scales) and the fully connected layers run
  // on them, quantizing their inputs on the fly.
  kInt8,
  // Matrices are stored int8 and turned into float32 once, when the model
  // is loaded: the arithmetic is the trained model's.
  kInt8Dequantized,
};

struct TransformerModels {
  std::vector<uint8_t> encoder;
  std::vector<uint8_t> decoder;
};

// The position table of both models holds this many positions: longer
// sources, or more decoding steps, fail at Invoke.
inline constexpr int kMaxPositions = 512;

absl::StatusOr<TransformerModels> ConvertTransformer(const TransformerWeights& weights,
                                                     WeightKind kind);

}  // namespace tools

#endif  // TOOLS_NMT_CONVERTER_TRANSFORMER_CONVERTER_H_
