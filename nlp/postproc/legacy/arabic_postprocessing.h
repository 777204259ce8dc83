// Arabic, Pashto, Persian, Sindhi and Urdu: the base pipeline, then a
// last step that resolves the attachment marks a translation may carry (an
// at sign at the start of a token joins it to the token before, one at the
// end joins the next token to it; the marks disappear) and writes the comma,
// semicolon, question mark and percent sign in their Arabic forms, also
// inside longer tokens.

#ifndef NLP_POSTPROC_LEGACY_ARABIC_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_ARABIC_POSTPROCESSING_H_

#include <string>
#include <unordered_map>

#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

class ArabicPostProcessor : public BasePostProcessor {
 public:
  explicit ArabicPostProcessor(const Language& language);
  ~ArabicPostProcessor() override;

  // DeNormalize; always true.
  bool Finish(PreProcText* text) const override;
  void DeNormalize(PreProcText* text) const;
  // Appends `input` with every mapped punctuation character replaced to
  // `output`; whether the result differs from the input.
  bool DeNormalizeToken(absl::string_view input, std::string* output) const;

 private:
  const std::unordered_map<std::string, std::string> punctuation_map_;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "ArabicPostprocessor": one ArabicPostProcessor for the language
// of its option "language".
class ArabicPostprocessor
    : public RuleSetComponent<legacy_postproc::ArabicPostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_ARABIC_POSTPROCESSING_H_
