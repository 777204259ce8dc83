/*
 * Tests the selection manager on a small lattice with vertices 0 to 6: which ranges fit beside a
 * selection, how values gather, how a text selection picks up values, and what unselecting clears.
 * The edges passed to the manager are built on the spot and needn't be in the lattice, since the
 * manager reads only its vertex count and last vertex.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace token_selection_manager_test {

using lib::lattice::Range;

TokenValue Value(uint64_t id) {
  TokenValue value;
  value.token_id = id;
  return value;
}

// Value and original value are the same here, so the id given is the one the manager compares.
TokenEdge Edge(int from, int to, uint64_t id) {
  return TokenEdge(Value(id), Value(id), true, 0, 0, 0, 1, static_cast<int16_t>(from),
                   static_cast<int16_t>(to));
}

// Texts by token id.
class FakeStrings : public TokenStringProviderInterface {
 public:
  std::string GetTokenEdgeString(const TokenEdge& edge) const override {
    auto it = texts.find(edge.original_value.token_id);
    // An unknown id yields an empty text, which can't match a selection because an empty selected
    // text is never compared.
    return it == texts.end() ? std::string() : it->second;
  }
  std::map<uint64_t, std::string> texts;
};

class TokenSelectionManagerTest : public ::testing::Test {
 protected:
  TokenSelectionManagerTest() {
    lattice_.set_in_edge_limit(4);
    lattice_.AddEdge(Edge(0, 6, 1));  // vertices 0..6
  }
  TokenLattice lattice_;
  // Declared after lattice_ because it binds a reference to it. The edge added in the constructor
  // body is still seen, as the manager asks the lattice for its size on each call.
  TokenSelectionManager manager_{lattice_};
};

TEST_F(TokenSelectionManagerTest, CompatibilityAroundASelection) {
  ASSERT_TRUE(manager_.SelectToken({2, 4}, Value(5)));
  EXPECT_TRUE(manager_.IsRangeSelected({2, 4}));
  EXPECT_FALSE(manager_.IsRangeSelected({1, 4}));
  struct Case {
    Range range;
    bool compatible;
  };
  // {3, 5}, {0, 6} and {3, 4} fail because end 4 lies inside them; {1, 3} and {2, 3} fail because
  // the selection after them starts at 2, before their end 3. {4, 6} and {0, 2} only touch it.
  for (const Case& c :
       {Case{{2, 4}, true}, Case{{3, 5}, false}, Case{{4, 6}, true}, Case{{0, 2}, true},
        Case{{1, 3}, false}, Case{{0, 6}, false}, Case{{2, 3}, false}, Case{{3, 4}, false}}) {
    EXPECT_EQ(manager_.IsRangeCompatible(c.range), c.compatible)
        << c.range.start << "," << c.range.end;
  }
  EXPECT_FALSE(manager_.SelectToken({3, 5}, Value(6)));
  EXPECT_FALSE(manager_.SelectToken({5, 7}, Value(6)));  // past the last vertex

  // The same range gathers values; equal values and id 0 are not repeated.
  EXPECT_TRUE(manager_.SelectToken({2, 4}, Value(6)));
  EXPECT_TRUE(manager_.SelectToken({2, 4}, Value(6)));
  EXPECT_TRUE(manager_.SelectToken({2, 4}, Value(0)));
  // The values are 5 and 6; the entry is at index 4 because selections are stored by end vertex.
  EXPECT_EQ(manager_.selections()[4].values.size(), 2u);

  EXPECT_TRUE(manager_.IsTokenEdgeSelected(Edge(2, 4, 6)));
  EXPECT_FALSE(manager_.IsTokenEdgeSelected(Edge(2, 4, 7)));
  EXPECT_FALSE(manager_.IsTokenEdgeCompatible(Edge(2, 4, 7)));
  // The range {4, 5} isn't selected, so only its fit beside {2, 4} counts and the id doesn't
  // matter.
  EXPECT_TRUE(manager_.IsTokenEdgeCompatible(Edge(4, 5, 7)));
  EXPECT_FALSE(manager_.IsTokenEdgeSelected(Edge(4, 5, 7)));

  manager_.ResetFrom(4);
  EXPECT_FALSE(manager_.IsRangeSelected({2, 4}));
  EXPECT_TRUE(manager_.IsRangeCompatible({3, 5}));
}

TEST_F(TokenSelectionManagerTest, AValueOfIdZeroSelectsNothing) {
  // The call succeeds because the range is acceptable, yet the entry it creates stays invalid and
  // blocks nothing.
  EXPECT_TRUE(manager_.SelectToken({1, 3}, Value(0)));
  EXPECT_FALSE(manager_.IsRangeSelected({1, 3}));
  EXPECT_TRUE(manager_.IsRangeCompatible({2, 4}));
}

TEST_F(TokenSelectionManagerTest, TextSelectionLearnsTheValuesOfMatchingEdges) {
  FakeStrings strings;
  strings.texts = {{8, "ni"}, {9, "hao"}};
  manager_.SetTokenStringProvider(&strings);
  ASSERT_TRUE(manager_.SelectTokenByString({1, 3}, "ni"));
  EXPECT_TRUE(manager_.IsRangeSelected({1, 3}));

  EXPECT_FALSE(manager_.IsTokenEdgeSelected(Edge(1, 3, 9)));
  EXPECT_FALSE(manager_.IsTokenEdgeCompatible(Edge(1, 3, 9)));
  // The first match goes through the text "ni" and stores value 8, which the checks below rely on.
  EXPECT_TRUE(manager_.IsTokenEdgeSelected(Edge(1, 3, 8)));
  EXPECT_TRUE(manager_.selections()[3].ContainsTokenValue(Value(8)));

  // Once learnt, the value holds without the text.
  manager_.SetTokenStringProvider(nullptr);
  EXPECT_TRUE(manager_.IsTokenEdgeSelected(Edge(1, 3, 8)));
}

TEST_F(TokenSelectionManagerTest, UnselectClearsOverlappingSelections) {
  ASSERT_TRUE(manager_.SelectToken({1, 2}, Value(1)));
  ASSERT_TRUE(manager_.SelectToken({3, 4}, Value(2)));
  int out = -1;
  EXPECT_FALSE(manager_.UnselectRange({2, 2}, &out));
  EXPECT_FALSE(manager_.UnselectRange({0, 7}, &out));
  EXPECT_FALSE(manager_.UnselectRange({4, 6}, &out));  // nothing overlaps
  // Failed calls leave the output untouched.
  EXPECT_EQ(out, -1);
  EXPECT_TRUE(manager_.UnselectRange({0, 5}, &out));
  EXPECT_EQ(out, 2);
  EXPECT_FALSE(manager_.IsRangeSelected({1, 2}));
  EXPECT_FALSE(manager_.IsRangeSelected({3, 4}));

  // The walk stops after the first selection that starts at or after the
  // range's end.
  ASSERT_TRUE(manager_.SelectToken({1, 2}, Value(1)));
  ASSERT_TRUE(manager_.SelectToken({2, 4}, Value(2)));
  ASSERT_TRUE(manager_.SelectToken({4, 5}, Value(3)));
  // The walk starts at end 4, so {1, 2} isn't visited. {2, 4} overlaps and is cleared; {4, 5}
  // starts at the range's end, so it stays and ends the walk.
  EXPECT_TRUE(manager_.UnselectRange({3, 4}, nullptr));
  EXPECT_TRUE(manager_.IsRangeSelected({1, 2}));
  EXPECT_FALSE(manager_.IsRangeSelected({2, 4}));
  EXPECT_TRUE(manager_.IsRangeSelected({4, 5}));
}

}  // namespace token_selection_manager_test
}  // namespace i18n_input::engine::hmm
