// Status helpers of the inference runtime.
//
// Annotation: where an error is passed on with words appended, it keeps its
// code and its message becomes "<callee's message>; <words>" (the words alone
// when the callee's message is empty).
#ifndef TOLVANE_DEVICE_INFERENCE_STATUS_UTIL_H_
#define TOLVANE_DEVICE_INFERENCE_STATUS_UTIL_H_

#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "util/status/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

using ::util::AnnotateStatus;

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#define TOLVANE_STATUS_CONCAT_INNER_(a, b) a##b
#define TOLVANE_STATUS_CONCAT_(a, b) TOLVANE_STATUS_CONCAT_INNER_(a, b)

// Returns the status of `expr` from the enclosing function when it is not OK.
#define TOLVANE_RETURN_IF_ERROR(expr)                                   \
  do {                                                                  \
    ::absl::Status tolvane_status_ = (expr);                            \
    if (!tolvane_status_.ok()) return tolvane_status_;                  \
  } while (false)

// `lhs = value of expr`, or returns its status when it is not OK.
#define TOLVANE_ASSIGN_OR_RETURN(lhs, expr) \
  TOLVANE_ASSIGN_OR_RETURN_IMPL_(TOLVANE_STATUS_CONCAT_(tolvane_statusor_, __LINE__), lhs, expr)
#define TOLVANE_ASSIGN_OR_RETURN_IMPL_(statusor, lhs, expr) \
  auto statusor = (expr);                                   \
  if (!statusor.ok()) return statusor.status();             \
  lhs = std::move(statusor).value()

#endif  // TOLVANE_DEVICE_INFERENCE_STATUS_UTIL_H_
