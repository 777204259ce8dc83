// MemoryChunk: a reference-counted handle on a run of bytes that are owned on
// the heap, lie in a file mapping, or are a window into another chunk.
//
// Models of the input engine load in place: they keep windows of the chunk
// they were loaded from and read their arrays where they lie. Copies share
// one state; a window keeps the state it was cut from alive. Every write path
// (GetBasePointer, Resize, ResizeAlignedByPower2, SetZeroMemory) first makes
// the bytes private: a shared state is cloned, and a window or a read-only
// mapping is copied to the heap. So a writer never changes bytes that another
// handle, a window or a read-only mapping still sees. Writes through a
// mapping opened for writing (MMap::READ_WRITE) reach the file; those through
// a private mapping (MMap::COPY_ON_WRITE) stay in the process.
//
// Threads: the reference count is atomic, so handles on one state may be
// copied, read and dropped from many threads at once. One handle is not safe
// for concurrent use, and a writer needs exclusive use of its handle.
//
// Failures are results: allocation failures make GetBasePointer return null
// and the resizes return false, and the chunk keeps its bytes and size.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_H_

#include <atomic>
#include <cstdint>
#include <memory>

namespace i18n_input {
namespace engine {

class MMap;

class MemoryChunk {
 public:
  // An empty handle: no bytes, size 0.
  MemoryChunk() = default;
  // Takes the mapping and views its bytes; a null mapping, or one with no
  // bytes, gives a chunk of size 0 (the mapping is deleted at once).
  explicit MemoryChunk(std::unique_ptr<MMap> mapping);
  MemoryChunk(const MemoryChunk& other);
  MemoryChunk& operator=(const MemoryChunk& other);
  // Moving hands the reference over; the source becomes empty.
  MemoryChunk(MemoryChunk&& other) noexcept;
  MemoryChunk& operator=(MemoryChunk&& other) noexcept;
  ~MemoryChunk();

  // The first byte, read-only; null for an empty handle.
  const char* GetConstBasePointer() const;
  // The number of bytes; 0 for an empty handle.
  uint64_t GetSize() const;

  // The first byte, writable, after making the bytes private (see above);
  // null for an empty handle or when a copy cannot be allocated.
  char* GetBasePointer();

  // A window on bytes [offset, offset + size) that keeps this chunk's bytes
  // alive; an empty handle when size is 0, when the range does not lie
  // inside the chunk, or when this handle is empty.
  MemoryChunk GetSubChunk(uint64_t offset, uint64_t size) const;
  // The same window built into `out`, reusing its state when it holds one of
  // its own. False, with `out` unchanged, when `out` is null, this handle is
  // empty, size is 0 or the range does not lie inside the chunk.
  bool GetSubChunk(uint64_t offset, uint64_t size, MemoryChunk* out) const;

  // Makes the chunk n bytes long, new bytes zero: exact allocation, or the
  // allocation raised to a power of two (amortised constant-time growth). A
  // shared chunk is always detached, even at the same size.
  bool Resize(uint64_t n);
  bool ResizeAlignedByPower2(uint64_t n);

  // Fills every byte with zero through the writable pointer.
  void SetZeroMemory();

  // Drops this handle's reference; the handle becomes empty.
  void Free();

 private:
  class Impl;

  explicit MemoryChunk(Impl* impl) : impl_(impl) {}
  bool ResizeImpl(uint64_t n, bool power_of_two);

  Impl* impl_ = nullptr;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_H_
