/*
 * Maps files read-only and wraps each mapping in a MemoryChunk, which takes over its ownership.
 * The by-path call that returns a bool is the base of the one that returns a chunk and adds a
 * warning; the call by descriptor stands apart.
 */
#include "i18n/input/engine/lib/internal/storage_utils.h"

#include <glog/logging.h>

#include <memory>
#include <utility>

#include "i18n/input/engine/lib/internal/file_mmap.h"

namespace i18n_input {
namespace engine {
namespace storage_utils {

bool CreateMemoryChunkFromReadonlyFileMMap(absl::string_view path, MemoryChunk* out) {
  std::unique_ptr<MMap> mapping =
      FileMMapFactory::Create(path, MMap::READ_ONLY, /*create_if_missing=*/false,
                              /*file_size=*/0, /*status=*/nullptr);
  // Leaving before the assignment keeps whatever chunk the caller already had in `out`.
  if (mapping == nullptr) return false;
  *out = MemoryChunk(std::move(mapping));
  return true;
}

MemoryChunk CreateMemoryChunkFromFileNameByMMap(absl::string_view path) {
  MemoryChunk chunk;
  if (!CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    LOG(WARNING) << "Cannot create mmap from the file: " << path;
  }
  // Still default-constructed after a failure, since the call above writes it only on success.
  return chunk;
}

MemoryChunk CreateMemoryChunkFromFileFdByMMap(int32_t fd, int32_t offset, int32_t length) {
  std::unique_ptr<MMap> mapping = FileMMapFactory::CreateByFileDescriptor(
      fd, offset, length, MMap::READ_ONLY, /*status=*/nullptr);
  if (mapping == nullptr) {
    LOG(WARNING) << "Cannot create mmap from fd: " << fd;
    return MemoryChunk();
  }
  return MemoryChunk(std::move(mapping));
}

}  // namespace storage_utils
}  // namespace engine
}  // namespace i18n_input
