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
// one float32 tensor. No tensor holds strings, resources or variants, and
// every operand of a built-in operator of the engine's models is of a type
// its kernel takes (the table kOperandTypes in the source: a float
// softmax's output float32, a mean's axis int32, both operands of an add
// of one type); the message names the operator and the tensor. Every
// tensor's shape holds no negative dimension and its bytes (elements times
// the size of its type) can be counted in 64 bits; a constant's shape
// needs no more bytes than its buffer holds (the interpreter builder and
// the CPU delegate read a constant's values by its shape). Otherwise
// InvalidArgument "Malformed model: <what>".
// The interpreter built over a model that passes adds every operator to its
// graph, as the delegates that take over parts of the graph assume.
absl::Status CheckModelStructure(const ::tflite::Model& model, size_t model_size);

// OK when the tensors of all the subgraphs of `model` (which passed
// CheckModelStructure), constant ones aside, need at most `max_bytes` as
// their shapes declare them: what an interpreter's tensors take before any
// operator sizes one, so a model that could only fail its budget once
// allocated is refused before any interpreter is built. Otherwise
// InvalidArgument "Malformed model: tensors that need more than <max_bytes>
// bytes together".
absl::Status CheckDeclaredTensorBytes(const ::tflite::Model& model, int64_t max_bytes);

// The elements of a shape of `rank` dimensions `dims` (1 for rank 0), or -1
// when a dimension is negative or the product passes INT64_MAX (each
// product is checked before it is taken).
int64_t ElementCount(const int32_t* dims, size_t rank);

// Bytes the tensors of all the interpreter's subgraphs take as they are
// sized now, constant ones aside: the working memory of an interpreter,
// which its allocation budget bounds. Each tensor counts at most 2^40
// bytes and the sum at most 2^62, so no sum overflows.
int64_t WorkingBytes(const ::tflite::Interpreter& interpreter);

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
