// UTF8WhitespaceDelimiter: a delimiter for absl::StrSplit that cuts UTF-8
// text at each white-space character. Splitting with it and dropping empty
// pieces yields the maximal runs of non-white-space.
//
// The white-space set is i18n_utils::Whitespace(); with `no_newline`, LF
// (U+000A) is not a delimiter and stays inside the pieces.

#ifndef NLP_PREPROC_UPP2_UTF8_WHITESPACE_DELIMITER_H_
#define NLP_PREPROC_UPP2_UTF8_WHITESPACE_DELIMITER_H_

#include <cstddef>

#include "absl/strings/string_view.h"
#include "i18n/utils/unicode_set.h"

namespace nlp {
namespace upp2 {

// The white-space set without LF, built once and never freed.
const i18n_utils::UnicodeSet* WhitespaceNoNewline();

class UTF8WhitespaceDelimiter {
 public:
  explicit UTF8WhitespaceDelimiter(bool no_newline = false);

  // The next delimiter at or after `pos`: one white-space character, or an
  // empty view at the end of the text. Inside a white-space run it looks at
  // the character at `pos` only, so a whole split takes linear time.
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  bool no_newline_;
};

}  // namespace upp2
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UTF8_WHITESPACE_DELIMITER_H_
