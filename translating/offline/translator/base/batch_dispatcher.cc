/*
 * Checks a dispatcher's settings and reports the first fault as an InvalidArgument status that
 * quotes the offending values: first the batch size, then the length bound, then the order of the
 * bucket bounds.
 */
#include "translating/offline/translator/base/batch_dispatcher.h"

#include "absl/strings/str_cat.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {

absl::Status ValidateBatchDispatcherSpec(const BatchDispatcherSpec& spec) {
  if (spec.batch_size_ub <= 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("The maximum batch size must be above 0, not ", spec.batch_size_ub));
  }
  if (spec.length_ub <= 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("The maximum sequence length must be above 0, not ", spec.length_ub));
  }
  // Starting at 1 lets an empty or one-entry list pass. Equal neighbours are refused: {10, 10}
  // fails at i = 1.
  for (size_t i = 1; i < spec.bucket_length_ubs.size(); ++i) {
    if (spec.bucket_length_ubs[i - 1] >= spec.bucket_length_ubs[i]) {
      return absl::InvalidArgumentError(
          absl::StrCat("Bucket bounds must increase: ", spec.bucket_length_ubs[i - 1],
                       " is followed by ", spec.bucket_length_ubs[i]));
    }
  }
  return absl::OkStatus();
}

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
