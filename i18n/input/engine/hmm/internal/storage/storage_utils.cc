/*
 * Turns a registered class name into a loaded data model, with the bytes coming from a memory
 * chunk, a file, or a chunk that names its own class in a header. The Load functions do the work
 * and report failure as a status; the Create functions call them and flatten a failure to null.
 * The header variant reads the name, then hands the rest of the chunk to the by-name loader, so
 * both chunk paths share one lookup and load. A model that fails to load is destroyed before the
 * caller sees it.
 */
#include "i18n/input/engine/hmm/internal/storage/storage_utils.h"

#include <glog/logging.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace storage_utils {

using Factory = RegistererModelFactory<DataModelInterface>;

namespace {

absl::StatusOr<std::unique_ptr<DataModelInterface>> NewModel(absl::string_view name) {
  std::unique_ptr<DataModelInterface> model = Factory::CreateByTypeName(name);
  if (model == nullptr) {
    // The name may be raw bytes taken from an image header, so it is escaped before it goes into
    // the message.
    return absl::NotFoundError(
        absl::StrCat("no model class is registered as \"", absl::CHexEscape(name), "\""));
  }
  return model;
}

}  // namespace

absl::StatusOr<std::unique_ptr<DataModelInterface>> LoadModelFromMemoryChunkByName(
    const MemoryChunk& chunk, absl::string_view name, const std::string& load_option,
    uint64_t* bytes_used) {
  absl::StatusOr<std::unique_ptr<DataModelInterface>> model = NewModel(name);
  if (!model.ok()) return model.status();
  const absl::StatusOr<uint64_t> used = (*model)->LoadFromMemoryChunk(chunk, load_option);
  if (!used.ok()) return used.status();
  // Written only after a successful load; on failure the caller's count keeps the value it had.
  if (bytes_used != nullptr) *bytes_used = *used;
  return model;
}

absl::StatusOr<std::unique_ptr<DataModelInterface>> LoadModelFromFileByName(
    absl::string_view name, const std::string& path, const std::string& load_option) {
  absl::StatusOr<std::unique_ptr<DataModelInterface>> model = NewModel(name);
  if (!model.ok()) return model.status();
  const absl::Status status = (*model)->LoadFromFile(path, load_option);
  if (!status.ok()) return status;
  return model;
}

absl::StatusOr<std::unique_ptr<DataModelInterface>> LoadModelWithNameHeader(
    const MemoryChunk& chunk, const std::string& load_option, uint64_t* bytes_used) {
  uint64_t header_size = 0;
  std::string name;
  if (!buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &header_size, &name)) {
    return absl::DataLossError(absl::StrCat("the type-name header of the ", chunk.GetSize(),
                                            "-byte image is unreadable"));
  }
  // Counts the model's bytes alone, apart from the caller's pointer, so bytes_used is written once
  // with the total: a 13-character name gives a header of 4 + 13 bytes padded to 24, and a model
  // that takes 7 makes it 31.
  uint64_t used = 0;
  // The model's bytes start after the padding, at header_size; the subtraction needs that to be no
  // more than the chunk's size.
  absl::StatusOr<std::unique_ptr<DataModelInterface>> model = LoadModelFromMemoryChunkByName(
      chunk.GetSubChunk(header_size, chunk.GetSize() - header_size), name, load_option, &used);
  if (model.ok() && bytes_used != nullptr) *bytes_used = header_size + used;
  return model;
}

std::unique_ptr<DataModelInterface> CreateModelFromMemoryChunkByName(const MemoryChunk& chunk,
                                                                     absl::string_view name,
                                                                     const std::string& load_option,
                                                                     uint64_t* bytes_used) {
  absl::StatusOr<std::unique_ptr<DataModelInterface>> model =
      LoadModelFromMemoryChunkByName(chunk, name, load_option, bytes_used);
  if (!model.ok()) return nullptr;
  return std::move(*model);
}

std::unique_ptr<DataModelInterface> CreateModelFromFileByName(absl::string_view name,
                                                              const std::string& path,
                                                              const std::string& load_option) {
  // A name the factory rejects gives null without a log line; otherwise the loader's NotFound
  // would be logged below as a LoadFromFile failure.
  if (!Factory::IsValidTypeName(name)) return nullptr;
  absl::StatusOr<std::unique_ptr<DataModelInterface>> model =
      LoadModelFromFileByName(name, path, load_option);
  if (model.ok()) return std::move(*model);
  const absl::Status& status = model.status();
  // These two codes are logged as a platform limit, without the name, path or status text; other
  // failures are logged with all three.
  if (absl::IsUnimplemented(status) || absl::IsFailedPrecondition(status)) {
    LOG(ERROR) << "Reading file into memory chunk directly is not supported on this platform";
    return nullptr;
  }
  LOG(ERROR) << "Create model " << name << " from " << path << " with LoadFromFile failed:\n"
             << status.message();
  return nullptr;
}

std::unique_ptr<DataModelInterface> CreateModelWithNameHeader(const MemoryChunk& chunk,
                                                              const std::string& load_option,
                                                              uint64_t* bytes_used) {
  absl::StatusOr<std::unique_ptr<DataModelInterface>> model =
      LoadModelWithNameHeader(chunk, load_option, bytes_used);
  if (!model.ok()) return nullptr;
  return std::move(*model);
}

}  // namespace storage_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
