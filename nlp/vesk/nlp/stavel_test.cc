/*
 * Checks the statistics collector: the values a tracker starts with, the arithmetic of recording,
 * the conversion of timed sections and the fatal check on a name's type.
 */
#include "nlp/vesk/nlp/stavel.h"

#include <cfloat>
#include <cstdint>

#include "gtest/gtest.h"

namespace vesk_nlp {
namespace {

TEST(StavelTest, TrackersStartAtTheirKindsInitialValues) {
  Stavel stavel;
  EXPECT_EQ(stavel.Get<int32_t>("i32").min, INT32_MAX);
  EXPECT_EQ(stavel.Get<int32_t>("i32").max, INT32_MIN);
  EXPECT_EQ(stavel.Get<int64_t>("i64").min, INT64_MAX);
  EXPECT_EQ(stavel.Get<int64_t>("i64").max, INT64_MIN);
  EXPECT_EQ(stavel.Get<uint32_t>("u32").min, UINT32_MAX);
  EXPECT_EQ(stavel.Get<uint32_t>("u32").max, 0u);
  EXPECT_EQ(stavel.Get<uint64_t>("u64").min, UINT64_MAX);
  EXPECT_EQ(stavel.Get<float>("f").min, FLT_MAX);
  // The start is the lowest finite value, not numeric_limits min, which for floating types is the
  // smallest positive normal number and would hide negative maxima.
  EXPECT_EQ(stavel.Get<float>("f").max, -FLT_MAX);
  EXPECT_EQ(stavel.Get<double>("d").min, DBL_MAX);
  EXPECT_EQ(stavel.Get<double>("d").max, -DBL_MAX);
  EXPECT_EQ(stavel.Get<double>("d").num, 0);
  // Asking again for a name adds no entry: the calls above use six names.
  EXPECT_EQ(stavel.size(), 6u);
}

TEST(StavelTest, RecordingKeepsCountSumsAndExtremes) {
  Stavel stavel;
  Tracker<int32_t>& t = stavel.Get<int32_t>("x");
  t.Record(3);
  t.Record(-2);
  Tracker<int32_t>& again = stavel.Get<int32_t>("x");
  EXPECT_EQ(&again, &t);
  EXPECT_EQ(again.num, 2);
  EXPECT_EQ(again.sum, 1);
  // 3 * 3 + (-2) * (-2) = 13.
  EXPECT_EQ(again.sum_squares, 13);
  EXPECT_EQ(again.min, -2);
  EXPECT_EQ(again.max, 3);
  // Integer sums wrap instead of overflowing.
  t.Record(INT32_MAX);
  // The sum was 1, and 1 + INT32_MAX wraps to INT32_MIN.
  EXPECT_EQ(t.sum, INT32_MIN);

  // Clear destroys the trackers, so t and again must not be used after it.
  stavel.Clear();
  EXPECT_EQ(stavel.size(), 0u);
  EXPECT_EQ(stavel.Get<int32_t>("x").num, 0);
}

TEST(StavelTest, AddRecordsSecondsAndClampsIdle) {
  Stavel stavel;
  vesk_base::Timer::Cycle cycle;
  cycle.cpu_elapsed = 3000000000;
  cycle.wall_elapsed = 2000000000;  // less than the CPU time
  Add("T", cycle, &stavel);
  EXPECT_DOUBLE_EQ(stavel.Get<double>("T/CPU").sum, 3.0);
  EXPECT_DOUBLE_EQ(stavel.Get<double>("T/Wall").sum, 2.0);
  EXPECT_EQ(stavel.Get<double>("T/Idle").sum, 0.0);
  // The clamped idle time is still recorded, as a 0 that raises the count.
  EXPECT_EQ(stavel.Get<double>("T/Idle").num, 1.0);
  EXPECT_EQ(stavel.size(), 3u);
}

TEST(StavelDeathTest, AKindMismatchEndsTheProcess) {
  Stavel stavel;
  stavel.Get<int32_t>("Decoder/JumpWidth");
  // Kinds are compared, not sizes: INT32 is 1 and UINT32 is 3.
  EXPECT_DEATH(stavel.Get<uint32_t>("Decoder/JumpWidth"), "type == item->type");
}

}  // namespace
}  // namespace vesk_nlp
