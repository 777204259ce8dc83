// A typed host view of a mapped buffer range, made by the member template
// Buffer::MapMemory<T> (buffer.h, which completes this header): it keeps the
// buffer alive and unmaps the range when it is reset or destroyed.
//
//   ASSIGN_OR_RETURN(MappedMemory<uint8_t> bytes,
//                    buffer->MapMemory<uint8_t>(MemoryAccess::kRead));
//   Use(bytes.data(), bytes.element_count());
//
// Views are move-only and owned by one thread; hold one for the duration of
// one operation.
#ifndef TOLVANE_DEVICE_INFERENCE_MAPPED_MEMORY_H_
#define TOLVANE_DEVICE_INFERENCE_MAPPED_MEMORY_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "absl/types/span.h"

namespace tolvane {
namespace device {
namespace inference {

class Buffer;
enum class MemoryAccess : uint32_t;

template <typename T>
class MappedMemory {
 public:
  // An empty view.
  MappedMemory() = default;
  MappedMemory(MemoryAccess access, std::shared_ptr<Buffer> buffer, uint64_t byte_offset,
               uint64_t byte_length, uint64_t element_count, T* data)
      : access_(access),
        buffer_(std::move(buffer)),
        byte_offset_(byte_offset),
        byte_length_(byte_length),
        element_count_(element_count),
        data_(data) {}
  MappedMemory(MappedMemory&& other) noexcept { *this = std::move(other); }
  MappedMemory& operator=(MappedMemory&& other) noexcept {
    if (this != &other) {
      reset();
      access_ = std::exchange(other.access_, MemoryAccess{0});
      buffer_ = std::move(other.buffer_);
      byte_offset_ = std::exchange(other.byte_offset_, 0);
      byte_length_ = std::exchange(other.byte_length_, 0);
      element_count_ = std::exchange(other.element_count_, 0);
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;
  ~MappedMemory() { reset(); }

  // Unmaps the range (defined in buffer.h) and empties the view; an empty view
  // stays empty.
  void reset();

  MemoryAccess access() const { return access_; }
  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
  // The mapped range as Buffer::MapMemory returned it (an allocation offset).
  uint64_t byte_offset() const { return byte_offset_; }
  uint64_t byte_length() const { return byte_length_; }
  uint64_t element_count() const { return element_count_; }
  T* data() const { return data_; }
  absl::Span<T> contents() const { return absl::Span<T>(data_, element_count_); }

 private:
  MemoryAccess access_{0};
  std::shared_ptr<Buffer> buffer_;
  uint64_t byte_offset_ = 0;
  uint64_t byte_length_ = 0;
  uint64_t element_count_ = 0;
  T* data_ = nullptr;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_MAPPED_MEMORY_H_
