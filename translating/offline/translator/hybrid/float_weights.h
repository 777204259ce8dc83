// A model's constant int8 and float16 weights turned into float32 once, in
// the model itself.
//
// The packages' models store their matrices as int8 (or float16) constants
// read through a dequantize operator, and run float32 arithmetic on them.
// The runtime turns such a constant into float32 again in every interpreter
// built over the model (the CPU delegate keeps the floats of the weights it
// takes, the dequantize kernel those of the weights it leaves to the
// runtime), so a runner that keeps one interpreter per batch shape held as
// many float copies of its weights as it kept interpreters. A model given
// to WithFloatWeights comes back holding those constants as float32, its
// dequantize operators of constants gone: the interpreters built over it
// read the one copy in the model.
//
// The floats are computed by the same functions the runtime uses for them,
// so every interpreter computes what it computed over the stored model.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FLOAT_WEIGHTS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FLOAT_WEIGHTS_H_

#include <memory>

#include "absl/status/statusor.h"
#include "tensorflow/lite/model.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// `model` itself when no dequantize operator of it reads a constant it can
// turn into float32 here; otherwise a new model that owns its bytes: every
// such operator left out and its output a float32 constant of the values
// it computed, the constant it read emptied when nothing else reads it.
// Tensor indices, signatures and everything else stay as they were.
//
// Taken: a dequantize operator with one input and one output, the input a
// dense int8 constant quantized per tensor or per channel (as the
// interpreter reads its quantization) or a float16 constant, the output a
// float32 tensor that is neither an input, an output nor
// a variable of its subgraph and is written by no other operator. Others
// stay as they are. The output takes the input's shape (as the operator
// gives it, whatever the model declares). `model` must have passed the structure check
// (tolvane/device/inference/driver/tflite/model_structure.h); the new model
// is checked again before it is returned. Internal when the new model
// cannot be built.
absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> WithFloatWeights(
    std::unique_ptr<tflite::FlatBufferModel> model);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FLOAT_WEIGHTS_H_
