// The allocator of a device whose memory is the host's own: it allocates any
// device-visible memory as host memory, adding host visibility and the
// transfer and mapping usages, so the host can fill, read, write and map what
// the device uses.
//
// Buffers it can use: device-visible ones; for mapping only host-visible
// ones; for dispatch only those made for dispatch.
#ifndef TOLVANE_DEVICE_INFERENCE_HOST_LOCAL_ALLOCATOR_H_
#define TOLVANE_DEVICE_INFERENCE_HOST_LOCAL_ALLOCATOR_H_

#include "tolvane/device/inference/allocator.h"

namespace tolvane {
namespace device {
namespace inference {

class HostLocalAllocator : public Allocator {
 public:
  bool CanUseBufferLike(Allocator* source_allocator, MemoryType type, BufferUsage buffer_usage,
                        BufferUsage intended_usage) const override;
  bool CanAllocate(MemoryType type, BufferUsage usage, size_t allocation_size) const override;
  // Adds kHostVisible, kTransfer and kMapping.
  absl::Status MakeCompatible(MemoryType* type, BufferUsage* usage) const override;
  // FailedPrecondition "Allocation not supported; memory_type=..,
  // buffer_usage=.., allocation_size=.." without kDeviceVisible;
  // ResourceExhausted "Failed to malloc <n> bytes".
  absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType type, BufferUsage usage,
                                                   size_t allocation_size) override;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_HOST_LOCAL_ALLOCATOR_H_
