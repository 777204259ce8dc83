/*
 * Moves element values between tensors, caller memory and text. The range operations check element
 * offsets against the shape, scale them by the element size to bytes, and then copy raw bytes or
 * pass both sides' attributes to the buffer conversion functions. Copying between tensors goes
 * through ReadTensorRange, whichever side starts it. The summary functions map a buffer, pick an
 * element type and format it recursively under one shared budget of numbers. The shape and the
 * buffer are separate facts: a wrapped buffer may be shorter than its shape says, so element
 * counts alone do not prove that the bytes exist.
 */
#include "tolvane/device/inference/tensor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/buffer_conversion.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Whether [offset, offset + length) lies within [0, count].
bool InBounds(size_t offset, size_t length, size_t count) {
  // The subtraction runs only once offset <= count holds, so it cannot wrap, whereas offset +
  // length could: with offset 2, length SIZE_MAX and count 6 the sum would wrap to 1 and pass. An
  // empty range at the very end is in bounds.
  return offset <= count && length <= count - offset;
}

// Describes the caller's float values in both ReadDequantized and WriteQuantized. The shape is a
// default one, not that of the values; the spans passed along carry the lengths.
const TensorAttr kFloatAttr(DataType::kFloat32, Shape());

// Booleans print as 1 or 0. A uint8_t reaches StrAppend, which prints it as a number, not as a
// character.
template <typename T>
void AppendNumber(std::string* out, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    absl::StrAppend(out, value ? 1 : 0);
  } else {
    absl::StrAppend(out, value);
  }
}

// Formats one level of `dims` over `elements`, spending `budget`.
template <typename T>
void SummarizeLevel(absl::Span<const int> dims, absl::Span<const T> elements, int* budget,
                    std::string* out) {
  // Needs at least one dimension; SummarizeElements supplies {1} for a scalar. A negative
  // dimension counts as zero, since the cast would otherwise make it huge.
  const size_t size = static_cast<size_t>(std::max(dims[0], 0));
  // The last dimension prints numbers and ends the recursion. For a 2 x 3 tensor with a budget of
  // 4, the first row prints 3 numbers and leaves 1; the second prints 1, and as 1 < 3 it gets the
  // dots.
  if (dims.size() == 1) {
    const size_t count =
        std::min({size, static_cast<size_t>(std::max(*budget, 0)), elements.size()});
    for (size_t i = 0; i < count; ++i) {
      if (i != 0) *out += " ";
      AppendNumber(out, elements[i]);
    }
    if (count < size) *out += "...";
    *budget -= static_cast<int>(count);
    return;
  }
  // Number of elements below one entry of this dimension: 3 for a 2 x 3 tensor, 12 for the outer
  // dimension of 2 x 3 x 4.
  size_t block = 1;
  for (int d : dims.subspan(1)) block *= static_cast<size_t>(std::max(d, 0));
  for (size_t i = 0; i < size; ++i) {
    // The clamp keeps `start` a valid position for subspan when the buffer holds less than the
    // shape. The first block is opened even with nothing to spend, so a 2 x 3 tensor with budget 0
    // prints "[...]" for block 0 and "..." for the rest.
    const size_t start = std::min(i * block, elements.size());
    // Once the budget or the elements are spent, the remaining blocks are
    // left out, whatever their number.
    if (i > 0 && (*budget <= 0 || block == 0 || start == elements.size())) {
      *out += "...";
      return;
    }
    *out += "[";
    SummarizeLevel(dims.subspan(1), elements.subspan(start, block), budget, out);
    *out += "]";
  }
}

template <typename T>
std::string SummarizeElements(const Shape& shape, absl::Span<const uint8_t> bytes,
                              int max_elements) {
  // The data must be aligned for T. The division rounds down, so an incomplete last element is
  // dropped: 10 bytes of float give 2 elements.
  const absl::Span<const T> elements(reinterpret_cast<const T*>(bytes.data()),
                                     bytes.size() / sizeof(T));
  static constexpr int kScalarDims[] = {1};
  const absl::Span<const int> dims =
      shape.rank == 0 ? absl::Span<const int>(kScalarDims) : shape.subspan(0);
  std::string out;
  // One budget is passed by pointer through the whole recursion, so it limits the numbers of the
  // entire text, not those of a row.
  int budget = max_elements;
  SummarizeLevel(dims, elements, &budget, &out);
  return out;
}

}  // namespace

Tensor::Tensor(absl::string_view name, TensorAttr attr, std::shared_ptr<Buffer> buffer)
    : name(name), attr(attr), buffer(std::move(buffer)) {}

// The buffer is named first because the move leaves `new_name` unspecified. Tensors that share the
// buffer see its new debug name but keep their own names.
void Tensor::set_name(std::string new_name) {
  if (buffer != nullptr) buffer->set_debug_name(new_name);
  name = std::move(new_name);
}

size_t Tensor::element_count() const {
  // A negative count would turn into a huge size_t, so it is raised to zero; the bounds checks
  // below rely on this.
  return static_cast<size_t>(std::max(attr.shape.element_count(), 0));
}

size_t Tensor::element_size() const { return DataTypeSize(attr.data_type); }

absl::StatusOr<std::unique_ptr<Tensor>> Tensor::Allocate(const TensorAttr& attr) {
  // Same size as element_count() * element_size(), worked out before a tensor exists. A shape
  // without elements asks the allocator for 0 bytes.
  const size_t bytes =
      static_cast<size_t>(std::max(attr.shape.element_count(), 0)) * DataTypeSize(attr.data_type);
  absl::StatusOr<std::shared_ptr<Buffer>> buffer =
      Allocator::host_local()->Allocate(MemoryType::kHostLocal, BufferUsage::kAll, bytes);
  if (!buffer.ok()) {
    return AnnotateStatus(buffer.status(), "Unable to allocate buffer for tensor storage");
  }
  return std::make_unique<Tensor>("(heap)", attr, *std::move(buffer));
}

absl::StatusOr<std::unique_ptr<Tensor>> Tensor::Allocate(DataType type, const Shape& shape,
                                                         const QuantizationParams& qparams) {
  return Allocate(TensorAttr(type, shape, qparams));
}

// `other` must have a buffer. The size comes from that buffer, not from the shape, so any bytes
// beyond the shape's need are allocated again.
absl::StatusOr<std::unique_ptr<Tensor>> Tensor::AllocateLike(const Tensor& other) {
  Allocator* allocator = other.buffer->allocated_buffer()->allocator();
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                           allocator->Allocate(other.buffer->memory_type(), other.buffer->usage(),
                                               other.buffer->byte_length()));
  return Wrap(other.attr, std::move(buffer));
}

std::unique_ptr<Tensor> Tensor::Wrap(const TensorAttr& attr, std::shared_ptr<Buffer> buffer) {
  return std::make_unique<Tensor>("wrapped", attr, std::move(buffer));
}

// Unlike AllocateLike, the copy lives in host-local memory wherever `other` lives. Equal
// attributes give equal counts, so the range checks pass; a failure comes from the buffers or the
// conversion, and the new tensor is then released.
absl::StatusOr<std::unique_ptr<Tensor>> Tensor::AllocateCopy(const Tensor& other) {
  TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<Tensor> copy, Allocate(other.attr));
  TOLVANE_RETURN_IF_ERROR(other.ReadTensorRange(0, 0, other.element_count(), copy.get()));
  return copy;
}

absl::Status Tensor::Fill(size_t offset, size_t count, ScalarValue value) {
  const size_t total = element_count();
  // SIZE_MAX is resolved only for a valid offset: with 6 elements, offset 2 gives 4. An offset of
  // 7 leaves it unchanged and fails the check below, where total - offset would have wrapped.
  if (count == SIZE_MAX && offset <= total) count = total - offset;
  if (!InBounds(offset, count, total)) {
    return absl::InvalidArgumentError(
        absl::StrCat("offset ", offset, " out of bounds (", total, ")"));
  }
  // An empty range, such as offset 6 of 6, succeeds without touching the buffer.
  if (count == 0) return absl::OkStatus();
  return buffer->Fill(offset * element_size(), count * element_size(), value);
}

absl::Status Tensor::Gather(absl::Span<const int> indices, int axis, Tensor* output) const {
  if (indices.empty()) return absl::InvalidArgumentError("Input indices are invalid");
  const int rank = attr.shape.rank;
  // With rank 3, -1 becomes 2, while -4 becomes -1 and is rejected; the error shows the shifted
  // value. A scalar has no valid axis.
  if (axis < 0) axis += rank;
  if (axis < 0 || axis >= rank) {
    return absl::InvalidArgumentError(absl::StrCat("Axis ", axis, " invalid; must be between 0 and ",
                                                   attr.shape.DebugString()));
  }
  // `outer` counts the blocks before the axis and `slice` is the byte size of one entry along it.
  // For float32 [2,3,4] and axis 1, outer is 2 and slice is 4 * 4 = 16 bytes.
  uint64_t outer = 1;
  for (int d = 0; d < axis; ++d) outer *= static_cast<uint64_t>(std::max(attr.shape[d], 0));
  uint64_t slice = element_size();
  for (int d = axis + 1; d < rank; ++d) slice *= static_cast<uint64_t>(std::max(attr.shape[d], 0));
  const int axis_length = attr.shape[axis];
  // Indices are checked before anything is mapped, so a bad one leaves the output as it was.
  // Repeated indices are allowed and copy their slice again.
  for (size_t k = 0; k < indices.size(); ++k) {
    if (indices[k] < 0 || indices[k] >= axis_length) {
      return absl::InvalidArgumentError(absl::StrCat("Gather index ", indices[k], " at position ",
                                                     k, " out of bounds of axis ", axis,
                                                     " of size ", axis_length));
    }
  }
  // Only the output's byte length counts. In the example above, two indices need 2 * 2 * 16 = 64
  // bytes, and a larger buffer is accepted.
  if (output->buffer->byte_length() < outer * indices.size() * slice) {
    return absl::InvalidArgumentError(
        "Provided output tensor is not large enough to contain the gathered data");
  }
  TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> source,
                           buffer->MapMemory<uint8_t>(MemoryAccess::kRead));
  TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> target,
                           output->buffer->MapMemory<uint8_t>(MemoryAccess::kDiscardWrite));
  // The source must hold what the shape says before anything is read.
  if (source.byte_length() < outer * static_cast<uint64_t>(axis_length) * slice) {
    return absl::InvalidArgumentError(absl::StrCat("Tensor ", name, " holds ",
                                                   source.byte_length(), " bytes, fewer than ",
                                                   attr.DebugStringShort(), " needs"));
  }
  uint8_t* out = target.data();
  // `out` advances slice by slice, so the result has no gaps. In the example, block 1 and index 2
  // read from byte 16 * (1 * 3 + 2) = 80. An index has passed its check, so axis_length is
  // positive here. memcpy requires that the output does not overlap the source.
  for (uint64_t o = 0; o < outer; ++o) {
    for (int index : indices) {
      std::memcpy(out, source.data() + slice * (o * axis_length + index), slice);
      out += slice;
    }
  }
  return absl::OkStatus();
}

// Copies the stored bytes without dequantizing. `target` is resized before the read, so its old
// content is not kept when the read fails.
absl::Status Tensor::ReadString(std::string* target) const {
  target->resize(element_count() * element_size());
  return buffer->ReadData(0, target->data(), target->size());
}

absl::Status Tensor::ReadBufferUntyped(std::vector<uint8_t>* target) const {
  target->resize(element_count() * element_size());
  return buffer->ReadData(0, target->data(), target->size());
}

absl::Status Tensor::ReadTensorRange(size_t source_offset, size_t target_offset, size_t length,
                                     Tensor* target) const {
  const size_t count = element_count();
  if (!InBounds(source_offset, length, count)) {
    return absl::InvalidArgumentError(absl::StrCat("source_offset+length out of bounds (",
                                                   source_offset, "+", length, " not in ", count,
                                                   ")"));
  }
  // The same length is checked against each tensor separately, because their shapes may differ.
  const size_t target_count = target->element_count();
  if (!InBounds(target_offset, length, target_count)) {
    return absl::InvalidArgumentError(absl::StrCat("target_offset+length out of bounds (",
                                                   target_offset, "+", length, " not in ",
                                                   target_count, ")"));
  }
  // Each view is scaled by its own tensor's element size. Three elements from offset 2 of a uint8
  // tensor are bytes 2 to 4, while the same three in a float32 target take 12 bytes. The shared
  // pointers keep both views alive through the conversion.
  TOLVANE_ASSIGN_OR_RETURN(
      std::shared_ptr<Buffer> source_view,
      Buffer::Subspan(buffer, source_offset * element_size(), length * element_size()));
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> target_view,
                           Buffer::Subspan(target->buffer, target_offset * target->element_size(),
                                           length * target->element_size()));
  return ConvertBuffer(attr, source_view.get(), target->attr, target_view.get());
}

absl::Status Tensor::WriteTensorRange(const Tensor& source, size_t source_offset,
                                      size_t target_offset, size_t length) {
  return source.ReadTensorRange(source_offset, target_offset, length, this);
}

absl::Status Tensor::ReadDequantized(absl::Span<float> target, size_t offset) const {
  const size_t count = element_count();
  // The span's size is the number of elements to read: with 6 elements and offset 4, it may hold
  // at most 2.
  if (!InBounds(offset, target.size(), count)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Src/dst mismatch during dequantization; target buffer has ", target.size(),
        " elements with offset ", offset, " but tensor ", name, " has ", count, ": ",
        attr.DebugStringShort()));
  }
  // Maps just the requested elements, so the conversion starts at the first one wanted. The
  // mapping must last until the conversion returns.
  TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> source,
                           buffer->MapMemory<uint8_t>(MemoryAccess::kRead, offset * element_size(),
                                                      target.size() * element_size()));
  return ConvertBufferData(attr, source.contents(), kFloatAttr,
                           absl::MakeSpan(reinterpret_cast<uint8_t*>(target.data()),
                                          target.size() * sizeof(float)));
}

absl::Status Tensor::ReadDequantized(std::vector<float>* target, size_t offset) const {
  target->resize(element_count());
  return ReadDequantized(absl::MakeSpan(*target), offset);
}

absl::Status Tensor::WriteQuantized(absl::Span<const float> source) {
  // Stricter than the form with an offset: 3 values for a 6-element tensor fail here, while that
  // form accepts them at offset 0 and leaves the other 3 elements unwritten.
  if (source.size() != element_count()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Src/dst mismatch during quantization; source buffer has ", source.size(),
        " elements but tensor ", name, " expects ", element_count(), ": ",
        attr.DebugStringShort()));
  }
  return WriteQuantized(source, 0);
}

absl::Status Tensor::WriteQuantized(absl::Span<const float> source, size_t offset) {
  const size_t count = element_count();
  if (!InBounds(offset, source.size(), count)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Src/dst mismatch during quantization; source buffer has ", source.size(),
        " elements with offset ", offset, " but tensor ", name, " has ", count, ": ",
        attr.DebugStringShort()));
  }
  // Plain float elements already have the caller's format, so their bytes are written directly. A
  // float32 tensor with quantization parameters still takes the conversion path.
  if (attr.data_type == DataType::kFloat32 && !attr.qparams.is_quantized()) {
    return buffer->WriteData(offset * sizeof(float), source.data(), source.size() * sizeof(float));
  }
  // The mapping covers only the elements being replaced, all of which the conversion is to fill,
  // so their old values are not needed.
  TOLVANE_ASSIGN_OR_RETURN(
      MappedMemory<uint8_t> target,
      buffer->MapMemory<uint8_t>(MemoryAccess::kDiscardWrite, offset * element_size(),
                                 source.size() * element_size()));
  return ConvertBufferData(kFloatAttr,
                           absl::MakeConstSpan(reinterpret_cast<const uint8_t*>(source.data()),
                                               source.size() * sizeof(float)),
                           attr, target.contents());
}

std::string Tensor::DebugStringShort() const {
  return absl::StrCat(name, " ", DataTypeString(attr.data_type), " ", attr.shape.DebugString());
}

std::string Tensor::SummarizeValue(int max_elements) const {
  return SummarizeBuffer(attr.data_type, attr.shape, buffer.get(), max_elements);
}

std::string Tensor::SummarizeDequantizedValue(int max_elements) const {
  return SummarizeDequantizedBuffer(attr, buffer.get(), max_elements);
}

std::string SummarizeSpan(DataType type, const Shape& shape, absl::Span<const uint8_t> bytes,
                          int max_elements) {
  // The case fixes the element width, and so how many elements the bytes hold: 8 bytes are 8
  // numbers as kUint8 but 2 as kInt32.
  switch (type) {
    case DataType::kBool:
      return SummarizeElements<bool>(shape, bytes, max_elements);
    case DataType::kUint8:
      return SummarizeElements<uint8_t>(shape, bytes, max_elements);
    case DataType::kInt16:
      return SummarizeElements<int16_t>(shape, bytes, max_elements);
    case DataType::kInt32:
      return SummarizeElements<int32_t>(shape, bytes, max_elements);
    case DataType::kFloat32:
      return SummarizeElements<float>(shape, bytes, max_elements);
  }
  // Reached by type codes without a case above.
  return "[not yet implemented]";
}

std::string SummarizeBuffer(DataType type, const Shape& shape, Buffer* buffer, int max_elements) {
  // `buffer` must not be null; a failed mapping is the error that turns into text. `bytes` stays
  // in scope until the text is built, as SummarizeSpan reads the mapped memory.
  absl::StatusOr<MappedMemory<uint8_t>> bytes = buffer->MapMemory<uint8_t>(MemoryAccess::kRead);
  if (!bytes.ok()) return "(mapping failed)";
  return SummarizeSpan(type, shape, bytes->contents(), max_elements);
}

std::string SummarizeDequantizedBuffer(const TensorAttr& attr, Buffer* buffer, int max_elements) {
  // Unquantized elements print in their own type, so an int32 value does not pass through float.
  if (!attr.qparams.is_quantized()) {
    return SummarizeBuffer(attr.data_type, attr.shape, buffer, max_elements);
  }
  // `values` owns the memory that `floats` wraps, so it is declared first to outlive the wrapper,
  // and it must not be resized while wrapped.
  std::vector<float> values(static_cast<size_t>(std::max(attr.shape.element_count(), 0)));
  absl::StatusOr<std::shared_ptr<Buffer>> floats = Buffer::WrapMutable(
      MemoryType::kHostLocal, MemoryAccess::kAll, BufferUsage::kTransfer | BufferUsage::kMapping,
      values.data(), values.size() * sizeof(float));
  const TensorAttr float_attr(DataType::kFloat32, attr.shape);
  // The order matters: floats->get() may be evaluated only once floats.ok() is known.
  if (!floats.ok() || !ConvertBuffer(attr, buffer, float_attr, floats->get()).ok()) {
    return "(unable to dequantize)";
  }
  // The conversion wrote through the wrapper, so the results are read straight from `values`, with
  // the tensor's own shape.
  return SummarizeSpan(DataType::kFloat32, attr.shape,
                       absl::MakeConstSpan(reinterpret_cast<const uint8_t*>(values.data()),
                                           values.size() * sizeof(float)),
                       max_elements);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
