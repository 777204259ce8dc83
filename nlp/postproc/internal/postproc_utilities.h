// Small functions of postprocessing: a punctuation test for short strings,
// a lower-case test for the start of a text and the default separator
// between output tokens.

#ifndef NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_
#define NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_

#include <string>

#include "absl/strings/string_view.h"

namespace nlp {

// The default token separator: one space.
inline constexpr absl::string_view kDefaultSeparator = " ";

class PostprocUtilities {
 public:
  // True for the one-byte marks ! , - . / : ; = ?, the Arabic comma, the
  // CJK commas, full stop and fullwidth ! and ?, the spaced forms " - ",
  // " , ", " ; ", " ، ", " ， " and " 、 ", and any one character of the
  // quote, bracket and sentence classes of CharClasses.
  static bool IsPunctuation(absl::string_view s);
  // Whether the first character of the zero-terminated text is Georgian
  // (U+10A0..U+10FF or U+2D00..U+2D2F); false for null or empty text.
  static bool IsGeorgian(const char* text);
  // Whether the first character after leading ASCII white space and ASCII
  // punctuation is a lower-case letter (a Georgian letter never is); false
  // for an empty text or one of white space and punctuation only.
  static bool StartsWithLowerCase(absl::string_view text);

  static bool IsDefaultSeparator(absl::string_view separator) {
    return separator == kDefaultSeparator;
  }
  static std::string GetDefaultSeparator() {
    return std::string(kDefaultSeparator);
  }
};

}  // namespace nlp

#endif  // NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_
