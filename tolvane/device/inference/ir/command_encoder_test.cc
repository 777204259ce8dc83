/*
 * Checks the command encoder at two levels. Some cases only inspect the recorded block, the
 * commands in it and the attributes of the values; others hand the encoder to testing::Run with a
 * host driver and read the buffers back afterwards. A case that runs the encoder records all its
 * commands first and evaluates them once. Refused operations are checked through the returned
 * status, by code or by whole message, and in the last case also by what they leave in the block.
 */
#include "tolvane/device/inference/ir/command_encoder.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/test_helpers.h"
#include "tools/testing/log_capture.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadBuffer;

// Turns either outcome into one string, so that a table of cases can hold expected attributes and
// expected errors in the same field.
std::string Result(const absl::StatusOr<TensorRef>& ref) {
  return ref.ok() ? ref.value()->attr().DebugStringShort() : ref.status().ToString();
}

TEST(CommandEncoderTest, LoadsOfIndexedSubTensors) {
  CommandEncoder encoder;
  auto tensor = *Tensor::Allocate(F32({2, 3, 4}));
  auto row = encoder.Load(*tensor, {1});
  ASSERT_TRUE(row.ok());
  EXPECT_EQ((*row)->attr().shape.DebugString(), "[1,3,4]");
  auto* load = static_cast<LoadCommand*>((*row)->definition());
  // Row 1 starts after 3 * 4 floats of 4 bytes, which is 48, and is itself 48 bytes long, so
  // offset and length happen to agree.
  EXPECT_EQ(load->buffer()->byte_offset(), 48u);
  EXPECT_EQ(load->buffer()->byte_length(), 48u);
  EXPECT_EQ(encoder.Load(*tensor, {2}).status().code(), absl::StatusCode::kInvalidArgument);
}

TEST(CommandEncoderTest, StoresOfScalars) {
  testing::HostTestDriver driver;
  auto device_buffer = [&](uint64_t length) {
    return *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length);
  };
  CommandEncoder encoder;
  auto buffer = device_buffer(16);
  TensorRef scalar = *encoder.Constant(F32({}), ScalarValue::Of(1.0f));
  // One float would fit at byte 4 of the 16, but a scalar store fills the whole buffer, so a
  // non-zero offset is refused.
  EXPECT_EQ(encoder.Store(scalar, buffer, 4).code(), absl::StatusCode::kOutOfRange);
  ASSERT_TRUE(encoder.Store(scalar, buffer, 0).ok());
  EXPECT_THAT(encoder.block()->back()->DebugStringShort(), HasSubstr("store_broadcast("));

  // StoreZeros fills with the zero point of a quantized tensor.
  auto quantized = Tensor::Wrap(TensorAttr(DataType::kUint8, {3}, {128, 0.5}), device_buffer(3));
  auto floats = Tensor::Wrap(F32({2}), device_buffer(8));
  // Starting from 3.0 makes the zeros read back at the end prove that StoreZeros wrote them.
  ASSERT_TRUE(floats->buffer->Fill(0, 8, ScalarValue::Of(3.0f)).ok());
  ASSERT_TRUE(encoder.StoreZeros(*quantized).ok());
  ASSERT_TRUE(encoder.StoreZeros(*floats).ok());
  absl::Status status = testing::Run(&encoder, &driver, driver.queue());
  ASSERT_TRUE(status.ok()) << status;
  EXPECT_THAT(ReadBuffer<float>(buffer.get()), ElementsAre(1, 1, 1, 1));
  // With zero point 128 the real value 0 is held as the byte 128, so filling with plain zero bytes
  // would fail here.
  EXPECT_THAT(ReadBuffer<uint8_t>(quantized->buffer.get()), ElementsAre(128, 128, 128));
  EXPECT_THAT(ReadBuffer<float>(floats->buffer.get()), ElementsAre(0, 0));
}

TEST(CommandEncoderTest, CopyBetweenTensors) {
  CommandEncoder encoder;
  auto source = *Tensor::Allocate(I32({2, 2}));
  ASSERT_TRUE(source->buffer->WriteData(0, std::vector<int32_t>{1, 2, 3, 4}.data(), 16).ok());
  auto target = *Tensor::Allocate(I32({3, 2}));
  // Row 1 of the source, {3, 4}, lands in row 2 of the target. Rows 0 and 1 are not written, so
  // the zeros expected there are what the fresh allocation held.
  ASSERT_TRUE(encoder.Copy(*source, {1}, *target, {2}).ok());
  testing::HostTestDriver driver;
  ASSERT_TRUE(testing::Run(&encoder, &driver, driver.queue()).ok());
  EXPECT_THAT(ReadBuffer<int32_t>(target->buffer.get()), ElementsAre(0, 0, 0, 0, 3, 4));
}

TEST(CommandEncoderTest, TransformationsAndTheirErrors) {
  CommandEncoder encoder;
  TensorRef ints = *encoder.Zeros(I32({3, 5}));
  EXPECT_EQ(ints->buffer()->byte_length(), 60u) << "zeros hold every element";
  EXPECT_EQ((*encoder.ZerosLike(ints)).value, ints.value) << "an equal constant";
  // A bitcast to the type the value already has is recorded as an identity; only a real change of
  // type gives a bitcast command.
  TensorRef same = *encoder.Bitcast(ints, DataType::kInt32);
  EXPECT_EQ(same->definition()->type(), Command::Type::kIdentity);
  EXPECT_EQ((*encoder.Bitcast(ints, DataType::kFloat32))->definition()->type(),
            Command::Type::kBitcast);

  // Axis -1 counts from the end of the two input dimensions and so means 1, putting the new
  // dimension between 3 and 5. Axis 2, which would append one, is refused.
  struct Case {
    int axis;
    std::string expected;
  } expand[] = {
      {0, "int32 [1,3,5]"},
      {-1, "int32 [3,1,5]"},
      {2,
       "INVALID_ARGUMENT: Axis 2 (orig 2) out of bounds of rank 2; ExpandDims axis=2 is out "
       "of bounds"},
  };
  for (const Case& c : expand) EXPECT_EQ(Result(encoder.ExpandDims(ints, c.axis)), c.expected);
  // Axis 0 is in range, so this refusal comes from the rank: a seventh dimension is not accepted.
  TensorRef rank6 = *encoder.Zeros(I32({1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(encoder.ExpandDims(rank6, 0).status().code(), absl::StatusCode::kInvalidArgument);

  TensorRef six = *encoder.Zeros(F32({6, 4}));
  auto three = encoder.Split(six, 3, 0);
  ASSERT_TRUE(three.ok());
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[2]->attr().shape.DebugString(), "[2,4]");
  EXPECT_EQ(encoder.Split(six, 4, 0).status(),
            absl::InvalidArgumentError("Split num_splits must divide evenly into the split axis; "
                                       "input shape=[6,4] axis=0, shape[axis]=6"));
  // Four columns would divide evenly by two, so the axis alone causes this error.
  EXPECT_EQ(encoder.Split(six, 2, 1).status(),
            absl::UnimplementedError("Split currently only supports axis 0"));
}

TEST(CommandEncoderTest, ConstantOfAMutableTensorCopiesIt) {
  tools::LogCapture log;
  // The verbosity is a process-wide flag, so the old level is kept and put back once the constant
  // is recorded.
  const int verbosity = FLAGS_v;
  FLAGS_v = 1;
  CommandEncoder encoder;
  auto tensor = *Tensor::Allocate(F32({2}));
  ASSERT_TRUE(tensor->buffer->WriteData(0, std::vector<float>{1, 2}.data(), 8).ok());
  TensorRef constant = *encoder.Constant(*tensor);
  FLAGS_v = verbosity;
  EXPECT_EQ(log.Count(google::GLOG_INFO,
                      "Non-constant buffer provided to a Constant command; copying! (heap) "
                      "float32 [2]"),
            1);
  auto* load = static_cast<LoadCommand*>(constant->definition());
  EXPECT_NE(load->buffer()->allocated_buffer(), tensor->buffer.get());
  EXPECT_TRUE(AllBitsSet(load->buffer()->usage(), BufferUsage::kConstant));
  EXPECT_EQ(load->buffer()->allowed_access(), MemoryAccess::kRead);
  // A later change of the tensor does not reach the recorded copy.
  ASSERT_TRUE(tensor->buffer->Fill(0, 8, ScalarValue::Of(0.0f)).ok());
  EXPECT_THAT(ReadBuffer<float>(load->buffer().get()), ElementsAre(1, 2));

  // A constant tensor is loaded in place.
  auto constant_buffer = *Buffer::AllocateCopy(BufferUsage::kConstant | BufferUsage::kAll,
                                               std::vector<float>{5, 6}.data(), 8);
  Tensor fixed("fixed", F32({2}), constant_buffer);
  TensorRef loaded = *encoder.Constant(fixed);
  EXPECT_EQ(static_cast<LoadCommand*>(loaded->definition())->buffer(), constant_buffer);
}

TEST(CommandEncoderTest, FailedOperationsKeepTheCommandsBeforeTheFailure) {
  CommandEncoder encoder;
  TensorRef params = *encoder.Zeros(F32({2, 2}));
  ASSERT_EQ(encoder.block()->size(), 1);
  // The host list of indices is recorded as a constant before the gather itself is checked. Axis 5
  // does not exist in a rank 2 value, so the second step fails and the block has grown from 1 to
  // 2.
  EXPECT_FALSE(encoder.Gather(params, std::vector<int>{0}, 5).ok());
  EXPECT_EQ(encoder.block()->size(), 2) << "the index constant stays";
  auto source = *Tensor::Allocate(F32({2}));
  auto target = *Tensor::Allocate(F32({3}));
  // The source is loaded first. Target index 5 lies outside [0, 3), so the copy fails at its store
  // and that load is the last command.
  EXPECT_FALSE(encoder.Copy(*source, {}, *target, {5}).ok());
  EXPECT_EQ(encoder.block()->back()->type(), Command::Type::kLoad);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
