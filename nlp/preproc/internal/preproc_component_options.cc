/*
 * Supplies two option rules: a log-only notice that leaves the options untouched, and a mode
 * parser that matches an upper-cased copy but reports the value as the caller wrote it, through a
 * status.
 */
#include "nlp/preproc/internal/preproc_component_options.h"

#include <glog/logging.h>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"

namespace nlp {

void WarnIfApplyOperation(const ExtendedPreprocOptions& options) {
  if (options.apply_operation) {
    LOG(WARNING) << "Option 'apply_operation' has been renamed "
                    "'inference_mode'";
  }
}

absl::StatusOr<PreprocComponentProcessMode> ParseAnnotateOrTokenize(absl::string_view value) {
  const std::string mode = absl::AsciiStrToUpper(value);
  if (mode == "ANNOTATE") return PREPROC_ANNOTATE;
  if (mode == "TOKENIZE") return PREPROC_TOKENIZE;
  return absl::InvalidArgumentError(absl::StrCat("Unsupported mode: ", value));
}

}  // namespace nlp
