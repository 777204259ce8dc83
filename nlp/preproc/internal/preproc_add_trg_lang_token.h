// "PreprocAddTrgLangToken": puts the meta token "<2xx>" naming the target
// language in front of the first segment that has tokens. The target code
// is the per-call option "2xx" (the neural translator sets the normalised
// target-language code), by default rewritten to its older form ("fil" to
// "tl", "jv" to "jw"). Runs in tokenize mode.
//
// Options (':'-separated; booleans true/false, yes/no, t/f, y/n, 1/0 in any
// case):
//   skip_in_training   outside inference mode nothing is added
//   skip_operation     former name of skip_in_training
//   enforce_backward_compatible_language_code   (default true)
//   strict             a missing or empty "2xx" is an error
//   trg_lang, use_yy2xx   retired; accepted and ignored with a log line
// Option errors are InvalidArgument statuses naming the value or key.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_ADD_TRG_LANG_TOKEN_H_
#define NLP_PREPROC_INTERNAL_PREPROC_ADD_TRG_LANG_TOKEN_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocAddTrgLangToken : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const override;

 private:
  bool skip_in_training_ = false;
  bool enforce_backward_compatible_language_code_ = true;
  bool strict_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_ADD_TRG_LANG_TOKEN_H_
