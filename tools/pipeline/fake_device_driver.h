// A device driver for tests of the inference runtime without TensorFlow Lite:
// it reaches what the host device alone cannot (queues of restricted caps, a
// separate transfer queue, memory the host cannot map, several variants with
// dispatch strides) and records every request its queues perform.
//
//   tools::FakeDriverOptions options;  // driver "fake"
//   options.dispatch_queue_count = 2;  // queues "fake0", "fake1" (kDispatch)
//   tools::FakeDeviceDriver driver(options);  // and "fake_t" (kTransfer)
//   // Load an executable of a pipeline whose target device type is "fake"
//   // (FakeVariant) and dispatch its variant 0 on driver.dispatch_queues()[1]:
//   EXPECT_THAT(driver.requests(), ElementsAre("fake1 dispatch encoder:0"));
//
// Memory. The allocator makes device-visible memory; with host_visible_memory
// false (the default) it is kDeviceLocal only, so the host cannot fill, read,
// write or map it and data must travel through the transfer queue. The
// allocator can use buffers it made, and host-visible device-visible buffers
// of other allocators; mapping needs host visibility and dispatch needs
// kDispatch usage.
//
// Queues. Requests are validated like every queue's and then performed at once
// on the calling thread on the raw memory of host-backed buffers (any buffer
// whose allocation is a HostBuffer: the fake device's own, the heap's).
// Queue names are "<name><i>" for dispatch queue i and "<name>_t" for the
// transfer queue (absent with separate_transfer_queue false).
//
// Executables. A variant's blob format names what a dispatch computes, on the
// bound buffers under their binding attributes:
//   "fake_identity"  output i = the bytes of input i (as many as both hold;
//                    the rest of the output is zeroed)
//   "fake_sum"       every output = the element-wise sum of the inputs' real
//                    values (dequantized), stored in the output's type
// The computation is the same whatever the variant's dispatch stride: a
// strided variant just gets larger buffers. FakeVariant builds such variants.
//
// Requests are recorded as "<queue> <what>": "synchronize", "notify <fence>",
// "signal <event>", "wait <event>", "fill <buffer>", "discard <buffer>",
// "read <buffer>", "write <buffer>", "copy <source> <target>" (buffer debug
// names), "dispatch <executable>:<variant>" and "skip <executable>:<variant>"
// for a dispatch whose predication byte is 0. Failed requests are not
// recorded.
#ifndef TOOLS_PIPELINE_FAKE_DEVICE_DRIVER_H_
#define TOOLS_PIPELINE_FAKE_DEVICE_DRIVER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tools/pipeline/pipeline_writer.h"

namespace tools {

struct FakeDriverOptions {
  std::string name = "fake";
  int dispatch_queue_count = 1;
  bool separate_transfer_queue = true;
  // Caps of the dispatch queues (the transfer queue has kTransfer).
  tolvane::device::inference::DeviceQueueCaps dispatch_caps =
      tolvane::device::inference::DeviceQueueCaps::kDispatch;
  // Whether the device's memory is host-visible too.
  bool host_visible_memory = false;
};

class FakeDeviceDriver : public tolvane::device::inference::DeviceDriver {
 public:
  explicit FakeDeviceDriver(FakeDriverOptions options = {});
  ~FakeDeviceDriver() override;

  tolvane::device::inference::Allocator* allocator() const override;
  std::vector<tolvane::device::inference::DeviceQueue*> dispatch_queues() const override;
  tolvane::device::inference::DeviceQueue* transfer_queue() const override;
  // InvalidArgument for a target of another device type or a variant whose
  // blob format is not one of the fake formats.
  absl::StatusOr<std::unique_ptr<tolvane::device::inference::DeviceExecutable>> LoadExecutable(
      std::unique_ptr<tolvane::device::inference::ExecutableFile> file,
      absl::Span<const tolvane::device::inference::DevicePlacement> placements) override;

  // The requests performed so far, in order, from every queue.
  std::vector<std::string> requests() const;
  void ClearRequests();
  // The placements of the executables loaded so far, one text per load.
  std::vector<std::string> loads() const;

  // Used by the queues.
  void Record(std::string request);

 private:
  const FakeDriverOptions options_;
  std::unique_ptr<tolvane::device::inference::Allocator> allocator_;
  std::vector<std::unique_ptr<tolvane::device::inference::DeviceQueue>> queues_;
  tolvane::device::inference::DeviceQueue* transfer_queue_ = nullptr;
  mutable absl::Mutex mutex_;
  std::vector<std::string> requests_ ABSL_GUARDED_BY(mutex_);
  std::vector<std::string> loads_ ABSL_GUARDED_BY(mutex_);
};

// Registers a factory of FakeDeviceDrivers with `options` under their name.
absl::Status RegisterFakeDriver(tolvane::device::inference::DeviceDriverRegistry* registry,
                                FakeDriverOptions options = {});

// A pipeline variant for the fake driver: `format` "fake_identity" or
// "fake_sum", the dispatch stride and the edges.
PipelineVariant FakeVariant(std::string format, int32_t dispatch_stride,
                            std::vector<PipelineEdge> inputs, std::vector<PipelineEdge> outputs);

}  // namespace tools

#endif  // TOOLS_PIPELINE_FAKE_DEVICE_DRIVER_H_
