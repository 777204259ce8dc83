#include "nlp/vesk/mobile/offline_distortion_penalty.h"

#include <gtest/gtest.h>

#include <memory>

#include "nlp/vesk/mt/chart.h"

namespace vesk_mt {
namespace {

using Penalty = OfflineDistortionPenalty;

std::unique_ptr<FeatureFunction> Create() {
  FFSpec_FF spec;
  spec.set_alias("OFFLINE_DISTORTION");
  return FeatureFunctionRegisterer::CreateByAlias("OFFLINE_DISTORTION", spec);
}

struct Step {
  uint64_t before;
  int start, end;
  float cost;
  uint32_t last_end, first_uncovered, coverage;
};

TEST(OfflineDistortionPenaltyTest, ChargesJumpsAwayFromTheFrontier) {
  const std::unique_ptr<FeatureFunction> ff = Create();
  EXPECT_EQ(ff->GetFFName(), "OFFLINE_DISTORTION");
  EXPECT_EQ(ff->GetValueSize(), 1);
  EXPECT_EQ(ff->GetNumStates(), 1);
  EXPECT_EQ(ff->GetNumExposedStates(), 1);
  EXPECT_EQ(ff->GetCategory(), 0);
  uint64_t start = 7;
  ff->Reset(Chart(ChartSpec()), &start);
  EXPECT_EQ(start, 0u);

  const uint64_t after_2_4 = Penalty::State(4, 0, 0b1100);
  const Step kSteps[] = {
      // In order from the start.
      {0, 0, 2, 0, 2, 2, 0},
      // A jump ahead: 2 x (4 - max(0, 0)).
      {0, 2, 4, 8, 4, 0, 0b1100},
      // Back before the previous span's end, away from the frontier.
      {after_2_4, 1, 2, 2, 2, 0, 0b1110},
      // Back at the frontier: the positions translated earlier are skipped.
      {after_2_4, 0, 2, 0, 2, 4, 0},
      // Ahead of the previous span: 2 x (6 - 3); position 5 is bit 4.
      {Penalty::State(3, 1, 0), 5, 6, 6, 6, 1, 0b10000},
      // An empty span changes nothing.
      {after_2_4, 3, 3, 0, 4, 0, 0b1100},
      // The sentence-end edge after all three words.
      {Penalty::State(3, 3, 0), 3, 4, 0, 4, 4, 0},
      // Spans past the coverage window: charged exactly, the positions
      // beyond bit 31 are not remembered.
      {0, 31, 33, 66, 33, 0, 0x80000000u},
      {0, 40, 41, 82, 41, 0, 0},
      {Penalty::State(0, 0, 0b110), 0, 40, 0, 40, 40, 0},
  };
  for (const Step& step : kSteps) {
    ChartEdge edge;
    edge.start = step.start;
    edge.end = step.end;
    uint64_t state = 0;
    const FFScores scores = ff->GetFFScores(&step.before, &edge, FFSpec::NORMAL, &state);
    SCOPED_TRACE(testing::Message() << "[" << step.start << ", " << step.end << ")");
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0], step.cost);
    EXPECT_EQ(Penalty::LastEnd(state), step.last_end);
    EXPECT_EQ(Penalty::FirstUncovered(state), step.first_uncovered);
    EXPECT_EQ(Penalty::Coverage(state), step.coverage);
  }
}

}  // namespace
}  // namespace vesk_mt
