/*
 * Holds the sub-components' spec lists, the base class's default behaviour and the helpers that
 * rule objects share. A component answers for its name only after the factory has given it a spec.
 * Patterns are compiled on first use and then shared between threads, while the text helpers turn
 * a rewritten text into the pieces that the tokenizer's core expects.
 */
#include "nlp/preproc/upp2/universal_preproc_component.h"

#include <glog/logging.h>

#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

const char kUniversalPreprocComponents[] =
    "UniversalPreprocContractions/contractions,"
    "UniversalPreprocContractions/contractions_light:"
    "skip_contraction_list=true,"
    "UniversalPreprocAmpersand/ampersand,"
    "UniversalPreprocSymbolSeparator/symboldquot:set=doublequotes,"
    "UniversalPreprocSymbolSeparator/symbolbrack:set=brackets,"
    "UniversalPreprocSymbolSeparator/symbolsep:set=separators,"
    "UniversalPreprocSymbolSeparator/symbolmisc:set=misc,"
    "UniversalPreprocSymbolSeparator/symbolcons:set=constrained,"
    "UniversalPreprocEmoticons/emoticons,"
    "UniversalPreprocFinalPunct/finalpunct,"
    "UniversalPreprocIdentity/identity,"
    "UniversalPreprocLongText/long,"
    "UniversalPreprocPunctSequence/punctseq,"
    "UniversalPreprocPlaceholder/placeholder,"
    "UniversalPreprocLeftOpenings/left,"
    "UniversalPreprocRightClosings/right,"
    "UniversalPreprocNumbers/num,"
    "UniversalPreprocDates/dates,"
    "UniversalPreprocUnits/units,"
    "UniversalPreprocTags/tags,"
    "UniversalPreprocUPP1HyphenSplitter/upp1_hyphen_splitter,";

const char kUniversalPreprocBrellSlimSegmenter[] =
    "UniversalPreprocSegment/brell_segment:chinese_segmenter=BRELL_SLIM:"
    "japanese_segmenter=BRELL_SLIM:korean_segmenter=BRELL_SLIM:"
    "thai_segmenter=BRELL_SLIM";

absl::Status UniversalPreprocComponent::Initialize(
    absl::string_view /*options*/) {
  return absl::OkStatus();
}

void UniversalPreprocComponent::Tokenize(
    i18n::languages::Language /*language*/, const TokenList& /*tokens*/,
    TokenPosition /*current*/, std::vector<Token>* /*new_tokens*/) const {
  // Reached only when a derived class names itself in a to-do without overriding Tokenize.
  LOG(FATAL) << "You must provide an implementation for component "
             << GetName();
}

std::string UniversalPreprocComponent::GetName() const {
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return spec_->GetName();
}

std::string UniversalPreprocComponent::GetShortName() const {
  CHECK(spec_ != nullptr) << "spec_ != nullptr";
  return spec_->GetShortName();
}

std::unique_ptr<RE2> CompilePattern(const std::string& pattern) {
  auto re = std::make_unique<RE2>(pattern);
  // With a LazyPattern this check runs at the first use, so a bad pattern shows up only when some
  // text needs it.
  CHECK(re->ok()) << "pattern '" << pattern << "': " << re->error();
  return re;
}

LazyPattern::LazyPattern(std::string pattern) : pattern_(std::move(pattern)) {}

LazyPattern::~LazyPattern() = default;

const RE2& LazyPattern::operator*() const {
  // Threads that arrive during the first compilation wait for it to end; afterwards compiled_ is
  // never written again and can be read without a lock.
  absl::call_once(once_, [this] { compiled_ = CompilePattern(pattern_); });
  return *compiled_;
}

bool HasAsciiDigit(absl::string_view text) {
  for (char c : text) {
    if (absl::ascii_isdigit(c)) return true;
  }
  return false;
}

// Sub-components put spaces into a token's text where they want cuts and pass it here: "12 kg"
// gives two pieces, "12" gives none. `text` must not point into `new_tokens`, which is cleared
// before the text is read.
void SetPiecesFromText(absl::string_view text, std::vector<Token>* new_tokens) {
  new_tokens->clear();
  TextToTokens(text, new_tokens);
  // TextToTokens makes no fixed pieces, so a single piece always ends as an empty list, which the
  // core reads as "not mine".
  if (new_tokens->size() == 1 && !new_tokens->front().is_fixed) {
    new_tokens->clear();
  }
}

std::string DebugString(const Token& token) {
  return absl::StrCat(token.text, "\t", token.GetBegin(), "\t",
                      token.GetEnd(), "\t", token.is_fixed ? "true" : "false");
}

std::string DebugString(const std::vector<Token>& tokens) {
  return absl::StrJoin(tokens, " ", [](std::string* out, const Token& token) {
    absl::StrAppend(out, DebugString(token));
  });
}

}  // namespace universal_preprocessor
}  // namespace nlp
