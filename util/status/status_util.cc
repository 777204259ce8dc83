/*
 * Builds error statuses by joining text to a callee's status or to a source position.
 */
#include "util/status/status_util.h"

#include <string>

#include "absl/strings/str_cat.h"

namespace util {

absl::Status AnnotateStatus(const absl::Status& status, absl::string_view words) {
  if (status.ok()) return status;
  // The result is a fresh status made from code and message alone, so payloads attached to the
  // original do not travel with it.
  return absl::Status(status.code(), status.message().empty()
                                         ? std::string(words)
                                         : absl::StrCat(status.message(), "; ", words));
}

absl::Status RetCheckFailure(absl::string_view file, int line, absl::string_view condition,
                             absl::string_view explanation) {
  return absl::InternalError(absl::StrCat("RET_CHECK failure (", file, ":", line, ") ",
                                          condition, " ", explanation));
}

}  // namespace util
