#include "nlp/vesk/mt/leap.h"

#include <cstdint>
#include <limits>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/rift.h"
#include "nlp/vesk/mt/test_support.h"
#include "tools/testing/log_capture.h"

namespace vesk_mt {
namespace {

using testing::TabletBuilder;

TEST(LeapTest, TheWidthKeepsThePhrasePairsWithinTheLimit) {
  // Three words with one phrase each: 2 monotone continuations, 1 forward
  // jump of one word, 1 jump back over two; the estimate counts 3 pairs.
  TabletBuilder t("a b c");
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  Rift rift;
  rift.Reset(chart.rift(), chart.wall());
  const auto jump = [&rift](int from, int to) { return rift.IsValidJump(from, to); };
  const struct {
    uint64_t limit;
    int max_jump_width;
    int width;
    bool counted;
  } kCases[] = {
      {1, 2, 0, true},  // below the monotone continuations
      {2, 2, 0, true},
      {3, 2, 1, true},
      {4, 2, 2, true},
      {5, 2, 2, true},
      {6, 2, 2, false},  // twice the estimate fits: no exact count
      {std::numeric_limits<uint64_t>::max(), 2, 2, false},
      {0, 0, 0, true},
      {std::numeric_limits<uint64_t>::max(), 0, 0, false},
  };
  for (const auto& c : kCases) {
    DecoderSpec_Config config;
    config.set_max_phrase_bigrams(c.limit);
    config.set_max_jump_width(c.max_jump_width);
    tools::LogCapture log;
    EXPECT_EQ(Leap::Reset(chart, config, jump), c.width) << c.limit;
    EXPECT_EQ(log.Count(google::GLOG_INFO, "### actual jump width: "), c.counted ? 1 : 0)
        << c.limit;
  }
}

TEST(LeapTest, JumpsTheZonesForbidAreNotCounted) {
  // With "," as a rift token the words a , b sit in zones 1, 2, 3: no jump
  // back is allowed, so only the two continuations count.
  ChartSpec spec;
  spec.add_config()->set_label(testing::Pair().text());
  spec.mutable_config(0)->add_rift_tokens(",");
  Chart chart(spec);
  TabletBuilder t("a , b");
  t.Identities();
  chart.Reset(t.tablet());
  Rift rift;
  rift.Reset(chart.rift(), chart.wall());
  DecoderSpec_Config config;
  config.set_max_jump_width(2);
  config.set_max_phrase_bigrams(2);
  EXPECT_EQ(Leap::Reset(chart, config, [&rift](int f, int t) { return rift.IsValidJump(f, t); }),
            2);
}

}  // namespace
}  // namespace vesk_mt
