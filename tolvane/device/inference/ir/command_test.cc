// Appending commands: each kind's checks and messages, its result values and
// its debug text and JSON.
#include "tolvane/device/inference/ir/command.h"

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

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Calls the Append functions directly on values that no command produces, so a check can be tested
// without building the commands that would normally come before it.
class CommandTest : public ::testing::Test {
 protected:
  // Ordinals are handed out in order, to these values and to the outputs of successful appends
  // alike. Expected texts contain them as %v0, %v1 and so on, so adding, removing or moving a
  // NewValue call changes the texts expected later in the same test.
  Value* NewValue(const TensorAttr& attr) { return *encoder_.value_allocator()->Allocate(attr); }
  Block* block() { return encoder_.block(); }

  CommandEncoder encoder_;
};

TEST_F(CommandTest, TypeNames) {
  EXPECT_STREQ(Command::TypeToString(Command::Type::kScatterUpdate), "scatter_update");
  EXPECT_STREQ(Command::TypeToString(Command::Type::kWaitEvents), "wait_events");
  // A number that is not a command type gives "load" rather than null, so the result can still be
  // printed.
  EXPECT_STREQ(Command::TypeToString(static_cast<Command::Type>(99)), "load");
}

TEST_F(CommandTest, ConcatChecksAndShapes) {
  Value* a = NewValue(F32({2, 3}));
  Value* b = NewValue(F32({2, 4}));
  Value* scalar = NewValue(F32({}));
  // Has the same shape as b, so joining it to a passes the shape checks and only the quantization
  // parameters are left to differ.
  Value* quantized = NewValue(TensorAttr(DataType::kFloat32, {2, 4}, {0, 0.5}));
  Value* rank3 = NewValue(F32({2, 4, 1}));
  // One string stands for either outcome: the shape of the result if the append succeeds,
  // otherwise the status text with its code in front.
  struct Case {
    std::vector<Value*> inputs;
    int axis;
    std::string expected;
  } cases[] = {
      {{a, b}, 1, "[2,7]"},
      {{a, b}, -1, "[2,7]"},
      {{a, b},
       0,
       "INVALID_ARGUMENT: Concat axis=0 input[1] [2,4] differs along dimension 1 from "
       "input[0] [2,3]"},
      {{scalar, a}, 0, "INVALID_ARGUMENT: Cannot concatenate scalars (use Stack instead)"},
      {{a, rank3},
       1,
       "INVALID_ARGUMENT: Concat input[0] has shape [2,3] but input[1] does not "
       "match in rank: [2,4,1]"},
      {{a, a}, 2, "INVALID_ARGUMENT: Axis 2 (orig 2) out of bounds of rank 2"},
  };
  for (const Case& c : cases) {
    auto command = ConcatCommand::Append(block(), c.inputs, c.axis);
    EXPECT_EQ(command.ok() ? (*command)->outputs()[0]->attr().shape.DebugString()
                           : command.status().ToString(),
              c.expected);
  }
  // The status is compared by substring because the shared check puts its own details in front of
  // the name of the command.
  auto mismatch = ConcatCommand::Append(block(), {a, quantized}, 1);
  EXPECT_THAT(std::string(mismatch.status().message()),
              HasSubstr("; Quantization param mismatch in call to ConcatCommand"));
}

TEST_F(CommandTest, SplitChecks) {
  Value* eight = NewValue(F32({8}));
  // The sum of the sizes has to divide the axis: 2 + 2 = 4 goes into 8, while 3 + 2 = 5 further
  // down does not. There is one output for each size listed.
  auto split = SplitCommand::Append(block(), eight, {2, 2}, 0);
  ASSERT_TRUE(split.ok()) << split.status();
  ASSERT_EQ((*split)->outputs().size(), 2);
  EXPECT_EQ((*split)->outputs()[1]->attr().shape.DebugString(), "[2]");
  EXPECT_EQ(SplitCommand::Append(block(), eight, {3, 2}, 0).status(),
            absl::InvalidArgumentError("Split of [3,2] does not evenly divide axis 0 of [8]"));
  // Split does not wrap a negative axis, so -1 is refused even though it would mean axis 0 for a
  // value of rank 1.
  EXPECT_EQ(SplitCommand::Append(block(), eight, {4}, -1).status(),
            absl::UnimplementedError("Split currently only supports axis 0"));
  // An empty list sums to zero and needs its own check ahead of the divisibility test, which would
  // otherwise divide by zero.
  EXPECT_EQ(SplitCommand::Append(block(), eight, {}, 0).status(),
            absl::InvalidArgumentError("Split size sums to zero"));
  // An axis of length 0 is divisible by any size, 0 % 2 being 0, so the remainder alone would let
  // this through.
  EXPECT_EQ(SplitCommand::Append(block(), NewValue(F32({0, 3})), {2}, 0).status(),
            absl::InvalidArgumentError("Split of [2] does not evenly divide axis 0 of [0,3]"))
      << "pieces larger than the input";
  // The sum, -2 + 4 = 2, divides 8, so only a look at the individual sizes can catch the negative
  // one.
  EXPECT_EQ(SplitCommand::Append(block(), eight, {-2, 4}, 0).status(),
            absl::InvalidArgumentError("Split of [-2,4] has a negative size"));
}

TEST_F(CommandTest, GatherShapes) {
  Value* params = NewValue(F32({5, 7}));
  Value* indices = NewValue(I32({3}));
  // Both spellings have to give the same command: -1 is turned into 1 before it is stored, so code
  // that reads axis() never sees the negative form. The gathered dimension takes the number of
  // indices, making [5,7] into [5,3].
  for (int axis : {1, -1}) {
    auto gather = GatherCommand::Append(block(), params, indices, axis);
    ASSERT_TRUE(gather.ok()) << gather.status();
    EXPECT_EQ((*gather)->outputs()[0]->attr().shape.DebugString(), "[5,3]");
    EXPECT_EQ((*gather)->axis(), 1);
  }
  // The upper end in the message is exclusive: a value of rank 2 has the axes 0 and 1.
  EXPECT_EQ(GatherCommand::Append(block(), params, indices, 2).status(),
            absl::InvalidArgumentError("Axis 2 invalid; must be between 0 and 2"));
  // An index list with no elements is refused at append time instead of giving an empty result.
  EXPECT_EQ(GatherCommand::Append(block(), params, NewValue(I32({0})), 0).status(),
            absl::InvalidArgumentError("Input indices are invalid"));
}

TEST_F(CommandTest, ScatterUpdateStackAndUnstackChecks) {
  Value* input = NewValue(F32({4, 2}));
  EXPECT_EQ(ScatterUpdateCommand::Append(block(), input, NewValue(I32({1, 1})), input).status(),
            absl::UnimplementedError("ScatterUpdate currently only supports 1-D indices"));
  Value* indices = NewValue(I32({1}));
  Value* updates = NewValue(F32({2}));
  // Indices are 1-D, so updates need one row per index. Without its first dimension the [2] value
  // has scalar elements, while the rows of the [4,2] input have shape [2]. The ordinal 3 in the
  // message counts the value made inside the previous check.
  EXPECT_EQ(ScatterUpdateCommand::Append(block(), input, indices, updates).status(),
            absl::InvalidArgumentError("Input inner shape and update element shape mismatch; "
                                       "input: %v0.f32, updates: %v3.f32"));
  Value* row = updates;
  EXPECT_EQ(StackCommand::Append(block(), {row, row}, 1).status(),
            absl::UnimplementedError("Stack currently only supports axis 0"));
  // Every stacked input must match the first in shape, and the message gives the differing one
  // before the first. Using the same value several times, as below, is fine: three of shape [2]
  // give [3,2].
  EXPECT_EQ(StackCommand::Append(block(), {row, input}, 0).status(),
            absl::InvalidArgumentError("Stack inputs do not have the same shape ([4,2] != [2])"));
  auto stack = StackCommand::Append(block(), {row, row, row}, 0);
  ASSERT_TRUE(stack.ok());
  EXPECT_EQ((*stack)->outputs()[0]->attr().shape.DebugString(), "[3,2]");
  // Unstack drops the axis and makes one output value per slice, four of shape [2] here. That is
  // why the slice count is limited: a long axis would otherwise create that many values for one
  // command.
  auto unstack = UnstackCommand::Append(block(), input, 0);
  ASSERT_TRUE(unstack.ok());
  EXPECT_EQ((*unstack)->outputs().size(), 4);
  EXPECT_EQ((*unstack)->outputs()[3]->attr().shape.DebugString(), "[2]");
  EXPECT_EQ(UnstackCommand::Append(block(), input, 1).status(),
            absl::UnimplementedError("Unstack currently only supports axis 0"));
  EXPECT_EQ(
      UnstackCommand::Append(block(), NewValue(TensorAttr(DataType::kBool, {100000})), 0).status(),
      absl::InvalidArgumentError("Unstack of 100000 slices exceeds the limit of 65536"));
}

TEST_F(CommandTest, BitcastIdentityAndStoreChecks) {
  Value* ints = NewValue(I32({2, 2}));
  // Type and shape may change together as long as the byte size stays the same: four int32 and
  // four float32 are both 16 bytes. The int16 case below fails with 8 bytes against 16.
  EXPECT_TRUE(BitcastCommand::Append(block(), ints, F32({4})).ok());
  EXPECT_EQ(BitcastCommand::Append(block(), ints, I32({2, 2})).status(),
            absl::InvalidArgumentError("BitcastCommand cannot be used as an identity; use "
                                       "IdentityCommand instead: int32 [2,2]"));
  EXPECT_EQ(BitcastCommand::Append(block(), ints, TensorAttr(DataType::kInt16, {2, 2})).status(),
            absl::InvalidArgumentError("BitcastCommand sizes don't match: input=int32 [2,2], "
                                       "output=int16 [2,2]"));

  // This value is %v2 because the one successful bitcast took ordinal 1; the two refused ones used
  // up none.
  Value* other = NewValue(I32({4}));
  // An identity given an explicit output compares the attributes in full, so [2,2] and [4] differ
  // although both hold the same four elements.
  EXPECT_EQ(IdentityCommand::Append(block(), ints, other).status(),
            absl::InvalidArgumentError("Input and output values for identity must match "
                                       "attributes exactly: %v0.i32 {int32 [2,2]} != %v2.i32 "
                                       "{int32 [4]}"));
  EXPECT_EQ(IdentityCommand::Append(block(), ints, ints).status(),
            absl::InvalidArgumentError("Cannot have a command with the same input and output"));

  auto target = Tensor::Allocate(F32({4, 4}));
  ASSERT_TRUE(target.ok());
  Value* scalar = NewValue(F32({}));
  // A scalar may be stored into a larger target and is then shown as store_broadcast. It is the
  // only shape that stretches: the [4] value below is refused for a [4,4] target. Whether such a
  // store can run is decided at evaluation.
  auto store = StoreCommand::Append(block(), scalar, **target);
  ASSERT_TRUE(store.ok()) << store.status();
  EXPECT_THAT((*store)->DebugStringShort(), StartsWith("(    ) store_broadcast(%v3.f32, "));
  EXPECT_EQ(StoreCommand::Append(block(), NewValue(F32({4})), **target).status(),
            absl::InvalidArgumentError("Source tensor [4] does not match store target [4,4]"));
}

// Appending a constant with equal attributes and value returns the existing command, so the
// pointers match and the block does not grow. Its result is then shared by every caller, and it is
// named with %c instead of %v.
TEST_F(CommandTest, EqualConstantsReuseTheirCommand) {
  const TensorAttr attr = F32({});
  auto first = ConstantCommand::Append(block(), attr, ScalarValue::Of(2.5f));
  auto second = ConstantCommand::Append(block(), attr, ScalarValue::Of(2.5f));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(block()->size(), 1);
  EXPECT_EQ((*first)->DebugStringShort(), "(    ) %c0.f32 = constant(2.5) //NO-OP//");
}

TEST_F(CommandTest, ShortAndLongTextAndJson) {
  tools::FakeDriverOptions options;
  options.name = "tfl";
  options.host_visible_memory = true;
  tools::FakeDeviceDriver driver(options);
  Value* input = NewValue(F32({4}));
  auto reshape = ReshapeCommand::Append(block(), input, {2, 2});
  ASSERT_TRUE(reshape.ok());
  Command* command = *reshape;
  // The prefix follows how far placement has got: blanks when nothing is set, the requested
  // placement in parentheses, then the name of the queue in square brackets once a target queue is
  // known.
  EXPECT_EQ(command->DebugStringShort(), "(    ) %v1.f32 = reshape(%v0.f32)");
  command->set_placement(DevicePlacement::FromString("tfl:0"));
  EXPECT_EQ(command->DebugStringShort(), "(tfl:0) %v1.f32 = reshape(%v0.f32)");
  command->set_target_queue(driver.dispatch_queues()[0]);
  auto buffer = *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, 16);
  // Input and output are bound to one buffer on purpose. A reshape within the same memory has
  // nothing to copy, which is what adds the NO-OP mark to the text.
  ASSERT_TRUE(input->MakeBuffer(buffer).ok());
  ASSERT_TRUE(command->outputs()[0]->MakeBuffer(buffer).ok());
  EXPECT_EQ(command->DebugStringShort(), "[tfl0] %v1.f32 = reshape(%v0.f32) //NO-OP//");
  // The text of the buffer is read from the object, since it is not something the test can write
  // out in advance.
  const std::string name = buffer->DebugString();
  EXPECT_EQ(command->DebugString(),
            "[tfl0] %v1.f32 = reshape(%v0.f32) //NO-OP//\n"
            "   in[0]: %v0.f32 {float32 [4]} " +
                name +
                "\n"
                "  out[0]: %v1.f32 {float32 [2,2]} " +
                name + "\n");

  std::ostringstream json;
  command->SerializeDebugJson(json);
  EXPECT_THAT(json.str(), StartsWith("{\"inputs\": [0], \"outputs\": [{\"ordinal\": 1, "));
  EXPECT_THAT(json.str(), HasSubstr("\"type\": \"reshape\", \"devicePlacement\": \"tfl0\"}"));
  // The key appears only for commands marked as having side effects. The reshape leaves it out
  // altogether, while the split below writes it as true.
  EXPECT_THAT(json.str(), ::testing::Not(HasSubstr("sideEffects")));

  auto split = SplitCommand::Append(block(), NewValue(I32({6, 2})), {2, 4}, 0);
  ASSERT_TRUE(split.ok());
  EXPECT_EQ((*split)->DebugStringShort(), "(    ) (%v3.i32, %v4.i32) = split(%v2.i32, [2,4], 0)");
  std::ostringstream split_json;
  (*split)->SerializeDebugJson(split_json);
  EXPECT_THAT(split_json.str(), HasSubstr("\"splitSize\": [2,4], \"axis\": 0, \"id\": \""));
  EXPECT_THAT(split_json.str(), HasSubstr("\"type\": \"split\", \"sideEffects\": true}"));

  // The message holds quotes and a backslash, each of which needs a backslash in front inside a
  // JSON string; written unescaped, they would end the string early or change its meaning.
  auto print = PrintCommand::Append(block(), PrintDisplayMode::kMessage, "a \"q\" \\ b", input);
  ASSERT_TRUE(print.ok());
  std::ostringstream print_json;
  (*print)->SerializeDebugJson(print_json);
  EXPECT_THAT(print_json.str(),
              HasSubstr("\"printDisplayMode\": 1, \"message\": \"a \\\"q\\\" \\\\ b\""));
}

TEST_F(CommandTest, EventCommandsText) {
  ref_ptr<Event> event = make_ref<Event>("done");
  auto signal = SignalEventsCommand::Append(block(), {event});
  ASSERT_TRUE(signal.ok());
  EXPECT_EQ((*signal)->DebugString(), "(    ) signal_events(, done)\n  event: done\n");
  std::ostringstream json;
  (*signal)->SerializeDebugJson(json);
  EXPECT_THAT(json.str(), StartsWith("{\"events\": [{\"id\": \""));
}

// Dispatches of a set loaded on the fake driver.
class DispatchCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    auto driver = std::make_unique<tools::FakeDeviceDriver>();
    driver_ = driver.get();
    ASSERT_TRUE(manager_.RegisterDevice(std::move(driver)).ok());
  }

  // Returns null once the failure is recorded, so each test has to check the set with ASSERT_NE
  // before it uses it.
  std::shared_ptr<DeviceExecutableSet> Load(const tools::Pipeline& pipeline) {
    auto set = manager_.LoadPipeline(testing::PipelineFileOf(pipeline),
                                     {DevicePlacement::FromString("fake")}, nullptr);
    EXPECT_TRUE(set.ok()) << set.status();
    return set.ok() ? *set : nullptr;
  }

  DeviceManager manager_;
  tools::FakeDeviceDriver* driver_ = nullptr;
};

// Builds a variant for one batch size, taking [batch,2] and giving [batch,3]. The type numbers 6
// and 8 show up as int32 and float32 in the texts expected below. Axis 0 is the stride axis on
// both edges, which is what lets an input of another length choose among variants.
tools::PipelineVariant BatchVariant(int batch) {
  tools::PipelineEdge in("ids", tools::PipelineTensorAttr::Of(6, {batch, 2}));
  in.dispatch_stride_axis = 0;
  tools::PipelineEdge out("out", tools::PipelineTensorAttr::Of(8, {batch, 3}));
  out.dispatch_stride_axis = 0;
  return tools::FakeVariant("fake_identity", batch, {in}, {out});
}

// The choice divides the input length by that of each variant and takes the first quotient of 1.
// For 5 rows the quotients are 2, 0, 1 and 1, so size 4 wins at index 2 although size 5 would fit
// exactly; the order of the variants matters.
TEST_F(DispatchCommandTest, StridedInputPicksTheFirstVariantOfQuotientOne) {
  auto set = Load(testing::OneExecutable(
      "enc", "fake", {BatchVariant(2), BatchVariant(6), BatchVariant(4), BatchVariant(5)}));
  ASSERT_NE(set, nullptr);
  Value* ids = NewValue(I32({5, 2}));
  auto dispatch =
      DispatchCommand::Append(block(), set, nullptr, {ids}, DevicePlacement::FromString("fake"));
  ASSERT_TRUE(dispatch.ok()) << dispatch.status();
  EXPECT_EQ((*dispatch)->variant(), 2) << "size 4: 5 / 4 is 1; 5 / 2 and 5 / 6 are not";
  // The output takes its shape from the chosen variant, not from the input, so it has 4 rows
  // although 5 went in.
  EXPECT_EQ((*dispatch)->outputs()[0]->attr().shape.DebugString(), "[4,3]");
  EXPECT_EQ((*dispatch)->DebugStringShort(), "[fake0] %v1.f32 = dispatch(enc.2, %v0.i32)");
  // Dispatch labels its operands with the edge names, where other commands number them as in[0]
  // and out[0]. No buffers are bound yet, so the lines end after the shape.
  EXPECT_EQ((*dispatch)->DebugString(),
            "[fake0] %v1.f32 = dispatch(enc.2, %v0.i32)\n   in[ids]: %v0.i32 {int32 [5,2]}\n"
            "  out[out]: %v1.f32 {float32 [4,3]}\n");

  std::ostringstream json;
  (*dispatch)->SerializeDebugJson(json);
  EXPECT_THAT(json.str(), HasSubstr("\"isPredicated\": false, \"executableSet\": {\"name\": "
                                    "\"enc\", \"inputs\": [{\"name\": \"ids\", "));
  EXPECT_THAT(json.str(), HasSubstr("\"type\": \"dispatch\", \"sideEffects\": true, "
                                    "\"devicePlacement\": \"fake0\"}"));

  // One row divided by 2, 6, 4 or 5 is 0 each time, so no variant qualifies. The append still
  // succeeds with variant 0 instead of returning an error.
  Value* small = NewValue(I32({1, 2}));
  auto fallback =
      DispatchCommand::Append(block(), set, nullptr, {small}, DevicePlacement::FromString("fake"));
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ((*fallback)->variant(), 0) << "no variant matches: variant 0";
}

TEST_F(DispatchCommandTest, Checks) {
  auto set = Load(testing::OneExecutable("enc", "fake", {BatchVariant(1)}));
  ASSERT_NE(set, nullptr);
  const DevicePlacement placement = DevicePlacement::FromString("fake");
  EXPECT_EQ(DispatchCommand::Append(block(), set, nullptr, {}, placement).status(),
            absl::InvalidArgumentError("Executable requires 1 inputs but only 0 were provided"));
  // The shape [1,2] is right for this variant and only the element type is wrong, so the test
  // shows that types are compared too.
  EXPECT_THAT(
      std::string(DispatchCommand::Append(block(), set, nullptr, {NewValue(F32({1, 2}))}, placement)
                      .status()
                      .message()),
      ::testing::EndsWith("; Input ids attributes do not match the expectations of the "
                          "executable"));
  // A null predicate passes this check, and so do the true constants that the encoder supplies. A
  // false one is refused when the set cannot predicate, because dropping it would run a dispatch
  // that was meant to be skipped.
  TensorRef no = *encoder_.Constant(TensorAttr(DataType::kBool, Shape()), ScalarValue::Of(false));
  EXPECT_EQ(
      DispatchCommand::Append(block(), set, no.value, {NewValue(I32({1, 2}))}, placement).status(),
      absl::InvalidArgumentError("Executable set enc does not support predication but a "
                                 "non-constant predicate value was specified during "
                                 "dispatch"));
  // The number after the colon selects a queue on the device. The inputs are valid here, so the
  // queue index is the only thing left to refuse.
  EXPECT_EQ(DispatchCommand::Append(block(), set, nullptr, {NewValue(I32({1, 2}))},
                                    DevicePlacement::FromString("fake:3"))
                .status(),
            absl::InvalidArgumentError("Placement queue out of bounds, only 1 queues are "
                                       "available; placement: fake:3"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
