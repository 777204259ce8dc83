// One inference step through the command IR against the same work issued
// straight to the device queue, on the host device: the IR records a load of
// the feed, a dispatch and a store of the fetch into a fresh encoder, binds
// and places its values and evaluates the block; the baseline makes the same
// two copies and the dispatch on buffers allocated once. The difference is
// the cost of recording (arena, values, commands, constant lookups) and of
// binding per step.
//
// BM_CommandBufferStep/<level>/<width> runs a decoder-like step (feed loaded, state
// rows reordered by a constant gather, reshaped and cast back and forth,
// dispatched, fetch and state stored) through the command buffer at
// optimization level 0 (placement and allocation only) and 3 (every pass,
// aliasing and arenas) over 8 rows of <width> int32 values: recording,
// optimizing and evaluating per iteration.
//
// BM_ReplayedIrStep and BM_ReplayedCommandBufferStep/<level>/<width> record
// the same work once through the scheduler (the step's gather indices loaded
// from a buffer, as a replayed step takes back-pointers) and replay it per
// iteration: what remains is evaluation, the fence and the scheduler's
// bookkeeping.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "absl/flags/flag.h"
#include "tolvane/device/inference/command_buffer.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/scheduler.h"
#include "tools/pipeline/fake_device_driver.h"

namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a benchmark of the runtime

constexpr int kBatch = 8;
constexpr int kWidth = 64;

struct Step {
  explicit Step(int width = kWidth) : attr{DataType::kInt32, {kBatch, width}} {
    auto owned = std::make_unique<testing::HostTestDriver>();
    driver = owned.get();
    if (!manager->RegisterDevice(std::move(owned)).ok()) std::abort();
    tools::PipelineEdge in("ids", tools::PipelineTensorAttr::Of(6, {kBatch, width}));
    tools::PipelineEdge out("out", tools::PipelineTensorAttr::Of(6, {kBatch, width}));
    auto loaded = manager->LoadPipeline(
        testing::PipelineFileOf(testing::OneExecutable(
            "step", "host", {tools::FakeVariant("fake_identity", 1, {in}, {out})})),
        {DevicePlacement()}, nullptr);
    if (!loaded.ok()) std::abort();
    set = *loaded;
    feed = Tensor::Wrap(attr, Buffer(attr));
    fetch = Tensor::Wrap(attr, Buffer(attr));
  }

  std::shared_ptr<::tolvane::device::inference::Buffer> Buffer(const TensorAttr& a) {
    return *driver->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll,
                                          4 * a.element_count());
  }

  const TensorAttr attr;
  std::shared_ptr<DeviceManager> manager = std::make_shared<DeviceManager>();
  testing::HostTestDriver* driver = nullptr;
  std::shared_ptr<DeviceExecutableSet> set;
  std::unique_ptr<Tensor> feed;
  std::unique_ptr<Tensor> fetch;
};

void BM_CommandIrStep(benchmark::State& state) {
  Step step;
  for (auto _ : state) {
    CommandEncoder encoder;
    TensorRef ids = *encoder.Load(*step.feed);
    std::vector<TensorRef> out = *encoder.Dispatch(step.set, {ids}, DevicePlacement());
    if (!encoder.Store(out[0], *step.fetch).ok()) std::abort();
    if (!testing::Run(&encoder, step.driver, step.driver->queue()).ok()) std::abort();
  }
}
BENCHMARK(BM_CommandIrStep);

void BM_DirectQueueStep(benchmark::State& state) {
  Step step;
  auto in = step.Buffer(step.attr);
  auto out = step.Buffer(step.attr);
  DeviceQueue* queue = step.driver->queue();
  const uint64_t length = 4 * step.attr.element_count();
  BufferBinding inputs[] = {{in.get(), step.attr}};
  BufferBinding outputs[] = {{out.get(), step.attr}};
  DeviceQueue::DispatchRequest request;
  request.executable = *step.set->Find(DevicePlacement());
  request.input_buffers = inputs;
  request.output_buffers = outputs;
  for (auto _ : state) {
    if (!queue->CopyBuffer(step.feed->buffer.get(), 0, in.get(), 0, length).ok()) std::abort();
    if (!queue->Dispatch(request).ok()) std::abort();
    if (!queue->CopyBuffer(out.get(), 0, step.fetch->buffer.get(), 0, length).ok()) std::abort();
  }
}
BENCHMARK(BM_DirectQueueStep);

void BM_CommandBufferStep(benchmark::State& state) {
  const int width = static_cast<int>(state.range(1));
  Step step(width);
  absl::SetFlag(&FLAGS_command_buffer_opt, static_cast<int32_t>(state.range(0)));
  auto state_tensor = Tensor::Wrap(step.attr, step.Buffer(step.attr));
  std::vector<int> reorder(kBatch);
  for (int i = 0; i < kBatch; ++i) reorder[i] = kBatch - 1 - i;
  for (auto _ : state) {
    auto encoder = std::make_unique<CommandEncoder>();
    TensorRef ids = *encoder->Load(*step.feed);
    TensorRef rows = *encoder->Load(*state_tensor);
    TensorRef reordered = *encoder->Gather(rows, reorder, 0);
    TensorRef flat = *encoder->Reshape(reordered, Shape{kBatch * width});
    TensorRef back = *encoder->Reshape(flat, Shape{kBatch, width});
    TensorRef same = *encoder->Cast(back, DataType::kInt32);
    std::vector<TensorRef> out = *encoder->Dispatch(step.set, {ids}, DevicePlacement());
    if (!encoder->Store(out[0], *step.fetch).ok()) std::abort();
    if (!encoder->Store(same, *state_tensor).ok()) std::abort();
    CommandBuffer buffer(&step.manager->resolver());
    if (!buffer.Merge(std::move(encoder)).ok()) std::abort();
    ref_ptr<Fence> fence = make_ref<Fence>("step");
    if (!buffer.Evaluate(fence.get()).ok()) std::abort();
    WaitHandle handle = fence->OnNotify();
    WaitHandle* handles[] = {&handle};
    if (!WaitHandle::WaitAll(handles, absl::InfiniteFuture()).ok()) std::abort();
  }
}
BENCHMARK(BM_CommandBufferStep)->ArgsProduct({{0, 3}, {64, 4096}});

void BM_ReplayedIrStep(benchmark::State& state) {
  Step step;
  Scheduler scheduler(step.manager);
  auto encoder = std::make_unique<CommandEncoder>();
  TensorRef ids = *encoder->Load(*step.feed);
  std::vector<TensorRef> out = *encoder->Dispatch(step.set, {ids}, DevicePlacement());
  if (!encoder->Store(out[0], *step.fetch).ok()) std::abort();
  std::unique_ptr<RecordedSubmission> recorded = *scheduler.Record(std::move(encoder));
  for (auto _ : state) {
    if (!scheduler.Replay(recorded.get()).ok()) std::abort();
  }
}
BENCHMARK(BM_ReplayedIrStep);

void BM_ReplayedCommandBufferStep(benchmark::State& state) {
  const int width = static_cast<int>(state.range(1));
  Step step(width);
  absl::SetFlag(&FLAGS_command_buffer_opt, static_cast<int32_t>(state.range(0)));
  Scheduler scheduler(step.manager);
  auto state_tensor = Tensor::Wrap(step.attr, step.Buffer(step.attr));
  const TensorAttr index_attr(DataType::kInt32, {kBatch});
  auto reorder = Tensor::Wrap(index_attr, step.Buffer(index_attr));
  std::vector<int32_t> rows(kBatch);
  for (int i = 0; i < kBatch; ++i) rows[i] = kBatch - 1 - i;
  if (!reorder->buffer->WriteData(0, rows.data(), 4 * kBatch).ok()) std::abort();
  auto encoder = std::make_unique<CommandEncoder>();
  TensorRef ids = *encoder->Load(*step.feed);
  TensorRef state_rows = *encoder->Load(*state_tensor);
  TensorRef reordered = *encoder->Gather(state_rows, *encoder->Load(*reorder), 0);
  TensorRef flat = *encoder->Reshape(reordered, Shape{kBatch * width});
  TensorRef back = *encoder->Reshape(flat, Shape{kBatch, width});
  TensorRef same = *encoder->Cast(back, DataType::kInt32);
  std::vector<TensorRef> out = *encoder->Dispatch(step.set, {ids}, DevicePlacement());
  if (!encoder->Store(out[0], *step.fetch).ok()) std::abort();
  if (!encoder->Store(same, *state_tensor).ok()) std::abort();
  std::unique_ptr<RecordedSubmission> recorded = *scheduler.Record(std::move(encoder));
  for (auto _ : state) {
    if (!scheduler.Replay(recorded.get()).ok()) std::abort();
  }
}
BENCHMARK(BM_ReplayedCommandBufferStep)->ArgsProduct({{0, 3}, {64, 4096}});

}  // namespace

BENCHMARK_MAIN();
