/*
 * Checks that a cycle on a running timer measures from its mark and that a stopped timer ends the
 * process.
 */
#include "nlp/vesk/base/timer.h"

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

TEST(TimerTest, CyclesMeasureFromTheirMark) {
  Timer timer;
  EXPECT_FALSE(timer.IsRunning());
  timer.Restart();
  EXPECT_TRUE(timer.IsRunning());
  Timer::Cycle cycle;
  timer.Restart(&cycle);
  volatile double sink = 0;
  for (int i = 0; i < 100000; ++i) sink = sink + i;
  timer.Get(&cycle);
  EXPECT_GE(cycle.wall_elapsed, 0);
  EXPECT_GE(cycle.cpu_elapsed, 0);
  EXPECT_GE(cycle.cpu_mark, 0);
  // The sum is the wall reading taken inside Get, and a monotonic clock cannot later read less.
  EXPECT_GE(timer.WallInNsec(), cycle.wall_mark + cycle.wall_elapsed);
}

TEST(TimerDeathTest, CyclesNeedARunningTimer) {
  Timer timer;
  Timer::Cycle cycle;
  EXPECT_EXIT(timer.Restart(&cycle), ::testing::ExitedWithCode(1), "IsRunning\\(\\)");
  EXPECT_EXIT(timer.Get(&cycle), ::testing::ExitedWithCode(1), "is_running_");
}

}  // namespace
}  // namespace vesk_base
