/*
 * Checks the per-word shares and the estimates built from them on small hand-made lattices. Shares
 * wraps the chart and Reset for tests that need only the resulting vector; the others build the
 * chart themselves because they need its edges or call Estimate.
 */
#include "nlp/vesk/mt/rest_cost.h"

#include <vector>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/test_support.h"

namespace vesk_mt {
namespace {

using testing::TabletBuilder;

// Returns a copy, since the RestCost dies with the call; null `proxies` stands for an empty map.
std::vector<float> Shares(const PhraseTablet& tablet, const DecoderSpec_Config& config,
                          const ProxyMap* proxies = nullptr) {
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  RestCost rest;
  rest.Reset(config, chart, proxies ? *proxies : ProxyMap());
  return rest.rest();
}

TEST(RestCostTest, SharesOfTheBestMonotoneTranslation) {
  DecoderSpec_Config config;
  TabletBuilder identities("a b c");
  identities.Identities();
  EXPECT_EQ(Shares(identities.tablet(), config), (std::vector<float>{-100, -100, -100, 0}));

  // "a b" (-1.5) beats a and b (-1 each): together their shares are -1.5.
  TabletBuilder t("a b c");
  t.Phrase("a", "A", -1).Phrase("b", "B", -1).Phrase("c", "C", -1).Phrase("a b", "AB", -1.5);
  // From the right the suffixes score 0, -1 and -2; the whole sentence takes the better of -3 and
  // -1.5 - 1 = -2.5, so the first share is -2.5 + 2 = -0.5.
  EXPECT_EQ(Shares(t.tablet(), config), (std::vector<float>{-0.5, -1, -1, 0}));

  config.set_use_rest_cost(false);
  EXPECT_EQ(Shares(t.tablet(), config), (std::vector<float>{0, 0, 0, 0}));
}

TEST(RestCostTest, ProxiesAddToTheirEdges) {
  TabletBuilder t("a b");
  t.Phrase("a", "A", -1).Phrase("b", "B", -1);
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  ProxyMap proxies;
  // Proxies are keyed by edge address, so they must come from the very chart passed to Reset. This
  // edge is "b", which then scores -1 - 2 = -3.
  proxies[&chart.Backbone()[1]->out_edges()[0]->value()] = -2;
  proxies[&chart.end_edge()] = -0.25;
  RestCost rest;
  rest.Reset(DecoderSpec_Config(), chart, proxies);
  EXPECT_EQ(rest.rest(), (std::vector<float>{-1, -3, -0.25}));
}

TEST(RestCostTest, AWordWithoutPhrasesGetsFiniteShares) {
  TabletBuilder t("a x b");
  t.Phrase("a", "A", -1).Phrase("b", "B", -1);
  // The suffix at "b" is finite at -1. Those at "x" and "a" are minus infinity, so their shares
  // come out infinite and NaN and are replaced by 0.
  EXPECT_EQ(Shares(t.tablet(), DecoderSpec_Config()), (std::vector<float>{0, 0, -1, 0}));
}

TEST(RestCostTest, EstimatesAddGapSharesAndMonotonicity) {
  TabletBuilder t("a b c d e f");
  t.Identities();
  DecoderSpec_Config config;
  FF* mono = config.add_ffs();
  mono->set_name("SMTSearchFeatureFunction_Monotonicity");
  mono->add_weights(-0.5);
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  RestCost rest;
  rest.Reset(config, chart, ProxyMap());
  EXPECT_EQ(rest.monotonicity_weight(), -0.5f);
  // Words 0 and 3 covered, the last phrase ended at 4: gaps [1, 3) at
  // distance 3 and [4, 6) at distance 1 from the end of the first gap.
  const std::vector<bool> coverage = {true, false, false, true, false, false};
  // The distances are |1 - 4| = 3 and |4 - 3| = 1, and each gap holds two words at -100, which
  // makes -402 in total.
  EXPECT_EQ(rest.Estimate(coverage, 4), -0.5f * 3 - 200 - 0.5f * 1 - 200);
  EXPECT_EQ(rest.Estimate(std::vector<bool>(6, true), 6), 0.0f);

  mono->set_weights(0, 0.5);  // a positive weight does not count
  rest.Reset(config, chart, ProxyMap());
  EXPECT_EQ(rest.monotonicity_weight(), 0.0f);
}

TEST(RestCostDeathTest, FeatureNamesMustBeUnique) {
  TabletBuilder t("a");
  t.Identities();
  DecoderSpec_Config config;
  config.add_ffs()->set_name("X");
  config.add_ffs()->set_name("X");
  // The names are compared only when rest costs are on, which is the default this config relies
  // on.
  EXPECT_DEATH(Shares(t.tablet(), config), "s2f.emplace\\(ff.name\\(\\), &ff\\).second");
}

}  // namespace
}  // namespace vesk_mt
