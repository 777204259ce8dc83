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

// One entry of a sentence's tablet: `set` assigns the score as operator[]
// does, otherwise the entry is added as emplace adds it.
struct Entry {
  std::vector<std::string> source;
  std::vector<std::string> target;
  double value;  // the target's one feature value
  float score;
  bool set = false;
};

// Every entry of a tablet: source words, target words, value and score.
std::vector<std::string> Dump(const PhraseTablet& tablet) {
  std::vector<std::string> out;
  for (const auto& [source, targets] : tablet) {
    std::string text;
    for (const std::string& word : source.words) text += word + " ";
    out.push_back(text + "->");
    for (const auto& [target, score] : targets) {
      std::string line = "  ";
      for (const std::string& word : target.words) line += word + " ";
      line += "|";
      for (double value : target.ffs.dense()) line += " " + std::to_string(value);
      for (const auto& [id, value] : target.ffs.sparse()) {
        line += " " + std::to_string(id) + ":" + std::to_string(value);
      }
      out.push_back(line + " = " + std::to_string(score));
    }
  }
  return out;
}

TrgPhrase Target(const Entry& entry) {
  TrgPhrase phrase;
  phrase.words = entry.target;
  phrase.ffs = FeatureVector(1, 0);
  (*phrase.ffs.mutable_dense())[0] = entry.value;
  return phrase;
}

// A refilled tablet holds what a fresh tablet given the same entries holds,
// whatever the kept nodes held before: more or fewer entries than the
// sentence before, longer and shorter word lists, the first of two equal
// targets kept by an addition and the score of a later assignment.
TEST(PhraseTabletTest, ARefilledTabletEqualsAFreshOne) {
  const std::vector<std::vector<Entry>> sentences = {
      {{{"a", "b", "c"}, {"x", "y", "z"}, 1, -1},
       {{"a"}, {"long", "target", "words", "here"}, 2, -2},
       {{"a"}, {"p"}, 3, -3},
       {{"b"}, {"q"}, 4, -4},
       {{"c"}, {"r"}, 5, -5}},
      {{{"d"}, {"s"}, 6, -6},
       {{"d"}, {"s"}, 7, -7},  // equal target: the first stays
       {{"e", "f"}, {"t"}, 8, -8},
       {{"e"}, {"t"}, 9, -9, true},
       {{"e"}, {"t"}, 10, -10, true}},  // equal target: the score changes
      {{{"g"}, {"u"}, 11, -11}},
      {{{"h"}, {"v", "w"}, 12, -12},
       {{"h"}, {"v"}, 13, -13},
       {{"i", "j", "k", "l"}, {"m"}, 14, -14},
       {{"i"}, {"n"}, 15, -15},
       {{"i"}, {"o"}, 16, -16},
       {{"j"}, {"o"}, 17, -17},
       {{"k"}, {"o"}, 18, -18, true}},
  };
  PhraseTablet refilled(testing::Pair(), "", nlp::Segment(), {});
  PhraseTabletRefiller refiller(&refilled);
  for (size_t k = 0; k < sentences.size(); ++k) {
    SCOPED_TRACE(k);
    refiller.Clear();
    EXPECT_TRUE(refilled.empty());
    PhraseTablet fresh(testing::Pair(), "", nlp::Segment(), {});
    for (const Entry& entry : sentences[k]) {
      const SrcPhrase source{entry.source};
      PhraseTabletRefiller::Targets& targets = refiller.Source(source);
      if (entry.set) {
        refiller.Set(&targets, Target(entry), entry.score);
        fresh[source][Target(entry)] = entry.score;
      } else {
        refiller.Add(&targets, Target(entry), entry.score);
        fresh[source].emplace(Target(entry), entry.score);
      }
    }
    EXPECT_EQ(Dump(refilled), Dump(fresh));
  }
}

}  // namespace
}  // namespace vesk_mt
