// SentenceSplitter cuts a text into sentence ranges. It repairs invalid
// UTF-8, chooses one of three script strategies by the text's language and
// optionally cuts over-long sentences by force:
//  - space-and-abbreviation: every language except Chinese and Japanese
//    (and Thai written in Latin letters): a sentence ends after a word whose
//    last character, or last but one before a closing quote, is a
//    sentence-end mark, unless the word is an abbreviation, an initial or
//    an ordinal, or the mark stands inside quotes or parentheses;
//  - Chinese and Japanese: character by character, after a Chinese
//    sentence-end mark outside quotes, corner brackets and parentheses and
//    not between two digits;
//  - South-East-Asian: Thai text (with Thai, Lao, Khmer or Myanmar letters)
//    at the spaces ThaiSentenceBreaker judges to be sentence ends.
//
// A result is a list of (byte length, RangeType) pairs that covers the text
// exactly, from byte 0, in order. Views handed out point into the caller's
// text, never into the repaired copy.
//
// The tables (abbreviations, end marks, the white space between words) are
// built once per process on first use and only read afterwards: any number
// of threads may split at the same time.
//
// Flags (read at each call unless stated):
//   --long_sentence_limit (1000): characters from which a sentence is too
//     long: quotes and parentheses stop protecting end marks and the forced
//     cut applies. A value below 1 is refused (an error is logged and 1000
//     is used).
//   --force_breaking_long_sentences (false): cut every sentence of at least
//     that many characters into pieces of that many characters.
//   --break_sentence_inside_quotes_and_parentheses (false): do not track
//     quotes and parentheses.
//   --avoid_break_after_ordinals (true): a word of digits and a full stop
//     never ends a sentence; when false, only in languages with ordinal
//     periods or as the first word of a sentence.
//   --avoid_break_after_semicolon (false): the semicolons are no end marks;
//     read once, when the tables are built.

#ifndef TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_H_
#define TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_H_

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "translate/lib/sentence_splitter/sentence_splitter.pb.h"

ABSL_DECLARE_FLAG(int32_t, long_sentence_limit);
ABSL_DECLARE_FLAG(bool, force_breaking_long_sentences);
ABSL_DECLARE_FLAG(bool, break_sentence_inside_quotes_and_parentheses);
ABSL_DECLARE_FLAG(bool, avoid_break_after_ordinals);
ABSL_DECLARE_FLAG(bool, avoid_break_after_semicolon);

namespace translate {
namespace sentence_splitter {

struct SentenceSplitterOptions {
  // The text's language, in any form the language-code converter accepts.
  std::string language_code;
  // Newlines stay inside sentence text: they separate no words or chunks,
  // and no white space is skipped across them after a cut.
  bool keep_newlines = false;
};

namespace internal {

// One language's abbreviations: the stretches of the compiled-in list that
// hold them, read into a set of views of the list on the first question
// about the language (a set of every language's was most of the cost of the
// splitter's tables).
struct LanguageAbbreviations {
  std::vector<absl::string_view> runs;
  absl::once_flag once;
  absl::flat_hash_set<absl::string_view> words;
  const absl::flat_hash_set<absl::string_view>& Words();
};

// The code under which the compiled-in abbreviation list files the
// abbreviations of `language`.
const char* AbbreviationListCode(i18n::languages::Language language);
// The language that the model code of `language` names: the language itself
// but for a few varieties, from a table of the conversions' results.
i18n::languages::Language ModelCodeLanguage(i18n::languages::Language language);
// The same through the language-code conversions.
i18n::languages::Language ModelCodeLanguageByConversion(i18n::languages::Language language);

}  // namespace internal

class SentenceSplitter {
 public:
  using Language = i18n::languages::Language;

  enum RangeType {
    kBetweenSentences = 0,  // white space and anything between sentences
    kSentenceText = 1,
  };
  using Range = std::pair<int, RangeType>;

  // ---------------------------------------------------------- entry points

  // Appends the ranges of `text` to `out`, which must be empty (a
  // programming error otherwise). An empty text gives one pair
  // (0, kBetweenSentences).
  static void BreakTextWithType(const SentenceSplitterOptions& options,
                                absl::string_view text,
                                std::vector<Range>* out);
  // The same with the language's model code and keep_newlines false.
  static void BreakTextWithType(absl::string_view text, Language language,
                                std::vector<Range>* out);

  // Clears `out`, then one (length, is sentence text) pair per range.
  static void BreakText(absl::string_view text, Language language,
                        std::vector<std::pair<int, bool>>* out);
  // Clears `out` (not null), then a copy of each sentence.
  static void BreakText(absl::string_view text, Language language,
                        std::vector<std::string>* out);
  // Clears `out` (not null), then a view into `text` per sentence.
  static void BreakTextWithStringPiece(absl::string_view text,
                                       Language language,
                                       std::vector<absl::string_view>* out);

  // One view per range, with its type.
  static std::vector<std::pair<absl::string_view, RangeType>> SplitWithTypes(
      const SentenceSplitterOptions& options, absl::string_view text);
  // The views of the sentences only.
  static std::vector<absl::string_view> Split(
      const SentenceSplitterOptions& options, absl::string_view text);

  // The message-driven entry: an invalid-argument status "Unknown language
  // code: <code>" and no ranges when the code converts to no language;
  // otherwise OK and one range per pair.
  static translating::util::SentenceSplitterOutput BreakTextPassedByProto(
      const translating::util::SentenceSplitterInput& input);

  // ------------------------------------------------------ tables and tests

  // Builds the tables exactly once per process; concurrent first callers
  // wait until they are complete.
  static void InitOnce();

  // Whether `cur`, or `prev` followed by `cur`, ends a sentence in the
  // space-and-abbreviation strategy (both are single characters, either
  // may be empty). Korean also ends at U+2026, Amharic at two colons,
  // Armenian at one colon; two full stops never end a sentence.
  static bool IsSentenceEnd(absl::string_view prev, absl::string_view cur,
                            Language language);
  // Whether the whole word is in the language's abbreviation list (exact,
  // case-sensitive).
  static bool IsAbbreviation(Language language, absl::string_view word);
  // False for English, French and Spanish, true for every other language.
  static bool LanguageHasOrdinalPeriod(Language language);
  // The word is some characters, a full stop and one or more bracketed
  // decimal numbers ("Smith.[12][3]").
  static bool HasCitation(absl::string_view word);
  // The text holds a Thai, Lao, Myanmar or Khmer character.
  static bool ContainsSEAText(absl::string_view text);
  // Whether the character is a decimal digit of any script (general
  // category Nd).
  static bool IsNumber(absl::string_view character);
  // Whether the character is one of the closing quotation marks ' » ”.
  static bool IsQuoteEndMarker(absl::string_view character);
  // Whether the character ends a sentence in the Chinese and Japanese
  // strategy.
  static bool IsChineseSentenceEnd(absl::string_view character);

  // The value of --long_sentence_limit, or its default when the flag holds
  // a value below 1 (an error is logged).
  static int LongSentenceLimit();

  // ------------------------------------------------------------ strategies

  // Each appends the ranges of `text` (structurally valid UTF-8) to `out`;
  // only options.keep_newlines is read.
  static void BreakTextImpl_SpaceAbbreviation(
      const SentenceSplitterOptions& options, absl::string_view text,
      Language language, std::vector<Range>* out);
  static void BreakTextImpl_Chinese(const SentenceSplitterOptions& options,
                                    absl::string_view text,
                                    std::vector<Range>* out);
  static void BreakTextImpl_SEALanguages(
      const SentenceSplitterOptions& options, absl::string_view text,
      std::vector<Range>* out);

  // The words of the space-and-abbreviation strategy in well-formed UTF-8
  // text: the runs of characters between the white space at which
  // nlp::upp2::UTF8WhitespaceDelimiter(keep_newlines) cuts.
  static std::vector<absl::string_view> SplitWords(absl::string_view text,
                                                   bool keep_newlines);

  // Cuts each word after every U+2026 HORIZONTAL ELLIPSIS, which stays with
  // the piece before it; empty pieces are dropped.
  static std::vector<absl::string_view> SplitKoreanWordsOnNonSpaceDelimiters(
      const std::vector<absl::string_view>& words);

 private:
  using StringSet = absl::flat_hash_set<std::string>;

  struct CharacterTables {
    // The space-and-abbreviation strategy's end marks: the ASCII ones, the
    // other single characters, and the pairs of characters.
    std::bitset<128> ascii;
    absl::flat_hash_set<int32_t> single;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // The characters after which that strategy looks at a word: these end
    // marks, the second characters of the pairs, the marks of single
    // languages, the closing quotes and brackets.
    std::bitset<128> ascii_word_ends;
    absl::flat_hash_set<int32_t> word_ends;
    // The Chinese strategy's end marks.
    absl::flat_hash_set<int32_t> chinese;
  };

  static void Init();
  static void InitializeSentenceEndMarkers();

  // BreakTextWithType in `language` (options.language_code is not read).
  static void BreakTextInLanguage(const SentenceSplitterOptions& options,
                                  Language language, absl::string_view text,
                                  std::vector<Range>* out);

  // The code point of a text of exactly one well-formed character, else -1
  // (also for the empty text).
  static int32_t SingleCodepoint(absl::string_view character);
  // IsSentenceEnd and IsChineseSentenceEnd over code points, -1 standing
  // for no character.
  static bool EndsSentence(int32_t prev, int32_t cur, Language language);
  static bool EndsChineseSentence(int32_t c);
  static bool IsQuoteEndCodepoint(int32_t c) {
    return c == '\'' || c == 0x00BB || c == 0x201D;
  }
  // Whether a word ending in `c` may end a sentence (see CharacterTables).
  static bool MayEndWord(int32_t c) {
    return c < 0x80 ? c >= 0 && characters_->ascii_word_ends[c]
                    : characters_->word_ends.contains(c);
  }

  using Abbreviations = internal::LanguageAbbreviations;
  // Normalized language code -> that language's abbreviations.
  static absl::flat_hash_map<std::string, std::unique_ptr<Abbreviations>>* abbreviations_;
  // The sentence-end marks of both strategies.
  static const CharacterTables* characters_;
  static absl::once_flag once_;
};

}  // namespace sentence_splitter
}  // namespace translate

#endif  // TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_H_
