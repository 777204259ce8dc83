/*
 * Checks how a separator table grows, reads outside its ends and is cut back, which of two texts
 * an input unit returns, and how a scored input fills in a missing second score. The tests share
 * no state, since each builds its own objects, so they can run in any order.
 */
#include "i18n/input/engine/hmm/internal/decoder/input_unit.h"

#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"

namespace i18n_input::engine::hmm {
namespace input_unit_test {

// Reads through separator_at, so `count` may exceed the manager's size; positions past the end
// come back as 0.
std::vector<int> Levels(const SeparatorManager& manager, int count) {
  std::vector<int> levels;
  for (int i = 0; i < count; ++i) levels.push_back(manager.separator_at(i));
  return levels;
}

TEST(SeparatorManagerTest, StartsWithAWordBoundaryAndGrowsOnSet) {
  SeparatorManager manager;
  EXPECT_EQ(manager.size(), 1u);
  EXPECT_TRUE(manager.IsWordSeparator(0));
  EXPECT_EQ(manager.separator_at(1), 0);
  EXPECT_EQ(manager.separator_at(-1), 0);

  // One write at 5 grows the table from 1 entry to 6, with 0 in the gap; the seventh level read
  // below lies past the end.
  manager.set_separator_at(5, kTokenSeparator);
  EXPECT_EQ(manager.size(), 6u);
  EXPECT_EQ(Levels(manager, 7), (std::vector<int>{2, 0, 0, 0, 0, 1, 0}));
  EXPECT_TRUE(manager.IsSeparator(5));
  EXPECT_FALSE(manager.IsWordSeparator(5));

  manager.set_separator_at(-3, kWordSeparator);  // ignored
  EXPECT_EQ(manager.size(), 6u);
}

TEST(SeparatorManagerTest, ResetKeepsEntryZero) {
  struct Case {
    int reset_from;
    size_t size;
    std::vector<int> levels;
  };
  const Case cases[] = {
      {0, 1, {2, 0, 0, 0}},                         // entry 0 survives a reset from 0
      {3, 3, {2, 1, 0, 0}},  {4, 4, {2, 1, 0, 2}},  // at the size: nothing changes
      {9, 4, {2, 1, 0, 2}},                         // past the size: nothing changes
      {-1, 4, {2, 1, 0, 2}},
  };
  for (const Case& c : cases) {
    SeparatorManager manager;
    // These writes give {2, 1, 0, 2}; a reset from 3 then leaves three entries, and the fourth
    // level reads 0 from past the end.
    manager.set_separator_at(1, kTokenSeparator);
    manager.set_separator_at(3, kWordSeparator);
    manager.reset_separator_from(c.reset_from);
    EXPECT_EQ(manager.size(), c.size) << c.reset_from;
    EXPECT_EQ(Levels(manager, 4), c.levels) << c.reset_from;
  }
}

TEST(InputUnitTest, ReadsTheChosenTextOfItsEdge) {
  const InputEdge edge(-1.5f, -2.0f, false, kCharacterInput, "b", "a", 0, 1);
  const InputUnit unit(&edge);
  EXPECT_EQ(unit.GetString(true), "a");
  EXPECT_EQ(unit.GetString(false), "b");

  // A unit without an edge must give empty text for either flag.
  const InputUnit nothing;
  EXPECT_EQ(nothing.GetString(true), "");
  EXPECT_EQ(nothing.GetString(false), "");
}

TEST(ScoredInputTest, SecondScoreDefaultsToTheScore) {
  const ScoredInput one("x", -1.0f);
  EXPECT_EQ(one.second_score, -1.0f);
  const ScoredInput two("x", -1.0f, -3.0f);
  EXPECT_EQ(two.score, -1.0f);
  EXPECT_EQ(two.second_score, -3.0f);
}

}  // namespace input_unit_test
}  // namespace i18n_input::engine::hmm
