/*
 * Forwards buffer operations to an allocation that is attached after construction. BindAllocation
 * checks the candidate, follows views down to the buffer that owns the memory and records that
 * owner with the offset inside it; ResetAllocation undoes this. The Impl methods go through
 * ResolveAllocation, which turns the unbound state into an error. A non-null parent_buffer_ marks
 * the buffer as bound, so GrowByteLength has to be called before binding or after a reset.
 */
#include "tolvane/device/inference/deferred_buffer.h"

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

DeferredBuffer::DeferredBuffer(Allocator* allocator, MemoryType memory_type,
                               MemoryAccess allowed_access, BufferUsage usage,
                               uint64_t min_length)
    : Buffer(allocator, memory_type, allowed_access, usage, 0, 0, min_length) {}

absl::Status DeferredBuffer::GrowByteLength(uint64_t length) {
  if (is_bound()) {
    return absl::FailedPreconditionError(
        "Attempting to set min allocation size while bound to an allocation");
  }
  // An equal length is accepted. With a minimum of 16, asking for 16 or 32 succeeds and 8 fails;
  // kWholeBuffer is tested apart because any length may replace it.
  if (byte_length_ == kWholeBuffer || byte_length_ <= length) {
    byte_length_ = length;
    return absl::OkStatus();
  }
  return absl::InvalidArgumentError(absl::StrCat("Attempting to shrink a buffer to ", length,
                                                 " when it has a minimum size of ", byte_length_));
}

absl::Status DeferredBuffer::BindAllocation(std::shared_ptr<Buffer> allocation, uint64_t offset,
                                            uint64_t length) {
  if (!allocator_->CanUseBuffer(allocation.get(), usage_)) {
    return absl::InvalidArgumentError(
        "Allocation is not compatible with the allocator specified for the deferred buffer");
  }
  uint64_t range_offset, adjusted;
  TOLVANE_RETURN_IF_ERROR(
      CalculateLocalRange(allocation->byte_length(), offset, length, &range_offset, &adjusted));
  // The minimum is checked against the resolved length, since `length` itself may be kWholeBuffer.
  // At offset 16 with 48 bytes available and a minimum of 64, the message names the range 16-63
  // (48b).
  if (adjusted < byte_length_) {
    return absl::OutOfRangeError(absl::StrCat(
        "Allocation range is too small; min_allocation_size=", byte_length_, " but the range of ",
        offset, "-", offset + adjusted - 1, " (", adjusted, "b) is too small"));
  }
  // Offsets of the implementation operations are those of the allocation's
  // owner: a view is bound through to the buffer whose memory it shows.
  while (allocation->allocated_buffer_ != allocation.get()) {
    // Each view adds its own offset: binding at 16 in a view that starts at 32 of the owner gives
    // 48.
    offset += allocation->byte_offset_;
    // Copying leaves the view's own reference in place, and the local keeps the parent alive if
    // replacing `allocation` frees the view.
    std::shared_ptr<Buffer> parent = allocation->parent_buffer_;
    allocation = std::move(parent);
  }
  // Must precede the move, which leaves `allocation` null. All checks are done by now, so a failed
  // bind keeps the earlier binding.
  allocated_buffer_ = allocation.get();
  parent_buffer_ = std::move(allocation);
  byte_offset_ = offset;
  return absl::OkStatus();
}

void DeferredBuffer::ResetAllocation() {
  allocated_buffer_ = this;
  parent_buffer_.reset();
  byte_offset_ = 0;
}

absl::StatusOr<Buffer*> DeferredBuffer::ResolveAllocation() const {
  if (!is_bound()) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Attempting to use a transient buffer prior to allocation: ", DebugString()));
  }
  return parent_buffer_.get();
}

absl::Status DeferredBuffer::FillImpl(uint64_t offset, uint64_t length, ScalarValue pattern) {
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  // The offset goes on unchanged: it already counts from the start of the owner, so adding
  // byte_offset_ here would apply it twice.
  return allocation->FillImpl(offset, length, pattern);
}
absl::Status DeferredBuffer::ReadDataImpl(uint64_t offset, void* data, uint64_t length) {
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->ReadDataImpl(offset, data, length);
}
absl::Status DeferredBuffer::WriteDataImpl(uint64_t offset, const void* data, uint64_t length) {
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->WriteDataImpl(offset, data, length);
}
absl::Status DeferredBuffer::CopyDataImpl(uint64_t target_offset, Buffer* source,
                                          uint64_t source_offset, uint64_t length) {
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->CopyDataImpl(target_offset, source, source_offset, length);
}
absl::Status DeferredBuffer::MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                                           uint64_t length, void** data) {
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->MapMemoryImpl(mode, access, offset, length, data);
}
absl::Status DeferredBuffer::UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) {
  // Unmapping looks the allocation up again, so it has to happen before ResetAllocation;
  // afterwards it fails as unbound.
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->UnmapMemoryImpl(offset, length, data);
}
absl::Status DeferredBuffer::InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) {
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->InvalidateMappedMemoryImpl(offset, length);
}
absl::Status DeferredBuffer::FlushMappedMemoryImpl(uint64_t offset, uint64_t length) {
  TOLVANE_ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->FlushMappedMemoryImpl(offset, length);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
