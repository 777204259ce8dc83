/*
 * Checks allocation limits, constant sharing and filling, scalar reads, debug text and last-use
 * queries. Most tests build an Arena and then a ValueAllocator on it, in that order, so that the
 * allocator is destroyed first, while its values' storage still exists. The last test records real
 * commands through a CommandEncoder, since use order needs a block. Expected names such as
 * "%c1.i32" contain ordinals, so adding or moving an allocation inside a test changes the strings
 * that follow.
 */
#include "tolvane/device/inference/ir/value.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/ir/ir_test_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using testing::ReadValue;

TEST(ValueAllocatorTest, UnshapedAndOversizedValuesAreRefusedWithoutUsingAnOrdinal) {
  Arena arena;
  ValueAllocator values(&arena);
  EXPECT_EQ(values.Allocate(TensorAttr(DataType::kFloat32, {2, -1})).status(),
            absl::InvalidArgumentError("Value is unshaped: float32 [2,-1]"));
  // 65536 * 65536 is 4294967296, which would wrap to 0 in 32 bits; the refusal shows that the
  // count is kept in 64 bits.
  EXPECT_EQ(values.Allocate(TensorAttr(DataType::kFloat32, {65536, 65536})).status(),
            absl::InvalidArgumentError("Element count of [65536,65536] exceeds 2147483647"));
  auto value = values.Allocate(TensorAttr(DataType::kFloat32, {2}));
  ASSERT_TRUE(value.ok());
  // Ordinal 0 after two refusals shows that neither of them consumed a number.
  EXPECT_EQ((*value)->ordinal(), 0);
  EXPECT_EQ((*value)->DebugStringShort(), "%v0.f32");
}

TEST(ValueAllocatorTest, EqualConstantsAreShared) {
  Arena arena;
  ValueAllocator values(&arena);
  const TensorAttr scalar(DataType::kInt32, Shape());
  Value* zero = *values.AllocateConstant(scalar, ScalarValue::Of(int32_t{0}));
  EXPECT_EQ(*values.AllocateConstant(scalar, ScalarValue::Of(int32_t{0})), zero);
  // 0.0f and int32 0 have the same four zero bytes, and the requested attribute is int32 in both
  // calls, so the first value is found again.
  EXPECT_EQ(*values.AllocateConstant(scalar, ScalarValue::Of(0.0f)), zero)
      << "the scalar's own type is not part of the key";
  // Shape [1] yields the same key as rank 0, so this case depends on the attribute comparison
  // inside the bucket.
  EXPECT_NE(
      *values.AllocateConstant(TensorAttr(DataType::kInt32, {1}), ScalarValue::Of(int32_t{0})),
      zero);
  // The same zero under quantization parameters is a different constant, because the attributes
  // differ.
  EXPECT_NE(*values.AllocateConstant(TensorAttr(DataType::kInt32, Shape(), {0, 0.5}),
                                     ScalarValue::Of(int32_t{0})),
            zero);
  EXPECT_NE(*values.AllocateConstant(scalar, ScalarValue::Of(int32_t{1})), zero);

  const TensorAttr pair(DataType::kInt32, {2});
  const int32_t a[] = {1, 2};
  const int32_t b[] = {1, 2};
  const int32_t c[] = {2, 1};
  Value* first = *values.AllocateConstant(pair, ArrayValue(absl::MakeConstSpan(a)));
  // `a` and `b` are separate arrays with equal contents, so a match shows that sharing goes by
  // bytes and not by address.
  EXPECT_EQ(*values.AllocateConstant(pair, ArrayValue(absl::MakeConstSpan(b))), first);
  EXPECT_NE(*values.AllocateConstant(pair, ArrayValue(absl::MakeConstSpan(c))), first);
}

TEST(ValueAllocatorTest, ConstantsHoldEveryElement) {
  Arena arena;
  ValueAllocator values(&arena);
  // A scalar under a shape of four elements fills all four.
  Value* sevens =
      *values.AllocateConstant(TensorAttr(DataType::kInt16, {2, 2}), ScalarValue::Of(int16_t{7}));
  // Four int16 elements of 2 bytes each; a buffer holding just the scalar would have 2 bytes.
  EXPECT_EQ(sevens->buffer()->byte_length(), 8u);
  EXPECT_THAT(ReadValue<int16_t>(sevens), ElementsAre(7, 7, 7, 7));
  // Zero fits any element type.
  Value* zeros = *values.AllocateConstant(TensorAttr(DataType::kUint8, {3}), ScalarValue::Of(0.0f));
  EXPECT_THAT(ReadValue<uint8_t>(zeros), ElementsAre(0, 0, 0));
  // Another non-zero element size cannot be spread over the elements.
  EXPECT_EQ(values.AllocateConstant(TensorAttr(DataType::kUint8, {3}), ScalarValue::Of(1.0f))
                .status()
                .code(),
            absl::StatusCode::kInvalidArgument);
  // An array must fill the value exactly.
  const int32_t three[] = {1, 2, 3};
  // The array supplies 3 * 4 = 12 bytes where the value needs 4 * 4 = 16; it is neither padded nor
  // repeated.
  EXPECT_EQ(
      values
          .AllocateConstant(TensorAttr(DataType::kInt32, {4}),
                            ArrayValue(absl::MakeConstSpan(three)))
          .status(),
      absl::InvalidArgumentError("Constant array of 12 bytes does not fill int32 [4] (16 bytes)"));
}

TEST(ValueTest, ScalarReads) {
  Arena arena;
  ValueAllocator values(&arena);
  Value* unbound = *values.Allocate(TensorAttr(DataType::kBool, Shape()));
  // The value has ordinal 0 and no buffer, hence "%v0" and no buffer text after the attribute.
  EXPECT_EQ(unbound->AsScalarValue().status(),
            absl::FailedPreconditionError("Value is not constant or does not yet have a buffer "
                                          "assigned: %v0.b {bool []}"));
  const int32_t pair[] = {1, 2};
  Value* vector = *values.AllocateConstant(TensorAttr(DataType::kInt32, {2}),
                                           ArrayValue(absl::MakeConstSpan(pair)));
  // The value is constant, so the first check passes and the element count of 2 causes the error.
  // The short name is used here, without the contents.
  EXPECT_EQ(vector->AsScalarValue().status(),
            absl::FailedPreconditionError("Value is non-scalar: %c1.i32"));
  Value* i16 =
      *values.AllocateConstant(TensorAttr(DataType::kInt16, Shape()), ScalarValue::Of(int16_t{-3}));
  ASSERT_TRUE(i16->AsScalarValue().ok());
  EXPECT_TRUE(ScalarValue::Equal(*i16->AsScalarValue(), ScalarValue::Of(int16_t{-3})));
  Value* one =
      *values.AllocateConstant(TensorAttr(DataType::kInt32, Shape()), ScalarValue::Of(int32_t{1}));
  // A constant with one element passes the first two checks, so this reaches the type comparison;
  // the int32 read below succeeds on the same value.
  EXPECT_EQ(
      one->AsScalar<float>().status(),
      absl::UnimplementedError("Implicit conversion from int32 to float32 not yet implemented"));
  EXPECT_EQ(*one->AsScalar<int32_t>(), 1);

  Value* yes =
      *values.AllocateConstant(TensorAttr(DataType::kBool, Shape()), ScalarValue::Of(true));
  Value* no =
      *values.AllocateConstant(TensorAttr(DataType::kBool, Shape()), ScalarValue::Of(false));
  // The three false results have different causes: `no` holds a zero byte, `one` is int32 and
  // fails the type check, and `unbound` has no buffer.
  EXPECT_TRUE(yes->is_constant_true());
  EXPECT_FALSE(no->is_constant_true());
  EXPECT_FALSE(one->is_constant_true());
  EXPECT_FALSE(unbound->is_constant_true());
}

TEST(ValueTest, DebugTextShowsConstantOnlyForConstantBuffers) {
  Arena arena;
  ValueAllocator values(&arena);
  Value* value = *values.Allocate(TensorAttr(DataType::kFloat32, {2}));
  EXPECT_EQ(value->DebugStringShort(), "%v0.f32");
  // Eight bytes are two floats. The name below keeps its "v" after binding, because the usage kAll
  // does not make a value constant.
  ASSERT_TRUE(
      value->MakeBuffer(*Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 8)).ok());
  EXPECT_EQ(value->DebugStringShort(), "%v0.f32");
  const float data[] = {1.5f, 2.0f};
  Value* constant = *values.AllocateConstant(TensorAttr(DataType::kFloat32, {2}),
                                             ArrayValue(absl::MakeConstSpan(data)));
  EXPECT_EQ(constant->DebugStringShort(), "%c1.f32");
  // Only the start and the end are matched, which leaves the buffer's number and flags in the
  // middle free to vary. The elements are printed with a space between them, and 2.0 appears as
  // "2".
  EXPECT_THAT(constant->DebugString(), ::testing::StartsWith("%c1.f32 {float32 [2]} host_buffer_"));
  EXPECT_THAT(constant->DebugString(), ::testing::EndsWith(" = 1.5 2"));
  std::ostringstream json;
  constant->SerializeDebugJson(json);
  // Matches up to the opening of the buffer object, whose presence shows that the value is bound;
  // an unbound value has no "buffer" key.
  EXPECT_THAT(json.str(), ::testing::StartsWith(
                              "{\"ordinal\": 1, \"attr\": {\"dataType\": \"float32\", \"shape\": "
                              "[2]}, \"buffer\": {"));
}

TEST(ValueTest, LastUseFollowsBlockOrder) {
  CommandEncoder encoder;
  const float data[] = {1, 2, 3, 4};
  TensorRef x =
      *encoder.Constant(TensorAttr(DataType::kFloat32, {4}), ArrayValue(absl::MakeConstSpan(data)));
  TensorRef y = *encoder.Reshape(x, {2, 2});
  // The command that made `y` is also the first reader of `x`, so one command serves for both the
  // no-use and the only-user case.
  Command* first = y->definition();
  EXPECT_TRUE(y->IsLastUse(first)) << "no uses";
  // The reshape reads `x` after the command that defines it, so the definition is not the last
  // use.
  EXPECT_FALSE(x->IsLastUse(x->definition()));
  EXPECT_TRUE(x->IsLastUse(first)) << "the only user is the command itself";
  // A second reader later in the block: the answer for `first` turns from true to false, and the
  // new command becomes the last user.
  TensorRef z = *encoder.Reshape(x, {4, 1});
  EXPECT_FALSE(x->IsLastUse(first));
  EXPECT_TRUE(x->IsLastUse(z->definition()));
  // Both users are reshapes, and combining their usages gives kTransfer alone.
  EXPECT_EQ(x->ComputeBufferUsage(), BufferUsage::kTransfer);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
