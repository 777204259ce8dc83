// Small functions of postprocessing around the segment model: a
// punctuation test for short strings, a lower-case test for the start of a
// text, the separator to write between two output tokens, and the
// annotations by which earlier steps record separators (attach to the next
// token, has a preceding space, a user-given output text) and sentence
// properties (partial sentence, title or headline).
//
// Annotations carry their values in the first label only: its text (the
// separator or the output) and its position (the rift group).

#ifndef NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_
#define NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {

// The default token separator: one space.
inline constexpr absl::string_view kDefaultSeparator = " ";

// The flat view of one output token that the separator rule reads.
struct UserOutputToken {
  UserOutputToken() = default;
  // From the segment token and, when given, its legacy token: output is
  // the legacy raw text, else the token's surface; a POSTPROC_USER_OUTPUT
  // text replaces it (unless it ends in "~~POS=TRUNC" or "~~POS=HEADCOMP").
  UserOutputToken(const ::Token* legacy_token, const Token& token, int index);

  bool attach_to_next_token = false;
  bool legacy_no_space_after = false;
  bool has_preceding_space = false;
  bool legacy_space_before = false;
  // Written before the token when has_preceding_space is set.
  std::string separator = std::string(kDefaultSeparator);
  // The token's RIFT_GROUPS value; -1 for none.
  int32_t rift_group = -1;
  int32_t index = 0;
  std::string output;
};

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
  // Whether the first character after leading ASCII white space, ASCII
  // punctuation, markup tags ("<b>") and placeholders ("[1]", which stand
  // for masked tags) is a lower-case letter (a Georgian letter never is);
  // false for an empty text or one of those only.
  static bool StartsWithLowerCase(absl::string_view text);
  // The length of the markup tag ("<b>", "</a>") or placeholder ("[1]",
  // "[ 12 ]") that `text` starts with, 0 when none.
  static size_t LeadingTagLength(absl::string_view text);

  // The separator between two output tokens: " " between different rift
  // groups (of which the left one is set); empty when the left token
  // attaches to the next and the right one has no preceding space; the
  // right token's separator (" " when empty) when it has one; else " " or
  // nothing by the right token's legacy space before.
  static std::string GetSeparator(const UserOutputToken& left,
                                  const UserOutputToken& right);
  static std::string GetSeparator(const Token& left, const Token& right);
  // Records `separator` between the two tokens so that GetSeparator gives
  // it back: empty as "attach to next token" on the left token, otherwise
  // as "has preceding space" on the right one, with the separator as label
  // text unless it is " ". Null tokens stop the process.
  static void SetSeparator(absl::string_view separator, Token* left_token,
                           Token* right_token);

  static bool IsPartialSentence(const Segment& segment);
  static bool IsTitleOrHeadline(const Segment& segment);
  // True adds the annotation (once), false removes it.
  static void SetPartialSentence(bool value, Segment* segment);
  static void SetTitleOrHeadline(bool value, Segment* segment);

  static bool IsDefaultSeparator(absl::string_view separator) {
    return separator == kDefaultSeparator;
  }
  static std::string GetDefaultSeparator() {
    return std::string(kDefaultSeparator);
  }
};

}  // namespace nlp

#endif  // NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_
