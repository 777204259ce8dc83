// A small writer of .tflite models (one subgraph) for tests and tools: tensors
// with optional constant data, builtin and custom operators, and metadata.
//
//   TfliteModelWriter w;
//   int a = w.AddTensor("a", tflite::TensorType_FLOAT32, {1, 4});
//   int b = w.AddConstTensor<float>("b", {1, 4}, {1, 2, 3, 4});
//   int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, 4});
//   w.AddAdd(a, b, y);
//   w.SetInputs({a});
//   w.SetOutputs({y});
//   std::vector<uint8_t> model = w.Finish();
//
// The writer does not check the graph: tests may write broken models on purpose.
#ifndef TOOLS_TFLITE_TFLITE_MODEL_WRITER_H_
#define TOOLS_TFLITE_TFLITE_MODEL_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tools {

class TfliteModelWriter {
 public:
  TfliteModelWriter();

  // Adds a buffer holding `size` bytes and returns its index. Buffer 0 is the
  // empty buffer of tensors without constant data.
  int AddBuffer(const void* data, size_t size);

  // Adds a tensor; `buffer` 0 means no constant data. Returns its index.
  int AddTensor(absl::string_view name, tflite::TensorType type,
                const std::vector<int32_t>& shape, int buffer = 0);

  // Adds a tensor with constant contents (a new buffer of `values`); bool
  // values are stored one byte each.
  template <typename T>
  int AddConstTensor(absl::string_view name, const std::vector<int32_t>& shape,
                     const std::vector<T>& values);

  // Per-tensor or per-channel quantization parameters of a tensor.
  void SetQuantization(int tensor, const std::vector<float>& scales,
                       const std::vector<int64_t>& zero_points,
                       int quantized_dimension = 0);

  // Adds an operator with any builtin code and its options (NONE when empty).
  // Returns the operator's index in the subgraph.
  int AddBuiltin(tflite::BuiltinOperator op, const std::vector<int32_t>& inputs,
                 const std::vector<int32_t>& outputs,
                 tflite::BuiltinOptionsUnion options = {}, int version = 1);

  int AddAdd(int a, int b, int out,
             tflite::ActivationFunctionType activation =
                 tflite::ActivationFunctionType_NONE);
  int AddMul(int a, int b, int out,
             tflite::ActivationFunctionType activation =
                 tflite::ActivationFunctionType_NONE);
  // RESHAPE to `new_shape`, given as options only (no shape tensor).
  int AddReshape(int input, int out, const std::vector<int32_t>& new_shape);
  // GATHER of `params` along `axis` at the int32 `indices`.
  int AddGather(int params, int indices, int out, int axis = 0);
  // `bias` -1 leaves the optional bias out.
  int AddFullyConnected(int input, int weights, int bias, int out,
                        tflite::ActivationFunctionType activation =
                            tflite::ActivationFunctionType_NONE,
                        bool keep_num_dims = false);

  // Adds an operator resolved by name (registered with AddCustom by the
  // interpreter's resolver); `options` are passed to its init unchanged.
  int AddCustom(absl::string_view custom_code,
                const std::vector<int32_t>& inputs,
                const std::vector<int32_t>& outputs,
                const std::vector<uint8_t>& options = {}, int version = 1);

  void SetInputs(const std::vector<int32_t>& tensors);
  void SetOutputs(const std::vector<int32_t>& tensors);
  void SetDescription(absl::string_view description);
  // Adds a named metadata entry backed by a new buffer.
  void AddMetadata(absl::string_view name, const std::vector<uint8_t>& data);

  int num_tensors() const;
  int num_operator_codes() const;

  // The serialized model, with the "TFL3" identifier.
  std::vector<uint8_t> Finish() const;
  absl::Status WriteFile(const std::string& path) const;

 private:
  int OperatorCodeIndex(tflite::BuiltinOperator op, absl::string_view custom_code,
                        int version);
  tflite::SubGraphT& subgraph();

  tflite::ModelT model_;
  std::map<std::tuple<int, std::string, int>, int> code_index_;
};

// The tensor type of a host element type.
template <typename T>
constexpr tflite::TensorType TensorTypeOf() {
  if constexpr (std::is_same<T, float>::value) {
    return tflite::TensorType_FLOAT32;
  } else if constexpr (std::is_same<T, int32_t>::value) {
    return tflite::TensorType_INT32;
  } else if constexpr (std::is_same<T, int64_t>::value) {
    return tflite::TensorType_INT64;
  } else if constexpr (std::is_same<T, int8_t>::value) {
    return tflite::TensorType_INT8;
  } else if constexpr (std::is_same<T, uint8_t>::value) {
    return tflite::TensorType_UINT8;
  } else if constexpr (std::is_same<T, bool>::value) {
    return tflite::TensorType_BOOL;
  } else {
    static_assert(std::is_same<T, int16_t>::value, "unsupported element type");
    return tflite::TensorType_INT16;
  }
}

template <typename T>
int TfliteModelWriter::AddConstTensor(absl::string_view name, const std::vector<int32_t>& shape,
                                      const std::vector<T>& values) {
  int buffer;
  if constexpr (std::is_same<T, bool>::value) {
    const std::vector<uint8_t> bytes(values.begin(), values.end());
    buffer = AddBuffer(bytes.data(), bytes.size());
  } else {
    buffer = AddBuffer(values.data(), values.size() * sizeof(T));
  }
  return AddTensor(name, TensorTypeOf<T>(), shape, buffer);
}

}  // namespace tools

#endif  // TOOLS_TFLITE_TFLITE_MODEL_WRITER_H_
