// Test support for the command IR: a host device driver whose queue performs
// transfers with the host-local queue and "runs" an executable by copying
// each input's bytes to the output of the same position, executable sets
// loaded from pipelines written by tools/pipeline, and a harness that places
// and binds a recorded block and evaluates it.
#ifndef TOLVANE_DEVICE_INFERENCE_IR_IR_TEST_UTIL_H_
#define TOLVANE_DEVICE_INFERENCE_IR_IR_TEST_UTIL_H_

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/host_local_allocator.h"
#include "tolvane/device/inference/host_local_device_queue.h"
#include "tolvane/device/inference/ir/block.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/inference/status_util.h"
#include "tools/pipeline/pipeline_writer.h"

namespace tolvane {
namespace device {
namespace inference {
namespace testing {

class HostTestQueue : public HostLocalDeviceQueue {
 public:
  explicit HostTestQueue(DeviceDriver* driver)
      : HostLocalDeviceQueue(driver, "host0",
                             DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch) {}

  absl::Status Dispatch(const DispatchRequest& request) override {
    TOLVANE_RETURN_IF_ERROR(ValidateDispatch(request));
    TOLVANE_ASSIGN_OR_RETURN(const bool run, CheckPredicationResult(request.predication));
    if (!run) return absl::OkStatus();
    ++dispatches;
    for (size_t i = 0; i < request.output_buffers.size() && i < request.input_buffers.size(); ++i) {
      Buffer* in = request.input_buffers[i].buffer;
      Buffer* out = request.output_buffers[i].buffer;
      TOLVANE_RETURN_IF_ERROR(
          out->CopyData(0, in, 0, std::min(in->byte_length(), out->byte_length())));
    }
    return absl::OkStatus();
  }

  int dispatches = 0;
};

// The "host" device: one queue "host0" for transfers and dispatches.
class HostTestDriver : public DeviceDriver {
 public:
  HostTestDriver() : DeviceDriver("host"), queue_(std::make_unique<HostTestQueue>(this)) {}

  Allocator* allocator() const override { return &allocator_; }
  std::vector<DeviceQueue*> dispatch_queues() const override { return {queue_.get()}; }
  DeviceQueue* transfer_queue() const override { return nullptr; }
  absl::StatusOr<std::unique_ptr<DeviceExecutable>> LoadExecutable(
      std::unique_ptr<ExecutableFile> file, absl::Span<const DevicePlacement>) override {
    return std::make_unique<DeviceExecutable>(this, std::move(file));
  }
  HostTestQueue* queue() const { return queue_.get(); }

 private:
  mutable HostLocalAllocator allocator_;
  std::unique_ptr<HostTestQueue> queue_;
};

// A pipeline file over a copy of the written bytes.
inline std::unique_ptr<PipelineFile> PipelineFileOf(const tools::Pipeline& pipeline) {
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  auto file =
      PipelineFile::FromString(kPipelineFileIdentifier, std::string(bytes.begin(), bytes.end()));
  if (!file.ok() || !ValidatePipelineDef(*(*file)->root()).ok()) return nullptr;
  return *std::move(file);
}

// A one-executable pipeline named `name` for `device_type` with the given
// variants.
inline tools::Pipeline OneExecutable(std::string name, std::string device_type,
                                     std::vector<tools::PipelineVariant> variants) {
  tools::Pipeline pipeline;
  pipeline.name = name;
  tools::PipelineExecutable& executable = pipeline.executables.emplace_back();
  executable.name = std::move(name);
  executable.target = tools::PipelineTarget{std::move(device_type), "cpu", 0};
  executable.variants = std::move(variants);
  return pipeline;
}

// Binds a buffer from `allocator` (device-local, every usage) to every value
// of the block that has none, and places every unplaced command on `queue`.
inline absl::Status PlaceAndBind(Block* block, Allocator* allocator, DeviceQueue* queue) {
  for (Command* command : block->commands()) {
    if (command->target_queue() == nullptr) command->set_target_queue(queue);
    for (Value* value : command->outputs()) {
      if (value == nullptr || value->buffer() != nullptr) continue;
      const uint64_t length = AttrByteLength(value->attr());
      TOLVANE_ASSIGN_OR_RETURN(
          std::shared_ptr<Buffer> buffer,
          allocator->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length));
      TOLVANE_RETURN_IF_ERROR(value->MakeBuffer(std::move(buffer)));
    }
  }
  return absl::OkStatus();
}

// Places, binds and evaluates the encoder's block.
inline absl::Status Run(CommandEncoder* encoder, DeviceDriver* driver, DeviceQueue* queue) {
  TOLVANE_RETURN_IF_ERROR(PlaceAndBind(encoder->block(), driver->allocator(), queue));
  ResourceSet resources;
  EvaluationContext context{&resources};
  return encoder->block()->Evaluate(&context);
}

template <typename T>
std::vector<T> ReadValue(const Value* value) {
  std::vector<T> out(value->buffer()->byte_length() / sizeof(T));
  if (!value->buffer()->ReadData(0, out.data(), out.size() * sizeof(T)).ok()) return {};
  return out;
}

template <typename T>
std::vector<T> ReadBuffer(Buffer* buffer) {
  std::vector<T> out(buffer->byte_length() / sizeof(T));
  if (!buffer->ReadData(0, out.data(), out.size() * sizeof(T)).ok()) return {};
  return out;
}

}  // namespace testing
}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_IR_IR_TEST_UTIL_H_
