/*
 * Checks that writing a predicted order replaces earlier predictions, leaves an unrelated field
 * alone, survives serialization and copes with an empty sentence.
 */
#include "nlp/brell/components/reordering/mobile/reordering_data_utils.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Sentence Words(const std::vector<std::string>& words) {
  Sentence sentence;
  for (const std::string& word : words) sentence.add_token()->set_word(word);
  return sentence;
}

TEST(ReorderingDataUtilsTest, PredictionReplacesOrderTextAndPositions) {
  Sentence sentence = Words({"a", "b", "c"});
  ReorderingForSentence* existing =
      sentence.MutableExtension(reordering_for_sentence);
  // One value that must survive and two stale ones that must go; appending instead of replacing
  // would leave "old" and 9 in the lists.
  existing->add_extra_strings_2("kept");
  existing->add_predicted_reordered_text("old");
  existing->add_reordered_position(9);

  AddPredictedOrderToSentence({2, 0, 1}, &sentence);
  const ReorderingForSentence& r = sentence.GetExtension(reordering_for_sentence);
  EXPECT_THAT(r.predicted_reordered_text(), ElementsAre("c a b"));
  EXPECT_THAT(r.predicted_order(), ElementsAre(2, 0, 1));
  // The inverse of the order: token 0 lands in place 1, token 1 in place 2 and token 2 in place 0.
  EXPECT_THAT(r.reordered_position(), ElementsAre(1, 2, 0));
  EXPECT_THAT(r.extra_strings_2(), ElementsAre("kept"));

  AddPredictedOrderToSentence({0, 1, 2}, &sentence);
  // The reference r still names the same extension, so it shows the second prediction.
  EXPECT_THAT(r.predicted_reordered_text(), ElementsAre("a b c"));
  EXPECT_THAT(r.reordered_position(), ElementsAre(0, 1, 2));
  EXPECT_THAT(r.extra_strings_2(), ElementsAre("kept"));

  // The extension survives the wire, fields unpacked.
  Sentence parsed;
  // The partial calls skip the check for required fields, so the round trip does not depend on
  // them being set.
  ASSERT_TRUE(parsed.ParsePartialFromString(sentence.SerializePartialAsString()));
  EXPECT_THAT(parsed.GetExtension(reordering_for_sentence).predicted_order(),
              ElementsAre(0, 1, 2));
}

TEST(ReorderingDataUtilsTest, EmptySentenceGetsOneEmptyText) {
  Sentence sentence;
  // Sizes 0 and 0 agree and the loop does not run, leaving an empty text that is still added.
  AddPredictedOrderToSentence({}, &sentence);
  const ReorderingForSentence& r = sentence.GetExtension(reordering_for_sentence);
  EXPECT_THAT(r.predicted_reordered_text(), ElementsAre(""));
  EXPECT_THAT(r.predicted_order(), IsEmpty());
  EXPECT_THAT(r.reordered_position(), IsEmpty());
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
