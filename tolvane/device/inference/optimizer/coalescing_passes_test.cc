// Dispatch coalescing by supported strides, what stops it, and command
// fusion.
#include "tolvane/device/inference/optimizer/coalescing_passes.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/optimizer/simplification_passes.h"
#include "tolvane/device/inference/test_helpers.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;

// Describes a float32 edge. Shared and state edges take the default axis of -1; an axis of 0 marks
// an edge whose first dimension grows with the stride.
tools::PipelineEdge Edge(const char* name, std::vector<int32_t> shape, int32_t stride_axis = -1) {
  tools::PipelineEdge edge(name, tools::PipelineTensorAttr::Of(
                                     static_cast<uint8_t>(DataType::kFloat32), std::move(shape)));
  edge.dispatch_stride_axis = stride_axis;
  return edge;
}

// Records chains of dispatches against a fake driver and inspects the block after the pass has
// run. The tests look at the commands and never submit them.
class CoalescingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::FakeDriverOptions options;
    // Two queues, so that the placements "fake:0" and "fake:1" name different ones.
    options.dispatch_queue_count = 2;
    auto driver = std::make_unique<tools::FakeDeviceDriver>(options);
    ASSERT_TRUE(manager_.RegisterDevice(std::move(driver)).ok());
  }

  // "step": x [s, 2] strided, shared w [2], state h [1, 2] -> y [s, 2]
  // strided, h' [1, 2], for each stride s.
  std::shared_ptr<DeviceExecutableSet> StepSet(std::vector<int> strides) {
    std::vector<tools::PipelineVariant> variants;
    for (int s : strides) {
      tools::PipelineVariant variant = tools::FakeVariant(
          "fake_identity", s, {Edge("x", {s, 2}, 0), Edge("w", {2}), Edge("h", {1, 2})},
          {Edge("y", {s, 2}, 0), Edge("h_out", {1, 2})});
      // This pairing is what makes the pass treat h as state handed from step to step; otherwise
      // the read of h_out would have no state edge to justify it.
      variant.state_edges.push_back({"h", "h_out"});
      variants.push_back(variant);
    }
    auto set = manager_.LoadPipeline(
        testing::PipelineFileOf(testing::OneExecutable("step", "fake", variants)),
        {DevicePlacement()}, nullptr);
    // A helper that returns a value cannot use a fatal ASSERT, so a failed load yields null and
    // callers have to check for it.
    EXPECT_TRUE(set.ok()) << set.status();
    return set.ok() ? *set : nullptr;
  }

  // n steps of x_i = load(i), each fed the previous state; each result
  // stored. Returns the final state.
  TensorRef RecordSteps(const std::shared_ptr<DeviceExecutableSet>& set, int n,
                        std::vector<std::string> placements = {}) {
    // Step i stores 8 bytes at offset 16 + 8 * i, so 64 bytes hold up to six steps (16 + 40 + 8 =
    // 64). A longer case needs a larger buffer.
    auto source = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 64);
    TensorRef w = *encoder_->Load(F32({2}), source, 0);
    TensorRef h = *encoder_->Load(F32({1, 2}), source, 8);
    for (int i = 0; i < n; ++i) {
      TensorRef x = *encoder_->Load(F32({1, 2}), source, 8 * i);
      // Steps beyond the end of the list get an empty placement string.
      const std::string placement = i < static_cast<int>(placements.size()) ? placements[i] : "";
      auto out = encoder_->Dispatch(set, std::vector<TensorRef>{x, w, h},
                                    DevicePlacement::FromString(placement));
      EXPECT_TRUE(out.ok()) << out.status();
      EXPECT_TRUE(encoder_->Store((*out)[0], source, 16 + 8 * i).ok());
      // The next step reads this very value with no identity between, so StateFlows accepts it
      // without walking a chain.
      h = (*out)[1];
    }
    EXPECT_TRUE(encoder_->Store(h, source, 0).ok());
    return h;
  }

  // The strides (the dispatched variants' first input sizes) in block order.
  std::vector<int> Dispatches() const {
    std::vector<int> strides;
    for (Command* c : encoder_->block()->commands()) {
      // x is the first input and its first dimension equals the stride, so a merge of four shows
      // up as 4 and an untouched step as 1.
      if (c->type() == Command::Type::kDispatch) strides.push_back(c->inputs()[0]->attr().shape[0]);
    }
    return strides;
  }

  // Declared before encoder_, so the manager is destroyed after the recorded block.
  DeviceManager manager_;
  std::unique_ptr<CommandEncoder> encoder_ = std::make_unique<CommandEncoder>();
};

TEST_F(CoalescingTest, MergesByTheLargestSupportedStride) {
  struct Case {
    std::vector<int> supported;
    int count;
    std::vector<int> expected;
  };
  // Supported strides, recorded steps, then the strides left in block order. With {1, 2} and four
  // steps neither 4 nor 3 fits, so two pairs result; with {1, 4} and five steps four merge and one
  // stays.
  for (const Case& c : std::vector<Case>{
           {{1, 2, 4}, 4, {4}},
           {{1, 2}, 4, {2, 2}},
           {{1, 4}, 5, {4, 1}},
           {{1, 2, 4}, 3, {2, 1}},
       }) {
    // Starts each case on an empty block, so dispatches of the previous case are not counted.
    encoder_ = std::make_unique<CommandEncoder>();
    auto set = StepSet(c.supported);
    ASSERT_NE(set, nullptr);
    TensorRef final_state = RecordSteps(set, c.count);
    absl::Status status = BlockPass::Apply<DispatchCoalescingPass>(encoder_->block());
    ASSERT_TRUE(status.ok()) << status;
    EXPECT_EQ(Dispatches(), c.expected) << c.count;
    // The pass moves the existing state value onto the merged dispatch, so the reference taken
    // while recording still points at a valid result.
    EXPECT_EQ(final_state.value->definition()->type(), Command::Type::kDispatch)
        << "the final state is a dispatch's";
    EXPECT_TRUE(encoder_->block()->Validate().ok()) << encoder_->block()->Validate();
  }
}

TEST_F(CoalescingTest, DifferentQueuesAreNotMerged) {
  auto set = StepSet({1, 2});
  ASSERT_NE(set, nullptr);
  // Stride 2 is available here, so it is the queue comparison in CanJoin that has to keep the
  // steps apart.
  RecordSteps(set, 2, {"fake:0", "fake:1"});
  ASSERT_TRUE(BlockPass::Apply<DispatchCoalescingPass>(encoder_->block()).ok());
  EXPECT_EQ(Dispatches(), (std::vector<int>{1, 1}));
}

TEST(CommandFusionTest, DuplicatesSplitsAndConcatenationsFuse) {
  testing::HostTestDriver driver;
  CommandEncoder encoder;
  auto buffer = *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, 96);
  TensorRef v = *encoder.Load(F32({6, 2}), buffer, 0);
  TensorRef r1 = *encoder.Reshape(v, Shape{12});
  TensorRef r2 = *encoder.Reshape(v, Shape{12});
  auto halves = *encoder.Split(v, std::vector<int>{2, 4}, 0);
  // The inner sizes add up to the whole second piece (1 + 3 = 4), which is the condition for
  // fusing the splits into {2, 1, 3}.
  auto parts = *encoder.Split(halves[1], std::vector<int>{1, 3}, 0);
  TensorRef ab = *encoder.Concat({parts[0], halves[0]}, 0);
  // Flattens to (parts[0], halves[0], parts[1]), hence the three inputs expected below.
  TensorRef abc = *encoder.Concat({ab, parts[1]}, 0);
  // The stores keep the three results alive through dead command elimination.
  for (TensorRef out : {r1, r2, abc}) {
    ASSERT_TRUE(encoder.Store(out, buffer, 0).ok());
  }
  ASSERT_TRUE(BlockPass::Apply<CommandFusionPass>(encoder.block()).ok());
  // Fusion leaves an identity for r2 and the bypassed splits and concatenation behind. This pass
  // and the next clear them, so the list below shows just the commands still needed.
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok());
  ASSERT_TRUE(BlockPass::Apply<DeadCommandEliminationPass>(encoder.block()).ok());
  std::vector<std::string> kinds;
  for (Command* c : encoder.block()->commands()) kinds.push_back(Command::TypeToString(c->type()));
  EXPECT_THAT(kinds, ElementsAre("load", "reshape", "split", "concat", "store", "store", "store"));
  for (Command* c : encoder.block()->commands()) {
    if (c->type() == Command::Type::kSplit) {
      EXPECT_THAT(static_cast<SplitCommand*>(c)->split_size(), ElementsAre(2, 1, 3));
    }
    if (c->type() == Command::Type::kConcat) {
      EXPECT_EQ(c->inputs().size(), 3);
    }
  }
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
