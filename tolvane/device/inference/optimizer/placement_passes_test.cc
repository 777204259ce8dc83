// Placement on the fake driver (two dispatch queues of kDispatch only and a
// transfer queue) and the host device.
#include "tolvane/device/inference/optimizer/placement_passes.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/test_helpers.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;

// Runs the pass against a real DeviceManager holding one fake driver. Members are destroyed in
// reverse order of declaration, so the recorded commands and the executable set go before the
// manager that owns the driver they use.
class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::FakeDriverOptions options;
    options.dispatch_queue_count = 2;
    auto driver = std::make_unique<tools::FakeDeviceDriver>(options);
    // The raw pointer is taken before ownership moves into the manager. It stays usable because
    // the registered driver is held by manager_ for the whole test.
    driver_ = driver.get();
    ASSERT_TRUE(manager_.RegisterDevice(std::move(driver)).ok());
    tools::PipelineEdge x(
        "x", tools::PipelineTensorAttr::Of(static_cast<uint8_t>(DataType::kFloat32), {4}));
    tools::PipelineEdge y = x;
    y.name = "y";
    auto set = manager_.LoadPipeline(
        testing::PipelineFileOf(testing::OneExecutable(
            "copy", "fake", {tools::FakeVariant("fake_identity", 1, {x}, {y})})),
        {DevicePlacement()}, nullptr);
    ASSERT_TRUE(set.ok()) << set.status();
    set_ = *set;
  }

  std::vector<std::string> Queues() const {
    std::vector<std::string> names;
    for (Command* c : encoder_.block()->commands()) {
      // A command the pass left without a queue shows up as "-", so a missed placement fails the
      // comparison instead of dereferencing null.
      names.push_back(c->target_queue() != nullptr ? c->target_queue()->name() : "-");
    }
    return names;
  }

  DeviceManager manager_;
  tools::FakeDeviceDriver* driver_ = nullptr;
  std::shared_ptr<DeviceExecutableSet> set_;
  CommandEncoder encoder_;
};

// load (device memory) -> dispatch on queue 1 -> reshape -> store (host
// memory); a constant reshaped for the dispatch goes next to its consumer.
TEST_F(PlacementTest, FollowsMemoryProducersAndConsumers) {
  // 16 bytes hold the four float32 elements of the tensors recorded below.
  auto device = *driver_->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, 16);
  auto host = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  auto loaded = encoder_.Load(F32({4}), device, 0);
  auto constant = encoder_.Constant(F32({2, 2}), ScalarValue::Of(1.f));
  auto flat = encoder_.Reshape(*constant, Shape{4});
  // The two dispatches name different queues, so the expected list can tell a queue derived from
  // the requested placement from one shared by default.
  auto a = encoder_.Dispatch(set_, {*loaded}, DevicePlacement::FromString("fake:1"));
  auto b = encoder_.Dispatch(set_, {*flat}, DevicePlacement::FromString("fake:0"));
  auto shaped = encoder_.Reshape((*a)[0], Shape{2, 2});
  ASSERT_TRUE(encoder_.Store(*shaped, host, 0).ok());
  // The results of b have no user, but its dispatch stays in the block because no removal pass
  // runs here. Its reshape and constant therefore still need a queue.
  ASSERT_TRUE(b.ok());
  // The block holds, in order, load, constant, reshape, dispatch a, dispatch b, reshape and store,
  // which line up with the seven names expected below.
  ASSERT_TRUE(DevicePlacementPass(&manager_.resolver()).Run(encoder_.block()).ok());
  // The reshapes need kTransfer, which the dispatch queues lack: they go to
  // the driver's transfer queue.
  EXPECT_THAT(Queues(),
              ElementsAre("fake_t", "fake_t", "fake_t", "fake1", "fake0", "fake_t", "fake_t"));
}

// The load's buffer comes from the allocator of a driver that was not registered with manager_, so
// the resolver cannot match it. The pass has to return that error, and both its code and its
// message are compared.
TEST_F(PlacementTest, DeviceMemoryOfAnUnknownDriverFails) {
  tools::FakeDeviceDriver other;
  auto device = *other.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, 16);
  ASSERT_TRUE(encoder_.Load(F32({4}), device, 0).ok());
  EXPECT_EQ(
      DevicePlacementPass(&manager_.resolver()).Run(encoder_.block()),
      absl::NotFoundError("Unable to find a device driver that provides the specified allocator"));
}

// No dispatch and no device buffer ties these commands to a queue: load, cast, reshape and store
// touch host memory alone. The default queue of the single registered driver has to take all four.
TEST(HostPlacementTest, UnconnectedHostWorkGoesToTheDefaultQueue) {
  DeviceManager manager;
  ASSERT_TRUE(manager.RegisterDevice(std::make_unique<testing::HostTestDriver>()).ok());
  CommandEncoder encoder;
  auto host = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  auto loaded = encoder.Load(F32({4}), host, 0);
  auto cast = encoder.Cast(*loaded, DataType::kInt32);
  auto shaped = encoder.Reshape(*cast, Shape{2, 2});
  ASSERT_TRUE(encoder.Store(*shaped, host, 0).ok());
  ASSERT_TRUE(DevicePlacementPass(&manager.resolver()).Run(encoder.block()).ok());
  for (Command* c : encoder.block()->commands()) EXPECT_EQ(c->target_queue()->name(), "host0");
}

// Works without a DeviceManager or a placement pass: queues and value buffers are set by hand, so
// the result depends on the insertion pass alone.
TEST(CrossQueueTransferInsertionTest, OnlySwitchesWithWorkGetSyncPoints) {
  tools::FakeDriverOptions options;
  options.dispatch_queue_count = 2;
  tools::FakeDeviceDriver driver(options);
  DeviceQueue* a = driver.dispatch_queues()[0];
  DeviceQueue* b = driver.dispatch_queues()[1];
  CommandEncoder encoder;
  auto buffer = *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, 16);
  auto loaded = encoder.Load(F32({4}), buffer, 0);
  auto same = encoder.Identity(*loaded);
  ASSERT_TRUE(encoder.Store(*loaded, buffer, 0).ok());
  ASSERT_TRUE(encoder.Store(*loaded, buffer, 0).ok());
  // This list is taken before the pass adds commands, so its four entries match the four entries
  // of queues by index.
  std::vector<Command*> commands = encoder.block()->commands();
  // load on a; the identity on b issues no work (its buffer is its
  // input's); stores on b, then a.
  Value* loaded_value = loaded->value;
  // The loaded value gets memory of its own, separate from the buffer it is loaded from, so the
  // load has bytes to move and counts as work.
  ASSERT_TRUE(loaded_value
                  ->MakeBuffer(*driver.allocator()->Allocate(MemoryType::kDeviceLocal,
                                                             BufferUsage::kAll, 16))
                  .ok());
  ASSERT_TRUE(same->value->MakeBuffer(loaded_value->buffer()).ok());
  // The queue changes twice where work follows, from fake0 to fake1 and back, and each change
  // gives a signal on the queue being left and a wait on the one entered. The first pair sits
  // after the identity, directly before the store that needs it, not where the queue first
  // changes.
  const DeviceQueue* queues[] = {a, b, b, a};
  for (size_t i = 0; i < commands.size(); ++i) {
    commands[i]->set_target_queue(const_cast<DeviceQueue*>(queues[i]));
  }
  ASSERT_TRUE(BlockPass::Apply<CrossQueueTransferInsertionPass>(encoder.block()).ok());
  std::vector<std::string> text;
  for (Command* c : encoder.block()->commands()) {
    std::string kind = Command::TypeToString(c->type());
    // Signals carry the name of their event so the text tells the two synchronization points
    // apart, e0 and e1.
    if (c->type() == Command::Type::kSignalEvents) {
      kind += " " + static_cast<SignalEventsCommand*>(c)->events()[0]->DebugString();
    }
    text.push_back(c->target_queue()->name() + " " + kind);
  }
  EXPECT_THAT(text, ElementsAre("fake0 load", "fake1 identity", "fake0 signal_events e0",
                                "fake1 wait_events", "fake1 store", "fake1 signal_events e1",
                                "fake0 wait_events", "fake0 store"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
