// Creating data models by registered class name (or alias) from a memory
// chunk or a file: the data manager's creator uses these, and so do the
// language-model readers for the models embedded in their files.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STORAGE_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STORAGE_UTILS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace storage_utils {

// In namespace hmm, `storage_utils::` names this namespace wherever this
// header is seen, also where the engine's record functions are meant: they
// are found through here too.
using namespace ::i18n_input::engine::storage_utils;

// A model of the class `name`, loaded from `chunk` with the serialized load
// option; null when no class is registered as `name` or the load fails (the
// model logs why). `bytes_used`, when not null, receives the bytes the model
// took.
std::unique_ptr<DataModelInterface> CreateModelFromMemoryChunkByName(const MemoryChunk& chunk,
                                                                     absl::string_view name,
                                                                     const std::string& load_option,
                                                                     uint64_t* bytes_used);

// A model of the class `name`, loaded by its LoadFromFile; null when no class
// is registered as `name` or the load fails.
std::unique_ptr<DataModelInterface> CreateModelFromFileByName(absl::string_view name,
                                                              const std::string& path,
                                                              const std::string& load_option);

// A model of the class named by the type-name header at the start of `chunk`,
// loaded from the bytes after the header's padding; null when the header is
// unreadable, names no registered class, or the load fails. `bytes_used`,
// when not null, receives the padded header's size plus the bytes the model
// took.
std::unique_ptr<DataModelInterface> CreateModelWithNameHeader(const MemoryChunk& chunk,
                                                              const std::string& load_option,
                                                              uint64_t* bytes_used);

// The same three with the reason of a failure in the status instead of a
// null model: no class registered under the name ("no model class ...";
// NotFound), an unreadable type-name header (DataLoss), or the status of the
// model's own load (which says what is wrong with the bytes: their size, a
// header, a checksum). They log nothing.
absl::StatusOr<std::unique_ptr<DataModelInterface>> LoadModelFromMemoryChunkByName(
    const MemoryChunk& chunk, absl::string_view name, const std::string& load_option,
    uint64_t* bytes_used);
absl::StatusOr<std::unique_ptr<DataModelInterface>> LoadModelFromFileByName(
    absl::string_view name, const std::string& path, const std::string& load_option);
absl::StatusOr<std::unique_ptr<DataModelInterface>> LoadModelWithNameHeader(
    const MemoryChunk& chunk, const std::string& load_option, uint64_t* bytes_used);

}  // namespace storage_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STORAGE_UTILS_H_
