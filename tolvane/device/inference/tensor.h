// The host-side handle through which callers hand data to the inference
// runtime and take results back: a name, the tensor's attributes and a shared
// reference to the buffer that holds its elements in row-major order.
//
// Offsets and lengths of the tensor operations count elements, not bytes.
// Bad offsets, lengths, axes and indices are InvalidArgument before any
// buffer is touched; buffer, mapping and conversion errors are returned
// unchanged. A tensor takes no lock; callers serialize use of a shared buffer.
#ifndef TOLVANE_DEVICE_INFERENCE_TENSOR_H_
#define TOLVANE_DEVICE_INFERENCE_TENSOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

class Tensor {
 public:
  Tensor(absl::string_view name, TensorAttr attr, std::shared_ptr<Buffer> buffer);

  // A tensor named "(heap)" over a new kHostLocal buffer (usage kAll) from
  // Allocator::host_local(), sized for the attributes. An allocation error
  // keeps its code with "Unable to allocate buffer for tensor storage"
  // appended.
  static absl::StatusOr<std::unique_ptr<Tensor>> Allocate(const TensorAttr& attr);
  static absl::StatusOr<std::unique_ptr<Tensor>> Allocate(DataType type, const Shape& shape,
                                                          const QuantizationParams& qparams = {});
  // A tensor named "wrapped" with `other`'s attributes over a new buffer from
  // the allocator that owns `other`'s memory, with the memory type, usage and
  // byte length of `other`'s buffer. The content is not copied.
  static absl::StatusOr<std::unique_ptr<Tensor>> AllocateLike(const Tensor& other);
  // A tensor named "wrapped" over `buffer`, which is not checked against the
  // attributes.
  static std::unique_ptr<Tensor> Wrap(const TensorAttr& attr, std::shared_ptr<Buffer> buffer);
  // Allocate with `other`'s attributes, then a copy of all its elements.
  static absl::StatusOr<std::unique_ptr<Tensor>> AllocateCopy(const Tensor& other);

  size_t element_count() const;
  size_t element_size() const;

  // Names the tensor and gives its buffer (if any) the same debug name.
  void set_name(std::string new_name);

  // Fills `count` elements from `offset` (SIZE_MAX: to the end).
  // InvalidArgument "offset <o> out of bounds (<element count>)".
  absl::Status Fill(size_t offset, size_t count, ScalarValue value);
  // Gathers slices along `axis` (negative: from the end) into `output`'s
  // buffer, densely: for each outer block, the slices of `indices` in order.
  // The output's attributes play no part. Every index must lie within the
  // axis.
  absl::Status Gather(absl::Span<const int> indices, int axis, Tensor* output) const;
  // All bytes of the tensor's elements.
  absl::Status ReadString(std::string* target) const;
  absl::Status ReadBufferUntyped(std::vector<uint8_t>* target) const;
  // Converts `length` elements from `source_offset` of this tensor into
  // `target` from `target_offset`, by the two tensors' attributes.
  absl::Status ReadTensorRange(size_t source_offset, size_t target_offset, size_t length,
                               Tensor* target) const;
  // source.ReadTensorRange(source_offset, target_offset, length, this).
  absl::Status WriteTensorRange(const Tensor& source, size_t source_offset, size_t target_offset,
                                size_t length);
  // Real values of the elements from `offset` on, dequantized or cast.
  absl::Status ReadDequantized(absl::Span<float> target, size_t offset = 0) const;
  // Resizes `target` to the element count first.
  absl::Status ReadDequantized(std::vector<float>* target, size_t offset = 0) const;
  // Writes real values, quantized or cast into the element type. The first
  // form needs exactly one value per element.
  absl::Status WriteQuantized(absl::Span<const float> source);
  absl::Status WriteQuantized(absl::Span<const float> source, size_t offset);

  // "(heap) float32 [1,3]".
  std::string DebugStringShort() const;
  std::string SummarizeValue(int max_elements) const;
  std::string SummarizeDequantizedValue(int max_elements) const;

  std::string name;
  TensorAttr attr;
  std::shared_ptr<Buffer> buffer;
};

// Element values as text: at most `max_elements` numbers, rows of the last
// dimension separated by blanks, "..." where a row is cut, each higher
// dimension's blocks in brackets: a 2 x 3 tensor of 1..6 with a budget of 4
// prints "[1 2 3][4...]". Blocks after the budget or the elements are spent
// are left out ("[...]..." for a budget of 0), so a buffer holding fewer
// elements than the shape prints what it holds. Other data types give
// "[not yet implemented]".
std::string SummarizeSpan(DataType type, const Shape& shape, absl::Span<const uint8_t> bytes,
                          int max_elements);
// The same over a mapped buffer; "(mapping failed)" when it cannot be mapped.
std::string SummarizeBuffer(DataType type, const Shape& shape, Buffer* buffer, int max_elements);
// Quantized elements as real values; "(unable to dequantize)" on failure.
std::string SummarizeDequantizedBuffer(const TensorAttr& attr, Buffer* buffer, int max_elements);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_TENSOR_H_
