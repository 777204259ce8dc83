// Questions asked of segments by the preprocessor, the preprocessing
// components and the translation paths: annotations, byte spans, raw,
// tokenized and surface texts, the surface rebuilt from its annotations,
// plain text turned into segments, input cleaning, the scripts languages
// are written in, and language lists.
//
// Text families take any of several containers, one rule per family:
//   - nlp::Segment: the rule itself;
//   - TokenizableSegment, AnnotatableSegment: the rule on the wrapped
//     segment;
//   - SplittableSegment: every raw, trimmed, tokenized and surface text is
//     the whole text;
//   - vectors: per-segment results combined (raw texts concatenated, the
//     tokenized and surface texts joined by kSegmentSeparator and cleaned
//     up, token counts summed, emptiness and consistency over all).
//
// Texts built from tokens are joined with kTokenSeparator and cleaned up:
// a space next to a tab disappears, runs of spaces become one, leading and
// trailing spaces go.
//
// Failures are logged and give the stated fallback (an empty text, the
// span (0, 0)); positions and spans are checked against the token list and
// the text, so no call reads out of range. All functions may be called
// from any thread; the language-script maps and the cleaning objects are
// built once on first use.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_UTILITIES_H_
#define NLP_PREPROC_INTERNAL_PREPROC_UTILITIES_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/preproc_segment.h"
#include "util/utf8/unicode_property.h"
#include "util/utf8/unicode_script.h"

namespace nlp {

// Characters Sanitize deletes: U+00AD, U+2028, U+2029, U+202F, and every C0
// control and U+007F except tab and line feed.
class ProblematicCharacters : public UnicodeProperty {
 public:
  ProblematicCharacters();
  using UnicodeProperty::HoldsFor;
  bool HoldsFor(int c) const override;

 private:
  absl::flat_hash_set<int> characters_;
};

class PreprocUtilities {
 public:
  static constexpr char kTokenSeparator[] = " ";
  static constexpr char kSegmentSeparator[] = "\t";
  static constexpr char kSurfaceAnnotationSeparator[] = "~~";
  static constexpr char kTokenSplitChars[] = " \t\n";

  using Segments = std::vector<Segment>;
  using TokenizableSegments = std::vector<TokenizableSegment*>;
  using AnnotatableSegments = std::vector<AnnotatableSegment*>;
  using LanguageSet = std::set<i18n::languages::Language>;
  using ScriptSet = std::set<UnicodeScript>;

  // ------------------------------------------------------------ annotations
  // Linear scans by type; null or -1 when absent.
  static const SegmentAnnotation* GetSegmentAnnotation(
      const Segment& segment, SegmentAnnotation::AnnotationTypes type);
  static int GetSegmentAnnotationIndex(const Segment& segment, int type);
  static bool HasAnnotation(const Segment& segment,
                            SegmentAnnotation::AnnotationTypes type);
  static const TokenAnnotation* GetTokenAnnotation(
      const Token& token, TokenAnnotation::AnnotationTypes type);
  static int GetTokenAnnotationIndex(const Token& token,
                                     TokenAnnotation::AnnotationTypes type);
  static bool HasAnnotation(const Token& token,
                            TokenAnnotation::AnnotationTypes type);
  static bool IsMetaToken(const Token& token);
  static bool IsContextToken(const Token& token);
  // The first label's position of the token's annotation of the type;
  // `position` when there is none.
  static int GetPosition(int position, const Token& token,
                         TokenAnnotation::AnnotationTypes type);

  // ------------------------------------------------------------- byte spans
  // (begin, end) of BEGIN_AND_END_BYTES; (0, 0) when absent or malformed
  // (logged).
  static std::pair<int, int> GetByteOffsets(const Token& token);
  // Begin of the first token, end of the last; (0, 0) without tokens.
  static std::pair<int, int> GetByteOffsets(const Segment& segment);
  // The bytes of `text` the token's span covers; empty (logged) when the
  // span does not lie inside the text.
  static std::string GetRawText(absl::string_view text, const Token& token);
  // The raw text from the begin of token `first` to the end of token
  // `last` - 1; empty when first >= last, and empty (logged) when the range
  // or the spans do not fit.
  static std::string GetRawTextForTokenRange(const Segment& segment,
                                             int first, int last);
  // Surfaces of tokens first .. last - 1 joined by " " (the range clamped
  // to the token list).
  static std::string GetSurfaceTextForTokenRange(const Segment& segment,
                                                 int first, int last);

  // ------------------------------------------------------------------ texts
  static int NumTokens(const Segment& segment);
  static int NumTokens(const TokenizableSegment& segment);
  static int NumTokens(const AnnotatableSegment& segment);
  static int NumTokens(const Segments& segments);
  static int NumTokens(const TokenizableSegments& segments);
  static int NumTokens(const AnnotatableSegments& segments);

  // The recorded user input (empty when none; malformed is logged).
  static std::string GetRawText(const Segment& segment);
  static std::string GetRawText(const TokenizableSegment& segment);
  static std::string GetRawText(const AnnotatableSegment& segment);
  static std::string GetRawText(const SplittableSegment& segment);
  static std::string GetRawText(const Segments& segments);
  static std::string GetRawText(const TokenizableSegments& segments);
  static std::string GetRawText(const AnnotatableSegments& segments);

  // The user input without the bytes of SKIP tokens.
  static std::string GetTrimmedRawText(const Segment& segment);
  static std::string GetTrimmedRawText(const TokenizableSegment& segment);
  static std::string GetTrimmedRawText(const SplittableSegment& segment);
  static std::string GetTrimmedRawText(const Segments& segments);
  static std::string GetTrimmedRawText(const TokenizableSegments& segments);
  static std::string GetTrimmedRawText(const AnnotatableSegments& segments);

  // The tokens' raw strings joined.
  static std::string GetTokenizedText(const Segment& segment);
  static std::string GetTokenizedText(const TokenizableSegment& segment);
  static std::string GetTokenizedText(const AnnotatableSegment& segment);
  static std::string GetTokenizedText(const SplittableSegment& segment);
  static std::string GetTokenizedText(const Segments& segments);
  static std::string GetTokenizedText(const TokenizableSegments& segments);
  static std::string GetTokenizedText(const AnnotatableSegments& segments);
  static std::string GetTokenizedText(const Token& token);

  // The surfaces in REORDERING order, joined.
  static std::string GetSurfaceText(const Segment& segment);
  static std::string GetSurfaceText(const TokenizableSegment& segment);
  static std::string GetSurfaceText(const AnnotatableSegment& segment);
  static std::string GetSurfaceText(const SplittableSegment& segment);
  static std::string GetSurfaceText(const Segments& segments);
  static std::string GetSurfaceText(const TokenizableSegments& segments);
  static std::string GetSurfaceText(const AnnotatableSegments& segments);
  static std::string GetSurfaceText(const Token& token);

  // The surfaces of the tokens without SKIP, in token order, joined.
  static std::string GetTrimmedSurfaceText(const Segment& segment);
  static std::string GetTrimmedSurfaceText(const TokenizableSegment& segment);
  static std::string GetTrimmedSurfaceText(const AnnotatableSegment& segment);
  static std::string GetTrimmedSurfaceText(const Segments& segments);
  static std::string GetTrimmedSurfaceText(
      const TokenizableSegments& segments);
  static std::string GetTrimmedSurfaceText(
      const AnnotatableSegments& segments);
  static std::string GetTrimmedSurfaceText(const Token& token);

  // No tokens and an empty raw text.
  static bool IsEmpty(const Segment& segment);
  static bool IsEmpty(const TokenizableSegment& segment);
  static bool IsEmpty(const AnnotatableSegment& segment);
  static bool IsEmpty(const SplittableSegment& segment);
  static bool IsEmpty(const Segments& segments);

  // Views of the tokens' raw strings; valid while the segment is unchanged.
  static std::vector<absl::string_view> GetTokenVector(const Segment& segment);
  static std::vector<absl::string_view> GetTokenVector(
      const TokenizableSegment& segment);
  static std::vector<absl::string_view> GetTokenVector(
      const AnnotatableSegment& segment);
  // The surface words (surfaces cut at spaces), placed by REORDERING when
  // `reorder` is set; valid while the segment is unchanged.
  static std::vector<absl::string_view> GetSurfaceVector(
      const Segment& segment, bool reorder);
  static std::vector<absl::string_view> GetSurfaceVector(
      const TokenizableSegment& segment, bool reorder);
  static std::vector<absl::string_view> GetSurfaceVector(
      const AnnotatableSegment& segment, bool reorder);

  // Each " \t" becomes "\t", then each "\t " becomes "\t".
  static std::string RemoveTokenSegmentSeparator(absl::string_view text);
  // Runs of spaces become one; leading and trailing spaces go (a text of at
  // most one byte is returned as it is).
  static std::string RemoveExtraTokenSeparators(absl::string_view text);

  // The text the token contributes to the output: its raw (surface for
  // meta and context tokens), the last replacement, "~~" and each surface
  // annotation, left insertions before and right insertions after, each
  // set apart by a space.
  static std::string GetRearrangedSurface(const Token& token);
  // The raw strings and the surfaces, each in brackets and padded to equal
  // width in characters, so the two lines align.
  static std::pair<std::string, std::string> GetBracketView(
      const Segment& segment);

  // ------------------------------------------------------------- conversion
  // A cleaned copy: bytes outside valid UTF-8 become spaces (length kept),
  // problematic characters are deleted, the text is normalized for display
  // (references left as they are), and "፡፡" becomes "።".
  static std::string Sanitize(absl::string_view text);
  // Tokens at every byte of `token_separators` (empty pieces dropped),
  // from the sanitised text when `sanitize` is set. Unless
  // `tokenized_input`, each token gets its span in that text and the text
  // is recorded as user input.
  static Segment ConvertTextToSegment(absl::string_view text,
                                      bool tokenized_input, bool sanitize,
                                      absl::string_view token_separators);
  // The same into `segment`, cleared first and refilled (so a segment used
  // again keeps its memory); `text` must not point into it. Null is a
  // programming error.
  static void ConvertTextToSegment(absl::string_view text, Segment* segment,
                                   bool tokenized_input, bool sanitize,
                                   absl::string_view token_separators);
  // One segment per piece of the text between bytes of
  // `segment_separators` (empty pieces kept; none when it is empty).
  static Segments ConvertTextToSegments(absl::string_view text,
                                        bool tokenized_input, bool sanitize,
                                        absl::string_view token_separators,
                                        absl::string_view segment_separators);
  static void ConvertTextToSegments(absl::string_view text,
                                    Segments* segments, bool tokenized_input,
                                    bool sanitize,
                                    absl::string_view token_separators,
                                    absl::string_view segment_separators);
  static Segments ConvertTextToSegments(
      const std::vector<absl::string_view>& texts, bool tokenized_input,
      bool sanitize, absl::string_view token_separators);

  // Whether the tokens agree with the recorded user input: every ordinary
  // token has a non-empty span inside the raw text, after the previous
  // one's end. For a SplittableSegment: its pieces spell its text.
  static bool IsUserInputConsistent(const Segment& segment);
  static bool IsUserInputConsistent(const TokenizableSegment& segment);
  static bool IsUserInputConsistent(const SplittableSegment& segment);
  static bool IsUserInputConsistent(const Segments& segments);
  static bool IsUserInputConsistent(const TokenizableSegments& segments);

  // Adds a USER_INPUT annotation (text, 0, token count) without looking
  // for an existing one.
  static void SetUserInput(absl::string_view text, Segment* segment);

  // One segment of all: tokens with their spans shifted by the raw-text
  // lengths of the segments before them, the raw texts concatenated as
  // user input, the PIECE_IDS of all (when the first has them) and the
  // last one's HAS_PERIOD_TRICK.
  static absl::StatusOr<Segment> MergeSegments(const Segments& segments);

  // Adds the languages of a comma-separated list of codes or names
  // (blanks around items ignored). InvalidArgument "Unknown language '...'"
  // for the first item that names none; earlier ones stay added.
  static absl::Status GetLanguagesFromString(absl::string_view list,
                                             LanguageSet* languages);
  // The languages written in a script, and the scripts of a language
  // (empty sets for absent keys).
  static const LanguageSet& GetLanguagesFromScript(UnicodeScript script);
  static const ScriptSet& GetScriptsFromLanguage(
      i18n::languages::Language language);
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_UTILITIES_H_
