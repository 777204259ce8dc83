// Chinese: the CJK spacing with ASCII runs attached to the native text,
// the Chinese punctuation table (a comma token becomes U+FF0C, a full stop
// U+3002, ...), no spaces around quotation marks, and straight double
// quotes turned into curly ones, alternating within each unit.

#ifndef NLP_POSTPROC_LEGACY_CHINESE_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_CHINESE_POSTPROCESSING_H_

#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/cjk_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

inline constexpr absl::string_view kLeftDoubleQuotation = "\xE2\x80\x9C";
inline constexpr absl::string_view kRightDoubleQuotation = "\xE2\x80\x9D";

class ChinesePostProcessor : public CJKPostProcessor {
 public:
  explicit ChinesePostProcessor(const Language& language);
  ~ChinesePostProcessor() override;

  // Never a space before or after a quotation mark.
  bool SpacePrecedesQuote(int n) const override;
  bool SpaceFollowsQuote(int n) const override;
  bool FinishPostProcessing(::Token* token) const override;
  // In each unit, the 1st, 3rd, ... token that is exactly '"' becomes
  // U+201C and the 2nd, 4th, ... U+201D. Always true.
  bool Finish(PreProcText* text) const override;
};

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {

// The component "ChinesePostprocessor": one ChinesePostProcessor for the
// language of its option "language".
class ChinesePostprocessor
    : public RuleSetComponent<legacy_postproc::ChinesePostProcessor> {};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_CHINESE_POSTPROCESSING_H_
