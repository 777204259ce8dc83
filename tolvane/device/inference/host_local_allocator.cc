/*
 * Serves allocation requests from zeroed host memory and judges whether existing buffers can be
 * used in place. Both answers depend first on the memory being device visible. Allocate checks a
 * request, widens its type and usage, and passes the widened values to the new buffer.
 */
#include "tolvane/device/inference/host_local_allocator.h"

#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

// Mapping is judged by the memory type, dispatch by the buffer's own usage. Device-visible memory
// that is not host visible is refused for mapping but accepted for a plain transfer.
bool HostLocalAllocator::CanUseBufferLike(Allocator*, MemoryType type, BufferUsage buffer_usage,
                                          BufferUsage intended_usage) const {
  if (!AllBitsSet(type, MemoryType::kDeviceVisible)) return false;
  if (!AllBitsSet(type, MemoryType::kHostVisible) &&
      AllBitsSet(intended_usage, BufferUsage::kMapping)) {
    return false;
  }
  if (AllBitsSet(intended_usage, BufferUsage::kDispatch)) {
    return AllBitsSet(buffer_usage, BufferUsage::kDispatch);
  }
  return true;
}

bool HostLocalAllocator::CanAllocate(MemoryType type, BufferUsage, size_t) const {
  return AllBitsSet(type, MemoryType::kDeviceVisible);
}

absl::Status HostLocalAllocator::MakeCompatible(MemoryType* type, BufferUsage* usage) const {
  *type |= MemoryType::kHostVisible;
  *usage |= BufferUsage::kTransfer | BufferUsage::kMapping;
  return absl::OkStatus();
}

absl::StatusOr<std::shared_ptr<Buffer>> HostLocalAllocator::Allocate(MemoryType type,
                                                                     BufferUsage usage,
                                                                     size_t allocation_size) {
  // Checked before MakeCompatible widens the arguments, so the error describes the request as the
  // caller made it.
  if (!CanAllocate(type, usage, allocation_size)) {
    return UnsupportedAllocation(type, usage, allocation_size);
  }
  TOLVANE_RETURN_IF_ERROR(MakeCompatible(&type, &usage));
  return HostBuffer::AllocateZeroed(this, type, usage, allocation_size);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
