/*
 * Checks two beam-search pruners, each fed by hand-made values instead of a decoder. The first
 * test treats the correction limit as a pure function of the input unit count, so its cases are
 * independent. The other two drive BFSPathPruner through sequences of calls in which each kept
 * path may change the best score of its end vertex, so the order of calls is part of what they
 * check.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_state_pruners.h"

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace {

TEST(LatinPathBasedStatePrunerTest, CorrectionsAllowedGrowWithTheInputUnits) {
  struct Case {
    int units;
    int corrections;
    bool pruned;
  };
  // The highest correction count kept here is 0 for one unit, 1 for two or four units and 2 for
  // five; zero units still keep 1.
  const Case cases[] = {
      {1, 0, false}, {1, 1, true},  {2, 1, false}, {4, 1, false}, {4, 2, true},
      {5, 2, false}, {5, 3, true},  {0, 1, false}, {0, 2, true},
  };
  LatinPathBasedStatePruner pruner;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.units << " units, " << c.corrections << " corrections");
    TokenPathInfo info;
    info.input_unit_total = c.units;
    info.correction_total = c.corrections;
    EXPECT_EQ(pruner.ShouldPrune(info), c.pruned);
  }
}

TEST(BFSPathPrunerTest, PrunesPathsOutsideTheBeamOfTheBestRecorded) {
  BFSPathPruner pruner(1.0f);
  struct Step {
    int from;
    int to;
    float weight;
    bool pruned;
  };
  const Step steps[] = {
      {0, 1, -1.0f, false},  // best(1) = -1
      {0, 1, -3.0f, true},   // 0 - 3 + 1 < -1
      {0, 1, -1.5f, false},  // inside the beam; best(1) stays -1
      {1, 2, -1.0f, false},  // best(2) = -2
      {0, 2, -5.0f, true},
      {0, 2, -0.5f, false},  // a better path raises best(2) to -0.5
      {1, 2, -0.4f, false},  // -1 - 0.4 + 1 = -0.4, not below -0.5
      {1, 2, -1.6f, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.from << "-" << s.to << " " << s.weight);
    EXPECT_EQ(pruner.CanPrune(s.from, s.to, s.weight), s.pruned);
  }
  // Forgetting vertex 2 on lets any path in again.
  pruner.ResetFrom(2);
  // With vertex 2 forgotten, -5 is kept and becomes its new best, so the next path is pruned: -7 +
  // 1 = -6 is below -5.
  EXPECT_FALSE(pruner.CanPrune(0, 2, -5.0f));
  EXPECT_TRUE(pruner.CanPrune(0, 2, -7.0f));
}

TEST(BFSPathPrunerTest, AStartNotYetRecordedTakesTheLastRecordedScore) {
  BFSPathPruner pruner(0.5f);
  EXPECT_FALSE(pruner.CanPrune(0, 1, -2.0f));
  // Vertex 3 is expanded from vertex 1's -2: -2 - 1 = -3 is recorded at 4.
  EXPECT_FALSE(pruner.CanPrune(3, 4, -1.0f));
  // Vertex 4 holds -3 and the beam is 0.5: -3.6 + 0.5 = -3.1 falls below it, while -3.4 + 0.5 =
  // -2.9 does not.
  EXPECT_TRUE(pruner.CanPrune(0, 4, -3.6f));
  EXPECT_FALSE(pruner.CanPrune(0, 4, -3.4f));
}

}  // namespace
}  // namespace i18n_input::engine::hmm
