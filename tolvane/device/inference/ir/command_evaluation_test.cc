// Evaluating every command kind on the host device and on the fake device.
#include <algorithm>
#include <functional>
#include <sstream>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/test_helpers.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadBuffer;
using testing::ReadValue;

// The element type has to be named at each call, as in Array<float>({1, 2}), because a braced list
// gives template deduction nothing to work with. The callers pair it with the type of the
// attribute: int32_t with I32, float with F32.
template <typename T>
ArrayValue Array(const std::vector<T>& values) {
  return ArrayValue(absl::MakeConstSpan(values));
}

// Runs each test on one device: "host" (the host-local queue) or "fake" (the
// fake driver's queue, its memory host-visible so results can be read).
class EvaluationTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::unique_ptr<DeviceDriver> driver;
    // The parameter decides the driver here and is also passed on by IdentitySet as the driver its
    // executable is built for, so the two uses have to agree. Any string other than "host" ends up
    // on the fake driver.
    if (GetParam() == "host") {
      driver = std::make_unique<testing::HostTestDriver>();
    } else {
      tools::FakeDriverOptions options;
      options.host_visible_memory = true;
      // There is one queue for everything: Run sends copies, fills and dispatches alike to queue_,
      // so the dispatch queue is given the transfer capability as well.
      options.separate_transfer_queue = false;
      options.dispatch_caps = DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch;
      driver = std::make_unique<tools::FakeDeviceDriver>(options);
    }
    // The raw pointer is taken, and the queue looked up, before the move below, which hands the
    // driver to manager_ and leaves the local pointer null.
    driver_ = driver.get();
    queue_ = driver_->dispatch_queues()[0];
    ASSERT_TRUE(manager_.RegisterDevice(std::move(driver)).ok());
  }

  absl::Status Run() { return testing::Run(&encoder_, driver_, queue_); }

  std::shared_ptr<Buffer> DeviceBuffer(uint64_t length) {
    return *driver_->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length);
  }

  // The buffer is sized as element size times element count, with no padding: an int32 tensor of
  // shape [2,3] gets 4 * 6 = 24 bytes, which is the length the load test writes.
  std::unique_ptr<Tensor> DeviceTensor(const TensorAttr& attr) {
    return Tensor::Wrap(attr, DeviceBuffer(DataTypeSize(attr.data_type) * attr.element_count()));
  }

  // Loads a one-variant executable set that copies input "x" to output "y". Tests that pass
  // tensors or read results by name depend on these two edge names. Returns null after recording a
  // failure, so callers check for null before dispatching.
  std::shared_ptr<DeviceExecutableSet> IdentitySet(const TensorAttr& in, const TensorAttr& out) {
    // The pipeline format keeps the element type as a plain number, so the DataType value is
    // passed through unchanged, and the shape is rebuilt as a vector of int32 sizes.
    auto edge = [](const char* name, const TensorAttr& attr) {
      return tools::PipelineEdge(name,
                                 tools::PipelineTensorAttr::Of(
                                     static_cast<uint8_t>(attr.data_type),
                                     std::vector<int32_t>(attr.shape.begin(), attr.shape.end())));
    };
    auto set = manager_.LoadPipeline(
        testing::PipelineFileOf(testing::OneExecutable(
            "copy", GetParam(),
            {tools::FakeVariant("fake_identity", 1, {edge("x", in)}, {edge("y", out)})})),
        {DevicePlacement()}, nullptr);
    // EXPECT is needed here because the ASSERT macros return without a value and so do not compile
    // in a function that returns a pointer.
    EXPECT_TRUE(set.ok()) << set.status();
    return set.ok() ? *set : nullptr;
  }

  // Declared first so that it is destroyed last: it owns the driver that driver_ and queue_ point
  // into, and encoder_, whose values can hold buffers from that driver's allocator, goes away
  // before it.
  DeviceManager manager_;
  DeviceDriver* driver_ = nullptr;
  DeviceQueue* queue_ = nullptr;
  CommandEncoder encoder_;
};

INSTANTIATE_TEST_SUITE_P(Devices, EvaluationTest, ::testing::Values("host", "fake"));

// Evaluates the block directly instead of through Run, so no step gives the command a queue. The
// error carries the text of the command, whose empty placement prints as four blanks in
// parentheses.
TEST_P(EvaluationTest, UnplacedCommandsFail) {
  ASSERT_TRUE(encoder_.Discard(DeviceBuffer(4)).ok());
  ResourceSet resources;
  EvaluationContext context{&resources};
  absl::Status status = encoder_.block()->Evaluate(&context);
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(std::string(status.message()),
              ::testing::StartsWith(
                  "Command has not yet been placed; no target device queue; \n(    ) discard("));
}

TEST_P(EvaluationTest, LoadStoreDiscardAndFill) {
  auto source = DeviceTensor(I32({2, 3}));
  ASSERT_TRUE(source->buffer->WriteData(0, std::vector<int32_t>{1, 2, 3, 4, 5, 6}.data(), 24).ok());
  auto row = DeviceTensor(I32({1, 3}));
  auto filled = DeviceTensor(F32({4}));
  auto discarded = DeviceBuffer(8);

  // Index 1 selects the second row of the [2,3] source, three int32 values beginning 12 bytes in,
  // which is why the stored row reads 4, 5, 6.
  TensorRef second = *encoder_.Load(*source, {1});
  ASSERT_TRUE(encoder_.Store(second, *row).ok());
  // The length is in bytes, not elements: 16 bytes hold the four floats of the target.
  ASSERT_TRUE(encoder_.StoreConstant(ScalarValue::Of(0.5f), filled->buffer, 0, 16).ok());
  ASSERT_TRUE(encoder_.Discard(discarded).ok());
  // The Run() on the right is evaluated only if the first one fails, so the status printed with a
  // failure comes from a second run of the same block.
  ASSERT_TRUE(Run().ok()) << Run();

  EXPECT_THAT(ReadBuffer<int32_t>(row->buffer.get()), ElementsAre(4, 5, 6));
  EXPECT_THAT(ReadBuffer<float>(filled->buffer.get()), ElementsAre(0.5f, 0.5f, 0.5f, 0.5f));
  // The cast gives null for the host driver, so the request log is checked only on the fake. There
  // the constant store has to arrive as a single fill, while the results above are compared on
  // both devices.
  if (auto* fake = dynamic_cast<tools::FakeDeviceDriver*>(driver_)) {
    const std::vector<std::string> requests = fake->requests();
    EXPECT_EQ(
        std::count_if(requests.begin(), requests.end(),
                      [](const std::string& r) { return r.find("fill") != std::string::npos; }),
        1);
    for (const std::string& request : requests) {
      EXPECT_EQ(request.find("discard"), std::string::npos) << "discards are skipped";
    }
  }
}

// Recording this store succeeds and only evaluation refuses it. A constant scalar can be written
// as a fill, as in the test above, but this value is loaded from a buffer, and one element would
// have to be repeated across four.
TEST_P(EvaluationTest, StoreOfANonConstantScalarIntoALongerTargetIsRefused) {
  auto scalar = DeviceTensor(F32({}));
  auto target = DeviceTensor(F32({4}));
  TensorRef value = *encoder_.Load(*scalar);
  ASSERT_TRUE(encoder_.Store(value, *target).ok());
  absl::Status status = Run();
  EXPECT_EQ(status.code(), absl::StatusCode::kUnimplemented);
  // Only the start is compared, because the text that follows the line break describes the failing
  // command and is not fixed by this test.
  EXPECT_THAT(std::string(status.message()),
              ::testing::StartsWith(
                  "StoreCommand does not yet support broadcasting non-constant scalars; \n"));
}

TEST_P(EvaluationTest, ZerosAndScalarConstantsCopyEveryElement) {
  // Constants made from one scalar hold the whole shape, so copies and
  // dispatches read real elements.
  auto zeros_out = DeviceTensor(F32({2, 2}));
  auto sevens_out = DeviceTensor(I32({3}));
  // Filling the target with 9 first makes the zeros read back at the end prove that the store
  // wrote all 16 bytes; otherwise memory that happened to be zero could pass.
  ASSERT_TRUE(zeros_out->buffer->Fill(0, 16, ScalarValue::Of(9.0f)).ok());
  TensorRef zeros = *encoder_.Zeros(F32({2, 2}));
  TensorRef copy = *encoder_.Identity(zeros);
  ASSERT_TRUE(encoder_.Store(copy, *zeros_out).ok());
  TensorRef sevens = *encoder_.Constant(I32({3}), ScalarValue::Of(int32_t{7}));
  auto set = IdentitySet(I32({3}), I32({3}));
  ASSERT_NE(set, nullptr);
  // Constants live in host memory; dispatches take device copies of them.
  TensorRef device_sevens = *encoder_.Identity(sevens);
  auto outputs = encoder_.Dispatch(set, {device_sevens}, DevicePlacement());
  ASSERT_TRUE(outputs.ok()) << outputs.status();
  ASSERT_TRUE(encoder_.Store((*outputs)[0], *sevens_out).ok());
  ASSERT_TRUE(Run().ok()) << Run();
  EXPECT_THAT(ReadBuffer<float>(zeros_out->buffer.get()), ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(ReadBuffer<int32_t>(sevens_out->buffer.get()), ElementsAre(7, 7, 7));
}

// A chain in which each command reads the result of the one before. Reshape and the two bitcasts
// keep the bits, so the integers come back unchanged after passing through float32, whereas Cast
// converts the numbers themselves.
TEST_P(EvaluationTest, CopiesAndCasts) {
  TensorRef ints = *encoder_.Constant(I32({2, 2}), Array<int32_t>({1, -2, 3, 4}));
  TensorRef reshaped = *encoder_.Reshape(ints, {4});
  TensorRef bits = *encoder_.Bitcast(reshaped, DataType::kFloat32);
  TensorRef back = *encoder_.Bitcast(bits, DataType::kInt32);
  TensorRef floats = *encoder_.Cast(back, DataType::kFloat32);
  TensorRef quantized = *encoder_.Cast(floats, DataType::kUint8, QuantizationParams(128, 0.5));
  ASSERT_TRUE(Run().ok()) << Run();
  EXPECT_THAT(ReadValue<int32_t>(back.value), ElementsAre(1, -2, 3, 4));
  EXPECT_THAT(ReadValue<float>(floats.value), ElementsAre(1, -2, 3, 4));
  // Quantizing divides by the scale and adds the zero point: 1 / 0.5 + 128 = 130, and -2 / 0.5 +
  // 128 = 124. Likewise 3 gives 134 and 4 gives 136.
  EXPECT_THAT(ReadValue<uint8_t>(quantized.value), ElementsAre(130, 124, 134, 136));
}

TEST_P(EvaluationTest, GatherScatterConcatSplit) {
  // The rows are {0,1}, {10,11} and {20,21}. Gathering {2, 0} on axis 0 takes the last row and
  // then the first, in the order of the indices; gathering {1} on axis 1 takes the second number
  // of each row.
  TensorRef params = *encoder_.Constant(F32({3, 2}), Array<float>({0, 1, 10, 11, 20, 21}));
  TensorRef gathered = *encoder_.Gather(params, {2, 0}, 0);
  TensorRef columns = *encoder_.Gather(params, {1}, 1);
  TensorRef updates = *encoder_.Constant(F32({1, 2}), Array<float>({-1, -2}));
  TensorRef scattered = *encoder_.ScatterUpdate(params, {1}, updates);
  TensorRef a = *encoder_.Constant(I32({2, 1}), Array<int32_t>({1, 2}));
  TensorRef b = *encoder_.Constant(I32({2, 2}), Array<int32_t>({3, 4, 5, 6}));
  // Joining on axis 1 interleaves the inputs row by row: {1} with {3,4}, then {2} with {5,6}.
  // Appending one buffer after the other would give 1, 2, 3, 4, 5, 6 instead.
  TensorRef joined = *encoder_.Concat({a, b}, 1);
  TensorRef six =
      *encoder_.Constant(I32({6, 2}), Array<int32_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // The sizes count rows of the [6,2] input, so the pieces hold 2 * 2 = 4 and 4 * 2 = 8 elements.
  std::vector<TensorRef> pieces = *encoder_.Split(six, std::vector<int>{2, 4}, 0);
  ASSERT_TRUE(Run().ok()) << Run();

  EXPECT_THAT(ReadValue<float>(gathered.value), ElementsAre(20, 21, 0, 1));
  EXPECT_THAT(ReadValue<float>(columns.value), ElementsAre(1, 11, 21));
  EXPECT_THAT(ReadValue<float>(scattered.value), ElementsAre(0, 1, -1, -2, 20, 21))
      << "the rows not updated come from the input";
  EXPECT_THAT(ReadValue<int32_t>(joined.value), ElementsAre(1, 3, 4, 2, 5, 6));
  EXPECT_THAT(ReadValue<int32_t>(pieces[0].value), ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(ReadValue<int32_t>(pieces[1].value), ElementsAre(4, 5, 6, 7, 8, 9, 10, 11));
}

TEST_P(EvaluationTest, IndicesOutsideTheAxisAreRefused) {
  TensorRef params = *encoder_.Constant(F32({3, 2}), Array<float>({0, 1, 10, 11, 20, 21}));
  // Recording accepts the index 3 although the axis has only three rows; the range is checked when
  // the command is evaluated. The error names the position in the index list as well as the value.
  ASSERT_TRUE(encoder_.Gather(params, {1, 3}, 0).ok());
  absl::Status status = Run();
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(std::string(status.message()),
              ::testing::StartsWith("Gather index 3 at position 1 is out of range [0, 3); \n"));
}

// Indices loaded from a buffer are read when the gather runs: writing other
// indices into the buffer and running the same block again gathers other
// rows, and indices out of range or of another type are refused then.
TEST_P(EvaluationTest, GatherByIndicesLoadedFromABuffer) {
  auto row_indices = DeviceTensor(I32({3}));
  auto column_indices = DeviceTensor(I32({2}));
  ASSERT_TRUE(column_indices->buffer->WriteData(0, std::vector<int32_t>{1, 0}.data(), 8).ok());
  TensorRef params = *encoder_.Constant(F32({3, 2}), Array<float>({0, 1, 10, 11, 20, 21}));
  TensorRef rows = *encoder_.Gather(params, *encoder_.Load(*row_indices), 0);
  TensorRef columns = *encoder_.Gather(params, *encoder_.Load(*column_indices), 1);
  // Placing and binding happen once, outside the loop, so each case evaluates the same commands
  // with the same buffers and only the bytes in row_indices differ.
  ASSERT_TRUE(testing::PlaceAndBind(encoder_.block(), driver_->allocator(), queue_).ok());
  struct Case {
    std::vector<int32_t> indices;
    std::vector<float> rows;
    std::string error;
  } cases[] = {
      {{2, 0, 2}, {20, 21, 0, 1, 20, 21}, ""},
      {{1, 1, 0}, {10, 11, 10, 11, 0, 1}, ""},
      {{0, 3, 1}, {}, "Gather index 3 at position 1 is out of range [0, 3)"},
      {{0, -1, 1}, {}, "Gather index -1 at position 1 is out of range [0, 3)"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(row_indices->buffer->WriteData(0, c.indices.data(), 12).ok());
    ResourceSet resources;
    EvaluationContext context{&resources};
    absl::Status status = encoder_.block()->Evaluate(&context);
    if (!c.error.empty()) {
      EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
      EXPECT_THAT(std::string(status.message()), HasSubstr(c.error));
      // A refused run has no result to compare, and the block stays usable, so the next case
      // simply writes new indices and evaluates again.
      continue;
    }
    ASSERT_TRUE(status.ok()) << status;
    EXPECT_EQ(ReadValue<float>(rows.value), c.rows);
    EXPECT_THAT(ReadValue<float>(columns.value), ElementsAre(1, 0, 11, 10, 21, 20));
  }

  // The type check needs an encoder of its own: the block of encoder_ would fail first on the -1
  // that the last case left in row_indices.
  CommandEncoder typed;
  auto float_indices = DeviceTensor(F32({1}));
  TensorRef small = *typed.Constant(F32({2}), Array<float>({1, 2}));
  ASSERT_TRUE(typed.Gather(small, *typed.Load(*float_indices), 0).ok());
  absl::Status status = testing::Run(&typed, driver_, queue_);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(std::string(status.message()),
              ::testing::StartsWith("Gather indices must be int32; got float32"));
}

TEST_P(EvaluationTest, KindsThatCannotBeEvaluated) {
  auto indices = DeviceTensor(I32({1}));
  struct Case {
    // Each recorder reduces its result to a status, so commands with different result types fit
    // one signature.
    std::function<absl::Status(CommandEncoder*, TensorRef row, TensorRef dynamic)> record;
    std::string message;
  } cases[] = {
      {[](CommandEncoder* e, TensorRef row, TensorRef) {
         return e->Stack({row, row}, 0).status();
       },
       "Not yet implemented"},
      {[](CommandEncoder* e, TensorRef row, TensorRef) { return e->Unstack(row, 0).status(); },
       "Not yet implemented"},
      {[](CommandEncoder* e, TensorRef row, TensorRef dynamic) {
         return e->ScatterUpdate(row, dynamic, row).status();
       },
       "Dynamic ScatterUpdate not yet implemented"},
  };
  for (const Case& c : cases) {
    // A fresh encoder for each case keeps the unsupported command of one case from failing the run
    // of the next. Recording has to succeed, since the refusal under test belongs to evaluation.
    CommandEncoder encoder;
    TensorRef row = *encoder.Constant(F32({2}), Array<float>({1, 2}));
    TensorRef dynamic = *encoder.Load(*indices);
    ASSERT_TRUE(c.record(&encoder, row, dynamic).ok());
    absl::Status status = testing::Run(&encoder, driver_, queue_);
    EXPECT_EQ(status.code(), absl::StatusCode::kUnimplemented);
    EXPECT_THAT(std::string(status.message()), ::testing::StartsWith(c.message + "; \n"));
  }
}

TEST_P(EvaluationTest, DispatchAndPredicates) {
  auto set = IdentitySet(F32({2}), F32({2}));
  ASSERT_NE(set, nullptr);
  TensorRef x = *encoder_.Identity(*encoder_.Constant(F32({2}), Array<float>({3, 4})));
  auto first = encoder_.Dispatch(set, {x}, DevicePlacement());
  // Passing inputs by name gives the outputs back by name too, hence the lookup of "y" below where
  // the first dispatch uses position 0.
  auto second = encoder_.Dispatch(set, CommandEncoder::TensorRefMap{{"x", x}}, DevicePlacement());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(encoder_.block()->size(), 4) << "the constant, its copy x and two dispatches; the "
                                            "true predicates were erased";
  ASSERT_TRUE(Run().ok()) << Run();
  EXPECT_THAT(ReadValue<float>((*first)[0].value), ElementsAre(3, 4));
  EXPECT_THAT(ReadValue<float>((*second).at("y").value), ElementsAre(3, 4));
  EXPECT_EQ(
      encoder_.Dispatch(set, CommandEncoder::TensorRefMap{{"z", x}}, DevicePlacement()).status(),
      absl::InvalidArgumentError("Executable set copy required input x not provided"));
  // The count goes from 4 to 5 because the predicate is recorded before the inputs are matched by
  // name. The failed call adds no dispatch, so that constant stays as the last command of the
  // block.
  EXPECT_EQ(encoder_.block()->size(), 5) << "only the true predicate was recorded";
  EXPECT_EQ(encoder_.block()->back()->type(), Command::Type::kConstant);
}

TEST_P(EvaluationTest, PrintModes) {
  TensorRef value =
      *encoder_.Constant(TensorAttr(DataType::kUint8, {2}, {128, 0.5}), Array<uint8_t>({130, 126}));
  auto print =
      PrintCommand::Append(encoder_.block(), PrintDisplayMode::kValue, "hello", value.value);
  ASSERT_TRUE(print.ok());
  ASSERT_TRUE(testing::PlaceAndBind(encoder_.block(), driver_->allocator(), queue_).ok());
  std::ostringstream header;
  // Print is called directly with a stream so that its text can be compared. The mode kValue
  // leaves out the message, so "hello" does not appear and only the type, shape and quantization
  // line is written.
  ASSERT_TRUE((*print)->Print(queue_, header).ok());
  EXPECT_EQ(header.str(), "uint8 [2] zero=128, scale=0.5\n");
  // The value 7 sets the three lowest mode bits together, so the message, the attributes and both
  // forms of the data appear. The first data line is dequantized, (130 - 128) * 0.5 = 1 and (126 -
  // 128) * 0.5 = -1, and the second holds the stored bytes.
  auto all =
      PrintCommand::Append(encoder_.block(), static_cast<PrintDisplayMode>(7), "v", value.value);
  // The second print was appended after the first placement, so the block is placed and bound
  // again before it can be printed.
  ASSERT_TRUE(testing::PlaceAndBind(encoder_.block(), driver_->allocator(), queue_).ok());
  std::ostringstream text;
  ASSERT_TRUE((*all)->Print(queue_, text).ok());
  EXPECT_EQ(text.str(), "v uint8 [2] zero=128, scale=0.5\n1 -1\n130 126\n");
  ResourceSet resources;
  EvaluationContext context{&resources};
  ASSERT_TRUE(encoder_.block()->Evaluate(&context).ok());
  // A print command passes its input on as an output, so later commands can read the value through
  // it; the stored bytes have to come out unchanged.
  EXPECT_THAT(ReadValue<uint8_t>((*all)->outputs()[0]), ElementsAre(130, 126));
}

TEST_P(EvaluationTest, SignalAndWaitEvents) {
  ref_ptr<Event> a = make_ref<Event>("a");
  ref_ptr<Event> b = make_ref<Event>("b");
  a->set_live();
  b->set_live();
  ASSERT_TRUE(encoder_.SignalEvents({a, b}, queue_).ok());
  // The wait follows the signal in the same block, so the one-second limit is only a bound on how
  // long a broken run could hang.
  ASSERT_TRUE(encoder_.WaitEvents({a, b}, absl::Seconds(1), queue_).ok());
  ASSERT_TRUE(Run().ok());
  EXPECT_TRUE(a->status().ok());
  EXPECT_TRUE(b->status().ok());

  CommandEncoder waits;
  ref_ptr<Event> never = make_ref<Event>("never");
  never->set_live();
  // A short limit keeps the test quick, since the wait is expected to run out; the timeout has to
  // come back as the status of the whole run.
  ASSERT_TRUE(waits.WaitEvents({never}, absl::Milliseconds(20), queue_).ok());
  EXPECT_EQ(testing::Run(&waits, driver_, queue_).code(), absl::StatusCode::kDeadlineExceeded)
      << "waiting on an event nothing signals";
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
