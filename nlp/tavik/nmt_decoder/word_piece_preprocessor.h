// WordPiece sub-tokens and the words they come from. A word's first
// sub-token begins with the word-start mark U+2581; characters the model
// does not know travel as the unknown-character mark U+2585 through the
// model and come back unchanged, each as a sub-token of its own.
//
// Encoding needs a model loaded with LoadFromPbStr from the bytes of a
// WordPieceModelPB (a downloaded file): a load that returns false leaves a
// tokenizer that must not encode. Besides what the model refuses
// (WordPieceModel), loading refuses a symbol table without exactly one
// symbol that is U+2581 alone and one that is U+2585 alone, a symbol that
// holds U+2585 with other characters, and unit delimiters that would cut
// either mark apart. Loading must finish before encoding; encoding and
// joining only read the tokenizer and may run on several threads at once.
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

#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/tavik/nmt_decoder/word_piece_model.h"

namespace nlp {

class WordPiecePreprocessor {
 public:
  // The word-start mark, as a code point and as UTF-8.
  static constexpr int32_t kBOWCHAR = 0x2581;
  static constexpr char kBOWSTR[] = "\xE2\x96\x81";
  // The unknown-character mark.
  static constexpr int32_t kUNKCHAR = 0x2585;
  static constexpr char kUNKSTR[] = "\xE2\x96\x85";

  WordPiecePreprocessor() = default;
  WordPiecePreprocessor(const WordPiecePreprocessor&) = delete;
  WordPiecePreprocessor& operator=(const WordPiecePreprocessor&) = delete;

  // Loads the model from the serialized message and checks its symbols.
  bool LoadFromPbStr(absl::string_view model_pb_str);
  // Checks the model's symbols and builds the known-character set: every
  // code point of a symbol text except U+2585.
  bool VerifySymbols();

  // Appends the word's sub-tokens to `out` (never clears it): an exception
  // word as it is, any other word marked with U+2581 in front. False when
  // the model cannot encode it; `out` then keeps what was appended.
  bool Encode(absl::string_view word, std::vector<std::string>* out) const;
  // Encodes the words in order; stops with false at the first failure.
  bool Encode(absl::Span<const std::string> words, std::vector<std::string>* out) const;

  // Whether some character of the token is U+2585 or outside the
  // known-character set (false for an empty token).
  bool ContainsUnkChar(absl::string_view token) const;

  // Replaces each run of two or more unknown sub-tokens (separated at most
  // by bare word-start tokens, which the join drops) by their
  // concatenation. True when it joined at least one run.
  bool JoinUnkChars(std::vector<std::string>* tokens) const;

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

  const WordPieceModel& model() const { return model_; }

 private:
  bool IsKnown(int32_t c) const { return c != kUNKCHAR && known_chars_.contains(c); }

  absl::flat_hash_set<int32_t> known_chars_;
  WordPieceModel model_;
};

// The UTF-8 bytes of a code point; one that is not interchange-valid gives
// one space.
std::string UnicodeCharToUTF8(int c);

}  // namespace nlp

#endif  // NLP_TAVIK_NMT_DECODER_WORD_PIECE_PREPROCESSOR_H_
