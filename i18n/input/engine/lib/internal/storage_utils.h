// Whole models as records, and files as chunks.
//
// A persistable model type T offers:
//   uint64_t Load(const MemoryChunk& chunk);  // bytes its image takes, 0 on failure
//   bool Persist(StoragePersisterInterface* persister) const;  // exactly
//       GetSerializedSizeInBytes() bytes
//   uint64_t GetSerializedSizeInBytes() const;
//   std::string GetClassName() const;  // for named model records
// and a factory type offers a static CreateByTypeName(name) that returns a new
// unloaded T (a raw or unique pointer) or null.
//
// Records (see buffer_utils.h): an aligned model record is the model's image
// and its fill; a named model record is a type-name record with the model's
// class name followed by an aligned model record, both at alignment 8.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_UTILS_H_

#include <glog/logging.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace storage_utils {

// Maps the file read-only into `out`. False, with nothing logged and `out`
// unchanged, when the file cannot be mapped (missing, empty, unreadable, or
// 2 GiB or more).
bool CreateMemoryChunkFromReadonlyFileMMap(absl::string_view path, MemoryChunk* out);
// The same mapping; a chunk of size 0, and a warning, when it fails.
MemoryChunk CreateMemoryChunkFromFileNameByMMap(absl::string_view path);
// Bytes [offset, offset + length) of the open file `fd`, mapped read-only;
// a chunk of size 0, and a warning, when that fails.
MemoryChunk CreateMemoryChunkFromFileFdByMMap(int32_t fd, int32_t offset, int32_t length);

namespace internal {

// Puts a model back into the state of a new one, where its type allows that.
template <typename T>
void ResetModel(T* model) {
  if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T> &&
                !std::is_abstract_v<T>) {
    *model = T();
  }
}

}  // namespace internal

// Loads `model` from the aligned model record at the cursor and moves the
// cursor past the record. Returns the bytes the image took, or 0 when the
// record does not fit in the chunk (the cursor is then unchanged).
//
// The model is handed the bytes from the cursor up to the last multiple of
// the alignment that the chunk holds, so a model whose image would fit but
// whose fill would run past the end of the chunk fails its own Load and is
// never left loaded. A model that reports more bytes than it was handed (its
// own fault) is refused, and reset when its type can be assigned a new one.
template <typename T>
uint64_t LoadModelFromMemoryChunkAligned(const MemoryChunk& chunk, int alignment, uint64_t* cursor,
                                         T* model) {
  CHECK(alignment >= 1 && alignment <= 8) << "unsupported alignment " << alignment;
  const uint64_t size = chunk.GetSize();
  if (*cursor > size) return 0;
  const uint64_t remaining = size - *cursor;
  const uint64_t usable = remaining - (remaining % static_cast<uint64_t>(alignment));
  const uint64_t used = model->Load(chunk.GetSubChunk(*cursor, usable));
  if (used == 0) return 0;
  if (used > usable) {
    internal::ResetModel(model);
    return 0;
  }
  *cursor += used + buffer_utils::FillSize(used, alignment);
  return used;
}

// The model's image and its fill.
template <typename T>
bool PersistModelAligned(const T& model, int alignment, StoragePersisterInterface* persister) {
  const uint64_t size = model.GetSerializedSizeInBytes();
  return persister != nullptr && model.Persist(persister) &&
         persister->Append(buffer_utils::kEmptyBuf, buffer_utils::FillSize(size, alignment));
}

// A type-name record with the model's class name, then its aligned model
// record, at alignment 8.
template <typename T>
bool PersistModelWithNameHeader8BytesAligned(const T& model, StoragePersisterInterface* persister) {
  return buffer_utils::PersistStringAligned(model.GetClassName(), 8, persister) &&
         PersistModelAligned(model, 8, persister);
}

// Creates a model of the class `name` and loads it from the aligned model
// record at the cursor. Null, with the cursor unchanged, when the factory
// does not know the name or the load fails.
template <typename T, typename Factory>
std::unique_ptr<T> CreateModelByTypeNameAligned(const MemoryChunk& chunk, absl::string_view name,
                                                int alignment, uint64_t* cursor) {
  std::unique_ptr<T> model(Factory::CreateByTypeName(std::string(name)));
  if (model == nullptr) return nullptr;
  if (LoadModelFromMemoryChunkAligned(chunk, alignment, cursor, model.get()) == 0) {
    return nullptr;
  }
  return model;
}

// Reads a named model record at the cursor: the class named by its type-name
// record, loaded from the record that follows. Null, with the cursor
// unchanged, on any failure.
template <typename T, typename Factory>
std::unique_ptr<T> CreateModelWithNameHeaderAligned(const MemoryChunk& chunk, int alignment,
                                                    uint64_t* cursor) {
  uint64_t at = *cursor;
  std::string name;
  if (!buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), alignment, &at, &name)) {
    return nullptr;
  }
  std::unique_ptr<T> model = CreateModelByTypeNameAligned<T, Factory>(chunk, name, alignment, &at);
  if (model != nullptr) *cursor = at;
  return model;
}

}  // namespace storage_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_UTILS_H_
