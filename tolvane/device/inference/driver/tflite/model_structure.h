// The structure of a TensorFlow Lite model that the interpreter builder and
// the kernels rely on without checking it themselves. Models arrive inside
// downloaded packages; the flatbuffer verifier checks only that the bytes
// hold well-formed tables, so every model is checked here before an
// interpreter is built over it, and what its tensors take once allocated is
// bounded here before anything runs over them.
#ifndef TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_MODEL_STRUCTURE_H_
#define TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_MODEL_STRUCTURE_H_

#include <cstddef>
#include <cstdint>

#include "absl/status/status.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {

// OK when every table the builder reads without checking is present, every
// index in the model (tensors, buffers, operator codes, subgraphs of
// signatures) is in range, buffers kept at an offset lie within the
// `model_size` bytes of the model, no tensor is sparse, an operator leaves
// an input out (-1) only where its kernel checks for it and never leaves out
// an output, each built-in operator carries no options or the options of its
// own kind, and the operators form a graph in run order (each tensor written
// once, never before it is read; the one output of an operator read by
// another or a graph output). A quantized tensor has as many zero points as
// scales, one of each or (a constant only) one per index of its quantized
// dimension, which lies inside its shape; its scales are finite and
// positive, its zero points values of its type. A dequantize operator reads
// one quantized int8, uint8 or int16 tensor, or a float16 one, and writes
// one float32 tensor. Otherwise InvalidArgument "Malformed model: <what>".
// The interpreter built over a model that passes adds every operator to its
// graph, as the delegates that take over parts of the graph assume.
absl::Status CheckModelStructure(const ::tflite::Model& model, size_t model_size);

// Allocates the interpreter's tensors and bounds what they take: a model can
// size tensors from its constants far beyond the shapes it declares, and
// only its operators compute those sizes. Every size an operator gives a
// tensor is checked before the runtime takes it, so memory is never reserved
// past the budget. OK; Internal when the runtime cannot allocate;
// ResourceExhausted when the tensors of all subgraphs, constant ones aside,
// would take more than `max_bytes` or when the system refuses the memory the
// runtime reserves (a limit on the address space, no overcommit). After a
// failure the interpreter is half prepared: it must not be used again.
absl::Status AllocateTensorsWithinBudget(::tflite::Interpreter& interpreter, int64_t max_bytes);

// Runs the interpreter within the same budget (operators may size tensors
// while it runs). OK; Internal when the run fails; ResourceExhausted as
// above. After a failure the interpreter must not be used again.
absl::Status InvokeWithinBudget(::tflite::Interpreter& interpreter, int64_t max_bytes);

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_MODEL_STRUCTURE_H_
