/*
 * Builds the path of a model file from a directory and a base name, refusing names that could lead
 * elsewhere.
 */
#include "translating/offline/vaultra/model_file_path.h"

#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"

namespace translating {
namespace offline {
namespace vaultra {

absl::Status CheckModelFileName(absl::string_view file_name) {
  // The explicit length 2 keeps the NUL in the searched set; as a plain C string it would end
  // after the slash.
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of(absl::string_view("/\0", 2)) != absl::string_view::npos) {
    // Escaping makes a NUL or other unprintable byte visible in the message.
    return absl::InvalidArgumentError(
        absl::StrCat("Model file name \"", absl::CHexEscape(file_name),
                     "\" is not a plain file name of the model directory"));
  }
  return absl::OkStatus();
}

absl::StatusOr<std::string> ModelFilePath(absl::string_view model_dir,
                                          absl::string_view file_name) {
  absl::Status status = CheckModelFileName(file_name);
  if (!status.ok()) return status;
  return absl::StrCat(model_dir, absl::EndsWith(model_dir, "/") ? "" : "/", file_name);
}

}  // namespace vaultra
}  // namespace offline
}  // namespace translating
