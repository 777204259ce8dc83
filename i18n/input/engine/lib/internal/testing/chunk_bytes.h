// Bytes in and out of chunks, for tests.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_TESTING_CHUNK_BYTES_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_TESTING_CHUNK_BYTES_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace chunk_bytes {

// The chunk's bytes.
inline std::string Bytes(const MemoryChunk& chunk) {
  return chunk.GetSize() == 0 ? std::string()
                              : std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A heap chunk holding `bytes`.
inline MemoryChunk ChunkOf(absl::string_view bytes) {
  MemoryChunk chunk;
  if (chunk.Resize(bytes.size()) && !bytes.empty()) {
    std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  }
  return chunk;
}

// The bytes `model` persists (through its Persist); empty when that fails.
template <typename T>
std::string PersistedBytes(const T& model) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  return model.Persist(&persister) ? Bytes(chunk) : std::string();
}

// Little-endian integers as bytes.
inline std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string Le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

}  // namespace chunk_bytes
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_TESTING_CHUNK_BYTES_H_
