// WordPiece sub-tokens and the words they come from. A word's first
// sub-token begins with the word-start mark U+2581; characters the model
// does not know travel as the unknown-character mark U+2585.
//
// Undoing segmentation needs no model: a sub-token that begins with the
// word-start mark starts a new word (without the mark), any other
// sub-token continues the word before it, and the first sub-token always
// starts a word.
#ifndef NLP_TAVIK_NMT_DECODER_WORD_PIECE_PREPROCESSOR_H_
#define NLP_TAVIK_NMT_DECODER_WORD_PIECE_PREPROCESSOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"

namespace nlp {

class WordPiecePreprocessor {
 public:
  // The word-start mark, as a code point and as UTF-8.
  static constexpr int32_t kBOWCHAR = 0x2581;
  static constexpr char kBOWSTR[] = "\xE2\x96\x81";
  // The unknown-character mark.
  static constexpr int32_t kUNKCHAR = 0x2585;
  static constexpr char kUNKSTR[] = "\xE2\x96\x85";

  // The words of `tokens_before` into `tokens_after` (required) and, when
  // `word_starts` is given, the index of each word's first sub-token
  // (ascending, 0 first for a non-empty list). Both outputs are replaced.
  static void UndoSegmentation(absl::Span<const std::string> tokens_before,
                               std::vector<std::string>* tokens_after,
                               std::vector<int32_t>* word_starts);
  // The words joined with single spaces.
  static std::string UndoSegmentation(absl::Span<const std::string> tokens_before);
  // The same for sub-tokens separated by single spaces (empty pieces
  // between two spaces are kept as empty sub-tokens).
  static std::string UndoSegmentation(absl::string_view text);
};

}  // namespace nlp

#endif  // NLP_TAVIK_NMT_DECODER_WORD_PIECE_PREPROCESSOR_H_
