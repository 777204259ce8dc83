/*
 * Looks for the last token with content in each segment and, if the segment is short and that
 * token does not end in punctuation, adds the language's period after it. Initialize must run
 * first, since it reads the options and fills the table of marks. Tokenize and Annotate then
 * follow the same steps: call check, last content token, length, punctuation, insertion,
 * annotation and count. They differ in what they measure and change: Tokenize counts tokens and
 * adds one, while Annotate counts surface parts and leaves the tokens as they are.
 */
#include "nlp/preproc/internal/preproc_add_period.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_component_options.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "unicode/uniset.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unilib.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace {

constexpr char kWordStart[] = "\u2581";
constexpr char kDefaultMark[] = ".";
// Reported with the component's short name in front, for example
// "period-num-added-artificial-period".
constexpr char kCounter[] = "num-added-artificial-period";

// Sentence-final marks of the languages that have their own; Amharic and
// Armenian get ASCII marks.
constexpr std::pair<const char*, const char*> kPeriods[] = {
    {"am", "."},         {"as", "\u0964"},  {"bho", "\u0964"},
    {"bn", "\u0964"},    {"bo", "\u0F0D"},  {"brx", "\u0964"},
    {"brx-Beng", "\u0964"}, {"doi", "\u0964"}, {"dz", "\u0F0D"},
    {"gom", "\u0964"},   {"hi", "\u0964"},  {"hy", ":"},
    {"ja", "\u3002"},    {"km", "\u17D4"},  {"mai", "\u0964"},
    {"mni", "\u0964"},   {"mni-Mtei", "\uABEB"}, {"my", "\u104B"},
    {"ne", "\u0964"},    {"new", "\u0964"}, {"or", "\u0964"},
    {"sa", "\u0964"},    {"sat-Beng", "\u0964"}, {"ti", "\u1362"},
    {"ur", "\u06D4"},    {"yue", "\u3002"}, {"zh", "\u3002"},
    {"zh-Hant", "\u3002"},
};

// Unicode punctuation (general categories Pc, Pd, Ps, Pe, Pi, Pf, Po).
const icu::UnicodeSet& Punctuation() {
  // Built on the first call and kept until the process ends, so no destructor can run while the
  // set is still in use.
  static const icu::UnicodeSet* const kSet = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new icu::UnicodeSet(icu::UnicodeString("[:P:]"), status);
    CHECK(U_SUCCESS(status)) << u_errorName(status);
    // Freezing makes the set immutable, which suits an object shared by all calls, and lets ICU
    // prepare it for fast lookups.
    set->freeze();
    return set;
  }();
  return *kSet;
}

// Blank raw texts (empty or ASCII white space only), "</s>" and meta
// tokens carry no content.
bool IsContentToken(const Token& token) {
  // Only the exact text matches; a token such as "</s>." counts as content.
  if (token.raw() == "</s>") return false;
  if (PreprocUtilities::IsMetaToken(token)) return false;
  for (char c : token.raw()) {
    // The cast is needed because char may be signed and UTF-8 bytes above 127 would become
    // negative. Such bytes are not ASCII space, so a token holding just U+3000 counts as content
    // here; EndsWithPunctuation then answers true for it, and no mark is added.
    if (!absl::ascii_isspace(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Position of the last content token, or -1.
template <typename Segment>
int LastContentToken(const Segment& segment) {
  // A template because it serves both segment views; it needs nothing but tokens_size() and
  // tokens(i).
  for (int i = segment.tokens_size() - 1; i >= 0; --i) {
    if (IsContentToken(segment.tokens(i))) return i;
  }
  return -1;
}

absl::Status ParseBool(const std::string& value, bool* out) {
  if (!absl::SimpleAtob(value, out)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Could not parse boolean value '", value, "'"));
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status PreprocAddPeriod::Initialize(const std::string& options) {
  // The defaults are set again before parsing, so a repeated Initialize does not keep values from
  // the earlier one.
  SetMode(PREPROC_TOKENIZE);
  max_sent_len_ = 5;
  ignore_punct_sequences_ = false;
  use_wpm_tokens_ = false;
  skip_for_multi_segments_ = false;
  skip_in_training_ = false;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  // The first bad option ends the loop. Options read before it stay applied, and the table of
  // marks is not refilled.
  for (const auto& [key, value] : *parsed) {
    absl::Status status;
    if (key == "mode") {
      absl::StatusOr<PreprocComponentProcessMode> mode =
          ParseAnnotateOrTokenize(value);
      status = mode.status();
      if (mode.ok()) SetMode(*mode);
    } else if (key == "max_sent_len") {
      // Fails on text that is not a number and on values outside 32 bits, such as 99999999999.
      // Zero or a negative value is accepted and turns marking off, since no length lies below it.
      if (!absl::SimpleAtoi(value, &max_sent_len_)) {
        status = absl::InvalidArgumentError(
            absl::StrCat("Could not parse integer value '", value, "'"));
      }
    } else if (key == "ignore_punct_sequences") {
      status = ParseBool(value, &ignore_punct_sequences_);
    } else if (key == "use_wpm_tokens") {
      status = ParseBool(value, &use_wpm_tokens_);
    } else if (key == "skip_for_multi_segments") {
      status = ParseBool(value, &skip_for_multi_segments_);
    } else if (key == "skip_in_training") {
      status = ParseBool(value, &skip_in_training_);
    } else if (key == "skip_operation") {
      LOG(WARNING)
          << "Option 'skip_operation' has been renamed 'skip_in_training'";
      // Both names write the same field, so if both are given, the one read last decides.
      status = ParseBool(value, &skip_in_training_);
    } else {
      status = absl::InvalidArgumentError(
          absl::StrCat("Unknown option '", key, "'"));
    }
    if (!status.ok()) return status;
  }
  period_map_.clear();
  for (const auto& [code, mark] : kPeriods) period_map_[code] = mark;
  return absl::OkStatus();
}

bool PreprocAddPeriod::SkipCall(const ExtendedPreprocOptions& options,
                                size_t segments) const {
  WarnIfApplyOperation(options);
  if (skip_in_training_ && !IsInferenceCall(options)) return true;
  // With skip_for_multi_segments, a call with two segments leaves both unchanged, the first one
  // included.
  return segments == 0 || (segments > 1 && skip_for_multi_segments_);
}

std::string PreprocAddPeriod::Mark(const std::string& language_code) const {
  // The code must match exactly and does not fall back to its base language: "zh-Hant" has an
  // entry, while "zh-TW" would get the default ".".
  auto it = period_map_.find(language_code);
  const std::string mark = it == period_map_.end() ? kDefaultMark : it->second;
  return use_wpm_tokens_ ? absl::StrCat(kWordStart, mark) : mark;
}

// Tokenize and Annotate are const but the base class's increment is not, hence the cast.
void PreprocAddPeriod::CountMark() const {
  // Counters are guarded by the base class.
  const_cast<PreprocAddPeriod*>(this)->IncrementCounter(kCounter);
}

absl::Status PreprocAddPeriod::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  if (SkipCall(options, segments.size())) return absl::OkStatus();
  for (TokenizableSegment* segment : segments) {
    const int last = LastContentToken(*segment);
    if (last < 0) continue;
    // All tokens count here, including the "</s>", blank and meta tokens that the search passed
    // over. The limit is exclusive: with 5, four tokens get a mark and five do not.
    if (segment->tokens_size() >= max_sent_len_) continue;
    if (EndsWithPunctuation(segment->tokens(last))) continue;
    // Taken before the change, and built only when user text is logged, to spare the work
    // otherwise.
    const std::string before = VLOG_USER_TEXT_IS_ON
                                   ? PreprocUtilities::GetTokenizedText(*segment)
                                   : std::string();
    // Copied first, because the split below replaces the token that the text is read from.
    const std::string raw(segment->raw(last));
    // "world" becomes "world" and ".", and the tokens after it move up by one, so the mark lands
    // before a trailing "</s>".
    segment->SplitToken(last, {raw, Mark(options.language_code)});
    segment->AddSegmentAnnotation(SegmentAnnotation::HAS_PERIOD_TRICK);
    CountMark();
    VLOG(1) << "Added a period after token " << last;
    VLOG_USER_TEXT << "Added a period: '" << before << "' -> '"
                   << PreprocUtilities::GetTokenizedText(*segment) << "'";
  }
  return absl::OkStatus();
}

absl::Status PreprocAddPeriod::Annotate(
    const ExtendedPreprocOptions& options,
    const std::vector<AnnotatableSegment*>& segments) const {
  if (SkipCall(options, segments.size())) return absl::OkStatus();
  for (AnnotatableSegment* segment : segments) {
    const int last = LastContentToken(*segment);
    if (last < 0) continue;
    int64_t length = 0;
    for (const Token& token : segment->tokens()) {
      // Counts the non-empty parts between spaces in each token's surface: a token whose surface
      // is two pieces with a trailing space adds 2, not 1 or 3.
      const std::string surface = PreprocUtilities::GetRearrangedSurface(token);
      const std::vector<absl::string_view> parts =
          absl::StrSplit(surface, ' ', absl::SkipEmpty());
      length += static_cast<int64_t>(parts.size());
    }
    if (length >= max_sent_len_) continue;
    if (EndsWithPunctuation(segment->tokens(last))) continue;
    const std::string before = VLOG_USER_TEXT_IS_ON
                                   ? PreprocUtilities::GetTokenizedText(*segment)
                                   : std::string();
    // Goes into the surface only. The raw text stays the user's input, and the punctuation check
    // above also reads the raw text, not the surface.
    segment->InsertTokenSurfaceToRight(last, Mark(options.language_code));
    segment->AddSegmentAnnotation(SegmentAnnotation::HAS_PERIOD_TRICK);
    CountMark();
    VLOG(1) << "Added a period after token " << last;
    VLOG_USER_TEXT << "Added a period: '" << before << "' -> '"
                   << PreprocUtilities::GetSurfaceText(*segment) << "'";
  }
  return absl::OkStatus();
}

bool PreprocAddPeriod::EndsWithPunctuation(const Token& token) const {
  const std::string& text = token.raw();
  if (text.empty()) return false;
  std::vector<char32> characters;
  // Decodes from the front, giving the decoder at most four bytes, the longest UTF-8 sequence. The
  // loop relies on the decoder reporting at least one byte used each time.
  for (size_t i = 0; i < text.size();) {
    char32 c;
    i += UniLib::DecodeStrict(text.data() + i,
                              static_cast<int>(std::min<size_t>(
                                  text.size() - i, 4)),
                              &c);
    characters.push_back(c);
  }
  // A signed index, so that a text of white space only can run down to -1.
  int last = static_cast<int>(characters.size()) - 1;
  while (last >= 0 && UnicodeProps::IsWhitespace(characters[last])) --last;
  bool result = true;  // white space only
  if (last >= 0) {
    const icu::UnicodeSet& punctuation = Punctuation();
    result = punctuation.contains(characters[last]);
    // "why?!" ends in two punctuation characters and gives false, so it gets a mark. "?" alone has
    // nothing before it and stays true, and so does "? !", where a space stands between the two.
    if (ignore_punct_sequences_ && result && last > 0 &&
        punctuation.contains(characters[last - 1])) {
      result = false;
    }
  }
  VLOG_USER_TEXT << "Ends in punct: '" << text << "' " << result;
  return result;
}

// Makes the component available to spec strings under its class name, as in
// "PreprocAddPeriod/period".
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocAddPeriod);

}  // namespace nlp
