#ifndef TOLVANE_DEVICE_INFERENCE_TEST_HELPERS_H_
#define TOLVANE_DEVICE_INFERENCE_TEST_HELPERS_H_

// Shorthands shared by the inference runtime's tests.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "absl/status/statusor.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

inline TensorAttr F32(Shape shape) { return TensorAttr(DataType::kFloat32, shape); }
inline TensorAttr I32(Shape shape) { return TensorAttr(DataType::kInt32, shape); }

// The bytes 0, 1, 2, ... (mod 256), `n` of them.
inline std::vector<uint8_t> Iota(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

// `value` as a successful result, for comparing with results.
template <typename T>
absl::StatusOr<T> Is(T value) {
  return value;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_TEST_HELPERS_H_
