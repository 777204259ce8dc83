// A bump allocator for the objects of one command encoder: values, commands
// and their input and output arrays. Memory comes in blocks (32768 bytes
// unless an object needs more) and is released all at once when the arena is
// destroyed; nothing is freed one object at a time. Objects with destructors
// are destroyed by their owners (the block destroys its commands, the value
// allocator its values) before the arena goes.
//
// Not thread-safe: one encoder is used by one thread at a time.
#ifndef TOLVANE_DEVICE_INFERENCE_IR_ARENA_H_
#define TOLVANE_DEVICE_INFERENCE_IR_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tolvane {
namespace device {
namespace inference {

class Arena {
 public:
  static constexpr size_t kBlockSize = 32768;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `size` bytes aligned to `alignment` (a power of two, at most that of
  // max_align_t).
  void* Allocate(size_t size, size_t alignment);

  // Constructs a T in the arena.
  template <typename T, typename... Args>
  T* New(Args&&... args) {
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }
  // `count` default-constructed T.
  template <typename T>
  T* NewArray(size_t count) {
    if (count == 0) return nullptr;
    T* items = static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
    for (size_t i = 0; i < count; ++i) new (items + i) T();
    return items;
  }

  // Bytes handed out so far.
  size_t bytes_allocated() const { return bytes_allocated_; }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint8_t* cursor_ = nullptr;
  size_t remaining_ = 0;
  size_t bytes_allocated_ = 0;
};

inline void* Arena::Allocate(size_t size, size_t alignment) {
  size_t padding = (alignment - reinterpret_cast<uintptr_t>(cursor_) % alignment) % alignment;
  if (cursor_ == nullptr || padding + size > remaining_) {
    // Blocks come from new[], aligned for any fundamental type.
    const size_t block_size = size > kBlockSize ? size : kBlockSize;
    blocks_.push_back(std::make_unique<uint8_t[]>(block_size));
    cursor_ = blocks_.back().get();
    remaining_ = block_size;
    padding = 0;
  }
  void* result = cursor_ + padding;
  cursor_ += padding + size;
  remaining_ -= padding + size;
  bytes_allocated_ += size;
  return result;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_IR_ARENA_H_
