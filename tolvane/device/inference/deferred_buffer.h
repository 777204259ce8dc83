// A buffer whose memory is bound later: passes create deferred buffers for
// transient values, grow them to the size they need, bind each to an
// allocation when the block runs, and unbind them when the submission's fence
// has signalled (its resource set is destroyed).
//
// The byte length is the minimum size (bound or not); the deferred buffer's
// own memory type, access and usage are the ones every Buffer check uses.
// Every operation that reaches the memory of an unbound buffer fails with
// FailedPrecondition "Attempting to use a transient buffer prior to
// allocation: <DebugString>".
#ifndef TOLVANE_DEVICE_INFERENCE_DEFERRED_BUFFER_H_
#define TOLVANE_DEVICE_INFERENCE_DEFERRED_BUFFER_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/inference/buffer.h"

namespace tolvane {
namespace device {
namespace inference {

class DeferredBuffer : public Buffer {
 public:
  // `allocator` decides which allocations the buffer may be bound to.
  DeferredBuffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
                 BufferUsage usage, uint64_t min_length);

  // Raises the minimum length: FailedPrecondition "Attempting to set min
  // allocation size while bound to an allocation" when bound, InvalidArgument
  // "Attempting to shrink a buffer to <n> when it has a minimum size of <m>"
  // below the current minimum (a minimum of kWholeBuffer accepts anything).
  absl::Status GrowByteLength(uint64_t length);
  // Binds [offset, offset + length) of `allocation` (kWholeBuffer allowed),
  // replacing an earlier binding. The allocation must be usable by this
  // buffer's allocator for its usage and hold at least the minimum length.
  absl::Status BindAllocation(std::shared_ptr<Buffer> allocation, uint64_t offset,
                              uint64_t length);
  // Unbinds, keeping the minimum length.
  void ResetAllocation();
  absl::StatusOr<Buffer*> ResolveAllocation() const;

  bool is_bound() const { return parent_buffer_ != nullptr; }

 protected:
  absl::Status FillImpl(uint64_t offset, uint64_t length, ScalarValue pattern) override;
  absl::Status ReadDataImpl(uint64_t offset, void* data, uint64_t length) override;
  absl::Status WriteDataImpl(uint64_t offset, const void* data, uint64_t length) override;
  absl::Status CopyDataImpl(uint64_t target_offset, Buffer* source, uint64_t source_offset,
                            uint64_t length) override;
  absl::Status MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                             uint64_t length, void** data) override;
  absl::Status UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) override;
  absl::Status InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) override;
  absl::Status FlushMappedMemoryImpl(uint64_t offset, uint64_t length) override;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEFERRED_BUFFER_H_
