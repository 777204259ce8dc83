// Kazakh: the Latin rule set with straight double quotes turned into
// guillemets, alternating « and » within each unit.

#ifndef NLP_POSTPROC_LEGACY_KAZAKH_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_KAZAKH_POSTPROCESSING_H_

#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class KazakhPostProcessor : public LatinPostProcessor {
 public:
  static constexpr absl::string_view kUTF8LeftDoubleAngleQuotation = "\xC2\xAB";
  static constexpr absl::string_view kUTF8RightDoubleAngleQuotation =
      "\xC2\xBB";
  static constexpr absl::string_view kASCIIQuotation = "\"";

  explicit KazakhPostProcessor(const Language& language);
  ~KazakhPostProcessor() override;

  // In each unit, the 1st, 3rd, ... token that is exactly '"' becomes « and
  // the 2nd, 4th, ... »; then FinishPostProcessing on every token. Always
  // true.
  bool Finish(PreProcText* text) const override;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "KazakhPostprocessor": one KazakhPostProcessor for the language
// of its option "language".
class KazakhPostprocessor
    : public RuleSetComponent<legacy_postproc::KazakhPostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_KAZAKH_POSTPROCESSING_H_
