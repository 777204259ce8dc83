// Where a model package's files lie: the model messages of a package name
// its files (models, vocabularies, pipelines) by base name inside the
// package's model directory. The names come from the download, so a name
// that would reach outside the directory is refused.
#ifndef TRANSLATING_OFFLINE_VAULTRA_MODEL_FILE_PATH_H_
#define TRANSLATING_OFFLINE_VAULTRA_MODEL_FILE_PATH_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace offline {
namespace vaultra {

// OK for a plain base name; InvalidArgument for an empty name, "." and
// "..", and a name holding "/" or a NUL byte.
absl::Status CheckModelFileName(absl::string_view file_name);

// `model_dir` (a path or "file:" URI), "/" unless it ends with one, and the
// checked name.
absl::StatusOr<std::string> ModelFilePath(absl::string_view model_dir, absl::string_view file_name);

}  // namespace vaultra
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_VAULTRA_MODEL_FILE_PATH_H_
