// Allocators make buffers of a memory type and usage and decide which
// existing buffers their device can use directly. Every device driver exposes
// one; Allocator::host_local() is the process-wide heap allocator that host
// code (tensors, session state, constants) uses.
//
// Derived allocators that override one AllocateCopy bring the others back
// with `using Allocator::AllocateCopy;`.
#ifndef TOLVANE_DEVICE_INFERENCE_ALLOCATOR_H_
#define TOLVANE_DEVICE_INFERENCE_ALLOCATOR_H_

#include <cstddef>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/inference/buffer.h"

namespace tolvane {
namespace device {
namespace inference {

class Allocator {
 public:
  virtual ~Allocator() = default;

  // Whether a buffer made by `source_allocator` with `type` and
  // `buffer_usage` can be used by this allocator's device for
  // `intended_usage`.
  virtual bool CanUseBufferLike(Allocator* source_allocator, MemoryType type,
                                BufferUsage buffer_usage, BufferUsage intended_usage) const = 0;
  virtual bool CanAllocate(MemoryType type, BufferUsage usage, size_t allocation_size) const = 0;
  // May add bits the device needs; the default changes nothing.
  virtual absl::Status MakeCompatible(MemoryType* type, BufferUsage* usage) const;
  virtual absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType type, BufferUsage usage,
                                                           size_t allocation_size) = 0;
  // A new buffer of the source's byte length (usage plus kTransfer) holding a
  // copy of the whole source, then restricted to `access`.
  virtual absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(MemoryType type, BufferUsage usage,
                                                               MemoryAccess access,
                                                               Buffer* source);
  // The same from host bytes.
  virtual absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(MemoryType type, BufferUsage usage,
                                                               MemoryAccess access,
                                                               const void* data, size_t size);
  // `source` itself when it is a constant this device can use; otherwise a
  // copy in memory of type kDeviceLocal|kHostVisible with usage plus
  // kConstant and kTransfer.
  virtual absl::StatusOr<std::shared_ptr<Buffer>> AllocateConstant(
      BufferUsage usage, const std::shared_ptr<Buffer>& source);
  // Wraps caller memory that outlives the buffer. The default fails with
  // Unimplemented "Allocator does not support wrapping host memory".
  virtual absl::StatusOr<std::shared_ptr<Buffer>> WrapMutable(MemoryType type, MemoryAccess access,
                                                              BufferUsage usage, void* data,
                                                              size_t size);

  // CanUseBufferLike for an existing buffer: the allocator that owns its
  // memory, its own type and usage.
  bool CanUseBuffer(Buffer* buffer, BufferUsage intended_usage) const;
  // AllocateCopy with type kDeviceLocal|kHostVisible and access kAll.
  absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(BufferUsage usage, const void* data,
                                                       size_t size);
  // Read-only WrapMutable.
  absl::StatusOr<std::shared_ptr<Buffer>> Wrap(MemoryType type, BufferUsage usage,
                                               const void* data, size_t size);

  // The heap allocator, created on first use and never destroyed. It
  // allocates host-local memory (kHostLocal, optionally with kTransient and
  // kHostCached) and can use any host-visible buffer that allows mapping.
  static Allocator* host_local();

 protected:
  // FailedPrecondition "Allocation not supported; memory_type=<type>,
  // buffer_usage=<usage>, allocation_size=<size>": what Allocate returns when
  // CanAllocate refuses.
  static absl::Status UnsupportedAllocation(MemoryType type, BufferUsage usage, size_t size);
  // For allocators that restrict a buffer they made.
  static void SetAllowedAccess(Buffer* buffer, MemoryAccess access) {
    buffer->allowed_access_ = access;
  }
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_ALLOCATOR_H_
