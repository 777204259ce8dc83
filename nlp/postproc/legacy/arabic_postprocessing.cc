/*
 * Walks the tokens of each text unit, turns attachment marks into spacing flags and replaces
 * punctuation by its Arabic form. Finish calls DeNormalize, which resolves the marks itself and
 * passes the remaining text to DeNormalizeToken for the mapping. Between tokens only glue_next
 * carries state, so they must be visited in order.
 */
#include "nlp/postproc/legacy/arabic_postprocessing.h"

#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/utf8_string_utils.h"

namespace nlp {
namespace legacy_postproc {
namespace {

constexpr char kAttachMark = '@';

}  // namespace

ArabicPostProcessor::ArabicPostProcessor(const Language& language)
    : BasePostProcessor(language),
      punctuation_map_({{",", "\xD8\x8C"},     // U+060C ARABIC COMMA
                        {";", "\xD8\x9B"},     // U+061B ARABIC SEMICOLON
                        {"?", "\xD8\x9F"},     // U+061F ARABIC QUESTION MARK
                        {"%", "\xD9\xAA"}}) {  // U+066A ARABIC PERCENT SIGN
}

ArabicPostProcessor::~ArabicPostProcessor() = default;

bool ArabicPostProcessor::Finish(PreProcText* text) const {
  DeNormalize(text);
  return true;
}

void ArabicPostProcessor::DeNormalize(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    // Starts anew for each unit, so a mark at the end of one does not reach into the next.
    bool glue_next = false;
    for (int t = 0; t < unit->NTokens(); ++t) {
      ::Token* token = unit->GetToken(t);
      std::string s = token->string_;
      // A lone mark is kept as text and leaves glue_next pending for the token after it.
      if (s.size() != 1 || s[0] != kAttachMark) {
        if (!s.empty() && s[0] == kAttachMark) {
          s.erase(0, 1);
          token->space_before_ = false;
        } else if (glue_next) {
          token->space_before_ = false;
        }
        glue_next = false;
        // The first mark may be gone by now: "@@" has become "@" and ends up empty, glued on both
        // sides.
        if (!s.empty() && s.back() == kAttachMark) {
          s.pop_back();
          glue_next = true;
        }
      }
      std::string mapped;
      DeNormalizeToken(s, &mapped);
      token->SetString(mapped);
      token->SetRawString(mapped);
    }
  }
}

bool ArabicPostProcessor::DeNormalizeToken(absl::string_view input,
                                           std::string* output) const {
  // output may already hold text, so only the part appended here is compared.
  const size_t start = output->size();
  for (absl::string_view character :
       absl::StrSplit(input, UTF8StringUtils::FixedUTF8Length(1))) {
    const auto it = punctuation_map_.find(std::string(character));
    if (it != punctuation_map_.end()) {
      output->append(it->second);
    } else {
      output->append(character.data(), character.size());
    }
  }
  return absl::string_view(*output).substr(start) != input;
}

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, ArabicPostprocessor);
}  // namespace nlp
