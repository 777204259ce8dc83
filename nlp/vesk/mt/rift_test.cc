#include "nlp/vesk/mt/rift.h"

#include <vector>

#include "gtest/gtest.h"

namespace vesk_mt {
namespace {

TEST(RiftTest, SizesAndStridesOfZones) {
  const std::vector<int> zones = {0, 1, 1, 2, 2, 3}, walls(6, 6);
  Rift rift;
  rift.Reset(zones, walls);
  EXPECT_EQ(rift.size(), (std::vector<int32_t>{0, 2, 2, 1}));
  EXPECT_EQ(rift.stride(), (std::vector<int32_t>{0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(rift.jump_width(), -1);
}

TEST(RiftTest, TheNextZoneOpensWhenTheCurrentOneIsDone) {
  // Words 0 and 1 in zone 1, words 2 and 3 in zone 2.
  const std::vector<int> zones = {0, 1, 1, 2, 2, 3}, walls(6, 6);
  Rift rift;
  rift.Reset(zones, walls);
  rift.set_jump_width(4);
  std::vector<bool> coverage = {true, false, false, false};
  rift.Set(&coverage, 1, 0);
  EXPECT_EQ(rift.remaining(), (std::vector<int32_t>{0, 1, 2, 1}));
  EXPECT_TRUE(rift.IsValidStart(1, 1));
  EXPECT_FALSE(rift.IsValidStart(2, 1));
  EXPECT_FALSE(rift.IsValidStart(1, 0));  // no phrase starts there
  coverage[1] = true;
  rift.Set(&coverage, 2, 1);
  EXPECT_TRUE(rift.IsValidStart(2, 1));
  // From the start hypothesis the first phrase must start in zone 1.
  coverage.assign(4, false);
  rift.Set(&coverage, 0, -1);
  EXPECT_TRUE(rift.IsValidStart(1, 1));
  EXPECT_FALSE(rift.IsValidStart(2, 1));
}

TEST(RiftTest, WallsKeepPhrasesInsideTheirGroup) {
  // One zone, groups {0, 1} and {2, 3}.
  const std::vector<int> zones = {0, 1, 1, 1, 1, 2}, walls = {2, 1, 0, 1, 0, 0};
  Rift rift;
  rift.Reset(zones, walls);
  rift.set_jump_width(6);
  std::vector<bool> coverage = {true, false, false, false};
  rift.Set(&coverage, 1, 0);
  EXPECT_TRUE(rift.IsValidStart(1, 3));
  EXPECT_TRUE(rift.IsValidStart(2, 3));
  EXPECT_FALSE(rift.IsValidStart(3, 3));  // 3 - 0 > wall(0) + 1
  coverage.assign(4, false);
  rift.Set(&coverage, 0, -1);
  EXPECT_EQ(rift.Extent(0, 4), 2);  // up to the end of the group
  EXPECT_EQ(rift.Extent(0, 1), 1);  // capped by the longest phrase there
}

TEST(RiftTest, TheDistanceTestUsesTheJumpWidth) {
  const std::vector<int> zones = {0, 1, 1, 1, 1, 1, 2}, walls(7, 7);
  Rift rift;
  rift.Reset(zones, walls);
  rift.set_jump_width(3);
  std::vector<bool> coverage(5, false);
  rift.Set(&coverage, 0, -1);
  EXPECT_TRUE(rift.IsValidStart(2, 5));   // 2 < 3
  EXPECT_FALSE(rift.IsValidStart(3, 5));  // 3 is not < 3
  EXPECT_EQ(rift.Extent(2, 5), 1);        // 2 + 1 is not < 3
  EXPECT_EQ(rift.Extent(1, 5), 2);
  EXPECT_EQ(rift.Extent(0, 5), 5);  // at the first open word nothing limits
}

TEST(RiftTest, JumpTest) {
  const std::vector<int> zones = {0, 1, 1, 2, 2, 3}, walls = {5, 5, 5, 5, 5, 5};
  Rift rift;
  rift.Reset(zones, walls);
  EXPECT_TRUE(rift.IsValidJump(3, 3));
  EXPECT_TRUE(rift.IsValidJump(0, 1));   // from the start into zone 1
  EXPECT_TRUE(rift.IsValidJump(1, 3));   // from zone 1 into zone 2
  EXPECT_FALSE(rift.IsValidJump(3, 1));  // back from zone 2 into zone 1
  EXPECT_FALSE(rift.IsValidJump(0, 2));  // from the start past zone 1
  // One zone, groups {0, 1} and {2, 3}.
  const std::vector<int> one_zone = {0, 1, 1, 1, 1, 2}, walled = {2, 1, 0, 1, 0, 0};
  rift.Reset(one_zone, walled);
  EXPECT_TRUE(rift.IsValidJump(0, 2));   // 2 <= wall(0) + 1
  EXPECT_FALSE(rift.IsValidJump(1, 3));  // 2 > wall(1) + 1
}

TEST(RiftDeathTest, ZonesMustBeUninterrupted) {
  const std::vector<int> zones = {0, 1, 2, 1, 3}, walls(5, 5);
  Rift rift;
  EXPECT_EXIT(rift.Reset(zones, walls), ::testing::ExitedWithCode(1),
              "zones.insert\\(rift\\[i\\]\\).second with the exception of zone 0, zones must be "
              "uninterrupted");
  EXPECT_DEATH(rift.Reset(zones, std::vector<int>(4, 4)), "rift.size\\(\\) == wall.size\\(\\)");
}

}  // namespace
}  // namespace vesk_mt
