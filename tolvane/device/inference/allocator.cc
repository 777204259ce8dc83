/*
 * Builds the shared allocator operations on top of the virtual Allocate and CanUseBufferLike, and
 * supplies the heap allocator and the Buffer factories that forward to it. A copy allocates first,
 * then fills the new buffer and narrows its access last. A constant is either shared or copied,
 * depending on whether the device can use it. The first failing step returns its status, and a
 * buffer already made is dropped with its shared pointer.
 */
#include "tolvane/device/inference/allocator.h"

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// The heap allocator refuses this type because of its device bits, so host code that copies
// through host_local() has to name kHostLocal itself.
constexpr MemoryType kDeviceLocalHostVisible = MemoryType::kDeviceLocal | MemoryType::kHostVisible;

class HeapAllocator : public Allocator {
 public:
  // Neither the source allocator nor the intended usage matters here: the host can use what it can
  // see and map. A mappable host buffer is therefore accepted even when the caller asks about
  // kDispatch.
  bool CanUseBufferLike(Allocator*, MemoryType type, BufferUsage buffer_usage,
                        BufferUsage) const override {
    return AllBitsSet(type, MemoryType::kHostVisible) &&
           AllBitsSet(buffer_usage, BufferUsage::kMapping);
  }

  bool CanAllocate(MemoryType type, BufferUsage, size_t) const override {
    // The mask drops bits that make no difference to the heap, such as kTransient and kHostCached.
    // What remains must equal kHostLocal exactly: testing for set bits alone would also let
    // through kHostLocal|kDeviceVisible, which asks for device access the heap does not offer.
    const MemoryType kind = type & (MemoryType::kHostVisible | MemoryType::kHostCoherent |
                                    MemoryType::kDeviceLocal);
    return kind == MemoryType::kHostLocal;
  }

  absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType type, BufferUsage usage,
                                                   size_t size) override {
    if (!CanAllocate(type, usage, size)) return UnsupportedAllocation(type, usage, size);
    return HostBuffer::AllocateZeroed(this, type, usage, size);
  }

  absl::StatusOr<std::shared_ptr<Buffer>> WrapMutable(MemoryType type, MemoryAccess access,
                                                      BufferUsage usage, void* data,
                                                      size_t size) override {
    // With owns_data false the buffer does not free the bytes; they remain the caller's and must
    // outlive it.
    return std::shared_ptr<Buffer>(std::make_shared<HostBuffer>(
        this, type, access, usage, size, static_cast<uint8_t*>(data), /*owns_data=*/false));
  }
};

}  // namespace

absl::Status Allocator::UnsupportedAllocation(MemoryType type, BufferUsage usage, size_t size) {
  return absl::FailedPreconditionError(absl::StrCat("Allocation not supported; memory_type=",
                                                    MemoryTypeString(type), ", buffer_usage=",
                                                    BufferUsageString(usage),
                                                    ", allocation_size=", size));
}

absl::Status Allocator::MakeCompatible(MemoryType*, BufferUsage*) const {
  return absl::OkStatus();
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateCopy(MemoryType type,
                                                                BufferUsage usage,
                                                                MemoryAccess access,
                                                                Buffer* source) {
  // kTransfer is added for the copy that follows, so the result reports more usage than was asked
  // for: kMapping comes back as kMapping|kTransfer.
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                           Allocate(type, usage | BufferUsage::kTransfer, source->byte_length()));
  TOLVANE_RETURN_IF_ERROR(buffer->CopyData(0, source, 0, kWholeBuffer));
  // This has to follow the copy. With access already cut to kRead, writing the contents would be
  // denied.
  SetAllowedAccess(buffer.get(), access);
  return buffer;
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateCopy(MemoryType type,
                                                                BufferUsage usage,
                                                                MemoryAccess access,
                                                                const void* data, size_t size) {
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                           Allocate(type, usage | BufferUsage::kTransfer, size));
  // Filled while the buffer still has the access Allocate gave it; the restriction comes
  // afterwards, as in the overload above.
  TOLVANE_RETURN_IF_ERROR(buffer->WriteData(0, data, size));
  SetAllowedAccess(buffer.get(), access);
  return buffer;
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateCopy(BufferUsage usage,
                                                                const void* data, size_t size) {
  return AllocateCopy(kDeviceLocalHostVisible, usage, MemoryAccess::kAll, data, size);
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateConstant(
    BufferUsage usage, const std::shared_ptr<Buffer>& source) {
  // Sharing hands out the same buffer, so the source must be marked constant as well as usable by
  // the device. The allocator consulted is that of the buffer owning the memory, which matters
  // when the source is a view or a bound deferred buffer.
  if (AllBitsSet(source->usage(), BufferUsage::kConstant) &&
      CanUseBufferLike(source->allocated_buffer()->allocator(), source->memory_type(),
                       source->usage(), usage)) {
    return source;
  }
  TOLVANE_ASSIGN_OR_RETURN(
      std::shared_ptr<Buffer> buffer,
      Allocate(kDeviceLocalHostVisible, usage | BufferUsage::kConstant | BufferUsage::kTransfer,
               source->byte_length()));
  // The source is read through a host mapping, so one that cannot be mapped for reading makes the
  // call fail here. The mapping must stay alive until WriteData has finished with its pointer.
  TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> bytes,
                           source->MapMemory<uint8_t>(MemoryAccess::kRead));
  TOLVANE_RETURN_IF_ERROR(buffer->WriteData(0, bytes.data(), bytes.byte_length()));
  return buffer;
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::WrapMutable(MemoryType, MemoryAccess,
                                                               BufferUsage, void*, size_t) {
  return absl::UnimplementedError("Allocator does not support wrapping host memory");
}

bool Allocator::CanUseBuffer(Buffer* buffer, BufferUsage intended_usage) const {
  return CanUseBufferLike(buffer->allocated_buffer()->allocator(), buffer->memory_type(),
                          buffer->usage(), intended_usage);
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::Wrap(MemoryType type, BufferUsage usage,
                                                        const void* data, size_t size) {
  // The const_cast merely fits the signature of WrapMutable; kRead is what makes the buffer refuse
  // writes to the caller's const bytes. Allocators that do not override WrapMutable fail here with
  // Unimplemented.
  return WrapMutable(type, MemoryAccess::kRead, usage, const_cast<void*>(data), size);
}

Allocator* Allocator::host_local() {
  // Initialized once, even when several threads make the first call. As it is never deleted,
  // buffers released during process exit can still refer to their allocator.
  static Allocator* const allocator = new HeapAllocator();
  return allocator;
}

// ----------------------------------------------------------------- Buffer factories

absl::StatusOr<std::shared_ptr<Buffer>> Buffer::Allocate(MemoryType type, BufferUsage usage,
                                                         size_t size) {
  return Allocator::host_local()->Allocate(type, usage, size);
}

absl::StatusOr<std::shared_ptr<Buffer>> Buffer::AllocateCopy(BufferUsage usage, const void* data,
                                                             size_t size) {
  // The type is spelled out because the AllocateCopy overload without one asks for device-local
  // memory, which the heap refuses.
  return Allocator::host_local()->AllocateCopy(MemoryType::kHostLocal, usage, MemoryAccess::kAll,
                                               data, size);
}

absl::StatusOr<std::shared_ptr<Buffer>> Buffer::AllocateCopy(BufferUsage usage,
                                                             MemoryAccess access,
                                                             const void* data, size_t size) {
  return Allocator::host_local()->AllocateCopy(MemoryType::kHostLocal, usage, access, data, size);
}

absl::StatusOr<std::shared_ptr<Buffer>> Buffer::Wrap(MemoryType type, BufferUsage usage,
                                                     const void* data, size_t size) {
  // No bytes are copied, so the caller's data must stay valid for as long as the buffer is in use.
  return Allocator::host_local()->Wrap(type, usage, data, size);
}

absl::StatusOr<std::shared_ptr<Buffer>> Buffer::WrapMutable(MemoryType type, MemoryAccess access,
                                                            BufferUsage usage, void* data,
                                                            size_t size) {
  return Allocator::host_local()->WrapMutable(type, access, usage, data, size);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
