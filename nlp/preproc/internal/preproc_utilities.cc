/*
 * Converts plain text into token segments, reads segments back as raw, tokenized or surface text,
 * and merges segments or maps languages to scripts. Conversion optionally sanitizes the text, cuts
 * it into pieces and hands them to a TokenizableSegment that fills the proto. The readers for
 * wrappers and vectors funnel into the version for a single Segment, so a change there reaches the
 * other forms. Byte spans stored on tokens index into the raw text of their own segment, which is
 * why merging has to shift them and why readers check them before cutting. Process-wide tables are
 * built on first use and only read afterwards.
 */
#include "nlp/preproc/internal/preproc_utilities.h"

#include <glog/logging.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/utf8_string_utils.h"
#include "nlp/common/segment_debug_string.h"
#include "nlp/vesk/nlp/languages.h"
#include "utf8_normalization/normalize_utf8.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace {

using i18n::languages::Language;

// One language and script pairing. The relation is many to many: a language written in several
// scripts has one row per script, as Azerbaijani does for Latin, Cyrillic and Arabic, and a script
// recurs for each language using it.
struct LanguageScript {
  Language language;
  UnicodeScript script;
};

// The scripts languages are written in, by script.
const LanguageScript kLanguageScriptPairs[] = {
    {i18n::languages::AFAR, UScript_Latin},
    {i18n::languages::AFRIKAANS, UScript_Latin},
    {i18n::languages::ALBANIAN, UScript_Latin},
    {i18n::languages::AYMARA, UScript_Latin},
    {i18n::languages::AZERBAIJANI, UScript_Latin},
    {i18n::languages::BASQUE, UScript_Latin},
    {i18n::languages::BISLAMA, UScript_Latin},
    {i18n::languages::BOSNIAN, UScript_Latin},
    {i18n::languages::BRETON, UScript_Latin},
    {i18n::languages::CATALAN, UScript_Latin},
    {i18n::languages::CORSICAN, UScript_Latin},
    {i18n::languages::CREOLES_AND_PIDGINS_ENGLISH_BASED, UScript_Latin},
    {i18n::languages::CREOLES_AND_PIDGINS_FRENCH_BASED, UScript_Latin},
    {i18n::languages::CREOLES_AND_PIDGINS_OTHER, UScript_Latin},
    {i18n::languages::CREOLES_AND_PIDGINS_PORTUGUESE_BASED, UScript_Latin},
    {i18n::languages::CROATIAN, UScript_Latin},
    {i18n::languages::CZECH, UScript_Latin},
    {i18n::languages::DANISH, UScript_Latin},
    {i18n::languages::DUTCH, UScript_Latin},
    {i18n::languages::ENGLISH, UScript_Latin},
    {i18n::languages::ESPERANTO, UScript_Latin},
    {i18n::languages::ESTONIAN, UScript_Latin},
    {i18n::languages::FAROESE, UScript_Latin},
    {i18n::languages::FIJIAN, UScript_Latin},
    {i18n::languages::FINNISH, UScript_Latin},
    {i18n::languages::FRENCH, UScript_Latin},
    {i18n::languages::FRISIAN, UScript_Latin},
    {i18n::languages::GALICIAN, UScript_Latin},
    {i18n::languages::GANDA, UScript_Latin},
    {i18n::languages::GERMAN, UScript_Latin},
    {i18n::languages::GREENLANDIC, UScript_Latin},
    {i18n::languages::GUARANI, UScript_Latin},
    {i18n::languages::HAITIAN_CREOLE, UScript_Latin},
    {i18n::languages::HAUSA, UScript_Latin},
    {i18n::languages::HUNGARIAN, UScript_Latin},
    {i18n::languages::ICELANDIC, UScript_Latin},
    {i18n::languages::INDONESIAN, UScript_Latin},
    {i18n::languages::INTERLINGUA, UScript_Latin},
    {i18n::languages::INTERLINGUE, UScript_Latin},
    {i18n::languages::INUPIAK, UScript_Latin},
    {i18n::languages::IRISH, UScript_Latin},
    {i18n::languages::ITALIAN, UScript_Latin},
    {i18n::languages::JAVANESE, UScript_Latin},
    {i18n::languages::KHASI, UScript_Latin},
    {i18n::languages::KINYARWANDA, UScript_Latin},
    {i18n::languages::KURDISH, UScript_Latin},
    {i18n::languages::LATIN, UScript_Latin},
    {i18n::languages::LATVIAN, UScript_Latin},
    {i18n::languages::LINGALA, UScript_Latin},
    {i18n::languages::LITHUANIAN, UScript_Latin},
    {i18n::languages::LUXEMBOURGISH, UScript_Latin},
    {i18n::languages::MALAGASY, UScript_Latin},
    {i18n::languages::MALAY, UScript_Latin},
    {i18n::languages::MALTESE, UScript_Latin},
    {i18n::languages::MANX, UScript_Latin},
    {i18n::languages::MAORI, UScript_Latin},
    {i18n::languages::MOLDAVIAN, UScript_Latin},
    {i18n::languages::NAURU, UScript_Latin},
    {i18n::languages::NORWEGIAN, UScript_Latin},
    {i18n::languages::NORWEGIAN_N, UScript_Latin},
    {i18n::languages::OCCITAN, UScript_Latin},
    {i18n::languages::OROMO, UScript_Latin},
    {i18n::languages::POLISH, UScript_Latin},
    {i18n::languages::PORTUGUESE, UScript_Latin},
    {i18n::languages::PORTUGUESE_B, UScript_Latin},
    {i18n::languages::PORTUGUESE_P, UScript_Latin},
    {i18n::languages::QUECHUA, UScript_Latin},
    {i18n::languages::RHAETO_ROMANCE, UScript_Latin},
    {i18n::languages::ROMANIAN, UScript_Latin},
    {i18n::languages::RUNDI, UScript_Latin},
    {i18n::languages::SAMOAN, UScript_Latin},
    {i18n::languages::SANGO, UScript_Latin},
    {i18n::languages::SCOTS, UScript_Latin},
    {i18n::languages::SCOTS_GAELIC, UScript_Latin},
    {i18n::languages::SERBIAN, UScript_Latin},
    {i18n::languages::SERBO_CROATIAN, UScript_Latin},
    {i18n::languages::SESOTHO, UScript_Latin},
    {i18n::languages::SHONA, UScript_Latin},
    {i18n::languages::SISWANT, UScript_Latin},
    {i18n::languages::SLOVAK, UScript_Latin},
    {i18n::languages::SLOVENIAN, UScript_Latin},
    {i18n::languages::SOMALI, UScript_Latin},
    {i18n::languages::SPANISH, UScript_Latin},
    {i18n::languages::SUNDANESE, UScript_Latin},
    {i18n::languages::SWAHILI, UScript_Latin},
    {i18n::languages::SWEDISH, UScript_Latin},
    {i18n::languages::TAGALOG, UScript_Latin},
    {i18n::languages::TATAR, UScript_Latin},
    {i18n::languages::TONGA, UScript_Latin},
    {i18n::languages::TSONGA, UScript_Latin},
    {i18n::languages::TSWANA, UScript_Latin},
    {i18n::languages::TURKISH, UScript_Latin},
    {i18n::languages::TURKMEN, UScript_Latin},
    {i18n::languages::TWI, UScript_Latin},
    {i18n::languages::UIGHUR, UScript_Latin},
    {i18n::languages::UZBEK, UScript_Latin},
    {i18n::languages::VIETNAMESE, UScript_Latin},
    {i18n::languages::VOLAPUK, UScript_Latin},
    {i18n::languages::WELSH, UScript_Latin},
    {i18n::languages::WOLOF, UScript_Latin},
    {i18n::languages::XHOSA, UScript_Latin},
    {i18n::languages::YORUBA, UScript_Latin},
    {i18n::languages::ZULU, UScript_Latin},
    {i18n::languages::GREEK, UScript_Greek},
    {i18n::languages::ABKHAZIAN, UScript_Cyrillic},
    {i18n::languages::AZERBAIJANI, UScript_Cyrillic},
    {i18n::languages::BASHKIR, UScript_Cyrillic},
    {i18n::languages::BELARUSIAN, UScript_Cyrillic},
    {i18n::languages::BULGARIAN, UScript_Cyrillic},
    {i18n::languages::KAZAKH, UScript_Cyrillic},
    {i18n::languages::KURDISH, UScript_Cyrillic},
    {i18n::languages::KYRGYZ, UScript_Cyrillic},
    {i18n::languages::MACEDONIAN, UScript_Cyrillic},
    {i18n::languages::MONGOLIAN, UScript_Cyrillic},
    {i18n::languages::RUSSIAN, UScript_Cyrillic},
    {i18n::languages::SERBIAN, UScript_Cyrillic},
    {i18n::languages::TAJIK, UScript_Cyrillic},
    {i18n::languages::TATAR, UScript_Cyrillic},
    {i18n::languages::TURKMEN, UScript_Cyrillic},
    {i18n::languages::UIGHUR, UScript_Cyrillic},
    {i18n::languages::UKRAINIAN, UScript_Cyrillic},
    {i18n::languages::UZBEK, UScript_Cyrillic},
    {i18n::languages::ARMENIAN, UScript_Armenian},
    {i18n::languages::HEBREW, UScript_Hebrew},
    {i18n::languages::YIDDISH, UScript_Hebrew},
    {i18n::languages::ARABIC, UScript_Arabic},
    {i18n::languages::AZERBAIJANI, UScript_Arabic},
    {i18n::languages::KASHMIRI, UScript_Arabic},
    {i18n::languages::KURDISH, UScript_Arabic},
    {i18n::languages::PASHTO, UScript_Arabic},
    {i18n::languages::PERSIAN, UScript_Arabic},
    {i18n::languages::SINDHI, UScript_Arabic},
    {i18n::languages::TAJIK, UScript_Arabic},
    {i18n::languages::UIGHUR, UScript_Arabic},
    {i18n::languages::URDU, UScript_Arabic},
    {i18n::languages::UZBEK, UScript_Arabic},
    {i18n::languages::SYRIAC, UScript_Syriac},
    {i18n::languages::DHIVEHI, UScript_Thaana},
    {i18n::languages::BIHARI, UScript_Devanagari},
    {i18n::languages::HINDI, UScript_Devanagari},
    {i18n::languages::LIMBU, UScript_Devanagari},
    {i18n::languages::MARATHI, UScript_Devanagari},
    {i18n::languages::NEPALI, UScript_Devanagari},
    {i18n::languages::SANSKRIT, UScript_Devanagari},
    {i18n::languages::ASSAMESE, UScript_Bengali},
    {i18n::languages::BENGALI, UScript_Bengali},
    {i18n::languages::PUNJABI, UScript_Gurmukhi},
    {i18n::languages::GUJARATI, UScript_Gujarati},
    {i18n::languages::ORIYA, UScript_Oriya},
    {i18n::languages::TAMIL, UScript_Tamil},
    {i18n::languages::TELUGU, UScript_Telugu},
    {i18n::languages::KANNADA, UScript_Kannada},
    {i18n::languages::MALAYALAM, UScript_Malayalam},
    {i18n::languages::SINHALESE, UScript_Sinhala},
    {i18n::languages::THAI, UScript_Thai},
    {i18n::languages::LAOTHIAN, UScript_Lao},
    {i18n::languages::DZONGKHA, UScript_Tibetan},
    {i18n::languages::TIBETAN, UScript_Tibetan},
    {i18n::languages::BURMESE, UScript_Myanmar},
    {i18n::languages::GEORGIAN, UScript_Georgian},
    {i18n::languages::KOREAN, UScript_Hangul},
    {i18n::languages::AMHARIC, UScript_Ethiopic},
    {i18n::languages::TIGRINYA, UScript_Ethiopic},
    {i18n::languages::CHEROKEE, UScript_Cherokee},
    {i18n::languages::INUKTITUT, UScript_Canadian_Aboriginal},
    {i18n::languages::KHMER, UScript_Khmer},
    {i18n::languages::MONGOLIAN, UScript_Mongolian},
    {i18n::languages::JAPANESE, UScript_Hiragana},
    {i18n::languages::JAPANESE, UScript_Katakana},
    {i18n::languages::CHINESE_T, UScript_Bopomofo},
    {i18n::languages::CHINESE, UScript_Han},
    {i18n::languages::CHINESE_T, UScript_Han},
    {i18n::languages::JAPANESE, UScript_Han},
    {i18n::languages::KOREAN, UScript_Han},
    {i18n::languages::ZHUANG, UScript_Han},
    {i18n::languages::TAGALOG, UScript_Tagalog},
    {i18n::languages::LIMBU, UScript_Limbu},
};

// These overloads let the templates below walk vectors of Segment values and vectors of wrapper
// pointers with the same loop. They return a reference to the underlying proto without copying it,
// so wrapper pointers must not be null and the vector must outlive the use.
const Segment& AsSegment(const Segment& segment) { return segment; }
const Segment& AsSegment(const TokenizableSegment* segment) {
  return *segment->segment();
}
const Segment& AsSegment(const AnnotatableSegment* segment) {
  return *segment->segment();
}

// The rule of a text family over a vector: per-segment texts joined with
// the segment separator and cleaned up.
template <typename Vector, typename Rule>
std::string JoinSegments(const Vector& segments, Rule rule) {
  // Each segment contributes one entry even when its text is empty, so the join still places a
  // separator for it. The cleanup runs again on the joined string because joining can create new
  // neighbours around the separators.
  std::vector<std::string> texts;
  texts.reserve(segments.size());
  for (const auto& segment : segments) texts.push_back(rule(AsSegment(segment)));
  return PreprocUtilities::RemoveExtraTokenSeparators(
      PreprocUtilities::RemoveTokenSegmentSeparator(
          absl::StrJoin(texts, PreprocUtilities::kSegmentSeparator)));
}

// Unlike JoinSegments, this adds no separator and does no cleanup. The raw text families need
// that, since their bytes must stay exactly as the segments hold them.
template <typename Vector, typename Rule>
std::string ConcatSegments(const Vector& segments, Rule rule) {
  std::string text;
  for (const auto& segment : segments) text.append(rule(AsSegment(segment)));
  return text;
}

// The cleanup that single-segment texts get, with the same two steps JoinSegments applies to a
// whole vector.
std::string CleanUp(absl::string_view text) {
  return PreprocUtilities::RemoveExtraTokenSeparators(
      PreprocUtilities::RemoveTokenSegmentSeparator(text));
}

// Built on the first call, with initialization guarded by the language against concurrent callers,
// and never deleted, so the reference stays usable even during static destruction.
const ProblematicCharacters& Problematic() {
  static const ProblematicCharacters* const kProblematic =
      new ProblematicCharacters;
  return *kProblematic;
}

// Adapts the character class above to the delimiter interface of absl::StrSplit, so that Sanitize
// can split on these characters. It is also created once and kept for the life of the process.
const UTF8StringUtils::UnicodePropertyDelimiter& ProblematicDelimiter() {
  static const auto* const kDelimiter =
      new UTF8StringUtils::UnicodePropertyDelimiter(Problematic());
  return *kDelimiter;
}

}  // namespace

// Before C++17 a static constexpr member needs a definition at namespace scope as soon as its
// address is used, and passing these arrays to absl::StrJoin or append does that.
constexpr char PreprocUtilities::kTokenSeparator[];
constexpr char PreprocUtilities::kSegmentSeparator[];
constexpr char PreprocUtilities::kSurfaceAnnotationSeparator[];
constexpr char PreprocUtilities::kTokenSplitChars[];

// ---------------------------------------------------- ProblematicCharacters

ProblematicCharacters::ProblematicCharacters()
    : characters_({0x00AD, 0x2028, 0x2029, 0x202F}) {}

// Code points below 0x20 hold except 0x09 and 0x0A, so 0x0D is problematic while 0x0A is kept. A
// negative value skips the range test and is not in the set, so it yields false.
bool ProblematicCharacters::HoldsFor(int c) const {
  if (c >= 0 && c < 0x20) return c != 0x09 && c != 0x0A;
  return c == 0x7F || characters_.contains(c);
}

// -------------------------------------------------------------- annotations

const SegmentAnnotation* PreprocUtilities::GetSegmentAnnotation(
    const Segment& segment, SegmentAnnotation::AnnotationTypes type) {
  // The pointer refers into the segment, so it must not be used after the segment is destroyed or
  // its annotations are changed. A missing annotation gives nullptr.
  const int index = GetSegmentAnnotationIndex(segment, type);
  return index < 0 ? nullptr : &segment.annotations(index);
}

int PreprocUtilities::GetSegmentAnnotationIndex(const Segment& segment,
                                                int type) {
  // The first match wins: if a segment carries two annotations of one type, the later one is never
  // reported by this lookup or by the helpers built on it.
  for (int i = 0; i < segment.annotations_size(); ++i) {
    if (segment.annotations(i).type() == type) return i;
  }
  return -1;
}

bool PreprocUtilities::HasAnnotation(const Segment& segment,
                                     SegmentAnnotation::AnnotationTypes type) {
  return GetSegmentAnnotationIndex(segment, type) >= 0;
}

const TokenAnnotation* PreprocUtilities::GetTokenAnnotation(
    const Token& token, TokenAnnotation::AnnotationTypes type) {
  const int index = GetTokenAnnotationIndex(token, type);
  return index < 0 ? nullptr : &token.annotations(index);
}

// The token counterpart of the segment lookup, with the same first-match rule and -1 for absence.
// MergeSegments uses the index rather than the pointer because it needs mutable access to the
// annotation.
int PreprocUtilities::GetTokenAnnotationIndex(
    const Token& token, TokenAnnotation::AnnotationTypes type) {
  for (int i = 0; i < token.annotations_size(); ++i) {
    if (token.annotations(i).type() == type) return i;
  }
  return -1;
}

bool PreprocUtilities::HasAnnotation(const Token& token,
                                     TokenAnnotation::AnnotationTypes type) {
  return GetTokenAnnotationIndex(token, type) >= 0;
}

bool PreprocUtilities::IsMetaToken(const Token& token) {
  return HasAnnotation(token, TokenAnnotation::META_TOKEN);
}

bool PreprocUtilities::IsContextToken(const Token& token) {
  return HasAnnotation(token, TokenAnnotation::CONTEXT_TOKEN);
}

// Reads the position from the first label of the annotation. The caller's own position is the
// fallback when the annotation is absent, has no labels, or has a first label without a position,
// so a token without reordering data stays where it is.
int PreprocUtilities::GetPosition(int position, const Token& token,
                                  TokenAnnotation::AnnotationTypes type) {
  const TokenAnnotation* annotation = GetTokenAnnotation(token, type);
  if (annotation == nullptr || annotation->labels_size() == 0 ||
      !annotation->labels(0).has_position()) {
    return position;
  }
  return annotation->labels(0).position();
}

// --------------------------------------------------------------- byte spans

std::pair<int, int> PreprocUtilities::GetByteOffsets(const Token& token) {
  // The span is half open and kept as two labels, the begin in the first and the end in the
  // second. A missing annotation and a malformed one both come back as (0, 0), so callers cannot
  // tell them from a real empty span at the start; only the malformed case is logged.
  const TokenAnnotation* span =
      GetTokenAnnotation(token, TokenAnnotation::BEGIN_AND_END_BYTES);
  if (span == nullptr) return {0, 0};
  if (span->labels_size() != 2) {
    LOG(ERROR) << "Token contains malformed BEGIN_AND_END_BYTES annotation with "
               << span->labels_size() << " labels";
    return {0, 0};
  }
  return {span->labels(0).position(), span->labels(1).position()};
}

std::pair<int, int> PreprocUtilities::GetByteOffsets(const Segment& segment) {
  // Covers from the begin of the first token to the end of the last, trusting token order instead
  // of searching for the minimum and maximum. If either of those tokens has no span, its side of
  // the result is 0.
  if (segment.tokens_size() == 0) return {0, 0};
  return {GetByteOffsets(segment.tokens(0)).first,
          GetByteOffsets(segment.tokens(segment.tokens_size() - 1)).second};
}

std::string PreprocUtilities::GetRawText(absl::string_view text,
                                         const Token& token) {
  const auto span = GetByteOffsets(token);
  const int64_t size = static_cast<int64_t>(text.size());
  // The begin must lie strictly inside the text, while the end may equal its size. With the nine
  // bytes of "hello big", the span (6, 9) yields "big". A token without a span gives (0, 0), which
  // returns an empty string quietly for non-empty text but is logged when the text is empty.
  if (span.first < 0 || span.second < 0 || span.first > span.second ||
      span.first >= size || span.second > size) {
    LOG(ERROR) << "Invalid byte span: (" << span.first << ", " << span.second
               << ")";
    return "";
  }
  return std::string(text.substr(span.first, span.second - span.first));
}

std::string PreprocUtilities::GetRawTextForTokenRange(const Segment& segment,
                                                      int first, int last) {
  // The token range is half open, and an empty or reversed range returns an empty string before
  // the bounds are looked at, so it is not logged even if the indices are out of range.
  const std::string raw = GetRawText(segment);
  if (raw.empty() || first >= last) return "";
  if (first < 0 || last > segment.tokens_size()) {
    LOG(ERROR) << "Invalid token range: (" << first << ", " << last
               << ") for segment size " << segment.tokens_size();
    return "";
  }
  // Cutting from the first token's begin to the last token's end keeps whatever lies between the
  // tokens, such as the original spacing. Joining token texts would lose that.
  const int begin = GetByteOffsets(segment.tokens(first)).first;
  const int end = GetByteOffsets(segment.tokens(last - 1)).second;
  const int64_t size = static_cast<int64_t>(raw.size());
  // substr throws when the start lies beyond the string and would silently shorten an end that is
  // too large, so both are checked first. A begin equal to the size is accepted here, provided the
  // end equals it too.
  if (begin < 0 || end < begin || begin > size || end > size) {
    LOG(ERROR) << "Invalid byte span: (" << begin << ", " << end << ")";
    return "";
  }
  return raw.substr(begin, end - begin);
}

std::string PreprocUtilities::GetSurfaceTextForTokenRange(
    const Segment& segment, int first, int last) {
  // Out-of-range indices are clamped, not reported as in the raw text version. With three tokens,
  // the range (-1, 9) becomes (0, 3), and a reversed range leaves the loop with nothing to do.
  // Surfaces are joined in token order, with no reordering and no cleanup.
  first = std::max(first, 0);
  last = std::min(last, segment.tokens_size());
  std::vector<absl::string_view> surfaces;
  for (int i = first; i < last; ++i) {
    surfaces.push_back(segment.tokens(i).surface());
  }
  return absl::StrJoin(surfaces, kTokenSeparator);
}

// -------------------------------------------------------------------- texts

int PreprocUtilities::NumTokens(const Segment& segment) {
  return segment.tokens_size();
}
int PreprocUtilities::NumTokens(const TokenizableSegment& segment) {
  return segment.tokens_size();
}
int PreprocUtilities::NumTokens(const AnnotatableSegment& segment) {
  return segment.tokens_size();
}
// Sums over the segments, so an empty vector counts as 0. The two pointer versions below
// dereference each element and therefore need non-null entries.
int PreprocUtilities::NumTokens(const Segments& segments) {
  int count = 0;
  for (const auto& segment : segments) count += segment.tokens_size();
  return count;
}
int PreprocUtilities::NumTokens(const TokenizableSegments& segments) {
  int count = 0;
  for (const auto* segment : segments) count += segment->tokens_size();
  return count;
}
int PreprocUtilities::NumTokens(const AnnotatableSegments& segments) {
  int count = 0;
  for (const auto* segment : segments) count += segment->tokens_size();
  return count;
}

std::string PreprocUtilities::GetRawText(const Segment& segment) {
  std::string text;
  // A malformed annotation is logged but does not stop the call; the result is then whatever
  // ReadUserInput left in the string.
  if (ReadUserInput(segment, &text) == UserInputState::kMalformed) {
    LOG(ERROR) << "Malformed USER_INPUT annotation";
  }
  return text;
}
std::string PreprocUtilities::GetRawText(const TokenizableSegment& segment) {
  return GetRawText(*segment.segment());
}
std::string PreprocUtilities::GetRawText(const AnnotatableSegment& segment) {
  return GetRawText(*segment.segment());
}
std::string PreprocUtilities::GetRawText(const SplittableSegment& segment) {
  // A splittable segment is read through its text alone, so the raw, trimmed, tokenized and
  // surface families return the same string for it.
  return std::string(segment.GetText());
}
std::string PreprocUtilities::GetRawText(const Segments& segments) {
  return ConcatSegments(segments,
                        [](const Segment& s) { return GetRawText(s); });
}
std::string PreprocUtilities::GetRawText(const TokenizableSegments& segments) {
  return ConcatSegments(segments,
                        [](const Segment& s) { return GetRawText(s); });
}
std::string PreprocUtilities::GetRawText(const AnnotatableSegments& segments) {
  return ConcatSegments(segments,
                        [](const Segment& s) { return GetRawText(s); });
}

std::string PreprocUtilities::GetTrimmedRawText(const Segment& segment) {
  std::string raw = GetRawText(segment);
  // The set does two jobs: it drops duplicates, so tokens that share one span have it erased once,
  // and it sorts the spans by begin for the erase loop below.
  std::set<std::pair<int, int>> spans;
  for (const Token& token : segment.tokens()) {
    if (HasAnnotation(token, TokenAnnotation::SKIP)) {
      spans.insert(GetByteOffsets(token));
    }
  }
  const int64_t size = static_cast<int64_t>(raw.size());
  // Every span is checked before anything is erased, so a bad one returns an empty string rather
  // than a half-trimmed text. The check also keeps erase from throwing on a start past the end.
  for (const auto& span : spans) {
    if (span.first < 0 || span.second < span.first || span.first >= size ||
        span.second > size) {
      LOG(ERROR) << "Invalid span: (" << span.first << ", " << span.second
                 << ")";
      return "";
    }
  }
  // Erasing from the back keeps the offsets of earlier spans valid, since removing bytes moves
  // only what follows them. For "hello big world" with a SKIP span of (6, 10), four bytes go and
  // "hello world" remains.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    raw.erase(it->first, it->second - it->first);
  }
  return raw;
}
std::string PreprocUtilities::GetTrimmedRawText(
    const TokenizableSegment& segment) {
  return GetTrimmedRawText(*segment.segment());
}
std::string PreprocUtilities::GetTrimmedRawText(
    const SplittableSegment& segment) {
  return std::string(segment.GetText());
}
std::string PreprocUtilities::GetTrimmedRawText(const Segments& segments) {
  return ConcatSegments(segments,
                        [](const Segment& s) { return GetTrimmedRawText(s); });
}
std::string PreprocUtilities::GetTrimmedRawText(
    const TokenizableSegments& segments) {
  return ConcatSegments(segments,
                        [](const Segment& s) { return GetTrimmedRawText(s); });
}
std::string PreprocUtilities::GetTrimmedRawText(
    const AnnotatableSegments& segments) {
  return ConcatSegments(segments,
                        [](const Segment& s) { return GetTrimmedRawText(s); });
}

std::string PreprocUtilities::GetTokenizedText(const Segment& segment) {
  std::string text;
  for (const Token& token : segment.tokens()) {
    // No separator is written while the text is still empty, so leading tokens with empty raw text
    // leave no gap. Empty tokens further on do produce doubled separators, which the cleanup at
    // the end collapses.
    if (!text.empty()) text.append(kTokenSeparator);
    text.append(token.raw());
  }
  return CleanUp(text);
}
std::string PreprocUtilities::GetTokenizedText(
    const TokenizableSegment& segment) {
  return GetTokenizedText(*segment.segment());
}
std::string PreprocUtilities::GetTokenizedText(
    const AnnotatableSegment& segment) {
  return GetTokenizedText(*segment.segment());
}
std::string PreprocUtilities::GetTokenizedText(
    const SplittableSegment& segment) {
  return std::string(segment.GetText());
}
std::string PreprocUtilities::GetTokenizedText(const Segments& segments) {
  return JoinSegments(segments,
                      [](const Segment& s) { return GetTokenizedText(s); });
}
std::string PreprocUtilities::GetTokenizedText(
    const TokenizableSegments& segments) {
  return JoinSegments(segments,
                      [](const Segment& s) { return GetTokenizedText(s); });
}
std::string PreprocUtilities::GetTokenizedText(
    const AnnotatableSegments& segments) {
  return JoinSegments(segments,
                      [](const Segment& s) { return GetTokenizedText(s); });
}
std::string PreprocUtilities::GetTokenizedText(const Token& token) {
  return token.raw();
}

// Returns views into the token surfaces, so the segment must outlive the result and stay
// unmodified meanwhile. The vector holds words rather than tokens and its indices need not match
// token indices.
std::vector<absl::string_view> PreprocUtilities::GetSurfaceVector(
    const Segment& segment, bool reorder) {
  const int n = segment.tokens_size();
  std::vector<absl::string_view> slots(n);
  for (int i = 0; i < n; ++i) {
    const Token& token = segment.tokens(i);
    // With reordering on, each token names its own target slot. Surfaces A, B, C with positions 2,
    // 0, 1 land as B, C, A.
    int slot = reorder ? GetPosition(i, token, TokenAnnotation::REORDERING) : i;
    // An out-of-range slot would write outside the vector, so that token falls back to its own
    // index. The remaining tokens are still reordered.
    if (slot < 0 || slot >= n) {
      LOG(ERROR) << "Invalid REORDERING annotation found, skipping "
                    "reordering: "
                 << DebugString(token);
      slot = i;
    }
    // When two tokens claim the same slot, the later one replaces the earlier. A slot nobody
    // claims stays an empty view and disappears in the split below.
    slots[slot] = token.surface();
  }
  std::vector<absl::string_view> words;
  // Splitting on spaces turns a surface such as "New York" into two words and drops empty
  // surfaces, so the result can be longer or shorter than the token list.
  for (absl::string_view slot : slots) {
    for (absl::string_view word :
         absl::StrSplit(slot, ' ', absl::SkipEmpty())) {
      words.push_back(word);
    }
  }
  return words;
}
std::vector<absl::string_view> PreprocUtilities::GetSurfaceVector(
    const TokenizableSegment& segment, bool reorder) {
  return GetSurfaceVector(*segment.segment(), reorder);
}
std::vector<absl::string_view> PreprocUtilities::GetSurfaceVector(
    const AnnotatableSegment& segment, bool reorder) {
  return GetSurfaceVector(*segment.segment(), reorder);
}

// Uses the reordered words, so the output can differ in order from GetTokenizedText and from
// GetTrimmedSurfaceText, both of which follow token order.
std::string PreprocUtilities::GetSurfaceText(const Segment& segment) {
  return CleanUp(absl::StrJoin(GetSurfaceVector(segment, true),
                               kTokenSeparator));
}
std::string PreprocUtilities::GetSurfaceText(
    const TokenizableSegment& segment) {
  return GetSurfaceText(*segment.segment());
}
std::string PreprocUtilities::GetSurfaceText(
    const AnnotatableSegment& segment) {
  return GetSurfaceText(*segment.segment());
}
std::string PreprocUtilities::GetSurfaceText(const SplittableSegment& segment) {
  return std::string(segment.GetText());
}
std::string PreprocUtilities::GetSurfaceText(const Segments& segments) {
  return JoinSegments(segments,
                      [](const Segment& s) { return GetSurfaceText(s); });
}
std::string PreprocUtilities::GetSurfaceText(
    const TokenizableSegments& segments) {
  return JoinSegments(segments,
                      [](const Segment& s) { return GetSurfaceText(s); });
}
std::string PreprocUtilities::GetSurfaceText(
    const AnnotatableSegments& segments) {
  return JoinSegments(segments,
                      [](const Segment& s) { return GetSurfaceText(s); });
}
std::string PreprocUtilities::GetSurfaceText(const Token& token) {
  return token.surface();
}

std::string PreprocUtilities::GetTrimmedSurfaceText(const Segment& segment) {
  std::vector<absl::string_view> surfaces;
  // Leaves out SKIP tokens before joining, so no separator is written for them. Token positions
  // from REORDERING annotations are not consulted here.
  for (const Token& token : segment.tokens()) {
    if (!HasAnnotation(token, TokenAnnotation::SKIP)) {
      surfaces.push_back(token.surface());
    }
  }
  return CleanUp(absl::StrJoin(surfaces, kTokenSeparator));
}
std::string PreprocUtilities::GetTrimmedSurfaceText(
    const TokenizableSegment& segment) {
  return GetTrimmedSurfaceText(*segment.segment());
}
std::string PreprocUtilities::GetTrimmedSurfaceText(
    const AnnotatableSegment& segment) {
  return GetTrimmedSurfaceText(*segment.segment());
}
std::string PreprocUtilities::GetTrimmedSurfaceText(const Segments& segments) {
  return JoinSegments(
      segments, [](const Segment& s) { return GetTrimmedSurfaceText(s); });
}
std::string PreprocUtilities::GetTrimmedSurfaceText(
    const TokenizableSegments& segments) {
  return JoinSegments(
      segments, [](const Segment& s) { return GetTrimmedSurfaceText(s); });
}
std::string PreprocUtilities::GetTrimmedSurfaceText(
    const AnnotatableSegments& segments) {
  return JoinSegments(
      segments, [](const Segment& s) { return GetTrimmedSurfaceText(s); });
}
std::string PreprocUtilities::GetTrimmedSurfaceText(const Token& token) {
  // A skipped token gives an empty string, matching its absence from the segment version.
  return HasAnnotation(token, TokenAnnotation::SKIP) ? "" : token.surface();
}

// Both conditions are needed: a segment with raw text but no tokens yet is not empty, nor is one
// with tokens but no raw text.
bool PreprocUtilities::IsEmpty(const Segment& segment) {
  return segment.tokens_size() == 0 && GetRawText(segment).empty();
}
bool PreprocUtilities::IsEmpty(const TokenizableSegment& segment) {
  return IsEmpty(*segment.segment());
}
bool PreprocUtilities::IsEmpty(const AnnotatableSegment& segment) {
  return IsEmpty(*segment.segment());
}
bool PreprocUtilities::IsEmpty(const SplittableSegment& segment) {
  return segment.GetText().empty();
}
// Stops at the first segment with content. An empty vector counts as empty.
bool PreprocUtilities::IsEmpty(const Segments& segments) {
  for (const auto& segment : segments) {
    if (!IsEmpty(segment)) return false;
  }
  return true;
}

std::vector<absl::string_view> PreprocUtilities::GetTokenVector(
    const Segment& segment) {
  // One view per token, empty raw texts included, so index i always belongs to token i, unlike in
  // GetSurfaceVector. The views point into the segment and must not outlive it.
  std::vector<absl::string_view> tokens;
  tokens.reserve(segment.tokens_size());
  for (const Token& token : segment.tokens()) tokens.push_back(token.raw());
  return tokens;
}
std::vector<absl::string_view> PreprocUtilities::GetTokenVector(
    const TokenizableSegment& segment) {
  return GetTokenVector(*segment.segment());
}
std::vector<absl::string_view> PreprocUtilities::GetTokenVector(
    const AnnotatableSegment& segment) {
  return GetTokenVector(*segment.segment());
}

std::string PreprocUtilities::RemoveTokenSegmentSeparator(
    absl::string_view text) {
  // Two nested passes are needed because replacements do not overlap. In "a \t b" the first pass
  // consumes the space and the tab, giving "a\t b", and only a second pass can then match the tab
  // with the space after it, giving "a\tb". Each pass removes one adjacent space per tab.
  return absl::StrReplaceAll(absl::StrReplaceAll(text, {{" \t", "\t"}}),
                             {{"\t ", "\t"}});
}

std::string PreprocUtilities::RemoveExtraTokenSeparators(
    absl::string_view text) {
  // Texts of at most one byte are returned unchanged, so a single space survives, while a text of
  // two spaces becomes empty. For longer texts, runs of spaces shrink to one and leading and
  // trailing spaces vanish; other whitespace is not touched.
  if (text.size() <= 1) return std::string(text);
  return absl::StrJoin(absl::StrSplit(text, ' ', absl::SkipEmpty()), " ");
}

// Builds the text in a fixed order: choose a base, replace it, append annotations, then insert to
// the left and to the right. The order matters, because annotations must attach to the word itself
// and not to the inserted neighbours.
std::string PreprocUtilities::GetRearrangedSurface(const Token& token) {
  // Meta and context tokens start from their surface, other tokens from their raw text.
  std::string text =
      IsMetaToken(token) || IsContextToken(token) ? token.surface()
                                                  : token.raw();
  const TokenAnnotation* replacement =
      GetTokenAnnotation(token, TokenAnnotation::SURFACE_REPLACEMENT);
  // When there are several replacement labels, the last one wins. A replacement may be empty,
  // which also suppresses the surface annotations below.
  if (replacement != nullptr && replacement->labels_size() > 0) {
    text = replacement->labels(replacement->labels_size() - 1).text();
  }
  const TokenAnnotation* annotation =
      GetTokenAnnotation(token, TokenAnnotation::SURFACE_ANNOTATION);
  // Annotations are appended only to existing text, so a token replaced by nothing does not leave
  // a bare separator and label behind. Several labels follow one another, each with its own
  // separator.
  if (!text.empty() && annotation != nullptr) {
    for (const auto& label : annotation->labels()) {
      absl::StrAppend(&text, kSurfaceAnnotationSeparator, label.text());
    }
  }
  if (const TokenAnnotation* left =
          GetTokenAnnotation(token, TokenAnnotation::SURFACE_INSERTION_LEFT)) {
    // Each label goes to the very front, so later labels end up further left: labels a and b
    // before x read b, a, x. The separator is inserted first because the label must then land
    // ahead of it.
    for (const auto& label : left->labels()) {
      if (!text.empty()) text.insert(0, kTokenSeparator);
      text.insert(0, label.text());
    }
  }
  if (const TokenAnnotation* right =
          GetTokenAnnotation(token, TokenAnnotation::SURFACE_INSERTION_RIGHT)) {
    // Right insertions keep label order: c and d after x read x, c, d. If the text is still empty,
    // the first label is added without a leading separator.
    for (const auto& label : right->labels()) {
      if (!text.empty()) text.append(kTokenSeparator);
      text.append(label.text());
    }
  }
  return text;
}

// Returns two lines for display, raw texts first and surfaces second, in which the brackets of
// each token line up.
std::pair<std::string, std::string> PreprocUtilities::GetBracketView(
    const Segment& segment) {
  std::vector<std::string> raws;
  std::vector<std::string> surfaces;
  for (const Token& token : segment.tokens()) {
    std::string raw = token.raw();
    std::string surface = token.surface();
    // Lengths are counted in characters rather than bytes, since byte counts would pad non-ASCII
    // text wrongly. For raw "don't" and surface "do not" the lengths are 5 and 6, so the raw side
    // gets one space and the pair reads "[don't ]" over "[do not]".
    const int raw_length = EncodingUtils::UTF8StrLen(raw);
    const int surface_length = EncodingUtils::UTF8StrLen(surface);
    if (raw_length < surface_length) {
      raw.append(surface_length - raw_length, ' ');
    } else {
      surface.append(raw_length - surface_length, ' ');
    }
    raws.push_back(absl::StrCat("[", raw, "]"));
    surfaces.push_back(absl::StrCat("[", surface, "]"));
  }
  return {absl::StrJoin(raws, " "), absl::StrJoin(surfaces, " ")};
}

// --------------------------------------------------------------- conversion

std::string PreprocUtilities::Sanitize(absl::string_view text) {
  // Bytes outside valid UTF-8 become spaces, one for one.
  std::string valid(text);
  const int32_t length = static_cast<int32_t>(valid.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past what it read and sets c negative for an ill-formed sequence. It can
    // step over several bytes at once, so i is put back to the byte after the bad one and decoding
    // resumes there. A truncated sequence of two bytes between a and b thus becomes two spaces.
    U8_NEXT(valid.data(), i, length, c);
    if (c < 0) {
      valid[start] = ' ';
      i = start + 1;
    }
  }
  // Splitting on the problematic characters and joining with nothing deletes them, so their
  // neighbours become adjacent. The UTF-8 repair comes first so that this step and the
  // normalization receive well-formed text.
  const std::string cleaned =
      absl::StrJoin(absl::StrSplit(valid, ProblematicDelimiter()), "");
  std::string normalized;
  NormalizeUTF8::NormalizeForDisplay(cleaned, true, &normalized, nullptr);
  // Runs last, on the normalized text, so it also catches pairs that became adjacent through the
  // removals above. Of three such sequences in a row, the first two are merged and the third
  // stays.
  return absl::StrReplaceAll(normalized,
                             {{"\xE1\x8D\xA1\xE1\x8D\xA1", "\xE1\x8D\xA2"}});
}

// Convenience form that returns the segment by value; the work and the handling of empty text are
// in the pointer version.
Segment PreprocUtilities::ConvertTextToSegment(
    absl::string_view text, bool tokenized_input, bool sanitize,
    absl::string_view token_separators) {
  Segment segment;
  ConvertTextToSegment(text, &segment, tokenized_input, sanitize,
                       token_separators);
  return segment;
}

void PreprocUtilities::ConvertTextToSegment(
    absl::string_view text, Segment* segment, bool tokenized_input,
    bool sanitize, absl::string_view token_separators) {
  // A null target stops the process here rather than failing later. The text must not view memory
  // owned by this segment, because the segment is cleared before the text is read.
  CHECK(segment != nullptr) << "segment != nullptr";
  // Cleared, not replaced: a segment refilled sentence after sentence keeps
  // its tokens' memory.
  segment->Clear();
  // Empty text leaves a cleared segment, with neither tokens nor annotations.
  if (text.empty()) return;
  // The pieces below are views into this copy, so it has to stay alive and unchanged until SetText
  // has run.
  const std::string working = sanitize ? Sanitize(text) : std::string(text);
  std::vector<absl::string_view> pieces;
  // The empty separator list needs its own branch because absl::ByAnyChar with an empty set would
  // cut the text into single characters. Here the whole text becomes one piece instead.
  if (token_separators.empty()) {
    if (!working.empty()) pieces.push_back(working);
  } else {
    // Any one of the listed characters separates tokens, and empty pieces are dropped, so with
    // space and comma as separators "a, b" gives just a and b.
    pieces = absl::StrSplit(working, absl::ByAnyChar(token_separators),
                            absl::SkipEmpty());
  }
  // For tokenized input no whole text is passed along with the pieces; otherwise the working copy
  // goes with them, so the raw text is the sanitized version when sanitizing is on.
  TokenizableSegment(segment).SetText(
      pieces, tokenized_input ? absl::string_view() : working);
}

PreprocUtilities::Segments PreprocUtilities::ConvertTextToSegments(
    absl::string_view text, bool tokenized_input, bool sanitize,
    absl::string_view token_separators, absl::string_view segment_separators) {
  std::vector<absl::string_view> pieces;
  // As with tokens, an empty separator list means no splitting, so the text becomes one segment.
  if (segment_separators.empty()) {
    pieces.push_back(text);
  } else {
    // Empty pieces are kept here, unlike in the token split: with newline as the separator,
    // "a\n\nb" yields three segments, the middle one empty. The split sees the original text, and
    // each piece is sanitized afterwards, so sanitizing cannot remove a separator before it has
    // acted.
    pieces = absl::StrSplit(text, absl::ByAnyChar(segment_separators));
  }
  return ConvertTextToSegments(pieces, tokenized_input, sanitize,
                               token_separators);
}

void PreprocUtilities::ConvertTextToSegments(
    absl::string_view text, Segments* segments, bool tokenized_input,
    bool sanitize, absl::string_view token_separators,
    absl::string_view segment_separators) {
  // The new vector is built completely before it is assigned, so the previous contents are
  // replaced, not extended.
  CHECK(segments != nullptr) << "segments != nullptr";
  *segments = ConvertTextToSegments(text, tokenized_input, sanitize,
                                    token_separators, segment_separators);
}

PreprocUtilities::Segments PreprocUtilities::ConvertTextToSegments(
    const std::vector<absl::string_view>& texts, bool tokenized_input,
    bool sanitize, absl::string_view token_separators) {
  Segments segments;
  segments.reserve(texts.size());
  // Exactly one segment per input text, in order, with empty texts giving empty segments, so
  // callers can match results to inputs by index.
  for (absl::string_view text : texts) {
    segments.push_back(ConvertTextToSegment(text, tokenized_input, sanitize,
                                            token_separators));
  }
  return segments;
}

// Checks that token spans fit the raw text: non-empty, inside it, in order and without overlap.
// Gaps between tokens are allowed. Spans (0, 5) and (6, 9) pass over nine bytes, while (0, 5) and
// (4, 9) fail.
bool PreprocUtilities::IsUserInputConsistent(const Segment& segment) {
  // Tokens require a USER_INPUT annotation for their spans to refer to. A segment with no tokens
  // needs none and is consistent.
  if (segment.tokens_size() > 0 &&
      !HasAnnotation(segment, SegmentAnnotation::USER_INPUT)) {
    return false;
  }
  const int64_t size = static_cast<int64_t>(GetRawText(segment).size());
  int previous_end = 0;
  for (const Token& token : segment.tokens()) {
    // Meta and context tokens are exempt and do not move previous_end. Any other token without a
    // span reads as (0, 0) and fails the test below, because an empty span is not accepted.
    if (IsMetaToken(token) || IsContextToken(token)) continue;
    const auto span = GetByteOffsets(token);
    if (span.first < 0 || span.first >= span.second || span.first >= size ||
        span.second > size || span.first < previous_end) {
      return false;
    }
    previous_end = span.second;
  }
  return true;
}
bool PreprocUtilities::IsUserInputConsistent(
    const TokenizableSegment& segment) {
  return IsUserInputConsistent(*segment.segment());
}
bool PreprocUtilities::IsUserInputConsistent(
    const SplittableSegment& segment) {
  // A splittable segment has no byte spans to test, so its pieces are concatenated and must
  // reproduce the text exactly, separators included.
  std::string joined;
  for (absl::string_view piece : segment) joined.append(piece.data(), piece.size());
  return joined == segment.GetText();
}
bool PreprocUtilities::IsUserInputConsistent(const Segments& segments) {
  for (const auto& segment : segments) {
    if (!IsUserInputConsistent(segment)) return false;
  }
  return true;
}
bool PreprocUtilities::IsUserInputConsistent(
    const TokenizableSegments& segments) {
  for (const auto* segment : segments) {
    if (!IsUserInputConsistent(*segment->segment())) return false;
  }
  return true;
}

// Appends a new annotation and does not look for an existing one. The span bounds are token
// indices covering all tokens present now, so this has to be called after the tokens have been
// added.
void PreprocUtilities::SetUserInput(absl::string_view text, Segment* segment) {
  SegmentAnnotation* annotation = segment->add_annotations();
  annotation->set_type(SegmentAnnotation::USER_INPUT);
  SegmentAnnotation_Label_Span* span = annotation->add_labels()->add_spans();
  span->set_text(text.data(), text.size());
  span->set_begin(0);
  span->set_end(segment->tokens_size());
}

absl::StatusOr<Segment> PreprocUtilities::MergeSegments(
    const Segments& segments) {
  // With no input the result is a default segment. A single segment is returned as it is, with all
  // its annotations, whereas a real merge carries over only those rebuilt below.
  if (segments.empty()) return Segment();
  if (segments.size() == 1) return segments[0];
  Segment merged;
  // Number of raw bytes contributed by the segments already handled, which is the amount the next
  // segment's spans must move. It is 64 bits wide so that the range check below works on the true
  // sum.
  int64_t offset = 0;
  std::string raw;
  for (const Segment& segment : segments) {
    for (const Token& token : segment.tokens()) {
      Token* copy = merged.add_tokens();
      *copy = token;
      // Until some raw text has been added there is nothing to shift, so the token copy is already
      // correct. This also covers leading segments with empty raw text.
      if (offset == 0) continue;
      const int index =
          GetTokenAnnotationIndex(*copy, TokenAnnotation::BEGIN_AND_END_BYTES);
      if (index < 0) continue;
      // Begin and end move by the same amount. Merging raw texts "ab" and "cd" turns a span of (0,
      // 2) in the second segment into (2, 4).
      for (auto& label : *copy->mutable_annotations(index)->mutable_labels()) {
        const int64_t position = label.position() + offset;
        // Positions are stored in 32 bits, so a larger sum becomes an error instead of wrapping.
        // The partly built segment is dropped and the inputs are untouched.
        if (position > std::numeric_limits<int32_t>::max()) {
          return absl::OutOfRangeError(absl::StrCat(
              "Merged byte offset out of range: ", DebugString(segment)));
        }
        label.set_position(static_cast<int32_t>(position));
      }
    }
    // The offset grows only after this segment's tokens are done, and by the byte size of exactly
    // what was appended. No separator goes between the raw texts; adding one would require
    // counting it here as well.
    const std::string segment_raw = GetRawText(segment);
    raw.append(segment_raw);
    offset += static_cast<int64_t>(segment_raw.size());
  }
  // Comes after the loop because SetUserInput records the final number of tokens.
  SetUserInput(raw, &merged);
  // The first segment decides whether the merged one gets piece ids. If it does, ids are
  // concatenated in segment order, and later segments without them add nothing.
  if (HasAnnotation(segments.front(), SegmentAnnotation::PIECE_IDS)) {
    SegmentAnnotation* ids = merged.add_annotations();
    ids->set_type(SegmentAnnotation::PIECE_IDS);
    for (const Segment& segment : segments) {
      const SegmentAnnotation* piece_ids =
          GetSegmentAnnotation(segment, SegmentAnnotation::PIECE_IDS);
      if (piece_ids == nullptr) continue;
      ids->mutable_ids()->MergeFrom(piece_ids->ids());
    }
  }
  // This marker is taken from the last segment alone; on earlier segments it has no effect on the
  // result.
  if (HasAnnotation(segments.back(), SegmentAnnotation::HAS_PERIOD_TRICK)) {
    merged.add_annotations()->set_type(SegmentAnnotation::HAS_PERIOD_TRICK);
  }
  return merged;
}

// ---------------------------------------------------------------- languages

absl::Status PreprocUtilities::GetLanguagesFromString(absl::string_view list,
                                                      LanguageSet* languages) {
  // Languages are added to whatever the set already holds. Blank entries are skipped, so "en, ,fr"
  // reads as two languages and an empty list succeeds without adding any.
  for (absl::string_view piece : absl::StrSplit(list, ',', absl::SkipEmpty())) {
    piece = absl::StripAsciiWhitespace(piece);
    if (piece.empty()) continue;
    Language language;
    // Parsing stops at the first unknown name, but languages read before it remain in the set, so
    // a caller that gets an error must not assume the set is unchanged.
    if (!vesk_nlp::Languages::LanguageFromCodeOrName(piece, &language)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown language '", piece, "'"));
    }
    languages->insert(language);
  }
  return absl::OkStatus();
}

namespace {

// The pair table indexed in both directions. Both maps are filled from the same rows, so a
// language lists a script exactly when that script lists the language.
struct ScriptMaps {
  std::map<UnicodeScript, PreprocUtilities::LanguageSet> languages;
  std::map<Language, PreprocUtilities::ScriptSet> scripts;
};

const ScriptMaps& GetScriptMaps() {
  // The table is indexed once, on first use, with thread-safe initialization of the static. The
  // maps are never modified or deleted afterwards, so references to the sets inside them stay
  // valid for the rest of the process.
  static const ScriptMaps* const kMaps = [] {
    auto* maps = new ScriptMaps;
    for (const LanguageScript& pair : kLanguageScriptPairs) {
      maps->languages[pair.script].insert(pair.language);
      maps->scripts[pair.language].insert(pair.script);
    }
    return maps;
  }();
  return *kMaps;
}

}  // namespace

// Returns a long-lived reference, so no copy is needed. Han, for example, gives both Chinese
// entries, Japanese, Korean and Zhuang.
const PreprocUtilities::LanguageSet& PreprocUtilities::GetLanguagesFromScript(
    UnicodeScript script) {
  // Scripts without a row share this one empty set, which lets the function return a reference in
  // that case too and saves callers a null check.
  static const LanguageSet* const kEmpty = new LanguageSet;
  const auto& map = GetScriptMaps().languages;
  auto it = map.find(script);
  return it == map.end() ? *kEmpty : it->second;
}

// The reverse lookup, with the same lifetime and the same empty result for a language without a
// row. Japanese gives Hiragana, Katakana and Han.
const PreprocUtilities::ScriptSet& PreprocUtilities::GetScriptsFromLanguage(
    Language language) {
  static const ScriptSet* const kEmpty = new ScriptSet;
  const auto& map = GetScriptMaps().scripts;
  auto it = map.find(language);
  return it == map.end() ? *kEmpty : it->second;
}

}  // namespace nlp
