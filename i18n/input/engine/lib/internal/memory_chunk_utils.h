// Small conversions between values and chunks.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_UTILS_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace memory_chunk_utils {

// A new chunk of sizeof(T) bytes holding `value`; an empty chunk when the
// allocation fails.
template <typename T>
MemoryChunk ToMemoryChunk(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  MemoryChunk chunk;
  if (!chunk.Resize(sizeof(T))) return MemoryChunk();
  std::memcpy(chunk.GetBasePointer(), &value, sizeof(T));
  return chunk;
}

// Makes `chunk` sizeof(T) bytes (resizing only when its size differs) and
// writes `value` at its start; false when that fails.
template <typename T>
bool ResizeAndCopy(const T& value, MemoryChunk* chunk) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (chunk->GetSize() != sizeof(T) && !chunk->Resize(sizeof(T))) return false;
  char* base = chunk->GetBasePointer();
  if (base == nullptr) return false;
  std::memcpy(base, &value, sizeof(T));
  return true;
}

// Makes `chunk` exactly end - begin bytes (resizing only when its size
// differs) holding source bytes [begin, end); false when end < begin or the
// chunk cannot be written.
bool ResizeAndCopy(const char* source, uint64_t end, uint64_t begin, MemoryChunk* chunk);

// `chunk` itself when it has `size` bytes; otherwise a private chunk of
// `size` bytes with its first bytes and zeros after them (empty for size 0,
// or when the allocation fails).
MemoryChunk ToMemoryChunkOfSize(const MemoryChunk& chunk, uint64_t size);

}  // namespace memory_chunk_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_UTILS_H_
