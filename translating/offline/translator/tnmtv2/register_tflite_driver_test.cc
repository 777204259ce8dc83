/*
 * Checks driver registration on local registries and on the process-wide one. A small pipeline
 * whose one operator is RandomUniform is built in memory, loaded and dispatched through the driver
 * the registry creates, so a good run shows that the custom operator resolves too. The local
 * registries keep the first two tests apart from process-wide state, which the last test changes.
 */
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

#include <memory>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/tflite/tflite_model_writer.h"

namespace translating {
namespace offline {
namespace translator {
namespace tnmtv2 {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::Ge;
using ::testing::Le;
using ::testing::SizeIs;
using namespace ::tolvane::device::inference;  // NOLINT: the runtime under test

// y = RandomUniform([2, 3]) as a one-variant pipeline for the "tflite" driver.
std::vector<uint8_t> RandomPipeline() {
  tools::TfliteModelWriter w;
  const int shape = w.AddConstTensor<int32_t>("shape", {2}, {2, 3});
  const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {});
  w.AddCustom("RandomUniform", {shape}, {y});
  w.SetOutputs({y});
  tools::Pipeline pipeline;
  tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = "noise";
  exe.target = tools::PipelineTarget{"tflite", "cpu", 0};
  tools::PipelineVariant& variant = exe.variants.emplace_back();
  // The edge carries the shape that the tensor above leaves empty: 2 x 3 values, matching the
  // binding in RunRandom.
  tools::PipelineEdge edge("y", tools::PipelineTensorAttr::Of(8, {2, 3}));
  edge.graph_io_index = 0;
  variant.outputs = {edge};
  variant.blob = tools::PipelineBlob{"tflite_flatbuffer", w.Finish(), ""};
  return tools::WritePipeline(pipeline);
}

// Runs RandomPipeline on a driver of the registry.
std::vector<float> RunRandom(DeviceDriverRegistry* registry) {
  auto driver = registry->Create("tflite");
  EXPECT_TRUE(driver.ok()) << driver.status();
  // EXPECT_TRUE does not stop the function, so it returns here before using a missing driver; the
  // empty result then fails the callers' size check.
  if (!driver.ok()) return {};
  const std::vector<uint8_t> bytes = RandomPipeline();
  auto file = WrapPipelineBuffer(bytes);
  auto executable = (*driver)->LoadExecutable(
      ExecutableFile::Create((*file)->root()->executables()->Get(0), [] {}), {});
  EXPECT_TRUE(executable.ok()) << executable.status();
  if (!executable.ok()) return {};
  // 24 bytes hold the 2 x 3 floats of 4 bytes each.
  auto y = *(*driver)->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, 24);
  const BufferBinding out{y.get(), TensorAttr(DataType::kFloat32, {2, 3})};
  DeviceQueue::DispatchRequest request;
  request.executable = executable->get();
  request.output_buffers = absl::MakeConstSpan(&out, 1);
  EXPECT_TRUE((*driver)->dispatch_queues()[0]->Dispatch(request).ok());
  std::vector<float> values(6);
  EXPECT_TRUE(y->ReadData(0, values.data(), 24).ok());
  return values;
}

TEST(RegisterTfliteDriverTest, RegistersTheDriverWithRandomUniform) {
  DeviceDriverRegistry registry;
  EXPECT_TRUE(RegisterTfliteDriverIn(&registry, 1));
  // The values are random, so only their number and range can be checked.
  EXPECT_THAT(RunRandom(&registry), AllOf(SizeIs(6), Each(AllOf(Ge(0.0f), Le(1.0f)))));
  EXPECT_FALSE(RegisterTfliteDriverIn(&registry, 3)) << "a driver is there";
}

TEST(RegisterTfliteDriverTest, LeavesADriverRegisteredBeforeAlone) {
  DeviceDriverRegistry registry;
  tools::FakeDriverOptions options;
  options.name = "tflite";
  ASSERT_TRUE(tools::RegisterFakeDriver(&registry, options).ok());
  EXPECT_FALSE(RegisterTfliteDriverIn(&registry, 1));
  auto driver = registry.Create("tflite");
  ASSERT_TRUE(driver.ok());
  // The cast succeeds only if the registry still creates the fake, which shows that the earlier
  // registration was not replaced.
  EXPECT_NE(dynamic_cast<tools::FakeDeviceDriver*>(driver->get()), nullptr);
}

TEST(RegisterTfliteDriverTest, ProcessWideRegistrationRunsOnce) {
  std::vector<std::thread> threads;
  // The racing calls use different counts, so the driver's own count tells which of them
  // registered it.
  for (int count : {1, 4, 8}) threads.emplace_back([count] { RegisterTfliteDriver(count); });
  for (std::thread& thread : threads) thread.join();
  // 6 is not among the raced counts, so if this late call took effect the check below would fail.
  RegisterTfliteDriver(6);
  auto driver = DeviceDriverRegistry::Get()->Create("tflite");
  ASSERT_TRUE(driver.ok());
  const int threads_used =
      static_cast<driver::tflite::TfliteDriver*>(driver->get())->tflite_kernel_threads();
  EXPECT_TRUE(threads_used == 1 || threads_used == 4 || threads_used == 8) << threads_used;
  EXPECT_THAT(RunRandom(DeviceDriverRegistry::Get()), SizeIs(6));
}

}  // namespace
}  // namespace tnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating
