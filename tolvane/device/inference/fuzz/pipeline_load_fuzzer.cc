// Loads arbitrary bytes as a pipeline file and, when they load, takes them the
// way a session does: matches targets against the registered drivers, loads
// the best executable onto fake drivers registered as "fake" and "tflite",
// builds the executable set (edges, state edges, strides), and records and
// evaluates a dispatch of it on inputs sized by its edges. Any input must end
// in a refusal or complete work: never a crash, a read outside a buffer or an
// endless loop.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tools/pipeline/fake_device_driver.h"

namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a fuzz target of the runtime

constexpr int32_t kMaxElements = 4096;

void RecordAndRun(const std::shared_ptr<DeviceExecutableSet>& set, DeviceDriver* driver) {
  CommandEncoder encoder;
  std::vector<TensorRef> inputs;
  for (const ExecutableEdge& edge : set->inputs()) {
    if (!edge.attr.is_shape_complete() || edge.attr.element_count() > kMaxElements) return;
    auto zeros = encoder.Zeros(edge.attr);
    if (!zeros.ok()) return;
    auto copy = encoder.Identity(*zeros);
    if (!copy.ok()) return;
    inputs.push_back(*copy);
  }
  auto outputs = encoder.Dispatch(set, inputs, DevicePlacement());
  if (!outputs.ok()) return;
  for (Command* command : encoder.block()->commands()) {
    if (command->target_queue() == nullptr) command->set_target_queue(driver->dispatch_queues()[0]);
    for (Value* value : command->outputs()) {
      if (value->buffer() != nullptr) continue;
      if (value->attr().element_count() > kMaxElements) return;
      auto buffer = driver->allocator()->Allocate(
          MemoryType::kDeviceLocal, BufferUsage::kAll,
          DataTypeSize(value->attr().data_type) * value->attr().element_count());
      if (!buffer.ok()) return;
      value->MakeBuffer(*buffer).IgnoreError();
    }
  }
  encoder.DebugString();
  ResourceSet resources;
  EvaluationContext context{&resources};
  encoder.block()->Evaluate(&context).IgnoreError();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  for (const char* name : {"fake", "tflite"}) {
    tools::FakeDriverOptions options;
    options.name = name;
    options.host_visible_memory = true;
    options.separate_transfer_queue = false;
    options.dispatch_caps = DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch;
    tools::RegisterFakeDriver(DeviceDriverRegistry::Get(), options).IgnoreError();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In 16-aligned storage, as files are loaded.
  std::vector<uint64_t> words(size / 8 + 2);
  if (size != 0) std::memcpy(words.data(), data, size);
  auto file =
      WrapPipelineBuffer(absl::MakeConstSpan(reinterpret_cast<const uint8_t*>(words.data()), size));
  if (!file.ok()) return 0;
  auto targets = flags::FindTargetsMatchingFlags(*(*file)->root());
  if (!targets.ok() || targets->empty()) return 0;
  DeviceManager manager;
  for (const Target& target : *targets) {
    if (!manager.RegisterDeviceType(target.device_type).ok()) return 0;
  }
  auto set = manager.LoadPipeline(*std::move(file), {DevicePlacement()},
                                  [&](std::vector<const ExecutableDef*>* executables) {
                                    flags::FilterExecutablesToTargets(executables, *targets);
                                    flags::RankExecutablesByFlags(executables);
                                  });
  if (!set.ok()) return 0;
  std::ostringstream json;
  (*set)->SerializeDebugJson(json);
  for (int32_t stride = 0; stride < 8; ++stride) (*set)->SupportsDispatchStride(stride);
  RecordAndRun(*set, (*set)->executables()[0]->driver());
  return 0;
}
