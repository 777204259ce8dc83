/*
 * Gives a chunk an exact size and carries bytes into it, leaving the allocation itself to the
 * chunk's own Resize.
 */
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace i18n_input {
namespace engine {
namespace memory_chunk_utils {

bool ResizeAndCopy(const char* source, uint64_t end, uint64_t begin, MemoryChunk* chunk) {
  if (end < begin) return false;
  const uint64_t size = end - begin;
  if (chunk->GetSize() != size && !chunk->Resize(size)) return false;
  // Zero bytes is a success, settled before the base pointer is asked for, since an empty chunk
  // may have a null one.
  if (size == 0) return true;
  char* base = chunk->GetBasePointer();
  if (base == nullptr) return false;
  std::memcpy(base, source + begin, size);
  return true;
}

MemoryChunk ToMemoryChunkOfSize(const MemoryChunk& chunk, uint64_t size) {
  if (size == chunk.GetSize()) return chunk;
  if (size == 0) return MemoryChunk();
  MemoryChunk copy = chunk;  // shared, so the resize detaches it
  if (!copy.Resize(size)) return MemoryChunk();
  return copy;
}

}  // namespace memory_chunk_utils
}  // namespace engine
}  // namespace i18n_input
