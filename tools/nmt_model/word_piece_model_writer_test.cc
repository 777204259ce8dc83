/*
 * Checks the learner by the merges it picks and by loading its model into a WordPiecePreprocessor
 * that splits words and joins them again, then checks that equal models serialize to equal bytes.
 */
#include "tools/nmt_model/word_piece_model_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"

namespace tools {
namespace {

using ::testing::ElementsAre;

TEST(WordPieceModelWriterTest, LearntMergesFollowPairFrequency) {
  const std::vector<std::string> words = {"the", "the", "the", "then", "they", "cat", "hat"};
  const nlp::WordPieceModelPB learnt = LearnWordPieceModel(words, 3);
  // (▁, t), (t, h) and (h, e) occur 5 times each: the smallest pair of ids
  // wins, and ▁ has id 0, e a higher id than h.
  ASSERT_EQ(learnt.symbolpairset_size(), 3);
  const auto text = [&learnt](int id) { return learnt.symbolset().at(id).str(); };
  std::vector<std::string> merged;
  for (const auto& rule : learnt.symbolpairset()) merged.push_back(text(rule.i32()));
  // Words are visited sorted, so h is 5, e is 6 and the first merge, ▁t, is 9. In round two (5, 6)
  // ties with (9, 5) and wins as the smaller pair; "he" becomes 10, and round three joins 9 with
  // 10.
  EXPECT_THAT(merged, ElementsAre("▁t", "he", "▁the"));

  nlp::WordPiecePreprocessor tokenizer;
  ASSERT_TRUE(tokenizer.LoadFromPbStr(learnt.SerializeAsString()));
  std::vector<std::string> pieces;
  ASSERT_TRUE(tokenizer.Encode(std::vector<std::string>{"the", "they", "cat", "hot"}, &pieces));
  // No learnt merge applies in "cat" or "hot", so the word-start mark stands as a piece of its
  // own. The o occurs in no training word and is still expected back as itself.
  EXPECT_THAT(pieces, ElementsAre("▁the", "▁the", "y", "▁", "c", "a", "t", "▁", "h", "o", "t"));
  std::vector<std::string> words_back;
  nlp::WordPiecePreprocessor::UndoSegmentation(pieces, &words_back, nullptr);
  EXPECT_THAT(words_back, ElementsAre("the", "they", "cat", "hot"));
}

TEST(WordPieceModelWriterTest, SerializationIsDeterministic) {
  const std::vector<std::string> words = {"alpha", "beta", "gamma", "delta", "alphabet"};
  WordPieceModelWriter a;
  WordPieceModelWriter b;
  *a.mutable_pb() = LearnWordPieceModel(words, 10);
  *b.mutable_pb() = LearnWordPieceModel(words, 10);
  // Two separate learning runs are compared, which covers the tie-break between pairs as well as
  // the map order in Serialize.
  EXPECT_EQ(a.Serialize(), b.Serialize());
  EXPECT_EQ(a.pb().symbolpairset_size(), 10);
  // The sample model loads.
  nlp::WordPiecePreprocessor tokenizer;
  EXPECT_TRUE(tokenizer.LoadFromPbStr(SampleWordPieceModel().SerializeAsString()));
}

}  // namespace
}  // namespace tools
