#include "nlp/vesk/mt/decoder.h"

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/test_support.h"

namespace vesk_mt {
namespace {

using testing::BigramBonus;
using testing::Spec;
using testing::TabletBuilder;
using Items = std::vector<std::pair<std::string, int16_t>>;

// Decodes the tablet with a fresh chart on `decoder`.
Items Decode(Decoder* decoder, const PhraseTablet& tablet, vesk_nlp::Stavel* stavel = nullptr) {
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  decoder->Reset(chart, stavel);
  decoder->Decode();
  return decoder->Traceback();
}

Items Decode(const PhraseTablet& tablet, const DecoderSpec& spec) {
  Decoder decoder(spec);
  return Decode(&decoder, tablet);
}

// A feature with batch lookups whose Flush always raises the exception
// flag; it counts the states handed back to it.
class RaisingFeature : public FeatureFunction {
 public:
  using FeatureFunction::FeatureFunction;
  FFScores GetFFScores(const uint64_t*, const void*, FFSpec_Mode, uint64_t* states) const override {
    states[0] = 7;
    return FFScores{0};
  }
  std::string GetFFName() const override { return "TEST_RAISING"; }
  int GetNumStates() const override { return 1; }
  int GetCategory() const override { return 0; }
  bool HasBatchLookup() const override { return true; }
  void Flush(bool* exception) override { *exception = true; }
  void Exception(const std::vector<uint64_t*>& states, vesk_nlp::Stavel*) override {
    ++calls;
    for (const uint64_t* state : states) {
      // Its own state, or the zeroed state of the empty hypothesis.
      if (*state == 7 || *state == 0) ++states_seen;
    }
  }
  static inline int calls = 0;
  static inline int states_seen = 0;
};

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { BigramBonus().clear(); }
  void TearDown() override { BigramBonus().clear(); }
};

TEST_F(DecoderTest, MonotoneSearchFindsTheBestSegmentation) {
  // Best: "a b" -> XY (-1.5) and c -> Z (-1), against -3 word by word and
  // -2.75 with "b c" -> UV.
  TabletBuilder t("a b c");
  t.Phrase("a", "X", -1).Phrase("a", "Q", -2).Phrase("b", "Y", -1).Phrase("c", "Z", -1);
  t.Phrase("a b", "XY", -1.5).Phrase("b c", "UV", -1.75);
  const Items items = Decode(t.tablet(), Spec(t.ffs(), 0));
  EXPECT_EQ(items, (Items{{"<S>", 1}, {"XY", 2}, {"Z", 1}, {"</S>", 1}}));
}

TEST_F(DecoderTest, ReordersWithinTheJumpWidth) {
  // "B A" earns a bonus of 5 that outweighs nothing else: it wins whenever
  // the search may start at word 1 first, which needs a jump width of 2
  // (a start d words right of the first open word needs d < width).
  BigramBonus()[{"B", "A"}] = 5;
  TabletBuilder t("a b", /*with_bigram=*/true);
  t.Phrase("a", "A", -1).Phrase("b", "B", -2);
  const struct {
    int jump_width;
    Items expected;
  } kCases[] = {
      {0, {{"<S>", 1}, {"A", 1}, {"B", 1}, {"</S>", 1}}},
      {1, {{"<S>", 1}, {"A", 1}, {"B", 1}, {"</S>", 1}}},
      {2, {{"<S>", 1}, {"B", 1}, {"A", 1}, {"</S>", 1}}},
      {6, {{"<S>", 1}, {"B", 1}, {"A", 1}, {"</S>", 1}}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Decode(t.tablet(), Spec(t.ffs(), c.jump_width)), c.expected) << c.jump_width;
  }
}

TEST_F(DecoderTest, CopiesUnknownWordsThrough) {
  TabletBuilder t("a x b");
  t.Phrase("a", "A", -1).Phrase("b", "B", -1).Identity("x");
  EXPECT_EQ(Decode(t.tablet(), Spec(t.ffs(), 0)),
            (Items{{"<S>", 1}, {"A", 1}, {"x", 1}, {"B", 1}, {"</S>", 1}}));
  // A phrase over the unknown word beats copying it (-50 against -101).
  t.Phrase("a x", "AX", -50);
  EXPECT_EQ(Decode(t.tablet(), Spec(t.ffs(), 0)),
            (Items{{"<S>", 1}, {"AX", 2}, {"B", 1}, {"</S>", 1}}));
}

TEST_F(DecoderTest, NarrowBeamsLoseTheGardenPath) {
  // After "a", A1 (-1) looks better than A2 (-2), but A2 B earns a bonus
  // of 5. The two differ in their last word, so they are two entries of
  // one coverage: a beam of one keeps only A1.
  BigramBonus()[{"A2", "B"}] = 5;
  TabletBuilder t("a b", /*with_bigram=*/true);
  t.Phrase("a", "A1", -1).Phrase("a", "A2", -2).Phrase("b", "B", -1);
  const Items kGreedy = {{"<S>", 1}, {"A1", 1}, {"B", 1}, {"</S>", 1}};
  const Items kBest = {{"<S>", 1}, {"A2", 1}, {"B", 1}, {"</S>", 1}};
  const struct {
    int cardinality, coverage;
    Items expected;
  } kCases[] = {
      {1, 1, kGreedy}, {1, 5, kGreedy}, {5, 1, kGreedy}, {2, 2, kBest}, {5, 5, kBest},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Decode(t.tablet(), Spec(t.ffs(), 0, c.cardinality, c.coverage)), c.expected)
        << c.cardinality << " " << c.coverage;
  }
}

TEST_F(DecoderTest, PruningModesAgreeOnAClearBest) {
  BigramBonus()[{"B", "A"}] = 5;
  BigramBonus()[{"A", "C"}] = 1;
  TabletBuilder t("a b c", /*with_bigram=*/true);
  t.Phrase("a", "A", -1).Phrase("a", "A'", -3).Phrase("b", "B", -2).Phrase("c", "C", -0.5);
  t.Phrase("b c", "BC", -4);
  const Items kExpected = {{"<S>", 1}, {"B", 1}, {"A", 1}, {"C", 1}, {"</S>", 1}};
  for (int prune_mode : {0, 1, 2, 3, 4}) {
    DecoderSpec spec = Spec(t.ffs(), 3);
    spec.mutable_config(0)->set_prune_mode(prune_mode);
    EXPECT_EQ(Decode(t.tablet(), spec), kExpected) << prune_mode;
  }
}

TEST_F(DecoderTest, ShortSentences) {
  TabletBuilder empty("");
  EXPECT_EQ(Decode(empty.tablet(), Spec(empty.ffs(), 0)), (Items{{"<S>", 1}, {"</S>", 1}}));
  TabletBuilder one("a");
  one.Phrase("a", "A B", -1);
  EXPECT_EQ(Decode(one.tablet(), Spec(one.ffs(), 4)),
            (Items{{"<S>", 1}, {"A B", 1}, {"</S>", 1}}));
}

TEST_F(DecoderTest, SourceLengthsCoverTheSentence) {
  TabletBuilder t("a b c d e f");
  t.Identities().Phrase("a b", "AB", -1).Phrase("c d e", "CDE", -1).Phrase("b c", "BC", -150);
  const Items items = Decode(t.tablet(), Spec(t.ffs(), 0));
  ASSERT_EQ(items, (Items{{"<S>", 1}, {"AB", 2}, {"CDE", 3}, {"f", 1}, {"</S>", 1}}));
  int total = 0;
  for (size_t i = 1; i + 1 < items.size(); ++i) total += items[i].second;
  EXPECT_EQ(total, 6);
}

TEST_F(DecoderTest, ASentenceWithoutFullCoverageHasNoTranslation) {
  Decoder decoder(Spec(TabletBuilder("").ffs(), 0));
  TabletBuilder gap("a x b");
  gap.Phrase("a", "A", -1).Phrase("b", "B", -1);  // nothing covers x
  EXPECT_TRUE(Decode(&decoder, gap.tablet()).empty());
  // The decoder is ready for the next sentence.
  TabletBuilder next("a b");
  next.Phrase("a", "A", -1).Phrase("b", "B", -1);
  EXPECT_EQ(Decode(&decoder, next.tablet()), (Items{{"<S>", 1}, {"A", 1}, {"B", 1}, {"</S>", 1}}));
}

TEST_F(DecoderTest, SentencesLongerThanTheLimitAreNotSearched) {
  std::string text;
  for (int i = 0; i <= Decoder::kMaxSourceWords; ++i) text += "w ";
  TabletBuilder t(text);
  t.Identity("w");
  Decoder decoder(Spec(t.ffs(), 0));
  vesk_nlp::Stavel stavel;
  EXPECT_TRUE(Decode(&decoder, t.tablet(), &stavel).empty());
  EXPECT_EQ(stavel.size(), 0u);
}

TEST_F(DecoderTest, ConsecutiveSentencesMatchFreshDecoders) {
  BigramBonus()[{"B", "A"}] = 5;
  TabletBuilder first("a b", true), second("c a b", true);
  first.Phrase("a", "A", -1).Phrase("b", "B", -1);
  second.Phrase("c", "C", -1).Phrase("a", "A", -1).Phrase("b", "B", -1).Phrase("c a", "CA", -1.5);
  const DecoderSpec spec = Spec(first.ffs(), 2);
  Decoder reused(spec);
  const Items a = Decode(&reused, first.tablet());
  const Items b = Decode(&reused, second.tablet());
  EXPECT_EQ(a, Decode(first.tablet(), spec));
  EXPECT_EQ(b, Decode(second.tablet(), spec));
  EXPECT_EQ(b, (Items{{"<S>", 1}, {"C", 1}, {"B", 1}, {"A", 1}, {"</S>", 1}}));
}

TEST_F(DecoderTest, RecordsItsStatisticsOncePerSentence) {
  TabletBuilder t("a b");
  t.Identities();
  Decoder decoder(Spec(t.ffs(), 1));
  vesk_nlp::Stavel stavel;
  Decode(&decoder, t.tablet(), &stavel);
  Decode(&decoder, t.tablet(), &stavel);
  EXPECT_EQ(stavel.size(), 9u);
  for (const char* name : {"Decoder/Leap/CPU", "Decoder/Leap/Wall", "Decoder/Leap/Idle",
                           "Decoder/Decode/CPU", "Decoder/Decode/Wall", "Decoder/Decode/Idle"}) {
    EXPECT_EQ(stavel.Get<double>(name).num, 2) << name;
  }
  EXPECT_EQ(stavel.Get<int32_t>("Decoder/JumpWidth").num, 2);
  EXPECT_EQ(stavel.Get<int32_t>("Decoder/JumpWidth").max, 1);
  // Two words of one identity phrase each: 1 + 1 hypotheses per sentence,
  // none pruned.
  EXPECT_EQ(stavel.Get<uint32_t>("Decoder/NumHypsBeforePruning").sum, 4u);
  EXPECT_EQ(stavel.Get<uint32_t>("Decoder/NumHypsAfterPruning").sum, 4u);
}

TEST_F(DecoderTest, FinalHypothesesCarryNoFutureCost) {
  TabletBuilder t("a b");
  t.Phrase("a", "A", -1.25).Phrase("b", "B", -2.5);
  Decoder decoder(Spec(t.ffs(), 0));
  Decode(&decoder, t.tablet());
  ASSERT_NE(decoder.best(), nullptr);
  ASSERT_EQ(decoder.best()->hyps.size(), 1u);
  EXPECT_EQ(decoder.best()->hyps.front()->score, -3.75f);
  EXPECT_TRUE(decoder.stacks().empty());
}

TEST_F(DecoderTest, BatchFeaturesCanRaiseTheExceptionFlag) {
  vesk::base::RegistererWrapper<FeatureFunctionRegisterer> registration(
      "TestRaising", "TEST_RAISING", __FILE__, 0,
      &vesk::base::ClassRegisterer<FeatureFunction, RaisingFeature, FFSpec_FF>::Create);
  TabletBuilder t("a b c");
  t.Identities();
  PhraseTablet tablet = t.tablet();
  FF raising;
  raising.set_name("TEST_RAISING");
  raising.add_weights(1);
  tablet.ffs.push_back(raising);
  for (auto& source : tablet) {
    std::map<TrgPhrase, float> targets;
    for (const auto& [target, score] : source.second) {
      TrgPhrase extended = target;
      extended.ffs.mutable_dense()->push_back(0);
      targets.emplace(extended, score);
    }
    source.second = std::move(targets);
  }
  RaisingFeature::calls = 0;
  RaisingFeature::states_seen = 0;
  EXPECT_EQ(Decode(tablet, Spec(tablet.ffs, 0)),
            (Items{{"<S>", 1}, {"a", 1}, {"b", 1}, {"c", 1}, {"</S>", 1}}));
  // Each of the three passes leaves one hypothesis waiting in the next
  // stack; the function sees its state and its predecessor's.
  EXPECT_EQ(RaisingFeature::calls, 3);
  EXPECT_EQ(RaisingFeature::states_seen, 6);
}

TEST(DecoderDeathTest, TracebackNeedsSingleBestDecoding) {
  TabletBuilder t("a");
  t.Identities();
  DecoderSpec spec = Spec(t.ffs(), 0);
  spec.mutable_config(0)->set_single_best_decoding_only(false);
  Decoder decoder(spec);
  EXPECT_DEATH(Decode(&decoder, t.tablet()), "config_->single_best_decoding_only\\(\\)");
}

}  // namespace
}  // namespace vesk_mt
