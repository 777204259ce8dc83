#include "i18n/input/engine/hmm/internal/decoder/token_edge_filter.h"

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace token_edge_filter_test {

constexpr uint64_t kPlain = 0x20000001;
constexpr uint64_t kInitial = 0x20000002 | token_utils::kInitialTokenBit;
constexpr uint64_t kUnknown = 0xF4000000 | 'x';

TokenEdge Edge(int from, int to, uint64_t id, int length, bool confident = true,
               int language = 26) {
  TokenValue value;
  value.token_id = id;
  value.language_id = static_cast<int16_t>(language);
  return TokenEdge(value, value, confident, 0, 0, 0, static_cast<uint32_t>(length),
                   static_cast<int16_t>(from), static_cast<int16_t>(to));
}

std::vector<bool> Judge(TokenEdgeFilter& filter, const std::vector<TokenEdge>& edges) {
  std::vector<bool> keep;
  filter.Filter(edges, &keep);
  return keep;
}

TEST(LeastSpecialTypeTokenizeAdvisorTest, CountsAndResets) {
  LeastSpecialTypeTokenizeAdvisor advisor(&token_utils::IsUnknown);
  EXPECT_EQ(advisor.GetSpecialTokenCount(0), 0);
  EXPECT_EQ(advisor.GetSpecialTokenCount(3), 4);  // not reached: v + 1
  EXPECT_EQ(advisor.GetSpecialTokenCount(-2), -1);
  EXPECT_EQ(advisor.AdviceAddToken(kUnknown, 0, 2, 2), 1);  // 3 - (0 + 2)
  advisor.AddToken(kUnknown, 0, 2, 2);
  EXPECT_EQ(advisor.GetSpecialTokenCount(1), 2);  // grown past, still unknown
  EXPECT_EQ(advisor.GetSpecialTokenCount(2), 2);
  EXPECT_EQ(advisor.AdviceAddToken(kPlain, 0, 2, 2), 2);
  advisor.AddToken(kPlain, 0, 2, 2);
  EXPECT_EQ(advisor.GetSpecialTokenCount(2), 0);
  advisor.AddToken(kUnknown, 0, 2, 2);  // never raises a count
  EXPECT_EQ(advisor.GetSpecialTokenCount(2), 0);
  for (int v : {0, 1}) {
    LeastSpecialTypeTokenizeAdvisor copy = advisor;
    copy.ResetFrom(static_cast<int16_t>(v));
    EXPECT_EQ(copy.GetSpecialTokenCount(0), 0);
    EXPECT_EQ(copy.GetSpecialTokenCount(2), 3);
  }
}

TEST(LeastUnknownFilterTest, KeepsTheLeastSpecialTokenizations) {
  // Three candidates from 0 to 2, one special with weight 2: in any order,
  // the two plain ones survive.
  std::vector<TokenEdge> edges = {Edge(0, 2, kUnknown, 2), Edge(0, 2, kPlain, 2),
                                  Edge(0, 2, kPlain + 4, 2)};
  std::sort(edges.begin(), edges.end(), [](const TokenEdge& a, const TokenEdge& b) {
    return a.value.token_id < b.value.token_id;
  });
  do {
    LeastUnknownFilter filter;
    const std::vector<bool> keep = Judge(filter, edges);
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(keep[i], !token_utils::IsUnknown(edges[i].value.token_id));
    }
  } while (std::next_permutation(
      edges.begin(), edges.end(),
      [](const TokenEdge& a, const TokenEdge& b) { return a.value.token_id < b.value.token_id; }));

  LeastUnknownFilter filter;
  // The first candidate at an unreached vertex is always kept.
  EXPECT_EQ(Judge(filter, {Edge(0, 1, kUnknown, 1)}), (std::vector<bool>{true}));
  EXPECT_EQ(Judge(filter, {Edge(0, 2, kPlain, 2)}), (std::vector<bool>{true}));
  // Vertex 2 was reached with no unknown input: an unknown token from 1
  // (count 1 + 1) is worse, a plain one from 1 (count 1) too.
  EXPECT_EQ(Judge(filter, {Edge(1, 2, kUnknown, 1), Edge(1, 2, kPlain, 1)}),
            (std::vector<bool>{false, false}));
  // The counts carry on: from 2, a plain token to 3 ties an earlier one.
  EXPECT_EQ(Judge(filter, {Edge(2, 3, kPlain, 1), Edge(1, 3, kPlain, 2)}),
            (std::vector<bool>{true, false}));

  filter.ResetFrom(1);
  EXPECT_EQ(Judge(filter, {Edge(1, 2, kUnknown, 1)}), (std::vector<bool>{true}));
}

TEST(LeastInitialFilterTest, JudgesConfidentInputFirst) {
  LeastInitialFilter filter(9);
  // Another language is kept whatever it is; the confident initial (count
  // 0 + 1) is kept by the confident pass; the non-confident plain token
  // (count 0) is then judged against it and wins the general pass, but the
  // confident one stays kept.
  EXPECT_EQ(Judge(filter, {Edge(0, 1, kInitial, 1, true, 5), Edge(0, 1, kInitial, 1, true, 9),
                           Edge(0, 1, kPlain, 1, false, 9)}),
            (std::vector<bool>{true, true, true}));
  // A non-confident initial is worse than the counts of both passes.
  EXPECT_EQ(Judge(filter, {Edge(0, 1, kInitial, 1, false, 9)}), (std::vector<bool>{false}));
  // The confident count at 1 is 1, the general one 0. At 2, the plain token
  // from 1 loses the confident pass to the one from 0, but ties it in the
  // general pass, where confident tokens are judged again.
  EXPECT_EQ(Judge(filter, {Edge(1, 2, kPlain, 1, true, 9), Edge(0, 2, kPlain, 2, true, 9)}),
            (std::vector<bool>{true, true}));
  // An initial from 1 is worse in both passes.
  EXPECT_EQ(Judge(filter, {Edge(1, 2, kInitial, 1, true, 9)}), (std::vector<bool>{false}));
}

TEST(LeastInitialFilterTest, DigitsLowerTheConfidentCounts) {
  LeastInitialFilter filter(9);
  // Vertex 1: a confident initial (confident count 1), a non-confident plain
  // token (general count 0) and a digit, kept as another language, which
  // brings the confident count at 1 down to 0.
  EXPECT_EQ(Judge(filter, {Edge(0, 1, kInitial, 1, true, 9), Edge(0, 1, kPlain, 1, false, 9),
                           Edge(0, 1, kPlain, 1, true, 300)}),
            (std::vector<bool>{true, true, true}));
  // Vertex 2: the plain token from 1 now beats the initial from 0 in the
  // confident pass (0 against 1) and the general pass drops the initial too.
  // Without the digit both would tie at 1 and both be kept.
  EXPECT_EQ(Judge(filter, {Edge(0, 2, kInitial, 1, true, 9), Edge(1, 2, kPlain, 1, true, 9)}),
            (std::vector<bool>{false, true}));
}

}  // namespace token_edge_filter_test
}  // namespace i18n_input::engine::hmm
