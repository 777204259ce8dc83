// Small rules shared by the preprocessing components about the per-call
// options.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_OPTIONS_H_
#define NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_OPTIONS_H_

#include "nlp/preproc/internal/extended_preproc_options.h"

namespace nlp {

// Whether the call serves translation: inference_mode or its former name
// apply_operation is set.
inline bool IsInferenceCall(const ExtendedPreprocOptions& options) {
  return options.inference_mode || options.apply_operation;
}

// Logs the warning "Option 'apply_operation' has been renamed
// 'inference_mode'" when the former name is set.
void WarnIfApplyOperation(const ExtendedPreprocOptions& options);

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_OPTIONS_H_
