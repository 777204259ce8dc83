// Hawaiian and Samoan: the Latin rule set with ASCII apostrophes before a
// vowel turned into the ʻokina (U+02BB). A word-initial apostrophe is only
// turned when the word (its ASCII letters lowered) is on the language's
// list of ʻokina-initial words.

#ifndef NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_H_

#include <set>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class PolynesianPostProcessor : public LatinPostProcessor {
 public:
  explicit PolynesianPostProcessor(const Language& language);
  ~PolynesianPostProcessor() override;

  // Both texts become NormalizeApostrophesToOkinas of the raw text; true.
  bool FinishPostProcessing(::Token* token) const override;
  std::string NormalizeApostrophesToOkinas(const std::string& s) const;
  // The whitelist of HAWAIIAN or SAMOAN; an empty one, with an error line,
  // for any other language.
  const std::set<absl::string_view>* GetWhitelist() const;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "PolynesianPostprocessor": one PolynesianPostProcessor for the
// language of its option "language".
class PolynesianPostprocessor
    : public RuleSetComponent<legacy_postproc::PolynesianPostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_H_
