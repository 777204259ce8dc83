/*
 * Adds to the CJK spacing rules a Chinese punctuation table, set once in the constructor, and a
 * pass that replaces straight double quotes by their position. The table is the one that
 * TokenIsASCIILike in the base class looks tokens up in.
 */
#include "nlp/postproc/legacy/chinese_postprocessing.h"

#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace legacy_postproc {

ChinesePostProcessor::ChinesePostProcessor(const Language& language)
    : CJKPostProcessor(language, /*attach_ascii_runs=*/true) {
  unicode_map_ = ASCIIUTF8Utils::ChineseAsciiToUTF8Map();
}

ChinesePostProcessor::~ChinesePostProcessor() = default;

bool ChinesePostProcessor::SpacePrecedesQuote(int) const { return false; }

bool ChinesePostProcessor::SpaceFollowsQuote(int) const { return false; }

bool ChinesePostProcessor::FinishPostProcessing(::Token*) const { return true; }

bool ChinesePostProcessor::Finish(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    // Starting again at zero keeps an unpaired quote in one unit from turning the marks of the
    // next.
    int count = 0;
    for (int t = 0; t < unit->NTokens(); ++t) {
      ::Token* token = unit->GetToken(t);
      if (token->string_ != "\"") continue;
      const absl::string_view quote =
          count % 2 == 0 ? kLeftDoubleQuotation : kRightDoubleQuotation;
      token->SetString(quote);
      token->SetRawString(quote);
      ++count;
    }
  }
  return true;
}

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, ChinesePostprocessor);
}  // namespace nlp
