#include "nlp/plimm/translit/api/translit_util.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"

namespace translit {
namespace api {

absl::Status AnnotateStatus(const absl::Status& status, absl::string_view context) {
  if (status.ok()) return status;
  if (status.message().empty()) return absl::Status(status.code(), context);
  return absl::Status(status.code(), absl::StrCat(status.message(), "; ", context));
}

absl::Status RetCheckFailure(absl::string_view file, int line, absl::string_view condition,
                             absl::string_view explanation) {
  return absl::InternalError(
      absl::StrCat("RET_CHECK failure (", file, ":", line, ") ", condition, " ", explanation));
}

std::string JoinPath(std::initializer_list<absl::string_view> pieces) {
  std::string path;
  for (absl::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (!path.empty()) {
      while (absl::EndsWith(path, "/")) path.pop_back();
      while (absl::ConsumePrefix(&piece, "/")) {
      }
      path += '/';
    }
    path.append(piece.data(), piece.size());
  }
  return path;
}

}  // namespace api
}  // namespace translit
