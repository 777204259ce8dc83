#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(WordPiecePreprocessorTest, UndoSegmentationJoinsPiecesAtTheWordStartMark) {
  const struct {
    std::vector<std::string> pieces;
    std::vector<std::string> words;
    std::vector<int32_t> starts;
  } kCases[] = {
      {{}, {}, {}},
      {{"▁the", "▁hous", "es"}, {"the", "houses"}, {0, 1}},
      // The first piece starts a word even without the mark.
      {{"pre", "fix", "▁word"}, {"prefix", "word"}, {0, 2}},
      // A bare mark starts an empty word that later pieces continue.
      {{"▁", "x", "▁", "▁y"}, {"x", "", "y"}, {0, 2, 3}},
      // Multi-byte text after the mark is kept whole.
      {{"▁grü", "ße", "▁▅"}, {"grüße", "▅"}, {0, 2}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> words = {"stale"};
    std::vector<int32_t> starts = {7};
    WordPiecePreprocessor::UndoSegmentation(c.pieces, &words, &starts);
    EXPECT_THAT(words, ElementsAreArray(c.words));
    EXPECT_THAT(starts, ElementsAreArray(c.starts));
    std::vector<std::string> without_starts;
    WordPiecePreprocessor::UndoSegmentation(c.pieces, &without_starts, nullptr);
    EXPECT_EQ(without_starts, words);
  }
}

TEST(WordPiecePreprocessorTest, UndoSegmentationOfTextsAndLists) {
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation(std::vector<std::string>{"▁a", "b", "▁c"}),
            "ab c");
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation("▁the ▁hous es"), "the houses");
  // Two spaces leave an empty piece between them, which adds nothing.
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation("▁a  b"), "ab");
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation(""), "");
  EXPECT_EQ(std::string(WordPiecePreprocessor::kBOWSTR), "▁");
  EXPECT_EQ(std::string(WordPiecePreprocessor::kUNKSTR), "▅");
}

TEST(WordPiecePreprocessorDeathTest, MissingWordsOutputIsAProgrammingError) {
  EXPECT_DEATH(WordPiecePreprocessor::UndoSegmentation(std::vector<std::string>{"▁a"}, nullptr,
                                                       nullptr),
               "tokens_after");
}

}  // namespace
}  // namespace nlp
