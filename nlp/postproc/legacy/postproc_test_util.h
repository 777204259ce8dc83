// Helpers of the postprocessing tests.
#ifndef NLP_POSTPROC_LEGACY_POSTPROC_TEST_UTIL_H_
#define NLP_POSTPROC_LEGACY_POSTPROC_TEST_UTIL_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/postprocessing.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {

// One case of a postprocessor's table test: the translated text (tokens
// separated by single spaces, units by TAB), the source text and the raw
// output with " " and "\n" as separators.
struct PipelineCase {
  const char* target;
  const char* expected;
  const char* source = "";
  const char* what = "";
};

// Runs the postprocessor over `target` as the selector loads it.
inline std::string Postprocess(const BasePostProcessor& postprocessor,
                               absl::string_view target,
                               absl::string_view source = "") {
  PreProcText text(target);
  const absl::Status status = postprocessor.PostProcess(
      postprocessor.GetLanguage(), source, false, false, &text);
  if (!status.ok()) return "error: " + status.ToString();
  return text.GetRawString(" ", "\n");
}

// The texts of every token, in order.
inline std::vector<std::string> Strings(const PreProcText& text) {
  std::vector<std::string> out;
  for (int u = 0; u < text.NUnits(); ++u) {
    const TextUnit* unit = text.GetUnit(u);
    for (int t = 0; t < unit->NTokens(); ++t) {
      out.push_back(unit->GetConstToken(t)->string_);
    }
  }
  return out;
}

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROC_TEST_UTIL_H_
