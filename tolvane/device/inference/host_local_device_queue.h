// The queue of a device whose memory is the host's own: every request is
// validated (DeviceQueue::Validate*) and then performed at once on the
// calling thread with the buffer operations, so it is complete when the call
// returns. Events are signalled and fences notified directly. A concrete
// driver's queue derives from it and adds Dispatch, running the executable
// only when CheckPredicationResult is true.
//
// The queue has no lock and no thread; requests run in the order they are
// issued.
#ifndef TOLVANE_DEVICE_INFERENCE_HOST_LOCAL_DEVICE_QUEUE_H_
#define TOLVANE_DEVICE_INFERENCE_HOST_LOCAL_DEVICE_QUEUE_H_

#include <string>

#include "absl/status/statusor.h"
#include "tolvane/device/inference/device_queue.h"

namespace tolvane {
namespace device {
namespace inference {

class HostLocalDeviceQueue : public DeviceQueue {
 public:
  HostLocalDeviceQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps)
      : DeviceQueue(driver, std::move(name), caps) {}

  // A device-visible buffer, or any buffer for transfers.
  bool CanUseBuffer(Buffer* buffer, BufferUsage usage) const override;
  bool CanWaitEvent(Event* event) const override;
  absl::Status Synchronize(const char* reason) override;
  absl::Status NotifyFence(Fence* fence) override;
  absl::Status SignalEvent(Event* event) override;
  absl::Status WaitEvent(Event* event, absl::Time deadline) override;
  absl::Status FillBuffer(Buffer* target, uint64_t target_offset, uint64_t length,
                          ScalarValue pattern) override;
  absl::Status DiscardBuffer(Buffer* buffer) override;
  absl::Status ReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                          uint64_t target_offset, uint64_t length) override;
  absl::Status WriteBuffer(const void* source, uint64_t source_offset, Buffer* target,
                           uint64_t target_offset, uint64_t length) override;
  absl::Status CopyBuffer(Buffer* source, uint64_t source_offset, Buffer* target,
                          uint64_t target_offset, uint64_t length) override;

  // True without a buffer; otherwise whether the buffer's first byte is not 0.
  static absl::StatusOr<bool> CheckPredicationResult(const BufferBinding& predication);
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_HOST_LOCAL_DEVICE_QUEUE_H_
