// A small persistable model for the tests and fuzz targets of the record
// readers: its image is a u32 length followed by that many bytes, which it
// keeps as a window of the chunk it loaded from.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_TESTING_BLOB_MODEL_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_TESTING_BLOB_MODEL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace testing_models {

class BlobModel {
 public:
  BlobModel() = default;
  explicit BlobModel(absl::string_view bytes) : bytes_(bytes), loaded_(true) {}

  // The bytes the image takes, 0 when it does not fit (nothing changes then).
  uint64_t Load(const MemoryChunk& chunk) {
    uint64_t cursor = 0;
    uint32_t length = 0;
    if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), sizeof(length),
                                   &cursor, &length)) {
      return 0;
    }
    MemoryChunk window;
    if (!buffer_utils::GetSubMemoryChunk(chunk, length, &cursor, &window)) return 0;
    window_ = window;
    bytes_ = std::string(window.GetConstBasePointer(), window.GetSize());
    loaded_ = true;
    return cursor;
  }
  bool Persist(StoragePersisterInterface* persister) const {
    const uint32_t length = static_cast<uint32_t>(bytes_.size());
    return loaded_ && persister->Append(&length, sizeof(length)) &&
           persister->Append(bytes_.data(), bytes_.size());
  }
  uint64_t GetSerializedSizeInBytes() const { return sizeof(uint32_t) + bytes_.size(); }
  std::string GetClassName() const { return "BlobModel"; }

  bool loaded() const { return loaded_; }
  const std::string& bytes() const { return bytes_; }
  // The window the bytes were read from.
  const MemoryChunk& window() const { return window_; }

 private:
  std::string bytes_;
  MemoryChunk window_;
  bool loaded_ = false;
};

// Creates BlobModel by its class name.
struct BlobModelFactory {
  static std::unique_ptr<BlobModel> CreateByTypeName(const std::string& name) {
    return name == "BlobModel" ? std::make_unique<BlobModel>() : nullptr;
  }
};

}  // namespace testing_models
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_TESTING_BLOB_MODEL_H_
