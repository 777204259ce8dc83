// Punctuation classes of code points over compiled-in sorted tables.
//
// Each class answers for a code point, or for a string that holds exactly
// one UTF-8 character (a string of two or more characters is never in a
// class, even when each of its characters is; the empty string is in none).
//
// The quote, bracket and sentence classes are all subsets of IsPunctuation.
// The straight quotes, the guillemets, the single angle quotes, U+2018,
// U+2019, U+201C, U+201D and the fullwidth U+FF02 and U+FF07 are opening
// and closing quotes at once.
//
// The tables are constant data: any number of threads may ask.

#ifndef NLP_POSTPROC_INTERNAL_CHAR_CLASSES_H_
#define NLP_POSTPROC_INTERNAL_CHAR_CLASSES_H_

#include "absl/strings/string_view.h"
#include "util/utf8/unilib.h"

namespace nlp {

class CharClasses {
 public:
  // Punctuation of any kind (ASCII punctuation and symbols, and the
  // punctuation of the other scripts).
  static bool IsPunctuation(char32 c);
  static bool IsPunctuation(absl::string_view s);
  // ASCII, Arabic-Indic and extended Arabic-Indic digits.
  static bool IsDigit(char32 c);
  static bool IsDigit(absl::string_view s);
  static bool IsOpenQuote(char32 c);
  static bool IsOpenQuote(absl::string_view s);
  static bool IsCloseQuote(char32 c);
  static bool IsCloseQuote(absl::string_view s);
  // Marks that end a sentence (full stops, question and exclamation marks).
  static bool IsEndSentencePunctuation(char32 c);
  static bool IsEndSentencePunctuation(absl::string_view s);
  // Opening and closing brackets.
  static bool IsOpenExpressionPunctuation(char32 c);
  static bool IsOpenExpressionPunctuation(absl::string_view s);
  static bool IsCloseExpressionPunctuation(char32 c);
  static bool IsCloseExpressionPunctuation(absl::string_view s);
  // Opening (closing) quotes and brackets.
  static bool IsOpenPunctuation(char32 c);
  static bool IsOpenPunctuation(absl::string_view s);
  static bool IsClosePunctuation(char32 c);
  static bool IsClosePunctuation(absl::string_view s);
  // The opening punctuation and the inverted exclamation and question marks.
  static bool IsLeadingSentencePunctuation(char32 c);
  static bool IsLeadingSentencePunctuation(absl::string_view s);
  // The sentence-final marks and the closing punctuation.
  static bool IsTrailingSentencePunctuation(char32 c);
  static bool IsTrailingSentencePunctuation(absl::string_view s);
  // U+00A1 and U+00BF.
  static bool IsStartSentencePunctuation(char32 c);
  static bool IsStartSentencePunctuation(absl::string_view s);
  // Below U+0250, or in U+1E00..U+1EFF or U+2C60..U+2C7F.
  static bool IsLatin(char32 c);
  static bool IsLatin(absl::string_view s);
};

}  // namespace nlp

#endif  // NLP_POSTPROC_INTERNAL_CHAR_CLASSES_H_
