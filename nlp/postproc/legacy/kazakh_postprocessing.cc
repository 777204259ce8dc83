/*
 * Adds one step to the Latin rule set: Finish swaps straight double quotes by their position in
 * the unit and hands each token to the base finishing step.
 */
#include "nlp/postproc/legacy/kazakh_postprocessing.h"

namespace nlp {
namespace legacy_postproc {

KazakhPostProcessor::KazakhPostProcessor(const Language& language)
    : LatinPostProcessor(language) {}

KazakhPostProcessor::~KazakhPostProcessor() = default;

bool KazakhPostProcessor::Finish(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    int count = 0;
    for (int t = 0; t < unit->NTokens(); ++t) {
      ::Token* token = unit->GetToken(t);
      if (token->string_ == kASCIIQuotation) {
        ++count;
        const absl::string_view quote = count % 2 == 1
                                            ? kUTF8LeftDoubleAngleQuotation
                                            : kUTF8RightDoubleAngleQuotation;
        token->SetString(quote);
        token->SetRawString(quote);
      }
      // Runs after the swap, so it sees the guillemet and not the straight quote. The qualified
      // name calls the base version directly, without virtual dispatch, and its result is ignored.
      BasePostProcessor::FinishPostProcessing(token);
    }
  }
  return true;
}

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, KazakhPostprocessor);
}  // namespace nlp
