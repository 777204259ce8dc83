#include "i18n/input/engine/hmm/internal/storage/storage_utils.h"

#include <glog/logging.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace storage_utils {

using Factory = RegistererModelFactory<DataModelInterface>;

std::unique_ptr<DataModelInterface> CreateModelFromMemoryChunkByName(const MemoryChunk& chunk,
                                                                     absl::string_view name,
                                                                     const std::string& load_option,
                                                                     uint64_t* bytes_used) {
  std::unique_ptr<DataModelInterface> model = Factory::CreateByTypeName(name);
  if (model == nullptr) return nullptr;
  const absl::StatusOr<uint64_t> used = model->LoadFromMemoryChunk(chunk, load_option);
  if (!used.ok()) return nullptr;
  if (bytes_used != nullptr) *bytes_used = *used;
  return model;
}

std::unique_ptr<DataModelInterface> CreateModelFromFileByName(absl::string_view name,
                                                              const std::string& path,
                                                              const std::string& load_option) {
  std::unique_ptr<DataModelInterface> model = Factory::CreateByTypeName(name);
  if (model == nullptr) return nullptr;
  const absl::Status status = model->LoadFromFile(path, load_option);
  if (absl::IsUnimplemented(status) || absl::IsFailedPrecondition(status)) {
    LOG(ERROR) << "Reading file into memory chunk directly is not supported on this platform";
    return nullptr;
  }
  if (!status.ok()) {
    LOG(ERROR) << "Create model " << name << " from " << path << " with LoadFromFile failed:\n"
               << status.message();
    return nullptr;
  }
  return model;
}

std::unique_ptr<DataModelInterface> CreateModelWithNameHeader(const MemoryChunk& chunk,
                                                              const std::string& load_option,
                                                              uint64_t* bytes_used) {
  uint64_t header_size = 0;
  std::string name;
  if (!buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &header_size, &name)) {
    return nullptr;
  }
  uint64_t used = 0;
  std::unique_ptr<DataModelInterface> model = CreateModelFromMemoryChunkByName(
      chunk.GetSubChunk(header_size, chunk.GetSize() - header_size), name, load_option, &used);
  if (model != nullptr && bytes_used != nullptr) *bytes_used = header_size + used;
  return model;
}

}  // namespace storage_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
