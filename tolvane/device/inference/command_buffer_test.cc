// The command buffer: which pipeline steps run at each level, validation,
// empty and merged submissions, and the order of work across the fake
// driver's queues.
#include "tolvane/device/inference/command_buffer.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/inference_flags.h"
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

// Gives each test a fresh DeviceManager with one fake driver. The driver logs the requests its
// queues receive as text, such as "fake0 notify f", which tests compare with the expected order.
class CommandBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::FakeDriverOptions options;
    options.dispatch_queue_count = 2;
    options.host_visible_memory = true;
    auto driver = std::make_unique<tools::FakeDeviceDriver>(options);
    // The raw pointer is taken before the move because the manager owns the driver afterwards; it
    // stays valid while manager_ keeps the device.
    driver_ = driver.get();
    ASSERT_TRUE(manager_.RegisterDevice(std::move(driver)).ok());
  }
  void TearDown() override {
    // Flags are global to the process, so a level or validation setting from one test would carry
    // over into the next without this.
    absl::SetFlag(&FLAGS_command_buffer_opt, 3);
    absl::SetFlag(&FLAGS_command_buffer_validation, false);
  }

  std::shared_ptr<Buffer> DeviceBuffer(uint64_t length) {
    return *driver_->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length);
  }

  std::shared_ptr<DeviceExecutableSet> CopySet() {
    tools::PipelineEdge x(
        "x", tools::PipelineTensorAttr::Of(static_cast<uint8_t>(DataType::kFloat32), {2}));
    // The output edge copies the input and changes just the name, so both are two float32 values,
    // 8 bytes, the size of the buffers used with this set.
    tools::PipelineEdge y = x;
    y.name = "y";
    auto set = manager_.LoadPipeline(
        testing::PipelineFileOf(testing::OneExecutable(
            "copy", "fake", {tools::FakeVariant("fake_identity", 1, {x}, {y})})),
        {DevicePlacement()}, nullptr);
    // ASSERT_ macros need a void function, so a load failure is recorded here and null goes back
    // to the caller, which asserts on it.
    EXPECT_TRUE(set.ok()) << set.status();
    return set.ok() ? *set : nullptr;
  }

  // Evaluates and waits; the fence's status.
  absl::Status Evaluate(CommandBuffer* buffer, Fence* fence) {
    absl::Status status = buffer->Evaluate(fence);
    // Returning early matters: after a failure the fence may never be notified, and the wait below
    // has no deadline.
    if (!status.ok()) return status;
    WaitHandle handle = fence->OnNotify();
    WaitHandle* handles[] = {&handle};
    return WaitHandle::WaitAll(handles, absl::InfiniteFuture());
  }

  DeviceManager manager_;
  tools::FakeDeviceDriver* driver_ = nullptr;
};

TEST_F(CommandBufferTest, StepsRunByLevel) {
  CommandBuffer buffer(&manager_.resolver());
  const std::vector<std::string> always = {"DevicePlacementPass", "ConstantAllocationPass",
                                           "TransientAllocationPass",
                                           "CrossQueueTransferInsertionPass"};
  struct Case {
    int level;
    size_t count;
    std::vector<std::string> first;
  };
  // Four steps are marked 0. Level 1 adds the two marked 1, giving 6, and level 2 adds the eight
  // marked 2, giving 14. `first` holds just the leading names; at level 1 the third one shows that
  // placement follows directly once the level 2 steps are left out.
  for (const Case& c : std::vector<Case>{
           {0, 4, always},
           {1, 6, {"ConstantPropagationPass", "DeadCommandEliminationPass", always[0]}},
           {2, 14, {"ConstantPropagationPass", "RedundantAccessEliminationPass"}},
       }) {
    std::vector<std::string> names;
    for (const auto& step : buffer.BuildPipeline(c.level)) {
      if (step.min_level <= c.level) names.push_back(step.name);
    }
    EXPECT_EQ(names.size(), c.count) << "level " << c.level;
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(names[i], c.first[i]) << c.level;
  }
}

TEST_F(CommandBufferTest, AnEmptiedBlockNotifiesTheFenceOnTheDefaultQueue) {
  // Level 1 is the lowest level that includes DeadCommandEliminationPass. The single notify in the
  // log shows that the discard issued nothing, and fake0 is where the default DevicePlacement
  // resolves.
  absl::SetFlag(&FLAGS_command_buffer_opt, 1);
  CommandBuffer buffer(&manager_.resolver());
  auto encoder = std::make_unique<CommandEncoder>();
  ASSERT_TRUE(encoder->Discard(DeviceBuffer(8)).ok());
  ASSERT_TRUE(buffer.Merge(std::move(encoder)).ok());
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  ASSERT_TRUE(Evaluate(&buffer, fence.get()).ok());
  EXPECT_THAT(driver_->requests(), ElementsAre("fake0 notify f"));
  EXPECT_EQ(buffer.pending_count(), 0u);
}

TEST_F(CommandBufferTest, NothingPendingLeavesTheFenceAlone) {
  CommandBuffer buffer(&manager_.resolver());
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  // Calls the buffer directly, since the fixture's Evaluate would go on to wait for a fence that
  // no queue was asked to notify.
  EXPECT_TRUE(buffer.Evaluate(fence.get()).ok());
  EXPECT_FALSE(fence->is_bound());
}

TEST_F(CommandBufferTest, ValidationCatchesABrokenInputBlock) {
  absl::SetFlag(&FLAGS_command_buffer_validation, true);
  CommandBuffer buffer(&manager_.resolver());
  auto encoder = std::make_unique<CommandEncoder>();
  auto loaded = encoder->Load(F32({2}), DeviceBuffer(8), 0);
  ASSERT_TRUE(encoder->Store(*loaded, DeviceBuffer(8), 0).ok());
  // The store now comes before the load that defines its input.
  ASSERT_TRUE(encoder->block()
                  ->MoveCommandBefore(encoder->block()->front(), encoder->block()->back())
                  .ok());
  ASSERT_TRUE(buffer.Merge(std::move(encoder)).ok());
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  absl::Status status = buffer.Evaluate(fence.get());
  // The code comes from Validate; AnnotateStatus adds the text checked below and leaves the code
  // as it was.
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(std::string(status.message()),
              HasSubstr("Validation failed on unoptimized input buffer"));
  EXPECT_EQ(buffer.pending_count(), 1u) << "kept until reset";
}

TEST_F(CommandBufferTest, MergedEncodersRunAsOneBlockInOrder) {
  CommandBuffer buffer(&manager_.resolver());
  auto target = DeviceBuffer(4);
  // Both encoders store to the same 4 bytes, so the final value tells the order: 2 if the blocks
  // were appended as merged, 1 if they were swapped.
  for (float value : {1.f, 2.f}) {
    auto encoder = std::make_unique<CommandEncoder>();
    ASSERT_TRUE(encoder->StoreConstant(ScalarValue::Of(value), target, 0, 4).ok());
    ASSERT_TRUE(buffer.Merge(std::move(encoder)).ok());
  }
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  ASSERT_TRUE(Evaluate(&buffer, fence.get()).ok());
  EXPECT_EQ(ReadBuffer<float>(target.get()), std::vector<float>{2});
  EXPECT_EQ(buffer.pending_count(), 0u);
}

// Work switches queues: the transfer queue loads, dispatch queue 0 and then
// dispatch queue 1 run, the transfer queue stores. Each switch waits for an
// event signalled where the work was before.
TEST_F(CommandBufferTest, CrossQueueWorkIsOrderedByEvents) {
  auto set = CopySet();
  ASSERT_NE(set, nullptr);
  auto source = DeviceBuffer(8);
  ASSERT_TRUE(source->WriteData(0, std::vector<float>{5, 6}.data(), 8).ok());
  auto target = DeviceBuffer(8);
  // Level 0 runs the four mandatory steps and level 3 the whole pipeline, so the same commands are
  // checked with and without the optional passes.
  for (int level : {0, 3}) {
    absl::SetFlag(&FLAGS_command_buffer_opt, level);
    driver_->ClearRequests();
    auto encoder = std::make_unique<CommandEncoder>();
    auto x = encoder->Load(F32({2}), source, 0);
    auto first = encoder->Dispatch(set, {*x}, DevicePlacement::FromString("fake:0"));
    auto second = encoder->Dispatch(set, {(*first)[0]}, DevicePlacement::FromString("fake:1"));
    ASSERT_TRUE(second.ok()) << second.status();
    ASSERT_TRUE(encoder->Store((*second)[0], target, 0).ok());
    CommandBuffer buffer(&manager_.resolver());
    ASSERT_TRUE(buffer.Merge(std::move(encoder)).ok());
    ref_ptr<Fence> fence = make_ref<Fence>("f");
    ASSERT_TRUE(Evaluate(&buffer, fence.get()).ok());
    EXPECT_EQ(ReadBuffer<float>(target.get()), (std::vector<float>{5, 6})) << level;
    std::vector<std::string> order;
    for (const std::string& request : driver_->requests()) {
      // The spaces matter: they drop buffer copies from the log but keep "dispatch copy:0", where
      // a colon follows the name.
      if (request.find(" copy ") == std::string::npos) order.push_back(request);
    }
    if (level == 0) {
      // Three switches make three events: transfer to fake0 (e0), fake0 to fake1 (e1), fake1 back
      // to transfer (e2). The store is last and does work, so its queue notifies the fence.
      EXPECT_THAT(order, ElementsAre("fake_t signal e0", "fake0 wait e0", "fake0 dispatch copy:0",
                                     "fake0 signal e1", "fake1 wait e1", "fake1 dispatch copy:0",
                                     "fake1 signal e2", "fake_t wait e2", "fake_t notify f"));
    } else {
      // The load reads the source in place (no work; its queue still starts
      // the ordering) and the second dispatch writes straight into the
      // target, so the store issues no copy.
      EXPECT_THAT(order, ElementsAre("fake_t signal e0", "fake0 wait e0", "fake0 dispatch copy:0",
                                     "fake0 signal e1", "fake1 wait e1", "fake1 dispatch copy:0",
                                     "fake1 notify f"));
    }
  }
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
