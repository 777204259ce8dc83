/*
 * Checks and carries out operations on byte ranges of memory, and formats buffers as text. A
 * public operation on Buffer tests flags first, then turns the caller's relative offset into an
 * allocation offset, and finally calls a virtual Impl method that trusts its arguments. Views
 * forward each Impl call to their parent's Impl, so the checks run once, against the view's own
 * flags and range. The chain ends in a buffer that holds the memory; for HostBuffer that is a
 * plain pointer plus the allocation offset. UnmapMemory, InvalidateMappedMemory and
 * FlushMappedMemory differ: they pass their offset on unchanged, so it must already be an
 * allocation offset, as MapMemory returns it.
 */
#include "tolvane/device/inference/buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// The combined values 6 and 48 stand ahead of the single bits. Bit 32 has no row of its own and is
// named only through kDeviceLocal.
constexpr BitfieldName kMemoryTypeNames[] = {
    {6, "kHostLocal"},    {48, "kDeviceLocal"},  {1, "kTransient"},      {2, "kHostVisible"},
    {4, "kHostCoherent"}, {8, "kHostCached"},    {16, "kDeviceVisible"},
};
constexpr BitfieldName kMemoryAccessNames[] = {
    {7, "kAll"}, {6, "kDiscardWrite"}, {1, "kRead"}, {2, "kWrite"}, {4, "kDiscard"},
};
constexpr BitfieldName kBufferUsageNames[] = {
    {14, "kAll"}, {1, "kConstant"}, {2, "kTransfer"}, {4, "kMapping"}, {8, "kDispatch"},
};

// The enum has no enumerator for this bit alone, so tests for full device-local memory combine it
// with kDeviceVisible: 16 | 32 = 48.
constexpr MemoryType kDeviceLocalBit = static_cast<MemoryType>(32);

// The host test comes first, so memory with both sets of bits (6 | 48 = 54) is named
// "host_buffer_". A type that completes neither pair, such as kHostVisible | kHostCached (10),
// gets no prefix and its debug name is just the number.
std::string DebugNamePrefix(MemoryType type) {
  if (AllBitsSet(type, MemoryType::kHostVisible | MemoryType::kHostCoherent)) return "host_buffer_";
  if (AllBitsSet(type, MemoryType::kDeviceVisible | kDeviceLocalBit)) return "device_buffer_";
  return "";
}

}  // namespace

std::string MemoryTypeString(MemoryType type) {
  return FormatBitfieldValue(static_cast<uint32_t>(type), kMemoryTypeNames);
}
std::string MemoryAccessString(MemoryAccess access) {
  return FormatBitfieldValue(static_cast<uint32_t>(access), kMemoryAccessNames);
}
std::string BufferUsageString(BufferUsage usage) {
  return FormatBitfieldValue(static_cast<uint32_t>(usage), kBufferUsageNames);
}

// Views run the same base constructor as owners, so each view also uses up a number and the
// numbers of owning buffers can have gaps.
std::atomic<uint32_t> Buffer::next_buffer_id_{0};

Buffer::Buffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
               BufferUsage usage, uint64_t allocation_size, uint64_t byte_offset,
               uint64_t byte_length)
    : allocated_buffer_(this),
      allocator_(allocator),
      memory_type_(memory_type),
      allowed_access_(allowed_access),
      usage_(usage),
      allocation_size_(allocation_size),
      byte_offset_(byte_offset),
      byte_length_(byte_length),
      debug_name_(absl::StrCat(DebugNamePrefix(memory_type), next_buffer_id_++)) {}

// ----------------------------------------------------------------- ranges

absl::Status Buffer::CalculateRange(uint64_t base, uint64_t max_length, uint64_t offset,
                                    uint64_t length, uint64_t* out_offset, uint64_t* out_length) {
  // Each error path goes through here so that the outputs are zero after a failure. MapMemory
  // passes its caller's own offset and length as outputs, so those are zeroed as well.
  auto fail = [&](absl::Status status) {
    *out_offset = 0;
    if (out_length != nullptr) *out_length = 0;
    return status;
  };
  // An offset equal to max_length passes, since an empty range at the very end is valid: with 64
  // bytes, offset 64 and kWholeBuffer give length 0. This test also keeps the subtraction
  // max_length - offset below from wrapping.
  if (offset > max_length) {
    return fail(absl::OutOfRangeError(absl::StrCat(
        "Attempted to access an address off the end of the valid buffer range (offset=", offset,
        ", length=", length, ", buffer byte_length=", max_length, ")")));
  }
  // Without out_length the caller has no way to learn the resolved length, which matters when the
  // other side is a raw pointer of unknown size.
  if (length == kWholeBuffer && out_length == nullptr) {
    return fail(absl::InvalidArgumentError(
        "kWholeBuffer may only be used with buffer ranges, not external pointer ranges"));
  }
  const uint64_t adjusted = length == kWholeBuffer ? max_length - offset : length;
  if (adjusted != 0) {
    // end is the last byte, not one past it, so a range that reaches exactly max_length passes:
    // offset 48, length 16 of 64 gives end 63. The test end < offset catches wraparound: offset 16
    // with length 2^64 - 8 gives end 7. An empty range skips this block because its end would be
    // offset - 1.
    const uint64_t end = offset + adjusted - 1;
    if (end < offset || end >= max_length) {
      return fail(absl::OutOfRangeError(absl::StrCat(
          "Attempted to access an address outside of the valid buffer range (offset=", offset,
          ", adjusted_length=", adjusted, ", end=", end, ", buffer byte_length=", max_length,
          ")")));
    }
  }
  *out_offset = base + offset;
  if (out_length != nullptr) *out_length = adjusted;
  return absl::OkStatus();
}

absl::Status Buffer::CalculateRange(uint64_t offset, uint64_t length, uint64_t* out_offset,
                                    uint64_t* out_length) const {
  return CalculateRange(byte_offset_, byte_length_, offset, length, out_offset, out_length);
}

// Same checks with base 0, so the resulting offset stays relative to the range itself instead of
// the allocation.
absl::Status Buffer::CalculateLocalRange(uint64_t max_length, uint64_t offset, uint64_t length,
                                         uint64_t* out_offset, uint64_t* out_length) {
  return CalculateRange(0, max_length, offset, length, out_offset, out_length);
}

// ----------------------------------------------------------------- validation

absl::Status Buffer::ValidateCompatibleMemoryType(MemoryType required) const {
  if (!AllBitsSet(memory_type_, required)) {
    return absl::PermissionDeniedError(absl::StrCat(
        "Buffer memory type is not compatible with the requested operation; buffer has ",
        MemoryTypeString(memory_type_), ", operation requires ", MemoryTypeString(required)));
  }
  return absl::OkStatus();
}

absl::Status Buffer::ValidateAccess(MemoryAccess requested) const {
  // kDiscard alone (4) is refused here, while kDiscardWrite (6) passes because it contains kWrite.
  if (!AnyBitSet(requested, MemoryAccess::kRead | MemoryAccess::kWrite)) {
    return absl::InvalidArgumentError("Memory access must specify one or more of kRead or kWrite");
  }
  // Every requested bit must be allowed, the discard bit included: a buffer that allows only kRead
  // | kWrite refuses kDiscardWrite.
  if (!AllBitsSet(allowed_access_, requested)) {
    return absl::PermissionDeniedError(absl::StrCat(
        "The buffer does not support the requested access type; buffer allows ",
        MemoryAccessString(allowed_access_), ", operation requires ",
        MemoryAccessString(requested)));
  }
  return absl::OkStatus();
}

absl::Status Buffer::ValidateUsage(BufferUsage requested) const {
  if (!AllBitsSet(usage_, requested)) {
    return absl::PermissionDeniedError(absl::StrCat(
        "Requested usage was not specified when the buffer was allocated; buffer allows ",
        BufferUsageString(usage_), ", operation requires ", BufferUsageString(requested)));
  }
  return absl::OkStatus();
}

// ----------------------------------------------------------------- operations

absl::Status Buffer::Fill(uint64_t offset, uint64_t length, ScalarValue pattern) {
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kWrite));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  uint64_t alloc_offset, adjusted;
  TOLVANE_RETURN_IF_ERROR(CalculateRange(offset, length, &alloc_offset, &adjusted));
  const size_t element_size = DataTypeSize(pattern.type);
  // Alignment is tested on the allocation offset, not on the caller's. In a view that starts at
  // byte 2, a 4-byte pattern is refused at offset 0 (allocation offset 2) and accepted at offset 2
  // (allocation offset 4).
  if (alloc_offset % element_size != 0 || adjusted % element_size != 0) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Attempting to fill a range with ", element_size,
        " byte values that is not aligned (offset=", alloc_offset, ", length=", adjusted, ")"));
  }
  // Comes after the alignment test, so an empty fill at a misaligned offset still reports an
  // error.
  if (adjusted == 0) return absl::OkStatus();
  // Zero bytes look the same at any element size, so a wide zero becomes a one-byte zero. In
  // HostBuffer this selects the memset path, and lets a zero pattern succeed at sizes its FillImpl
  // would otherwise reject.
  if (element_size > 1 && pattern.is_binary_zero()) pattern = ScalarValue::Of(uint8_t{0});
  return FillImpl(alloc_offset, adjusted, pattern);
}

absl::Status Buffer::ReadData(uint64_t offset, void* data, uint64_t length) {
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kRead));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  uint64_t alloc_offset;
  // The null out_length makes CalculateRange refuse kWholeBuffer: the size of the memory behind
  // data is not known here, so the length must be explicit.
  TOLVANE_RETURN_IF_ERROR(CalculateRange(offset, length, &alloc_offset, nullptr));
  // An empty read still has its flags and offset checked, but data is not touched.
  if (length == 0) return absl::OkStatus();
  return ReadDataImpl(alloc_offset, data, length);
}

absl::Status Buffer::WriteData(uint64_t offset, const void* data, uint64_t length) {
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kWrite));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  uint64_t alloc_offset;
  TOLVANE_RETURN_IF_ERROR(CalculateRange(offset, length, &alloc_offset, nullptr));
  if (length == 0) return absl::OkStatus();
  return WriteDataImpl(alloc_offset, data, length);
}

absl::Status Buffer::CopyData(uint64_t target_offset, Buffer* source, uint64_t source_offset,
                              uint64_t length) {
  // Unlike the transfers with host pointers, no memory type is required of either buffer at this
  // level; whatever the target's CopyDataImpl needs is checked there.
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(MemoryAccess::kWrite));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kTransfer));
  TOLVANE_RETURN_IF_ERROR(source->ValidateAccess(MemoryAccess::kRead));
  TOLVANE_RETURN_IF_ERROR(source->ValidateUsage(BufferUsage::kTransfer));
  uint64_t source_alloc_offset, source_length, target_alloc_offset, target_length;
  TOLVANE_RETURN_IF_ERROR(
      source->CalculateRange(source_offset, length, &source_alloc_offset, &source_length));
  TOLVANE_RETURN_IF_ERROR(
      CalculateRange(target_offset, length, &target_alloc_offset, &target_length));
  // Each range was checked on its own, so the smaller length fits both. With kWholeBuffer, 48
  // bytes left in the source and 32 in the target copy 32 bytes.
  const uint64_t copy_length =
      length == kWholeBuffer ? std::min(source_length, target_length) : length;
  if (copy_length == 0) return absl::OkStatus();
  // The ranges are half-open, so neighbours are allowed: copying bytes 0-15 to 16-31 passes
  // because 16 < 0 + 16 is false. Only the same object is compared here; two views of one
  // allocation get through and rely on CopyDataImpl to cope with overlap.
  if (source == this && source_alloc_offset < target_alloc_offset + copy_length &&
      target_alloc_offset < source_alloc_offset + copy_length) {
    return absl::InvalidArgumentError("Source and target ranges overlap within the same buffer");
  }
  // The source offset is passed on in its relative form because the implementation goes through
  // the source's public MapMemory, which adds the source's byte_offset_ itself. Passing
  // source_alloc_offset would add it twice.
  return CopyDataImpl(target_alloc_offset, source, source_offset, copy_length);
}

absl::Status Buffer::MapMemory(MappingMode mode, MemoryAccess access, uint64_t* offset,
                               uint64_t* length, void** data) {
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(access));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  // The inputs are taken by value, so writing the results back into the same variables is fine.
  // Afterwards offset is an allocation offset and length is never kWholeBuffer.
  TOLVANE_RETURN_IF_ERROR(CalculateRange(*offset, *length, offset, length));
  *data = nullptr;
  return MapMemoryImpl(mode, access, *offset, *length, data);
}

// The range is not calculated again: offset already includes byte_offset_ from MapMemory, and a
// second pass through CalculateRange would add it twice.
absl::Status Buffer::UnmapMemory(uint64_t offset, uint64_t length, void* data) {
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  return UnmapMemoryImpl(offset, length, data);
}

absl::Status Buffer::InvalidateMappedMemory(uint64_t offset, uint64_t length) {
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(MemoryType::kHostVisible));
  // Coherent memory is an error here, not a silent no-op, so callers must look at the memory type
  // before they invalidate.
  if (AllBitsSet(memory_type_, MemoryType::kHostCoherent)) {
    return absl::PermissionDeniedError(
        "Buffer memory type is coherent and invalidation is not required");
  }
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  return InvalidateMappedMemoryImpl(offset, length);
}

absl::Status Buffer::FlushMappedMemory(uint64_t offset, uint64_t length) {
  // kHostCached is required too, so flushing plain kHostLocal memory (6) is refused for lack of
  // bit 8.
  TOLVANE_RETURN_IF_ERROR(
      ValidateCompatibleMemoryType(MemoryType::kHostVisible | MemoryType::kHostCached));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(BufferUsage::kMapping));
  return FlushMappedMemoryImpl(offset, length);
}

// ----------------------------------------------------------------- views

Buffer* Buffer::allocated_buffer() const {
  // An owner points to itself, which ends the walk. One step is not always enough, because a view
  // stores its direct parent, and that parent may point further on.
  const Buffer* buffer = this;
  while (buffer->allocated_buffer_ != buffer) buffer = buffer->allocated_buffer_;
  return const_cast<Buffer*>(buffer);
}

absl::StatusOr<std::shared_ptr<Buffer>> Buffer::Subspan(const std::shared_ptr<Buffer>& buffer,
                                                        uint64_t offset, uint64_t length) {
  uint64_t alloc_offset, adjusted;
  TOLVANE_RETURN_IF_ERROR(buffer->CalculateRange(offset, length, &alloc_offset, &adjusted));
  // Only a range that starts at allocation offset 0 can return the buffer itself.
  if (alloc_offset == 0 && adjusted == buffer->byte_length_) return buffer;
  if (buffer->allocated_buffer_ == buffer.get()) {
    return std::shared_ptr<Buffer>(std::make_shared<SubspanBuffer>(buffer, alloc_offset, adjusted));
  }
  // A buffer that is not its own allocation must have a parent to recurse into. Take a view of
  // bytes 16-47 of a 64-byte HostBuffer and ask for offset 8, length 8: alloc_offset is 24, and
  // the recursion creates a view at 24 directly on the HostBuffer. Views of views therefore do not
  // pile up, and the intermediate view need not stay alive.
  CHECK(buffer->parent_buffer_ != nullptr) << "buffer->parent_buffer_";
  return Subspan(buffer->parent_buffer_, alloc_offset, adjusted);
}

Overlap Buffer::TestOverlap(Buffer* a, uint64_t a_offset, uint64_t a_length, Buffer* b,
                            uint64_t b_offset, uint64_t b_length) {
  if (a->allocated_buffer() != b->allocated_buffer()) return Overlap::kNone;
  // Offsets are not range-checked here. An offset beyond byte_length_ would make this subtraction
  // wrap, so callers must pass offsets that lie inside each buffer.
  if (a_length == kWholeBuffer) a_length = a->byte_length_ - a_offset;
  if (b_length == kWholeBuffer) b_length = b->byte_length_ - b_offset;
  if (a_length == 0 || b_length == 0) return Overlap::kNone;
  // Both starts are put in the allocation's frame so that different objects compare: offset 0 of a
  // view at byte 16 and offset 16 of its owner both start at 16, and equal lengths then give
  // kComplete.
  const uint64_t a_start = a->byte_offset_ + a_offset;
  const uint64_t b_start = b->byte_offset_ + b_offset;
  if (a_start == b_start && a_length == b_length) return Overlap::kComplete;
  if (a_start < b_start + b_length && b_start < a_start + a_length) return Overlap::kPartial;
  return Overlap::kNone;
}

bool Buffer::DoesOverlap(Buffer* a, uint64_t a_offset, uint64_t a_length, Buffer* b,
                         uint64_t b_offset, uint64_t b_length) {
  return TestOverlap(a, a_offset, a_length, b, b_offset, b_length) != Overlap::kNone;
}

// ----------------------------------------------------------------- text

std::string Buffer::DebugStringShort() const {
  const Buffer* owner = allocated_buffer();
  // The name and size come from the owner, so all views of one allocation print alike apart from
  // the range suffix. An allocation size of all ones prints as "?".
  std::string text = absl::StrCat(
      owner->debug_name_, "[",
      owner->allocation_size_ == ~uint64_t{0} ? "?" : absl::StrCat(owner->allocation_size_), "]");
  if (byte_offset_ != 0 || byte_length_ != owner->allocation_size_) {
    // The second number is the last byte, inclusive: offset 16 and length 16 print "(16-31)".
    absl::StrAppend(&text, "(", byte_offset_, "-", byte_offset_ + byte_length_ - 1, ")");
  }
  return text;
}

std::string Buffer::DebugString() const {
  std::string letters;
  if (AllBitsSet(memory_type_, MemoryType::kTransient)) letters += "Z";
  // "h" stands for visible and coherent together and replaces the single letters, so kHostCached
  // is not shown for such memory. kTransient | kHostLocal gives "Zh"; kHostVisible | kHostCached
  // gives "vc".
  if (AllBitsSet(memory_type_, MemoryType::kHostVisible | MemoryType::kHostCoherent)) {
    letters += "h";
  } else {
    if (AllBitsSet(memory_type_, MemoryType::kHostVisible)) letters += "v";
    if (AllBitsSet(memory_type_, MemoryType::kHostCoherent)) letters += "x";
    if (AllBitsSet(memory_type_, MemoryType::kHostCached)) letters += "c";
  }
  // "D" needs both device bits (48); kDeviceVisible without the device-local bit gives "V".
  if (AllBitsSet(memory_type_, MemoryType::kDeviceVisible | kDeviceLocalBit)) {
    letters += "D";
  } else if (AllBitsSet(memory_type_, MemoryType::kDeviceVisible)) {
    letters += "V";
  }
  std::string usage;
  if (AllBitsSet(usage_, BufferUsage::kConstant)) usage += "c";
  if (AllBitsSet(usage_, BufferUsage::kTransfer)) usage += "t";
  if (AllBitsSet(usage_, BufferUsage::kMapping)) usage += "m";
  if (AllBitsSet(usage_, BufferUsage::kDispatch)) usage += "d";
  const Buffer* owner = allocated_buffer();
  std::string text = absl::StrCat(
      owner->debug_name_, "[",
      owner->allocation_size_ == ~uint64_t{0} ? "?" : absl::StrCat(owner->allocation_size_), "].",
      letters, ".", usage);
  if (byte_offset_ != 0 || byte_length_ != owner->allocation_size_) {
    absl::StrAppend(&text, "(", byte_offset_, "-", byte_offset_ + byte_length_ - 1, ")");
  }
  return text;
}

void Buffer::SerializeDebugJson(std::ostream& os) const {
  os << "{\"allocatedBuffer\": \"" << absl::StrFormat("%p", allocated_buffer())
     << "\", \"debugName\": \"" << debug_name_
     << "\", \"memoryType\": " << static_cast<uint32_t>(memory_type_)
     << ", \"usage\": " << static_cast<uint32_t>(usage_)
     << ", \"allocationSize\": " << allocation_size_ << ", \"byteOffset\": " << byte_offset_
     << ", \"byteLength\": " << byte_length_;
  // BufferUsage::kAll does not include kConstant, so values are printed only for buffers that were
  // given that bit explicitly.
  if (AllBitsSet(usage_, BufferUsage::kConstant)) {
    Buffer* self = const_cast<Buffer*>(this);
    // The length is capped at byte_length_ because asking for 128 bytes of a shorter buffer would
    // fail the range check. A buffer that cannot be mapped, for lack of kMapping for instance,
    // just leaves out "value". A successful mapping also requires that a shared_ptr owns the
    // buffer, or the CHECK in MapMemory fails.
    auto mapped = self->MapMemory<uint8_t>(MemoryAccess::kRead, 0,
                                           std::min<uint64_t>(byte_length_, 128));
    if (mapped.ok()) {
      os << ", \"value\": [";
      for (uint64_t i = 0; i < mapped->element_count(); ++i) {
        // The cast makes the stream print a number; a uint8_t would be written as a character.
        os << (i == 0 ? "" : ", ") << static_cast<int>(mapped->data()[i]);
      }
      os << "]";
    }
  }
  os << "}";
}

// ----------------------------------------------------------------- SubspanBuffer

SubspanBuffer::SubspanBuffer(std::shared_ptr<Buffer> parent, uint64_t byte_offset,
                             uint64_t byte_length)
    : Buffer(parent->allocated_buffer()->allocator_, parent->memory_type_,
             parent->allowed_access_, parent->usage_,
             parent->allocated_buffer()->allocation_size_, byte_offset, byte_length),
      parent_base_(parent->byte_offset_) {
  // Replaces the self-pointer set by the base constructor, so that allocated_buffer() walks on to
  // the parent. It must run before the move, which leaves parent null. The raw pointer stays valid
  // because parent_buffer_ holds the parent.
  allocated_buffer_ = parent.get();
  parent_buffer_ = std::move(parent);
}

// Swaps the parent's offset at construction for its current one. If the parent was at 0 when this
// view was made at 32 and is later moved to 256, allocation offset 32 becomes 32 - 0 + 256 = 288.
// While the parent has not moved, the offset comes back unchanged.
uint64_t SubspanBuffer::ParentOffset(uint64_t offset) const {
  return offset - parent_base_ + parent_buffer_->byte_offset_;
}

absl::Status SubspanBuffer::FillImpl(uint64_t offset, uint64_t length, ScalarValue pattern) {
  return parent_buffer_->FillImpl(ParentOffset(offset), length, pattern);
}
absl::Status SubspanBuffer::ReadDataImpl(uint64_t offset, void* data, uint64_t length) {
  return parent_buffer_->ReadDataImpl(ParentOffset(offset), data, length);
}
absl::Status SubspanBuffer::WriteDataImpl(uint64_t offset, const void* data, uint64_t length) {
  return parent_buffer_->WriteDataImpl(ParentOffset(offset), data, length);
}
absl::Status SubspanBuffer::CopyDataImpl(uint64_t target_offset, Buffer* source,
                                         uint64_t source_offset, uint64_t length) {
  // Only the target offset is in this view's frame. The source offset is relative to the source
  // buffer and must not be shifted.
  return parent_buffer_->CopyDataImpl(ParentOffset(target_offset), source, source_offset, length);
}
absl::Status SubspanBuffer::MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                                          uint64_t length, void** data) {
  return parent_buffer_->MapMemoryImpl(mode, access, ParentOffset(offset), length, data);
}
absl::Status SubspanBuffer::UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) {
  return parent_buffer_->UnmapMemoryImpl(ParentOffset(offset), length, data);
}
absl::Status SubspanBuffer::InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) {
  return parent_buffer_->InvalidateMappedMemoryImpl(ParentOffset(offset), length);
}
absl::Status SubspanBuffer::FlushMappedMemoryImpl(uint64_t offset, uint64_t length) {
  return parent_buffer_->FlushMappedMemoryImpl(ParentOffset(offset), length);
}

// ----------------------------------------------------------------- HostBuffer

HostBuffer::HostBuffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
                       BufferUsage usage, uint64_t allocation_size, uint8_t* data, bool owns_data)
    : Buffer(allocator, memory_type, allowed_access, usage, allocation_size, 0, allocation_size),
      data_(data),
      owns_data_(owns_data) {}

HostBuffer::~HostBuffer() {
  // Owned memory must come from the malloc family, as in AllocateZeroed. Wrapped memory is left to
  // its owner, who must keep it valid for as long as the buffer or a view of it is in use.
  if (owns_data_) std::free(data_);
}

absl::StatusOr<std::shared_ptr<Buffer>> HostBuffer::AllocateZeroed(Allocator* allocator,
                                                                   MemoryType memory_type,
                                                                   BufferUsage usage,
                                                                   size_t size) {
  constexpr size_t kSlack = 16;
  // No allocation can exceed PTRDIFF_MAX bytes; larger sizes (and sizes
  // whose slack would overflow) are refused without asking.
  void* data = size <= PTRDIFF_MAX - kSlack ? std::calloc(size + kSlack, 1) : nullptr;
  if (data == nullptr) {
    return absl::ResourceExhaustedError(absl::StrCat("Failed to malloc ", size, " bytes"));
  }
  // The buffer is given size, not size + kSlack, so the range checks keep buffer operations out of
  // the slack. Size 0 still allocates the 16 slack bytes and succeeds.
  return std::shared_ptr<Buffer>(std::make_shared<HostBuffer>(
      allocator, memory_type, MemoryAccess::kAll, usage, size, static_cast<uint8_t*>(data),
      /*owns_data=*/true));
}

absl::Status HostBuffer::FillImpl(uint64_t offset, uint64_t length, ScalarValue pattern) {
  const size_t size = DataTypeSize(pattern.type);
  uint8_t* target = data_ + offset;
  switch (size) {
    case 1:
      std::memset(target, pattern.value[0], length);
      return absl::OkStatus();
    case 2:
    case 4:
      // Relies on Fill having checked that length is a multiple of size; otherwise the last memcpy
      // would write past the range. Length 12 with size 4 writes at 0, 4 and 8.
      for (uint64_t i = 0; i < length; i += size) std::memcpy(target + i, pattern.value, size);
      return absl::OkStatus();
    default:
      return absl::InvalidArgumentError(absl::StrCat("Unsupported scalar data size: ", size));
  }
}

absl::Status HostBuffer::ReadDataImpl(uint64_t offset, void* data, uint64_t length) {
  // memcpy needs separate memory, so the caller's data must not point into the range being read;
  // the same holds for WriteDataImpl.
  std::memcpy(data, data_ + offset, length);
  return absl::OkStatus();
}

absl::Status HostBuffer::WriteDataImpl(uint64_t offset, const void* data, uint64_t length) {
  std::memcpy(data_ + offset, data, length);
  return absl::OkStatus();
}

absl::Status HostBuffer::CopyDataImpl(uint64_t target_offset, Buffer* source,
                                      uint64_t source_offset, uint64_t length) {
  // Goes through the source's public MapMemory, so the source may be another kind of buffer or a
  // view. The source must therefore also be kHostVisible and allow kMapping, or the copy returns
  // that error. length is already resolved by CopyData and is not kWholeBuffer.
  auto mapped = source->MapMemory<uint8_t>(MemoryAccess::kRead, source_offset, length);
  if (!mapped.ok()) return mapped.status();
  // Two views of one allocation may overlap: memmove, not memcpy.
  std::memmove(data_ + target_offset, mapped->data(), length);
  return absl::OkStatus();
}

absl::Status HostBuffer::MapMemoryImpl(MappingMode, MemoryAccess, uint64_t offset, uint64_t,
                                       void** data) {
  *data = data_ + offset;
  return absl::OkStatus();
}

// Mapping hands out a pointer straight into data_ with no staging copy, so there is nothing to
// release here and nothing to transfer in the invalidate and flush calls below.
absl::Status HostBuffer::UnmapMemoryImpl(uint64_t, uint64_t, void*) { return absl::OkStatus(); }
absl::Status HostBuffer::InvalidateMappedMemoryImpl(uint64_t, uint64_t) {
  return absl::OkStatus();
}
absl::Status HostBuffer::FlushMappedMemoryImpl(uint64_t, uint64_t) { return absl::OkStatus(); }

}  // namespace inference
}  // namespace device
}  // namespace tolvane
