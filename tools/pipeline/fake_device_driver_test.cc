/*
 * Drives a FakeDeviceDriver from pipeline structs to finished dispatches. SumPipeline describes a
 * small pipeline, Load serializes it and loads its first executable, and the tests then bind
 * buffers, submit requests to the queues and compare the resulting numbers. The driver also keeps
 * a log of loads and requests, which the dispatch test matches in full and in order, so one more
 * transfer or dispatch there changes the expected list. Other tests vary FakeDriverOptions to
 * check memory access, queue layout, format refusal and registration.
 */
#include "tools/pipeline/fake_device_driver.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/pipeline_file.h"

namespace tools {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace ::tolvane::device::inference;  // NOLINT

// A pipeline for the fake device with a unit variant and a stride-4 variant
// of one sum: out = a + b.
Pipeline SumPipeline(const std::string& format = "fake_sum") {
  Pipeline pipeline;
  pipeline.name = "adder";
  PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = "add";
  exe.target = PipelineTarget{"fake", "cpu", 0};
  // The order fixes the variant indexes: 0 has stride 1 and 1 has stride 4. Tests pick a variant
  // by index, not by stride.
  for (int stride : {1, 4}) {
    std::vector<PipelineEdge> inputs = {{"a", PipelineTensorAttr::Of(8, {1, 2})},
                                        {"b", PipelineTensorAttr::Of(8, {1, 2})}};
    // The default axis is -1, so the inputs must name axis 0 as the one the stride multiplies.
    // With stride 4 a declared {1, 2} then stands for the {4, 2} tensors that the dispatch test
    // binds.
    for (PipelineEdge& edge : inputs) edge.dispatch_stride_axis = 0;
    exe.variants.push_back(
        FakeVariant(format, stride, inputs, {{"out", PipelineTensorAttr::Of(8, {1, 2})}}));
  }
  return pipeline;
}

// Keeps alive everything a loaded executable came from. Members are destroyed in reverse order, so
// the executable goes first, then the file, then the bytes; keep this order when adding members.
// Moving the struct leaves the vector's elements at the same address.
struct Loaded {
  std::vector<uint8_t> bytes;
  std::unique_ptr<PipelineFile> file;
  std::unique_ptr<DeviceExecutable> executable;
};

Loaded Load(FakeDeviceDriver* driver, const Pipeline& pipeline) {
  Loaded loaded;
  loaded.bytes = WritePipeline(pipeline);
  loaded.file = *WrapPipelineBuffer(loaded.bytes);
  auto executable = driver->LoadExecutable(
      ExecutableFile::Create(loaded.file->root()->executables()->Get(0), [] {}),
      {DevicePlacement::FromString("fake:0")});
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is recorded
  // here and the executable stays null. A caller that goes on to use it should assert on that
  // first.
  EXPECT_TRUE(executable.ok()) << executable.status();
  if (executable.ok()) loaded.executable = *std::move(executable);
  return loaded;
}

TEST(FakeDeviceDriverTest, QueuesAndMemoryTheHostCannotReach) {
  FakeDriverOptions options;
  options.dispatch_queue_count = 2;
  FakeDeviceDriver driver(options);
  ASSERT_EQ(driver.dispatch_queues().size(), 2u);
  EXPECT_EQ(driver.dispatch_queues()[1]->name(), "fake1");
  EXPECT_EQ(driver.dispatch_queues()[0]->caps(), DeviceQueueCaps::kDispatch);
  EXPECT_EQ(driver.transfer_queue()->name(), "fake_t");
  EXPECT_EQ(*driver.ResolvePlacement(DevicePlacement::FromString("fake:t")),
            driver.transfer_queue());

  // 8 bytes are exactly the two floats of the array below.
  auto buffer = *driver.allocator()->Allocate(MemoryType::kDeviceLocal,
                                              BufferUsage::kDispatch, 8);
  EXPECT_EQ(MemoryTypeString(buffer->memory_type()), "kDeviceLocal");
  float out[2];
  EXPECT_EQ(buffer->ReadData(0, out, 8).code(), absl::StatusCode::kPermissionDenied)
      << "the host cannot read device-only memory";
  // With the default options this allocator also refuses host-local memory, so a test cannot get a
  // readable buffer by asking for another type.
  EXPECT_EQ(driver.allocator()->Allocate(MemoryType::kHostLocal | MemoryType::kDeviceVisible,
                                         BufferUsage::kAll, 8)
                .status()
                .code(),
            absl::StatusCode::kFailedPrecondition);
  // The wrapped buffer is really a host array labelled kDeviceLocal. The matching label and full
  // usage flags are not enough: the allocator has to refuse memory it did not hand out.
  EXPECT_FALSE(driver.allocator()->CanUseBuffer(
      Buffer::WrapMutable(MemoryType::kDeviceLocal, MemoryAccess::kAll, BufferUsage::kAll, out, 8)
          ->get(),
      BufferUsage::kTransfer))
      << "device-only memory of another allocator";
}

TEST(FakeDeviceDriverTest, DispatchesVariantsThroughTheTransferQueue) {
  FakeDeviceDriver driver;
  Loaded loaded = Load(&driver, SumPipeline());
  ASSERT_NE(loaded.executable, nullptr);
  EXPECT_THAT(driver.loads(), ElementsAre("fake:0"));
  ASSERT_EQ(loaded.executable->variants().size(), 2u);
  EXPECT_EQ(loaded.executable->variants()[1].def->dispatch_stride(), 4);

  DeviceQueue* dispatch = driver.dispatch_queues()[0];
  DeviceQueue* transfer = driver.transfer_queue();
  // Stride 4 times the declared {1, 2} gives {4, 2}: 8 floats of 4 bytes, hence the 32 bytes in
  // each allocation and transfer below.
  const TensorAttr attr(DataType::kFloat32, Shape({4, 2}));
  std::vector<std::shared_ptr<Buffer>> buffers;
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(*driver.allocator()->Allocate(MemoryType::kDeviceLocal,
                                                    BufferUsage::kDispatch, 32));
  }
  const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<float> b = {10, 20, 30, 40, 50, 60, 70, 80};
  // The host cannot write device-only memory directly, so the inputs go in through the transfer
  // queue and the result comes back the same way.
  ASSERT_TRUE(transfer->WriteBuffer(a.data(), 0, buffers[0].get(), 0, 32).ok());
  ASSERT_TRUE(transfer->WriteBuffer(b.data(), 0, buffers[1].get(), 0, 32).ok());
  EXPECT_THAT(dispatch->WriteBuffer(a.data(), 0, buffers[0].get(), 0, 32).message(),
              HasSubstr("Operation requires caps kTransfer but queue only supports kDispatch"));

  const BufferBinding inputs[] = {{buffers[0].get(), attr}, {buffers[1].get(), attr}};
  const BufferBinding outputs[] = {{buffers[2].get(), attr}};
  DeviceQueue::DispatchRequest request;
  request.executable = loaded.executable.get();
  // This is an index into variants(), and the same number appears after the colon in the log entry
  // "add:1".
  request.variant = 1;
  request.input_buffers = inputs;
  request.output_buffers = outputs;
  ASSERT_TRUE(dispatch->Dispatch(request).ok());
  // The queue capabilities are exclusive in both directions: the dispatch queue refused a write
  // above, and the transfer queue refuses a dispatch here.
  EXPECT_EQ(transfer->Dispatch(request).code(), absl::StatusCode::kFailedPrecondition);

  std::vector<float> sum(8);
  ASSERT_TRUE(transfer->ReadBuffer(buffers[2].get(), 0, sum.data(), 0, 32).ok());
  EXPECT_THAT(sum, ElementsAre(11, 22, 33, 44, 55, 66, 77, 88));

  // A predication byte of 0 skips the dispatch.
  auto flag = *driver.allocator()->Allocate(MemoryType::kDeviceLocal,
                                            BufferUsage::kDispatch, 1);
  // Nothing writes the flag, so the skip rests on newly allocated fake memory reading as 0.
  // Setting it through the transfer queue would add an entry to the log checked below.
  request.predication = {flag.get(), TensorAttr(DataType::kBool, Shape())};
  ASSERT_TRUE(dispatch->Dispatch(request).ok());
  const std::string a_name = buffers[0]->debug_name();
  const std::string b_name = buffers[1]->debug_name();
  const std::string out_name = buffers[2]->debug_name();
  // Refused requests leave no entry: neither the write on the dispatch queue nor the dispatch on
  // the transfer queue is listed. A skipped dispatch is listed, as "skip" in place of "dispatch".
  EXPECT_THAT(driver.requests(),
              ElementsAre("fake_t write " + a_name, "fake_t write " + b_name, "fake0 dispatch add:1",
                          "fake_t read " + out_name, "fake0 skip add:1"));
}

TEST(FakeDeviceDriverTest, IdentityCopiesAndUnknownFormatsAreRefused) {
  FakeDriverOptions options;
  options.host_visible_memory = true;
  options.separate_transfer_queue = false;
  // Without a separate transfer queue, the dispatch queue is given both capabilities.
  options.dispatch_caps = DeviceQueueCaps::kDispatch | DeviceQueueCaps::kTransfer;
  FakeDeviceDriver driver(options);
  EXPECT_EQ(driver.transfer_queue(), nullptr);
  Loaded loaded = Load(&driver, SumPipeline("fake_identity"));
  const TensorAttr attr(DataType::kInt32, Shape({2}));
  auto in = *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, 8);
  auto out = *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, 8);
  const int32_t values[] = {5, -7};
  // The buffer is allocated as kDeviceLocal, as in the first test, but host_visible_memory lets
  // the host write it without a queue.
  ASSERT_TRUE(in->WriteData(0, values, 8).ok()) << "host-visible memory";
  // The pipeline still declares two inputs, so the one buffer is bound to both. The int32 {2}
  // tensors differ from the declared float32 {1, 2}, and the dispatch is expected to succeed all
  // the same.
  const BufferBinding inputs[] = {{in.get(), attr}, {in.get(), attr}};
  const BufferBinding outputs[] = {{out.get(), attr}};
  DeviceQueue::DispatchRequest request{loaded.executable.get(), 0, {}, inputs, outputs};
  ASSERT_TRUE(driver.dispatch_queues()[0]->Dispatch(request).ok());
  int32_t copied[2];
  ASSERT_TRUE(out->ReadData(0, copied, 8).ok());
  EXPECT_THAT(copied, ElementsAre(5, -7));

  const std::vector<uint8_t> bytes = WritePipeline(SumPipeline("tflite_flatbuffer"));
  auto file = *WrapPipelineBuffer(bytes);
  // The format is refused when loading, before any dispatch. The whole status is compared, so the
  // wording of the message matters as well as its code.
  EXPECT_EQ(driver.LoadExecutable(ExecutableFile::Create(file->root()->executables()->Get(0), {}),
                                  {})
                .status(),
            absl::InvalidArgumentError("Unsupported executable format 'tflite_flatbuffer'"));
}

TEST(FakeDeviceDriverTest, RegistersUnderItsName) {
  DeviceDriverRegistry registry;
  FakeDriverOptions options;
  options.name = "npu";
  // A local registry keeps this registration away from other tests. The options given here reach
  // the driver that Create makes, and the name also becomes the prefix of its queues: "npu" gives
  // "npu0".
  ASSERT_TRUE(RegisterFakeDriver(&registry, options).ok());
  auto driver = registry.Create("npu");
  ASSERT_TRUE(driver.ok()) << driver.status();
  EXPECT_EQ((*driver)->name(), "npu");
  EXPECT_EQ((*driver)->dispatch_queues()[0]->name(), "npu0");
}

}  // namespace
}  // namespace tools
