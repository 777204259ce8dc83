#include "nlp/plimm/translit/api/translit_util.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"

namespace translit {
namespace api {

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
