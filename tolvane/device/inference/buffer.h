// Byte ranges of memory that the inference runtime fills, reads, writes,
// copies and maps, each checked against the buffer's memory type, allowed
// access, usage and range before it runs.
//
// A buffer either owns an allocation (a HostBuffer here) or views a range of
// another buffer's allocation (a SubspanBuffer, or a DeferredBuffer once
// bound). Buffers are always owned through std::shared_ptr: a view keeps the
// buffer it views alive, and a typed mapping (MappedMemory) keeps the mapped
// buffer alive.
//
// Offsets given to the public operations are relative to the buffer's own
// range; the *Impl operations receive allocation offsets (byte_offset_ added)
// of ranges that were already checked.
//
// Buffers take no lock: one thread at a time uses a buffer; the device queues
// and fences that use them order their work. Only the debug-name counter is
// atomic.
#ifndef TOLVANE_DEVICE_INFERENCE_BUFFER_H_
#define TOLVANE_DEVICE_INFERENCE_BUFFER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <glog/logging.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/inference/bitfield.h"
#include "tolvane/device/inference/mapped_memory.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

class Allocator;

enum class MemoryType : uint32_t {
  kTransient = 1,
  kHostVisible = 2,
  kHostCoherent = 4,
  kHostCached = 8,
  kDeviceVisible = 16,
  // 32: the device-local bit, named only as part of kDeviceLocal.
  kHostLocal = 6,     // kHostVisible | kHostCoherent
  kDeviceLocal = 48,  // kDeviceVisible | 32
};
TOLVANE_INFERENCE_BITFIELD(MemoryType)

enum class MemoryAccess : uint32_t {
  kRead = 1,
  kWrite = 2,
  kDiscard = 4,
  kDiscardWrite = 6,
  kAll = 7,
};
TOLVANE_INFERENCE_BITFIELD(MemoryAccess)

enum class BufferUsage : uint32_t {
  kConstant = 1,
  kTransfer = 2,
  kMapping = 4,
  kDispatch = 8,
  kAll = 14,  // transfer, mapping and dispatch; not constant
};
TOLVANE_INFERENCE_BITFIELD(BufferUsage)

// As a length: from the offset to the end of the range.
inline constexpr uint64_t kWholeBuffer = ~uint64_t{0};

enum class MappingMode : uint32_t {
  kScoped = 0,
};

enum class Overlap {
  kNone,
  kPartial,
  kComplete,
};

std::string MemoryTypeString(MemoryType type);
std::string MemoryAccessString(MemoryAccess access);
std::string BufferUsageString(BufferUsage usage);

// Base of everything a resource set keeps alive.
class Resource {
 public:
  virtual ~Resource() = default;
};

class Buffer : public Resource, public std::enable_shared_from_this<Buffer> {
 public:
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() override = default;

  // Checks [offset, offset + length) against a range of max_length bytes that
  // starts at `base` in the allocation; kWholeBuffer means "to the end" and is
  // refused when `out_length` is null (an external pointer range). Errors:
  //   OutOfRange "Attempted to access an address off the end of the valid
  //     buffer range (offset=.., length=.., buffer byte_length=..)"
  //   InvalidArgument "kWholeBuffer may only be used with buffer ranges, not
  //     external pointer ranges"
  //   OutOfRange "Attempted to access an address outside of the valid buffer
  //     range (offset=.., adjusted_length=.., end=.., buffer byte_length=..)"
  static absl::Status CalculateRange(uint64_t base, uint64_t max_length, uint64_t offset,
                                     uint64_t length, uint64_t* out_offset, uint64_t* out_length);
  absl::Status CalculateRange(uint64_t offset, uint64_t length, uint64_t* out_offset,
                              uint64_t* out_length) const;
  static absl::Status CalculateLocalRange(uint64_t max_length, uint64_t offset, uint64_t length,
                                          uint64_t* out_offset, uint64_t* out_length);

  // PermissionDenied when a required bit is missing (InvalidArgument when an
  // access names neither kRead nor kWrite).
  absl::Status ValidateCompatibleMemoryType(MemoryType required) const;
  absl::Status ValidateAccess(MemoryAccess requested) const;
  absl::Status ValidateUsage(BufferUsage requested) const;

  // Needs kHostVisible, kWrite and kTransfer; the range and length must be
  // multiples of the pattern's element size.
  absl::Status Fill(uint64_t offset, uint64_t length, ScalarValue pattern);
  // Need kHostVisible, kRead (kWrite) and kTransfer; kWholeBuffer is refused.
  absl::Status ReadData(uint64_t offset, void* data, uint64_t length);
  absl::Status WriteData(uint64_t offset, const void* data, uint64_t length);
  // Copies from `source` (kRead, kTransfer) into this buffer (kWrite,
  // kTransfer); kWholeBuffer copies the smaller of the two ranges. Ranges that
  // share bytes within one buffer object are refused; ranges of one
  // allocation in two different buffers may overlap and are copied as by
  // memmove.
  absl::Status CopyData(uint64_t target_offset, Buffer* source, uint64_t source_offset,
                        uint64_t length);
  // Maps a range for the host; `offset` and `length` are replaced by the
  // allocation offset and the adjusted length to hand back to UnmapMemory.
  absl::Status MapMemory(MappingMode mode, MemoryAccess access, uint64_t* offset,
                         uint64_t* length, void** data);
  absl::Status UnmapMemory(uint64_t offset, uint64_t length, void* data);
  absl::Status InvalidateMappedMemory(uint64_t offset, uint64_t length);
  absl::Status FlushMappedMemory(uint64_t offset, uint64_t length);

  // A typed view of the range (mode kScoped); see mapped_memory.h.
  template <typename T>
  absl::StatusOr<MappedMemory<T>> MapMemory(MemoryAccess access, uint64_t offset = 0,
                                            uint64_t length = kWholeBuffer);

  // A view of [offset, offset + length): `buffer` itself for its whole range,
  // else a SubspanBuffer that hangs directly off the allocation's owner.
  static absl::StatusOr<std::shared_ptr<Buffer>> Subspan(const std::shared_ptr<Buffer>& buffer,
                                                         uint64_t offset, uint64_t length);

  // Whether two ranges share bytes of one allocation.
  static Overlap TestOverlap(Buffer* a, uint64_t a_offset, uint64_t a_length, Buffer* b,
                             uint64_t b_offset, uint64_t b_length);
  static bool DoesOverlap(Buffer* a, uint64_t a_offset, uint64_t a_length, Buffer* b,
                          uint64_t b_offset, uint64_t b_length);

  // Heap buffers from Allocator::host_local() (allocator.cc).
  static absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType type, BufferUsage usage,
                                                          size_t size);
  static absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(BufferUsage usage, const void* data,
                                                              size_t size);
  static absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(BufferUsage usage,
                                                              MemoryAccess access,
                                                              const void* data, size_t size);
  static absl::StatusOr<std::shared_ptr<Buffer>> Wrap(MemoryType type, BufferUsage usage,
                                                      const void* data, size_t size);
  static absl::StatusOr<std::shared_ptr<Buffer>> WrapMutable(MemoryType type, MemoryAccess access,
                                                             BufferUsage usage, void* data,
                                                             size_t size);

  // The buffer that owns the allocation (following views).
  Buffer* allocated_buffer() const;
  Allocator* allocator() const { return allocator_; }
  MemoryType memory_type() const { return memory_type_; }
  MemoryAccess allowed_access() const { return allowed_access_; }
  BufferUsage usage() const { return usage_; }
  uint64_t allocation_size() const { return allocation_size_; }
  uint64_t byte_offset() const { return byte_offset_; }
  uint64_t byte_length() const { return byte_length_; }
  const std::string& debug_name() const { return debug_name_; }
  // Names the buffer in debug texts; not synchronized with readers.
  void set_debug_name(std::string name) { debug_name_ = std::move(name); }
  const std::shared_ptr<Buffer>& parent_buffer() const { return parent_buffer_; }

  // "host_buffer_3[1024].h.tmd", with "(16-31)" for a part of the allocation.
  std::string DebugString() const;
  // "host_buffer_3[1024]" with the same range suffix.
  std::string DebugStringShort() const;
  // One JSON object on one line; constant buffers that can be mapped for
  // reading add their first bytes (at most 128) as "value".
  void SerializeDebugJson(std::ostream& os) const;

 protected:
  // A buffer that owns its allocation (allocated_buffer_ is itself). The debug
  // name is "host_buffer_" or "device_buffer_" by memory type, then the next
  // value of a process-wide counter.
  Buffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
         BufferUsage usage, uint64_t allocation_size, uint64_t byte_offset, uint64_t byte_length);

  virtual absl::Status FillImpl(uint64_t offset, uint64_t length, ScalarValue pattern) = 0;
  virtual absl::Status ReadDataImpl(uint64_t offset, void* data, uint64_t length) = 0;
  virtual absl::Status WriteDataImpl(uint64_t offset, const void* data, uint64_t length) = 0;
  // `target_offset` is an allocation offset; `source_offset` is relative to
  // the source's own range.
  virtual absl::Status CopyDataImpl(uint64_t target_offset, Buffer* source,
                                    uint64_t source_offset, uint64_t length) = 0;
  virtual absl::Status MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                                     uint64_t length, void** data) = 0;
  virtual absl::Status UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) = 0;
  virtual absl::Status InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) = 0;
  virtual absl::Status FlushMappedMemoryImpl(uint64_t offset, uint64_t length) = 0;

  Buffer* allocated_buffer_;
  Allocator* allocator_;
  MemoryType memory_type_;
  MemoryAccess allowed_access_;
  BufferUsage usage_;
  uint64_t allocation_size_;
  uint64_t byte_offset_;
  uint64_t byte_length_;
  std::string debug_name_;
  std::shared_ptr<Buffer> parent_buffer_;

 private:
  friend class Allocator;
  friend class DeferredBuffer;
  friend class SubspanBuffer;

  static std::atomic<uint32_t> next_buffer_id_;
};

// A view of a range of its parent's allocation; every operation goes to the
// parent.
class SubspanBuffer : public Buffer {
 public:
  SubspanBuffer(std::shared_ptr<Buffer> parent, uint64_t byte_offset, uint64_t byte_length);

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

 private:
  // The parent's offset in the frame of this view's offsets. A parent whose
  // own offset moves later (a deferred buffer bound after this view was made)
  // gets the offsets in its new frame.
  uint64_t ParentOffset(uint64_t offset) const;

  uint64_t parent_base_;
};

// Host memory, owned (released with free) or wrapped.
class HostBuffer : public Buffer {
 public:
  HostBuffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
             BufferUsage usage, uint64_t allocation_size, uint8_t* data, bool owns_data);
  ~HostBuffer() override;

  // Zero-filled memory of `size` bytes plus 16 bytes of slack after the range
  // (kernels may read a little past the end), owned by the buffer, with
  // access kAll. ResourceExhausted "Failed to malloc <size> bytes" when it
  // cannot be had, including sizes where the slack would overflow.
  static absl::StatusOr<std::shared_ptr<Buffer>> AllocateZeroed(Allocator* allocator,
                                                                MemoryType memory_type,
                                                                BufferUsage usage, size_t size);

  absl::StatusOr<uint8_t*> GetDataPtr() const { return data_; }
  // Whether 16 readable bytes follow the allocation: true for memory the
  // buffer allocated (AllocateZeroed), false for wrapped caller memory.
  bool has_tail_slack() const { return owns_data_; }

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

 private:
  uint8_t* data_;
  bool owns_data_;
};

// ----------------------------------------------------------------- typed mapping

template <typename T>
absl::StatusOr<MappedMemory<T>> Buffer::MapMemory(MemoryAccess access, uint64_t offset,
                                                  uint64_t length) {
  void* data = nullptr;
  absl::Status status = MapMemory(MappingMode::kScoped, access, &offset, &length, &data);
  if (!status.ok()) return status;
  std::shared_ptr<Buffer> self = weak_from_this().lock();
  CHECK(self != nullptr) << "a buffer mapped this way must be owned by a shared pointer";
  return MappedMemory<T>(access, std::move(self), offset, length, length / sizeof(T),
                         static_cast<T*>(data));
}

template <typename T>
void MappedMemory<T>::reset() {
  if (buffer_ != nullptr) {
    CHECK(buffer_->UnmapMemory(byte_offset_, byte_length_, data_).ok())
        << "buffer_->UnmapMemory(byte_offset_, byte_length_, data_) is OK";
  }
  access_ = MemoryAccess{0};
  buffer_.reset();
  byte_offset_ = byte_length_ = element_count_ = 0;
  data_ = nullptr;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_BUFFER_H_
