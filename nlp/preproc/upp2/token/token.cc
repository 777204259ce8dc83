/*
 * Cuts a text at spaces and appends one new token for each non-empty piece to the caller's vector.
 */
#include "nlp/preproc/upp2/token/token.h"

#include "absl/strings/str_split.h"

namespace nlp {
namespace universal_preprocessor {

void TextToTokens(absl::string_view text, std::vector<Token>* tokens) {
  for (absl::string_view piece : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    tokens->emplace_back(piece);
  }
}

}  // namespace universal_preprocessor
}  // namespace nlp
