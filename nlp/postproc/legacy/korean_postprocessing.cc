/*
 * Replaces the base pipeline with one walk over the tokens that decides where spaces go.
 * PostProcess calls SetSpace, which calls SetSpaceUnit for each unit and hands on two quote
 * counters, so units must be visited in text order. Within a unit, space_before carries the wish
 * of one token over to the next, which may refuse the space but, quotation marks apart, does not
 * add one.
 */
#include "nlp/postproc/legacy/korean_postprocessing.h"

#include "absl/strings/str_split.h"
#include "i18n/utf8/letter_case.h"
#include "nlp/postproc/internal/char_classes.h"

namespace nlp {
namespace legacy_postproc {
namespace {

// The entries of the list, the empty one included.
std::set<std::string, std::less<>> Particles() {
  std::set<std::string, std::less<>> particles;
  // StrSplit keeps empty pieces, so a line feed at either end of the list puts "" in the set, and
  // an empty token then counts as a particle.
  for (absl::string_view entry : absl::StrSplit(kKoreanParticles, '\n')) {
    particles.emplace(entry);
  }
  return particles;
}

}  // namespace

KoreanPostProcessor::KoreanPostProcessor(const Language& language)
    : BasePostProcessor(language), particles_(Particles()) {}

KoreanPostProcessor::~KoreanPostProcessor() = default;

absl::Status KoreanPostProcessor::PostProcess(const Language&,
                                              absl::string_view, bool, bool,
                                              PreProcText* text) const {
  SetSpace(text);
  return absl::OkStatus();
}

void KoreanPostProcessor::SetSpace(PreProcText* text) const {
  int apostrophe_count = 0;
  int quote_count = 0;
  for (int u = 0; u < text->NUnits(); ++u) {
    SetSpaceUnit(text->GetUnit(u), &apostrophe_count, &quote_count);
  }
}

void KoreanPostProcessor::SetSpaceUnit(TextUnit* unit, int* apostrophe_count,
                                       int* quote_count) const {
  bool space_before = false;
  for (int i = 0; i < unit->NTokens(); ++i) {
    ::Token* token = unit->GetToken(i);
    bool space_after = true;
    // False when an opening quotation mark has set the token's spacing
    // itself and leaves the previous token alone.
    bool write = true;

    // Hyphens: "-" has no space on either side; "--" becomes "-" and keeps
    // its spaces.
    if (token->string_ == "-") {
      space_before = false;
      space_after = false;
    } else if (token->string_ == "--") {
      token->SetString("-");
      token->SetRawString("-");
    }
    // Taken after the replacement above, so a former "--" is judged below as "-".
    const std::string& s = token->string_;

    bool particle_test = true;
    if (!s.empty() &&
        static_cast<size_t>(UTF8FirstLetterNumBytes(s.c_str())) == s.size()) {
      particle_test = false;
      if (s == "'" || s == "\"") {
        int* count = s == "'" ? apostrophe_count : quote_count;
        ++*count;
        // An odd count opens and an even one closes: in 그는 " 안녕 " 라고 the first mark has a space
        // before it, the second has none, and neither has one after.
        space_before = *count > 0 && *count % 2 == 1;
        space_after = false;
      } else if (CharClasses::IsCloseQuote(s)) {
        space_before = false;
        space_after = false;
      } else if (CharClasses::IsOpenQuote(s)) {
        token->space_before_ = true;
        space_after = false;
        write = false;
      } else if (CharClasses::IsEndSentencePunctuation(s) ||
                 CharClasses::IsCloseExpressionPunctuation(s) || s == "," ||
                 s == ";") {
        space_before = false;
      } else if (CharClasses::IsOpenExpressionPunctuation(s)) {
        space_after = false;
      } else {
        particle_test = true;
      }
    }
    if (particle_test && particles_.count(s) > 0) space_before = false;

    if (write) {
      token->space_before_ = space_before;
      // Records the missing space on the previous token too, so both neighbours agree about the
      // gap.
      if (i > 0 && !space_before) unit->GetToken(i - 1)->no_space_after_ = true;
    }
    space_before = space_after;
  }
  // The loop can leave true here, for example when a unit starts with an opening quote.
  if (unit->NTokens() > 0) unit->GetToken(0)->space_before_ = false;
}

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, KoreanPostprocessor);
}  // namespace nlp
