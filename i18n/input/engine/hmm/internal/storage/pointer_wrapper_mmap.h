// A mapping over memory that someone else owns (a built-in blob, a content
// provider's buffer), so that a MemoryChunk can view it in place. Destroying
// the wrapper never frees the memory: its owner must keep it alive for as long
// as any chunk over it lives. A chunk over a read-only wrapper copies the
// bytes before it writes (see memory_chunk.h).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POINTER_WRAPPER_MMAP_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POINTER_WRAPPER_MMAP_H_

#include <cstdint>

#include "i18n/input/engine/lib/internal/file_mmap.h"

namespace i18n_input {
namespace engine {

class PointerWrapperMMap : public MMap {
 public:
  PointerWrapperMMap(const void* base, uint64_t size)
      : PointerWrapperMMap(base, size, MMap::READ_ONLY) {}
  PointerWrapperMMap(const void* base, uint64_t size, MMap::AccessAttribute access)
      : access_(access), base_(base), size_(size) {}

  AccessAttribute GetAccessAttribute() const override { return access_; }
  const void* GetBasePointer() const override { return base_; }
  uint64_t GetSize() const override { return size_; }

 private:
  AccessAttribute access_;
  const void* base_;
  uint64_t size_;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POINTER_WRAPPER_MMAP_H_
