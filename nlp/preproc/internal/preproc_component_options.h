// Small rules shared by the preprocessing components about the per-call
// options.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_OPTIONS_H_
#define NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_OPTIONS_H_

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

// Whether the call serves translation: inference_mode or its former name
// apply_operation is set.
inline bool IsInferenceCall(const ExtendedPreprocOptions& options) {
  return options.inference_mode || options.apply_operation;
}

// Logs the warning "Option 'apply_operation' has been renamed
// 'inference_mode'" when the former name is set.
void WarnIfApplyOperation(const ExtendedPreprocOptions& options);

// The mode of components that run in annotate or tokenize mode: "annotate"
// or "tokenize" in any case; InvalidArgument "Unsupported mode: <value>"
// for anything else.
absl::StatusOr<PreprocComponentProcessMode> ParseAnnotateOrTokenize(absl::string_view value);

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_OPTIONS_H_
