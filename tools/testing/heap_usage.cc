/*
 * Counts heap bytes by replacing the global allocation operators. Allocate adds each block's
 * usable size to a live total and raises the peak to match; Release takes the same size off again.
 * HeapUsage notes the live total when it starts and reports both counters relative to it.
 */
#include "tools/testing/heap_usage.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> live_bytes{0};
std::atomic<int64_t> peak_bytes{0};

void* Allocate(size_t size, size_t alignment = 0) {
  // malloc(0) may return null, which would look like a failure, so one byte is asked for instead.
  // Aligned sizes are rounded up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 *
  // 64 = 128.
  void* p = alignment == 0 ? std::malloc(size == 0 ? 1 : size)
                           : std::aligned_alloc(alignment, (size + alignment - 1) / alignment *
                                                               alignment);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t size_taken = static_cast<int64_t>(malloc_usable_size(p));
  // fetch_add returns the total before the addition, so the size is added again to get the total
  // this call produced.
  const int64_t now = live_bytes.fetch_add(size_taken) + size_taken;
  int64_t peak = peak_bytes.load();
  // A failed exchange reloads `peak`, so the loop ends once `now` is stored or another thread has
  // recorded at least as much.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  // The size has to be read before free, while the block is still valid.
  live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
// The nothrow forms too: a sanitizer's own nothrow new would otherwise take
// allocations that the deletes above release.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would end the program, so failure becomes null here.
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace tools {

int64_t LiveHeapBytes() { return live_bytes.load(); }

// The peak restarts at the current total; otherwise an earlier, higher peak would count towards
// this stretch.
HeapUsage::HeapUsage() : start_(live_bytes.load()) { peak_bytes.store(start_); }

int64_t HeapUsage::peak() const { return peak_bytes.load() - start_; }

// Negative when more was released than taken since the start, such as blocks allocated earlier.
int64_t HeapUsage::kept() const { return live_bytes.load() - start_; }

}  // namespace tools
