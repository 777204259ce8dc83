// Light tokens: the form in which the universal tokenizer, its
// sub-components and the components that call it exchange tokens (a text, a
// fixed flag and a byte range), rather than as nlp::Token messages. The
// segment views turn them into segment tokens
// (nlp::TokenizableSegment::AppendTokens).
#ifndef NLP_PREPROC_UPP2_TOKEN_TOKEN_H_
#define NLP_PREPROC_UPP2_TOKEN_TOKEN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace nlp {
namespace universal_preprocessor {

class Token {
 public:
  // Empty text, not fixed, range (0, 0).
  Token() = default;
  // Not fixed, range (0, byte length). A null text counts as empty.
  explicit Token(absl::string_view text) : Token(text, false) {}
  // Range (0, byte length).
  Token(absl::string_view text, bool is_fixed) : Token(text, is_fixed, 0) {}
  // Range (begin, begin + byte length).
  Token(absl::string_view text, bool is_fixed, int32_t begin)
      : Token(text, is_fixed, begin,
              begin + static_cast<int32_t>(text.size())) {}
  // Range stored as given.
  Token(absl::string_view text, bool is_fixed, int32_t begin, int32_t end)
      : text(text), is_fixed(is_fixed), begin_(begin), end_(end) {}

  // Byte offset of the first byte, and just past the last byte, in the text
  // the token was cut from.
  int32_t GetBegin() const { return begin_; }
  int32_t GetEnd() const { return end_; }

  std::string text;
  // A fixed token is final: the tokenizer offers it to no sub-component and
  // its splitting steps leave it alone.
  bool is_fixed = false;

 private:
  int32_t begin_ = 0;
  int32_t end_ = 0;
};

// Appends one token per piece of `text` between spaces (U+0020 only; runs
// of spaces count as one separator, other white space is text). Each token
// is made from its piece alone: not fixed, range (0, piece length). The
// vector is not cleared first.
void TextToTokens(absl::string_view text, std::vector<Token>* tokens);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_TOKEN_TOKEN_H_
