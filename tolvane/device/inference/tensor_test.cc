/*
 * Exercises tensors over shared host buffers: creation, fills, range copies with type conversion,
 * quantized reads and writes, gathering along an axis, and text summaries. Most tests store raw
 * int32 or uint8 data, run one operation and read the buffer back, so an expectation covers the
 * stored bytes as well as the returned status. Refused calls are compared with their complete
 * message in many places, which makes the wording and the order of the checks part of what is
 * tested. A tensor's shape may claim more elements than its buffer holds, and several cases rely
 * on that.
 */
#include "tolvane/device/inference/tensor.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/allocator.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Dereferences the allocation result directly, so a failed allocation ends the test here instead
// of returning null. `values` should hold one entry per element of `shape`.
std::unique_ptr<Tensor> Int32Tensor(const Shape& shape, const std::vector<int32_t>& values) {
  auto tensor = *Tensor::Allocate(DataType::kInt32, shape);
  EXPECT_TRUE(tensor->buffer->WriteData(0, values.data(), values.size() * 4).ok());
  return tensor;
}

// Sizes the result from the buffer, not from the shape: a tensor whose shape claims more than its
// buffer holds yields just what the buffer has.
std::vector<int32_t> Int32Values(const Tensor& tensor) {
  std::vector<int32_t> values(tensor.buffer->byte_length() / 4);
  EXPECT_TRUE(tensor.buffer->ReadData(0, values.data(), values.size() * 4).ok());
  return values;
}

TEST(TensorTest, CreationNamesAndBuffers) {
  // Three float32 elements of 4 bytes each make the 12 bytes expected below.
  auto heap = *Tensor::Allocate(DataType::kFloat32, Shape({1, 3}));
  EXPECT_EQ(heap->DebugStringShort(), "(heap) float32 [1,3]");
  EXPECT_EQ(heap->buffer->byte_length(), 12u);
  EXPECT_EQ(heap->buffer->memory_type(), MemoryType::kHostLocal);
  EXPECT_EQ(heap->buffer->usage(), BufferUsage::kAll);

  auto source = Int32Tensor(Shape({2}), {7, 9});
  auto like = *Tensor::AllocateLike(*source);
  EXPECT_EQ(like->name, "wrapped");
  EXPECT_TRUE(TensorAttr::Equal(like->attr, source->attr));
  // Equal attributes but a different buffer: writing to one tensor must not show up in the other.
  EXPECT_NE(like->buffer, source->buffer);
  EXPECT_THAT(Int32Values(*like), ElementsAre(0, 0)) << "the content is not copied";

  auto copy = *Tensor::AllocateCopy(*source);
  EXPECT_EQ(copy->name, "(heap)");
  EXPECT_THAT(Int32Values(*copy), ElementsAre(7, 9));

  // The shape asks for 400 bytes while the shared buffer has 8. Wrapping succeeds, so bounds have
  // to be checked by the operations that touch the data.
  auto wrapped = Tensor::Wrap(TensorAttr(DataType::kInt32, Shape({100})), source->buffer);
  EXPECT_EQ(wrapped->buffer, source->buffer) << "nothing checks the size";
}

// A count of SIZE_MAX means "up to the end". An offset equal to the size is a valid empty range,
// but one past it is refused even with a count of 0.
TEST(TensorTest, FillBounds) {
  auto tensor = Int32Tensor(Shape({5}), {1, 2, 3, 4, 5});
  // The entry 2 with SIZE_MAX - 1 guards against wraparound: their sum overflows size_t to 0,
  // which a plain offset + count <= 5 test would accept.
  const struct {
    size_t offset, count;
    absl::Status status;
  } kCases[] = {
      {5, SIZE_MAX, absl::OkStatus()},
      {6, 0, absl::InvalidArgumentError("offset 6 out of bounds (5)")},
      {6, SIZE_MAX, absl::InvalidArgumentError("offset 6 out of bounds (5)")},
      {2, 4, absl::InvalidArgumentError("offset 2 out of bounds (5)")},
      {2, SIZE_MAX - 1, absl::InvalidArgumentError("offset 2 out of bounds (5)")},
      {1, 0, absl::OkStatus()},
      {3, SIZE_MAX, absl::OkStatus()},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(tensor->Fill(c.offset, c.count, ScalarValue::Of(int32_t{0})), c.status)
        << c.offset << "+" << c.count;
  }
  // All cases share one tensor. Refused fills must write nothing, and of the accepted ones just
  // the last, from offset 3 to the end, covers elements.
  EXPECT_THAT(Int32Values(*tensor), ElementsAre(1, 2, 3, 0, 0));
}

TEST(TensorTest, RangesConvertBetweenAttributes) {
  auto four = Int32Tensor(Shape({4}), {1, 2, 3, 4});
  auto two = Int32Tensor(Shape({2}), {0, 0});
  // The arguments are source offset, target offset, length and target. Three elements would not
  // fit the target of two either, so this also fixes that the source range is checked first.
  EXPECT_EQ(four->ReadTensorRange(2, 0, 3, two.get()),
            absl::InvalidArgumentError("source_offset+length out of bounds (2+3 not in 4)"));
  EXPECT_EQ(four->ReadTensorRange(0, 1, 2, two.get()),
            absl::InvalidArgumentError("target_offset+length out of bounds (1+2 not in 2)"));
  // Here the receiver is the target: elements 2 and 3 of `four` land at positions 0 and 1.
  ASSERT_TRUE(two->WriteTensorRange(*four, 2, 0, 2).ok());
  EXPECT_THAT(Int32Values(*two), ElementsAre(3, 4));

  // With zero point 128 and scale 0.5, a stored byte q stands for (q - 128) * 0.5: 130 gives 1, 0
  // gives -64 and 255 gives 63.5.
  auto quantized = *Tensor::Allocate(DataType::kUint8, Shape({3}), {128, 0.5});
  const uint8_t stored[] = {130, 0, 255};
  ASSERT_TRUE(quantized->buffer->WriteData(0, stored, 3).ok());
  auto floats = *Tensor::Allocate(DataType::kFloat32, Shape({3}));
  // The element types differ, so the range read converts to real values instead of copying bytes.
  ASSERT_TRUE(quantized->ReadTensorRange(0, 0, 3, floats.get()).ok());
  std::vector<float> values;
  ASSERT_TRUE(floats->ReadDequantized(&values).ok());
  EXPECT_THAT(values, ElementsAre(1.0f, -64.0f, 63.5f));

  // A dimension of -1 leaves the element count unknown, so no range can be checked against it and
  // even a single element is refused.
  auto unknown = *Tensor::Allocate(DataType::kFloat32, Shape({-1, 3}));
  EXPECT_FALSE(unknown->ReadTensorRange(0, 0, 1, floats.get()).ok());
}

TEST(TensorTest, RealValuesInAndOut) {
  auto tensor = *Tensor::Allocate(DataType::kUint8, Shape({4}), {128, 0.5});
  const std::vector<float> three = {1.0f, -0.4f, 300.0f};
  // Without an offset the source must cover the whole tensor, so 3 values for 4 elements are
  // refused.
  EXPECT_EQ(tensor->WriteQuantized(three),
            absl::InvalidArgumentError("Src/dst mismatch during quantization; source buffer has 3 "
                                       "elements but tensor (heap) expects 4: uint8 [4]"));
  // With an offset a partial write is allowed, but it must end inside the tensor: 2 + 3 exceeds 4.
  EXPECT_EQ(tensor->WriteQuantized(three, 2),
            absl::InvalidArgumentError("Src/dst mismatch during quantization; source buffer has 3 "
                                       "elements with offset 2 but tensor (heap) has 4: uint8 [4]"));
  // Each value is stored as value / 0.5 + 128, rounded and clamped to 0..255: 1.0 becomes 130,
  // -0.4 becomes 127.2 and then 127, and 300 becomes 728 and then 255. Byte 0 lies before the
  // offset and keeps its 0.
  ASSERT_TRUE(tensor->WriteQuantized(three, 1).ok());
  std::string bytes;
  ASSERT_TRUE(tensor->ReadString(&bytes).ok());
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin(), bytes.end()), ElementsAre(0, 130, 127, 255));

  std::vector<float> values;
  ASSERT_TRUE(tensor->ReadDequantized(&values).ok());
  // Reading back shows the loss: -0.4 returns as -0.5, and 300 as 63.5, the largest value this
  // scale can hold.
  EXPECT_THAT(values, ElementsAre(-64.0f, 1.0f, -0.5f, 63.5f));
  float tail[2];
  // The span's own length sets how much is read: two elements starting at element 2.
  ASSERT_TRUE(tensor->ReadDequantized(absl::MakeSpan(tail), 2).ok());
  EXPECT_THAT(tail, ElementsAre(-0.5f, 63.5f));
  // `values` still has 4 elements from the read above, and 1 + 4 runs past the end.
  EXPECT_EQ(tensor->ReadDequantized(&values, 1),
            absl::InvalidArgumentError("Src/dst mismatch during dequantization; target buffer has "
                                       "4 elements with offset 1 but tensor (heap) has 4: uint8 "
                                       "[4]"));

  auto floats = *Tensor::Allocate(DataType::kFloat32, Shape({2}));
  ASSERT_TRUE(floats->WriteQuantized(std::vector<float>{2.5f, -1.0f}).ok());
  // Float tensors pass values through unscaled. The vector shrinks from 4 elements to 2, so a read
  // without an offset resizes it to fit.
  ASSERT_TRUE(floats->ReadDequantized(&values).ok());
  EXPECT_THAT(values, ElementsAre(2.5f, -1.0f));
}

TEST(TensorTest, Gather) {
  auto tensor = Int32Tensor(Shape({2, 3}), {10, 11, 12, 20, 21, 22});
  auto output = Int32Tensor(Shape({4}), {0, 0, 0, 0});
  // Axis -1 is the last axis, so columns 2 and 0 are taken from each row, in the order of the
  // indices: 12 10, then 22 20.
  ASSERT_TRUE(tensor->Gather(std::vector<int>{2, 0}, -1, output.get()).ok());
  EXPECT_THAT(Int32Values(*output), ElementsAre(12, 10, 22, 20));
  auto rows = Int32Tensor(Shape({3}), {0, 0, 0});
  ASSERT_TRUE(tensor->Gather(std::vector<int>{1}, 0, rows.get()).ok());
  EXPECT_THAT(Int32Values(*rows), ElementsAre(20, 21, 22));

  // Negative axes have the rank added before the check, which is why -3 is reported as -1. The
  // last case would also need 6 output elements where 4 exist, yet the index error is expected, so
  // indices are checked before the output size.
  const struct {
    std::vector<int> indices;
    int axis;
    Tensor* output;
    absl::Status status;
  } kErrors[] = {
      {{}, 0, output.get(), absl::InvalidArgumentError("Input indices are invalid")},
      {{0}, 2, output.get(),
       absl::InvalidArgumentError("Axis 2 invalid; must be between 0 and [2,3]")},
      {{0}, -3, output.get(),
       absl::InvalidArgumentError("Axis -1 invalid; must be between 0 and [2,3]")},
      {{0, 1, 2}, 1, output.get(),
       absl::InvalidArgumentError(
           "Provided output tensor is not large enough to contain the gathered data")},
      {{3}, 1, output.get(),
       absl::InvalidArgumentError("Gather index 3 at position 0 out of bounds of axis 1 of size 3")},
      {{0, -1}, 0, output.get(),
       absl::InvalidArgumentError("Gather index -1 at position 1 out of bounds of axis 0 of size 2")},
  };
  for (const auto& c : kErrors) {
    EXPECT_EQ(tensor->Gather(c.indices, c.axis, c.output), c.status);
  }

  // A wrapped buffer smaller than its shape is not read past its end.
  auto short_tensor = Tensor::Wrap(TensorAttr(DataType::kInt32, Shape({4, 3})), tensor->buffer);
  // Row 3 would start at byte 36 of a 24-byte buffer, although the index is valid for the shape.
  EXPECT_EQ(short_tensor->Gather(std::vector<int>{3}, 0, rows.get()).code(),
            absl::StatusCode::kInvalidArgument);
}

TEST(TensorTest, Summaries) {
  auto matrix = Int32Tensor(Shape({2, 3}), {1, 2, 3, 4, 5, 6});
  // The limit counts elements, not characters: after four values "..." replaces the rest of the
  // row, and the brackets still close.
  EXPECT_EQ(matrix->SummarizeValue(4), "[1 2 3][4...]");
  EXPECT_EQ(matrix->SummarizeValue(10), "[1 2 3][4 5 6]");
  EXPECT_EQ(matrix->SummarizeValue(0), "[...]...");
  // The last dimension is 0, so there are no elements to use up the limit. Without a stop at the
  // first empty block, the output would grow with the million outer entries.
  auto wide = Tensor::Wrap(TensorAttr(DataType::kInt32, Shape({1000000, 1000, 0})), matrix->buffer);
  EXPECT_EQ(wide->SummarizeValue(4), "[[]...]...") << "empty blocks are not repeated";
  // A scalar has no dimensions and so gets no brackets.
  EXPECT_EQ(Int32Tensor(Shape(), {7})->SummarizeValue(10), "7");
  // 16 bytes hold four of the six int32 values the shape claims.
  auto short_view =
      Tensor::Wrap(TensorAttr(DataType::kInt32, Shape({2, 3})), *Buffer::Subspan(matrix->buffer, 0, 16));
  EXPECT_EQ(short_view->SummarizeValue(10), "[1 2 3][4...]") << "prints what the buffer holds";

  const bool flags[] = {true, false};
  auto bools = Tensor::Wrap(TensorAttr(DataType::kBool, Shape({2})),
                            *Buffer::Wrap(MemoryType::kHostLocal, BufferUsage::kAll, flags, 2));
  EXPECT_EQ(bools->SummarizeValue(5), "1 0");
  auto floats = *Tensor::Allocate(DataType::kFloat32, Shape({2}));
  // One third prints with six significant digits.
  ASSERT_TRUE(floats->WriteQuantized(std::vector<float>{0.5f, 1.0f / 3}).ok());
  EXPECT_EQ(floats->SummarizeValue(5), "0.5 0.333333");

  auto quantized = *Tensor::Allocate(DataType::kUint8, Shape({2}), {128, 0.5});
  const uint8_t stored[] = {130, 0};
  ASSERT_TRUE(quantized->buffer->WriteData(0, stored, 2).ok());
  // The plain summary shows stored bytes; the dequantized one applies zero point and scale.
  EXPECT_EQ(quantized->SummarizeValue(5), "130 0");
  EXPECT_EQ(quantized->SummarizeDequantizedValue(5), "1 -64");

  uint8_t device_bytes[4] = {};
  // Device-local memory cannot be mapped for reading here. Both summaries must then return a
  // placeholder text, not fail.
  auto unmappable = Tensor::Wrap(
      TensorAttr(DataType::kUint8, Shape({4}), {0, 1}),
      *Buffer::WrapMutable(MemoryType::kDeviceLocal, MemoryAccess::kAll, BufferUsage::kAll,
                           device_bytes, 4));
  EXPECT_EQ(unmappable->SummarizeValue(5), "(mapping failed)");
  EXPECT_EQ(unmappable->SummarizeDequantizedValue(5), "(unable to dequantize)");
  EXPECT_EQ(SummarizeSpan(DataType{2}, Shape({1}), {}, 5), "[not yet implemented]");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
