// Helpers for passing statuses on.
//
//   AnnotateStatus    an error passed on with words appended keeps its code,
//                     and its message becomes "<callee's message>; <words>"
//                     (the words alone when the callee's message is empty);
//                     OK stays OK.
//   RetCheckFailure   the internal error of a failed check on data:
//                     "RET_CHECK failure (<file>:<line>) <condition> <explanation>".
#ifndef UTIL_STATUS_STATUS_UTIL_H_
#define UTIL_STATUS_STATUS_UTIL_H_

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace util {

absl::Status AnnotateStatus(const absl::Status& status, absl::string_view words);

absl::Status RetCheckFailure(absl::string_view file, int line, absl::string_view condition,
                             absl::string_view explanation = "");

}  // namespace util

#endif  // UTIL_STATUS_STATUS_UTIL_H_
