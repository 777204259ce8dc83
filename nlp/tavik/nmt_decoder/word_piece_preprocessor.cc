#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"

#include <glog/logging.h>

#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"

namespace nlp {

constexpr int32_t WordPiecePreprocessor::kBOWCHAR;
constexpr char WordPiecePreprocessor::kBOWSTR[];
constexpr int32_t WordPiecePreprocessor::kUNKCHAR;
constexpr char WordPiecePreprocessor::kUNKSTR[];

void WordPiecePreprocessor::UndoSegmentation(absl::Span<const std::string> tokens_before,
                                             std::vector<std::string>* tokens_after,
                                             std::vector<int32_t>* word_starts) {
  CHECK(tokens_after != nullptr) << "tokens_after";
  tokens_after->clear();
  if (word_starts != nullptr) word_starts->clear();
  const absl::string_view bow(kBOWSTR);
  for (size_t i = 0; i < tokens_before.size(); ++i) {
    const absl::string_view piece = tokens_before[i];
    if (absl::StartsWith(piece, bow)) {
      tokens_after->emplace_back(piece.substr(bow.size()));
    } else if (i == 0) {
      tokens_after->emplace_back(piece);
    } else {
      tokens_after->back().append(piece.data(), piece.size());
      continue;
    }
    if (word_starts != nullptr) word_starts->push_back(static_cast<int32_t>(i));
  }
}

std::string WordPiecePreprocessor::UndoSegmentation(absl::Span<const std::string> tokens_before) {
  std::vector<std::string> words;
  UndoSegmentation(tokens_before, &words, nullptr);
  return absl::StrJoin(words, " ");
}

std::string WordPiecePreprocessor::UndoSegmentation(absl::string_view text) {
  const std::vector<std::string> pieces = absl::StrSplit(text, ' ');
  return UndoSegmentation(pieces);
}

}  // namespace nlp
