#include "nlp/vesk/mt/phrase_tablet.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/test_support.h"

namespace vesk_mt {
namespace {

TEST(PhraseTabletTest, SourcePhrasesOrderByWordsAndUnsignedBytes) {
  PhraseTablet tablet(testing::Pair(), "", nlp::Segment(), {});
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"b"}, {"\xc3\xa9"}, {"a", "b"}, {"a"}, {"Z"}}) {
    tablet[SrcPhrase{words}];  // an entry without targets is allowed
  }
  std::vector<std::vector<std::string>> order;
  for (const auto& entry : tablet) order.push_back(entry.first.words);
  EXPECT_EQ(order, (std::vector<std::vector<std::string>>{
                       {"Z"}, {"a"}, {"a", "b"}, {"b"}, {"\xc3\xa9"}}));
}

TEST(PhraseTabletTest, TargetKeysIgnoreFeatureValues) {
  std::map<TrgPhrase, float> targets;
  TrgPhrase phrase;
  phrase.words = {"x"};
  phrase.ffs = FeatureVector(1, 0);
  (*phrase.ffs.mutable_dense())[0] = 1;
  EXPECT_TRUE(targets.emplace(phrase, 1.0f).second);

  TrgPhrase other_values = phrase;
  (*other_values.ffs.mutable_dense())[0] = 2;
  EXPECT_FALSE(targets.emplace(other_values, 2.0f).second);  // the first stays
  EXPECT_EQ(targets.begin()->first.ffs.dense()[0], 1);
  EXPECT_EQ(targets.begin()->second, 1.0f);

  // Every other key member makes a new entry.
  TrgPhrase aligned = phrase, filtered = phrase, sourced = phrase, t2s = phrase;
  aligned.s2t_alignment = 1;
  t2s.t2s_alignment = 1;
  filtered.filter_reason = TrgPhrasePB::DOMINATED;
  sourced.src_words = {"y"};
  for (const TrgPhrase& p : {aligned, t2s, filtered, sourced}) {
    EXPECT_TRUE(targets.emplace(p, 3.0f).second);
  }
  EXPECT_EQ(targets.size(), 5u);
  targets[phrase] = 4.0f;  // only an assignment changes a score
  EXPECT_EQ(targets[phrase], 4.0f);
}

}  // namespace
}  // namespace vesk_mt
