#include "nlp/vesk/mt/dyn_pro.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/decoder.h"
#include "nlp/vesk/mt/test_support.h"

namespace vesk_mt {
namespace {

using testing::Spec;
using testing::TabletBuilder;

// A decoder whose search steps the tests drive one by one.
class SteppedDecoder : public Decoder {
 public:
  using Decoder::Decoder;
  Rift* rift() { return &rift_; }
};

TEST(DynProTest, StateSignatures) {
  const uint64_t zeros[2] = {0, 0};
  EXPECT_EQ(DynPro::StateSignature(zeros, {}), 0u);
  EXPECT_EQ(DynPro::StateSignature(zeros, {{0, 0}}), 0xb04bebe77b2c52f3u);
  EXPECT_EQ(DynPro::StateSignature(zeros, {{0, 2}}), 0x1aa606e2971dba81u);
  const uint64_t states[2] = {1, 2};
  EXPECT_NE(DynPro::StateSignature(states, {{0, 2}}), DynPro::StateSignature(zeros, {{0, 2}}));
  EXPECT_EQ(DynPro::StateSignature(states, {{1, 1}}), DynPro::StateSignature(states + 1, {{0, 1}}));
}

TEST(DynProTest, ResetLaysOutValuesStatesAndExposedRanges) {
  TabletBuilder t("a b", /*with_bigram=*/true);
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  Decoder decoder(Spec(t.ffs(), 0));
  decoder.Reset(chart, nullptr);
  EXPECT_EQ(decoder.num_values(), 3);
  EXPECT_EQ(decoder.num_states(), 1);
  // The two stateless functions open (0, 0); the bigram feature extends it.
  EXPECT_EQ(decoder.exposed_states(), (DynPro::StateRanges{{0, 1}}));
  ASSERT_EQ(decoder.ffs().size(), 3u);
  EXPECT_EQ(decoder.ffs()[0].weights, std::vector<float>{-100});
  EXPECT_EQ(decoder.ffs()[2].ptr->offset(), 2);
  EXPECT_EQ(decoder.ffs()[2].num_states, 1);
}

TEST(DynProTest, FeatureValuesAreFusedWithTheirWeights) {
  // The product (1 + 2^-13)(1 - 2^-13) = 1 - 2^-26 rounds to 1 as a float;
  // fused with the score -1 it is exact.
  const double value = 1 + std::ldexp(1.0, -13), weight = 1 - std::ldexp(1.0, -13);
  TabletBuilder t("a");
  t.Phrase("a", "A", value);
  std::vector<FF> ffs = t.ffs();
  ffs[1].set_weights(0, weight);
  PhraseTablet tablet = t.tablet();
  tablet.ffs = ffs;
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  Decoder decoder(Spec(ffs, 0));
  decoder.Reset(chart, nullptr);
  auto hyp = decoder.NewHyp(&chart.Backbone()[0]->out_edges()[0]->value(), nullptr, -1, 0);
  auto empty = decoder.NewHyp(&chart.begin_edge(), nullptr, 0, 0);
  decoder.ApplyFeatures(FFSpec::NORMAL, empty.get(), hyp.get());
  EXPECT_EQ(hyp->score, -std::ldexp(1.0f, -26));
  EXPECT_EQ(hyp->GetValues()[0], 0.0f);
  EXPECT_EQ(hyp->GetValues()[1], static_cast<float>(value));
  // Only functions with batch lookups score in the other modes.
  hyp->score = 0;
  decoder.ApplyFeatures(FFSpec::BATCH, empty.get(), hyp.get());
  EXPECT_EQ(hyp->score, 0.0f);
}

TEST(DynProTest, RecombineKeepsTheBestInFront) {
  TabletBuilder t("a");
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  DecoderSpec spec = Spec(t.ffs(), 0);
  Decoder decoder(spec);
  decoder.Reset(chart, nullptr);
  auto hyp = [&](float score) { return decoder.NewHyp(&chart.begin_edge(), nullptr, score, 0); };
  std::shared_ptr<BackPtr> slot;
  auto first = hyp(1), equal = hyp(1), better = hyp(2);
  decoder.Recombine(first, 1, false, &slot);
  decoder.Recombine(equal, 1, false, &slot);
  EXPECT_EQ(slot->hyps.front(), first);  // an equal score does not displace
  EXPECT_EQ(slot->hyps.size(), 2u);
  decoder.Recombine(better, 1, true, &slot);
  EXPECT_EQ(slot->hyps.front(), better);
  EXPECT_EQ(slot->hyps.size(), 2u);  // single-best drops the displaced front
  decoder.Recombine(hyp(1), 1, true, &slot);
  EXPECT_EQ(slot->hyps.front(), better);
  EXPECT_EQ(slot->hyps.size(), 2u);  // the newcomer is dropped
  EXPECT_EQ(slot->cardinality, 1);
}

TEST(DynProTest, ExpansionKeepsCoveredRunsWithinTheLimit) {
  // Six words, jump width 6, words 1 and 3 covered by the front hypothesis
  // (frontier 0, last phrase [3, 4)): phrases at 0, 2 and 4 keep at most two
  // covered runs; one at 5 would make three.
  TabletBuilder t("a b c d e f");
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  SteppedDecoder decoder(Spec(t.ffs(), 6));
  decoder.Reset(chart, nullptr);
  const std::vector<bool> coverage = {false, true, false, true, false, false};
  auto backptr = std::make_shared<BackPtr>(2);
  backptr->hyps.push_back(decoder.NewHyp(&chart.Backbone()[3]->out_edges()[0]->value(), nullptr, 0, 0));
  decoder.rift()->Set(&coverage, 0, 3);
  Stacks stacks;
  ThresholdHeaps thresholds(7);
  for (auto& heap : thresholds) heap.push(-std::numeric_limits<float>::infinity());
  EXPECT_EQ(decoder.Expand(2, coverage, backptr, &stacks, &thresholds), 3);
  ASSERT_EQ(stacks.size(), 1u);
  std::set<std::vector<bool>> covered;
  for (const auto& entry : stacks[3]) covered.insert(entry.first);
  EXPECT_EQ(covered, (std::set<std::vector<bool>>{{true, true, false, true, false, false},
                                                  {false, true, true, true, false, false},
                                                  {false, true, false, true, true, false}}));
  // The phrase at the frontier moves it past the covered word 1.
  const auto& at_zero = stacks[3][{true, true, false, true, false, false}];
  EXPECT_EQ(at_zero.begin()->second->hyps.front()->frontier, 2);
  EXPECT_EQ(at_zero.begin()->second->hyps.front()->prev, backptr);
}

TEST(DynProTest, PruningKeepsTheBestBackPointers) {
  TabletBuilder t("a");
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  Decoder decoder(Spec(t.ffs(), 0, /*beamsize_cardinality=*/2, /*beamsize_coverage=*/3));
  decoder.Reset(chart, nullptr);
  const std::vector<bool> one = {true}, none = {false};
  Stacks stacks;
  auto file = [&](const std::vector<bool>& coverage, uint64_t signature, float score) {
    decoder.Recombine(decoder.NewHyp(&chart.end_edge(), nullptr, score, 0), 1, false,
                      &stacks[1][coverage][signature]);
  };
  for (int i = 0; i < 5; ++i) file(one, i, static_cast<float>(i));
  file(none, 9, 2.5f);
  // Five entries in one coverage with a beam of 3: the two lowest go.
  EXPECT_EQ(decoder.PruneCoverage(-std::numeric_limits<float>::infinity(), &stacks[1][one]), 2);
  EXPECT_EQ(stacks[1][one].count(0) + stacks[1][one].count(1), 0u);
  // Within the beam and with the default margin the threshold is not
  // applied either.
  EXPECT_EQ(decoder.PruneCoverage(10, &stacks[1][one]), 0);
  // Four entries over the stack with a beam of 2: 2.5 and 2 go, and the
  // coverage left empty with them.
  EXPECT_EQ(decoder.PruneCardinality(stacks.end(), stacks.begin()), 2);
  EXPECT_EQ(stacks[1].size(), 1u);
  EXPECT_EQ(stacks[1][one].size(), 2u);
  EXPECT_EQ(stacks[1][one].count(3) + stacks[1][one].count(4), 2u);
}

TEST(DynProTest, ReRecombinationRefilesAboveTheThreshold) {
  TabletBuilder t("a b");
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  const std::vector<bool> left = {true, false}, right = {false, true};
  for (int prune_mode : {0, 2}) {
    DecoderSpec spec = Spec(t.ffs(), 0, /*beamsize_cardinality=*/1);
    spec.mutable_config(0)->set_prune_mode(prune_mode);
    Decoder decoder(spec);
    decoder.Reset(chart, nullptr);
    auto start = std::make_shared<BackPtr>(0);
    start->hyps.push_back(decoder.NewHyp(&chart.begin_edge(), nullptr, 0, 0));
    auto hyp = [&](float score) {
      return decoder.NewHyp(&chart.Backbone()[0]->out_edges()[0]->value(), start, score, 0);
    };
    Stacks stacks;
    stacks[0];
    auto both = std::make_shared<BackPtr>(1);
    both->hyps = {hyp(3), hyp(1)};
    stacks[1][left][1] = both;
    auto low = std::make_shared<BackPtr>(1);
    low->hyps = {hyp(1.5f)};
    stacks[1][right][2] = low;

    float threshold = 2;
    decoder.Expand(stacks.begin(), std::next(stacks.begin()), &threshold);
    // Only the hypothesis at 3 clears the threshold; single-best decoding
    // keeps it alone in a fresh back pointer.
    ASSERT_EQ(stacks[1][left].size(), 1u) << prune_mode;
    const BackPtr& kept = *stacks[1][left].begin()->second;
    ASSERT_EQ(kept.hyps.size(), 1u);
    EXPECT_EQ(kept.hyps.front()->score, 3.0f);
    EXPECT_TRUE(stacks[1][right].empty());
    // From prune mode 2 on the threshold becomes the best seen, the top of
    // a running top-1.
    EXPECT_EQ(threshold, prune_mode >= 2 ? 3.0f : 2.0f);
  }
}

TEST(DynProDeathTest, ConfigurationsAreChecked) {
  TabletBuilder t("a");
  t.Identities();
  const DecoderSpec good = Spec(t.ffs(), 0);
  const struct {
    void (*change)(DecoderSpec*);
    const char* message;
  } kCases[] = {
      {[](DecoderSpec* s) { s->mutable_config(0)->set_max_jump_width(-1); },
       "0 <= config.max_jump_width\\(\\)"},
      {[](DecoderSpec* s) { s->mutable_config(0)->set_beamsize_cardinality(0); },
       "0 < config.beamsize_cardinality\\(\\)"},
      {[](DecoderSpec* s) { s->mutable_config(0)->set_beamsize_coverage(0); },
       "0 < config.beamsize_coverage\\(\\)"},
      {[](DecoderSpec* s) { *s->add_config() = s->config(0); },
       "config_map_.emplace\\(Config\\(config.label\\(\\)\\), &config\\).second"},
      {[](DecoderSpec* s) { s->mutable_ff_spec()->add_ff()->set_alias("OfflinePhrase"); },
       "Undefined alias \"OfflinePhrase\""},
  };
  for (const auto& c : kCases) {
    DecoderSpec spec = good;
    c.change(&spec);
    EXPECT_DEATH(Decoder{spec}, c.message);
  }
}

TEST(DynProDeathTest, SentencesMustMatchTheirPairsConfig) {
  TabletBuilder t("a");
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());

  DecoderSpec other_pair = Spec(t.ffs(), 0);
  other_pair.mutable_config(0)->set_label("mttrain_srclang=fr,mttrain_trglang=de");
  EXPECT_DEATH(Decoder(other_pair).Reset(chart, nullptr),
               "it != m.end\\(\\) Map key not found: mttrain_srclang=ENGLISH");

  DecoderSpec two_weights = Spec(t.ffs(), 0);
  two_weights.mutable_config(0)->mutable_ffs(1)->add_weights(2);
  EXPECT_DEATH(Decoder(two_weights).Reset(chart, nullptr), "ff_pb.weights_size\\(\\) == ff.value_size");

  DecoderSpec fewer = Spec({t.ffs()[0]}, 0);
  EXPECT_DEATH(Decoder(fewer).Reset(chart, nullptr), "chart_->FFs\\(\\).size\\(\\) == ffs_.size\\(\\)");
}

}  // namespace
}  // namespace vesk_mt
