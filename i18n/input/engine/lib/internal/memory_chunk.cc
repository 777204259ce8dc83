#include "i18n/input/engine/lib/internal/memory_chunk.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "i18n/input/engine/lib/internal/file_mmap.h"

namespace i18n_input {
namespace engine {
namespace {

// Whether [offset, offset + size) lies inside `total` bytes, without
// overflowing.
bool RangeFits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

// The smallest power of two at least n (1 for 0); 0 when there is none.
uint64_t PowerOfTwoAtLeast(uint64_t n) {
  uint64_t p = 1;
  while (p < n) {
    if (p > (UINT64_MAX >> 1)) return 0;
    p <<= 1;
  }
  return p;
}

}  // namespace

// The shared state behind handles. Exactly one ownership kind holds: heap
// bytes (no parent, no mapping; data from malloc/realloc or null), mapped
// bytes (mapping set) or a window (parent set). A state changes kind only
// towards heap ownership.
class MemoryChunk::Impl {
 public:
  Impl() = default;
  explicit Impl(std::unique_ptr<MMap> mapping) {
    if (mapping != nullptr && mapping->GetBasePointer() != nullptr && mapping->GetSize() > 0) {
      // Writable only through mappings opened for writing: GetBasePointer
      // copies a read-only mapping first.
      data_ = const_cast<char*>(static_cast<const char*>(mapping->GetBasePointer()));
      size_ = mapping->GetSize();
      mapping_ = std::move(mapping);
    }
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Ref() { ref_.fetch_add(1, std::memory_order_relaxed); }
  // The thread whose decrement takes the count to 0 releases the state.
  void Unref() {
    if (ref_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t GetRef() const { return ref_.load(std::memory_order_relaxed); }

  const char* GetConstBasePointer() const { return data_; }
  uint64_t GetSize() const { return size_; }

  // The data pointer, after copying a window or a read-only mapping to the
  // heap; null when that copy fails.
  char* GetBasePointer() {
    const bool read_only_mapping =
        mapping_ != nullptr && mapping_->GetAccessAttribute() == MMap::READ_ONLY;
    if ((parent_ != nullptr || read_only_mapping) && !CopyOnWrite(size_)) return nullptr;
    return data_;
  }

  // Moves the bytes to a heap block of n bytes (the first min(size, n)
  // copied, the rest zero) and releases the old owner.
  bool CopyOnWrite(uint64_t n) {
    char* block = nullptr;
    if (n > 0) {
      block = static_cast<char*>(std::malloc(n));
      if (block == nullptr) return false;
      const uint64_t kept = std::min(size_, n);
      if (kept > 0) std::memcpy(block, data_, kept);
      if (n > kept) std::memset(block + kept, 0, n - kept);
    }
    ReleaseBytes();
    data_ = block;
    size_ = n;
    capacity_ = n;
    return true;
  }

  bool Resize(uint64_t n, bool power_of_two, bool zero_fill) {
    if (n == size_) return true;
    if (n == 0) {
      ReleaseBytes();
      data_ = nullptr;
      size_ = 0;
      capacity_ = 0;
      return true;
    }
    if (mapping_ != nullptr || parent_ != nullptr) return CopyOnWrite(n);
    const uint64_t allocation = power_of_two ? PowerOfTwoAtLeast(n) : n;
    if (allocation == 0) return false;
    if (power_of_two && allocation == capacity_) {
      if (zero_fill && n > size_) std::memset(data_ + size_, 0, n - size_);
      size_ = n;
      return true;
    }
    char* block = static_cast<char*>(std::realloc(data_, allocation));
    if (block == nullptr) return false;
    VLOG(1) << "reallocating from " << static_cast<void*>(data_) << " to "
            << static_cast<void*>(block);
    if (zero_fill && n > size_) std::memset(block + size_, 0, n - size_);
    data_ = block;
    size_ = n;
    capacity_ = allocation;
    return true;
  }

  // A new heap state with a copy of the bytes, or null.
  Impl* Clone() const {
    Impl* clone = new Impl;
    if (!clone->Resize(size_, /*power_of_two=*/false, /*zero_fill=*/false)) {
      clone->Unref();
      return nullptr;
    }
    if (size_ > 0) std::memcpy(clone->data_, data_, size_);
    return clone;
  }

  // A new window state on [offset, offset + size) of this one.
  Impl* GetSubChunkImpl(uint64_t offset, uint64_t size) {
    Impl* window = new Impl;
    window->SetWindow(this, offset, size);
    return window;
  }

  // Makes this state a window of `parent`, releasing what it held before.
  void SetWindow(Impl* parent, uint64_t offset, uint64_t size) {
    if (parent_ != parent) {
      parent->Ref();  // before the release, which may drop an ancestor of it
      ReleaseBytes();
      parent_ = parent;
    }
    data_ = parent->data_ + offset;
    size_ = size;
    capacity_ = size;
  }

 private:
  ~Impl() { ReleaseBytes(); }

  // Lets go of the bytes' owner: the parent, the mapping or the heap block.
  void ReleaseBytes() {
    if (parent_ != nullptr) {
      parent_->Unref();
      parent_ = nullptr;
    } else if (mapping_ != nullptr) {
      mapping_.reset();
    } else {
      std::free(data_);
    }
    data_ = nullptr;
  }

  Impl* parent_ = nullptr;
  char* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;  // heap bytes allocated; 0 for a mapping
  std::atomic<int32_t> ref_{1};
  std::unique_ptr<MMap> mapping_;
};

MemoryChunk::MemoryChunk(std::unique_ptr<MMap> mapping) : impl_(new Impl(std::move(mapping))) {}

MemoryChunk::MemoryChunk(const MemoryChunk& other) : impl_(other.impl_) {
  if (impl_ != nullptr) impl_->Ref();
}

MemoryChunk::MemoryChunk(MemoryChunk&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
}

MemoryChunk& MemoryChunk::operator=(const MemoryChunk& other) {
  if (this == &other || impl_ == other.impl_) return *this;
  Free();
  impl_ = other.impl_;
  if (impl_ != nullptr) impl_->Ref();
  return *this;
}

MemoryChunk& MemoryChunk::operator=(MemoryChunk&& other) noexcept {
  if (this != &other) {
    Free();
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

MemoryChunk::~MemoryChunk() { Free(); }

const char* MemoryChunk::GetConstBasePointer() const {
  return impl_ == nullptr ? nullptr : impl_->GetConstBasePointer();
}

uint64_t MemoryChunk::GetSize() const { return impl_ == nullptr ? 0 : impl_->GetSize(); }

char* MemoryChunk::GetBasePointer() {
  if (impl_ == nullptr) return nullptr;
  if (impl_->GetRef() != 1) {
    Impl* clone = impl_->Clone();
    if (clone == nullptr) return nullptr;
    impl_->Unref();
    impl_ = clone;
  }
  return impl_->GetBasePointer();
}

MemoryChunk MemoryChunk::GetSubChunk(uint64_t offset, uint64_t size) const {
  if (impl_ == nullptr || size == 0 || !RangeFits(offset, size, impl_->GetSize())) {
    return MemoryChunk();
  }
  return MemoryChunk(impl_->GetSubChunkImpl(offset, size));
}

bool MemoryChunk::GetSubChunk(uint64_t offset, uint64_t size, MemoryChunk* out) const {
  if (out == nullptr || impl_ == nullptr || size == 0 ||
      !RangeFits(offset, size, impl_->GetSize())) {
    return false;
  }
  if (out->impl_ != nullptr && out->impl_ != impl_ && out->impl_->GetRef() == 1) {
    out->impl_->SetWindow(impl_, offset, size);
    return true;
  }
  Impl* window = impl_->GetSubChunkImpl(offset, size);
  if (out->impl_ != nullptr) out->impl_->Unref();
  out->impl_ = window;
  return true;
}

bool MemoryChunk::ResizeImpl(uint64_t n, bool power_of_two) {
  if (impl_ == nullptr) {
    Impl* fresh = new Impl;
    if (!fresh->Resize(n, power_of_two, /*zero_fill=*/true)) {
      fresh->Unref();
      return false;
    }
    impl_ = fresh;
    return true;
  }
  if (impl_->GetRef() == 1) return impl_->Resize(n, power_of_two, /*zero_fill=*/true);
  Impl* clone = impl_->Clone();
  if (clone == nullptr) return false;
  if (!clone->Resize(n, power_of_two, /*zero_fill=*/true)) {
    clone->Unref();
    return false;
  }
  impl_->Unref();
  impl_ = clone;
  return true;
}

bool MemoryChunk::Resize(uint64_t n) { return ResizeImpl(n, /*power_of_two=*/false); }

bool MemoryChunk::ResizeAlignedByPower2(uint64_t n) { return ResizeImpl(n, /*power_of_two=*/true); }

void MemoryChunk::SetZeroMemory() {
  char* p = GetBasePointer();
  if (p != nullptr) std::memset(p, 0, GetSize());
}

void MemoryChunk::Free() {
  if (impl_ != nullptr) {
    impl_->Unref();
    impl_ = nullptr;
  }
}

}  // namespace engine
}  // namespace i18n_input
