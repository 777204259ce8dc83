/*
 * Tests the driver from placement lookup through dispatch to registration, using a small add
 * model. The dispatch tests load a one-executable pipeline, bind buffers from the driver's own
 * allocator and compare the output floats. The model's built-in constant is zero, so a result that
 * differs from the input also shows that the shared addend 1, 2, 3, 4 reached the interpreter.
 */
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"

#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace {

using ::testing::ElementsAre;
using namespace test_pipelines;  // NOLINT: the test pipelines

TEST(TfliteDriverTest, OneQueueForTransfersAndDispatches) {
  TfliteDriver driver(MakeResolver(), 1);
  EXPECT_EQ(driver.name(), "tflite");
  ASSERT_EQ(driver.dispatch_queues().size(), 1u);
  DeviceQueue* queue = driver.dispatch_queues()[0];
  EXPECT_EQ(driver.transfer_queue(), queue);
  EXPECT_EQ(queue->name(), "tfl0");
  EXPECT_EQ(queue->caps(), DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch);

  // Each of these forms, the empty one included, must land on the single queue; index 1 below is
  // already out of range.
  for (const char* placement : {"tflite", "tflite:0", "tflite:t", ""}) {
    auto resolved = driver.ResolvePlacement(DevicePlacement::FromString(placement));
    ASSERT_TRUE(resolved.ok()) << placement;
    EXPECT_EQ(*resolved, queue);
  }
  EXPECT_EQ(driver.ResolvePlacement(DevicePlacement::FromString("tflite:1")).status().message(),
            "Placement queue out of bounds, only 1 queues are available; placement: tflite:1");
  EXPECT_TRUE(driver.CanLoadExecutableWithTarget(*Target::FromString("tflite:cpu:float")));
  // "tflite2" begins with the driver's name, so matching by prefix alone would wrongly accept it.
  EXPECT_FALSE(driver.CanLoadExecutableWithTarget(*Target::FromString("tflite2:cpu:float")));
}

TEST(TfliteDriverTest, PredicationDecidesWhetherTheInterpreterRuns) {
  TfliteDriver driver(MakeResolver(), 1);
  auto loaded = Load(&driver, OneExecutable({FloatAddVariant()}, {AddendBytes()}));
  ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
  auto x = BufferOf<float>(&driver, {0, 0, 0, 0});
  // The sum 0 + {1, 2, 3, 4} can never give -7, so an output still holding -7 proves that nothing
  // was written.
  auto y = BufferOf<float>(&driver, {-7, -7, -7, -7});
  const std::vector<BufferBinding> in = {Bind(x, DataType::kFloat32, {1, 4})};
  const std::vector<BufferBinding> out = {Bind(y, DataType::kFloat32, {1, 4})};
  // Bindings hold raw buffer pointers, so x, y and the predicate must outlive every dispatch of
  // this request.
  DeviceQueue::DispatchRequest request;
  request.executable = loaded->executable->get();
  request.input_buffers = in;
  request.output_buffers = out;

  auto predicate = BufferOf<uint8_t>(&driver, {0});
  request.predication = Bind(predicate, DataType::kBool, {});
  ASSERT_TRUE(driver.dispatch_queues()[0]->Dispatch(request).ok());
  EXPECT_THAT(Contents<float>(y.get()), ElementsAre(-7, -7, -7, -7)) << "not run";

  // Byte 2 checks that a nonzero value other than 1 also counts as true. Assigning here drops the
  // first predicate buffer, so the request has to be bound again before it is dispatched.
  predicate = BufferOf<uint8_t>(&driver, {2});
  request.predication = Bind(predicate, DataType::kBool, {});
  ASSERT_TRUE(driver.dispatch_queues()[0]->Dispatch(request).ok());
  EXPECT_THAT(Contents<float>(y.get()), ElementsAre(1, 2, 3, 4));

  // An executable of another driver is refused by validation.
  TfliteDriver other(MakeResolver(), 1);
  // The buffers come from the first driver too, but the expected message names the executable's
  // driver as the reason.
  EXPECT_EQ(other.dispatch_queues()[0]->Dispatch(request).message(),
            "Using a device executable on a driver different than the one it was registered on");
}

TEST(TfliteDriverTest, RegistersOnceAndMakesAFreshDriverPerRequest) {
  // A local registry keeps this registration out of the one that RegisterTfliteDriver uses by
  // default.
  DeviceDriverRegistry registry;
  auto resolver = MakeResolver();
  ASSERT_TRUE(RegisterTfliteDriver(resolver, 2, &registry).ok());
  // The second attempt brings another resolver and 5 threads, so the later checks for 2 threads
  // and the first resolver show which factory survived.
  const absl::Status again = RegisterTfliteDriver(MakeResolver(), 5, &registry);
  EXPECT_EQ(again.code(), absl::StatusCode::kAlreadyExists);
  EXPECT_EQ(again.message(), "Driver already registered: tflite");

  auto a = registry.Create("tflite");
  auto b = registry.Create("tflite");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->get(), b->get());
  auto* driver = static_cast<TfliteDriver*>(a->get());
  EXPECT_EQ(driver->tflite_kernel_threads(), 2);
  // Compares pointers: the driver must share the registered resolver rather than hold an
  // equivalent one.
  EXPECT_EQ(driver->op_resolver(), resolver);

  auto loaded = Load(driver, OneExecutable({FloatAddVariant()}, {AddendBytes()}));
  ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
  auto x = BufferOf<float>(driver, {1, 1, 1, 1});
  auto y = BufferOf<float>(driver, std::vector<float>(4));
  const std::vector<BufferBinding> in = {Bind(x, DataType::kFloat32, {1, 4})};
  const std::vector<BufferBinding> out = {Bind(y, DataType::kFloat32, {1, 4})};
  DeviceQueue::DispatchRequest request;
  request.executable = loaded->executable->get();
  request.input_buffers = in;
  request.output_buffers = out;
  ASSERT_TRUE(driver->dispatch_queues()[0]->Dispatch(request).ok());
  // 1 + {1, 2, 3, 4}; with the model's own zero constant the output would be all ones.
  EXPECT_THAT(Contents<float>(y.get()), ElementsAre(2, 3, 4, 5));
}

}  // namespace
}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
