/*
 * Tests which elements a bounded best-N vector keeps, where they stand and which one is its
 * bottom. Fixed cases cover ties, a limit of zero, arrival order, extraction, sorting and
 * shrinking. The final test mixes random operations and mirrors each change of content in a sorted
 * multiset of scores. Since heap order says little about positions, most checks ignore order,
 * except where the vector has not yet filled or has just been sorted.
 */
#include "i18n/input/engine/lib/lattice/top_n_vector.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_input::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// The id plays no part in the ranking, so it tells elements with equal scores apart and shows
// which of them stayed.
struct Item {
  float score;
  int id;
};

struct HigherScore {
  bool operator()(const Item& a, const Item& b) const { return a.score > b.score; }
};

using Vector = TopNVector<Item, HigherScore, true>;

// Iteration stops at the kept elements, so a score in the spare slot never appears here.
std::vector<float> Scores(const Vector& v) {
  std::vector<float> scores;
  for (const Item& item : v) scores.push_back(item.score);
  return scores;
}

std::vector<int> Ids(const Vector& v) {
  std::vector<int> ids;
  for (const Item& item : v) ids.push_back(item.id);
  return ids;
}

// Numbers the offers from 0 in arrival order, so an id is also the index an element has until the
// vector first fills.
Vector Offer(uint32_t limit, const std::vector<float>& scores) {
  Vector v(limit);
  int id = 0;
  for (float s : scores) v.push({s, id++});
  return v;
}

TEST(TopNVectorTest, KeepsTheBestAndNeverLetsATieDisplaceTheBottom) {
  struct Case {
    uint32_t limit;
    std::vector<float> offered;
    std::vector<float> kept;  // any order
    float bottom;
  };
  // In the third case 9 fills the vector and sets 1 aside, 10 displaces 2, and 9.5 displaces 9. In
  // the second case the closing 3 only ties the bottom and changes nothing.
  const Case cases[] = {
      {3, {1, 5, 3, 4, 2}, {5, 4, 3}, 3},
      {3, {1, 5, 3, 4, 2, 3}, {5, 4, 3}, 3},
      {2, {1, 2, 9, 10, 9.5}, {10, 9.5}, 9.5},
      {1, {4, 7, 7, 2}, {7}, 7},
      {4, {2, 2, 2, 2, 2, 2}, {2, 2, 2, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.offered));
    Vector v = Offer(c.limit, c.offered);
    EXPECT_THAT(Scores(v), UnorderedElementsAreArray(c.kept));
    EXPECT_EQ(v.back().score, c.bottom);
  }
}

TEST(TopNVectorTest, TheOfferThatOnlyTiesTheBottomIsDropped) {
  Vector v = Offer(3, {1, 5, 3, 4, 2});
  const std::vector<int> before = Ids(v);
  v.push({3, 99});
  // Comparing ids in order shows more than equal scores would: the tied offer must neither replace
  // an element nor rearrange the heap.
  EXPECT_EQ(Ids(v), before);
}

TEST(TopNVectorTest, ALimitOfZeroKeepsNothing) {
  // The first offer is stored, but in the spare slot, so size() is min(0, 1) = 0 and iteration
  // sees nothing.
  Vector v = Offer(0, {1, 2, 3});
  EXPECT_EQ(v.size(), 0u);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.begin(), v.end());
}

// Breadth-first searches name their states by index: until the vector first
// holds limit + 1 elements, elements keep their places in arrival order.
TEST(TopNVectorTest, ElementsKeepTheirArrivalIndexesUntilTheVectorFirstFills) {
  Vector v(4);
  for (int id = 0; id < 4; ++id) {
    // The scores run 10, 1, 8, 3, in no sorted order, so any early heap step or sorting would
    // disturb the expected ids.
    v.push({static_cast<float>(id % 2 == 0 ? 10 - id : id), id});
    std::vector<int> expected(id + 1);
    for (int i = 0; i <= id; ++i) expected[i] = i;
    EXPECT_EQ(Ids(v), expected);
  }
  v.push({0.5f, 4});  // the fifth element: the worst is set aside
  EXPECT_THAT(Scores(v), UnorderedElementsAreArray({10.f, 8.f, 1.f, 3.f}));
  EXPECT_EQ(v.back().score, 1.f);
}

TEST(TopNVectorTest, ExtractTopNMovesTheBestToTheFrontAndKeepsTheRest) {
  // Limit and number of offers are both 8, so there is no spare and the scores start in arrival
  // order.
  Vector v = Offer(8, {3, 9, 1, 7, 5, 8, 2, 6});
  v.extract_top_n(3);
  std::vector<float> front(3);
  for (int i = 0; i < 3; ++i) front[i] = v[i].score;
  EXPECT_THAT(front, UnorderedElementsAreArray({9.f, 8.f, 7.f}));
  EXPECT_THAT(Scores(v), UnorderedElementsAreArray({3.f, 9.f, 1.f, 7.f, 5.f, 8.f, 2.f, 6.f}));
  // k of 0 or at least the size changes nothing.
  const std::vector<int> before = Ids(v);
  v.extract_top_n(0);
  v.extract_top_n(8);
  EXPECT_EQ(Ids(v), before);
}

TEST(TopNVectorTest, SortOrdersTheKeptElementsAndPushesGoOnFromThere) {
  Vector v = Offer(3, {4, 1, 6, 5});
  v.sort(HigherScore());
  EXPECT_THAT(Scores(v), ElementsAre(6, 5, 4));
  // After the sort the best element, 6, is in front. The push must rebuild the heap first to find
  // the true bottom, 4; compared with 6, the offer 4.5 would be dropped.
  v.push({4.5f, 10});
  EXPECT_THAT(Scores(v), UnorderedElementsAreArray({6.f, 5.f, 4.5f}));
  EXPECT_EQ(v.back().score, 4.5f);
}

TEST(TopNVectorTest, ShrinkElementsGivesBackSpareCapacity) {
  // A limit of 40 reserves room for 41 elements, of which three are used. Shrinking moves them to
  // exact storage, and the next push must still be able to grow it.
  Vector v = Offer(40, {1, 2, 3});
  v.shrink_elements();
  EXPECT_THAT(Scores(v), ElementsAre(1, 2, 3));
  v.push({4, 3});
  EXPECT_THAT(Scores(v), ElementsAre(1, 2, 3, 4));
}

// Every operation against a reference that keeps the best `limit` scores
// in a sorted multiset. Scores come from a small set, so ties are common.
TEST(TopNVectorTest, MatchesASortedReferenceOverRandomOperations) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 300; ++round) {
    const uint32_t limit = rng() % 9;
    Vector v(limit);
    std::multiset<float> reference;
    // The reference can't show whether the spare slot is in use, so this count tracks it; it
    // decides when a push fills the vector and how much a pop removes.
    size_t stored = 0;  // the kept elements and the spare slot
    int next_id = 0;
    for (int step = 0; step < 120; ++step) {
      // Values of 4 and above push, as do 0, 2 and 3 when the vector is empty, so the vector tends
      // to stay full.
      const int op = rng() % 20;
      if (op == 0 && !v.empty()) {
        EXPECT_EQ(v.back().score, *reference.begin());
        v.pop();
        reference.erase(reference.begin());
        // Popping a filled vector discards the spare as well as the bottom: with limit 3, four
        // stored elements become two.
        stored = stored == limit + 1 ? stored - 2 : stored - 1;
      } else if (op == 1) {
        // Sorting by id is unrelated to rank and leaves the heap stale, so later operations have
        // to rebuild it.
        v.sort([](const Item& a, const Item& b) { return a.id < b.id; });
      } else if (op == 2 && !v.empty()) {
        const size_t k = rng() % v.size();
        v.extract_top_n(k);
        if (k > 0 && k < v.size()) {
          std::vector<float> front;
          for (size_t i = 0; i < k; ++i) front.push_back(v[i].score);
          std::sort(front.rbegin(), front.rend());
          // The multiset ascends by score, so its last k entries read backwards are the best k,
          // matching the descending sort of `front`.
          const std::vector<float> best(reference.rbegin(), std::next(reference.rbegin(), k));
          EXPECT_EQ(front, best);
        }
      } else if (op == 3 && !v.empty()) {
        // Raise or lower one element in place.
        const size_t i = rng() % v.size();
        Item& item = v.mutable_element(i);
        // Erasing through the iterator removes one entry; erasing by value would remove every
        // equal score.
        reference.erase(reference.find(item.score));
        item.score = static_cast<float>(rng() % 12);
        reference.insert(item.score);
      } else {
        const Item item{static_cast<float>(rng() % 12), next_id++};
        // With limit 0 the first test is false and limit > 0 then stops the expression before it
        // dereferences begin() of an empty multiset.
        const bool enters = reference.size() < limit ||
                            (limit > 0 && item.score > *reference.begin());
        // Which of equal elements is set aside when the vector fills is up
        // to the heap; afterwards a tie with the bottom never enters.
        const bool tie_when_filling =
            stored == limit && limit > 0 && item.score == *reference.begin();
        v.push(item);
        stored = std::min<size_t>(stored + 1, limit + 1);
        if (enters) {
          if (reference.size() == limit) reference.erase(reference.begin());
          reference.insert(item.score);
        }
        const std::vector<int> ids = Ids(v);
        // On such a tie either of two equal elements may go, so the new id is unpredictable, while
        // the scores compared below are the same either way.
        if (!tie_when_filling) {
          EXPECT_EQ(std::count(ids.begin(), ids.end(), item.id), enters ? 1 : 0);
        }
      }
      ASSERT_EQ(v.size(), reference.size()) << "round " << round << " step " << step;
      std::vector<float> kept = Scores(v);
      std::sort(kept.begin(), kept.end());
      ASSERT_THAT(kept, ElementsAreArray(reference.begin(), reference.end()))
          << "round " << round << " step " << step;
      // back() rebuilds heap order, so it is asked only now and then.
      if (op == 4 && !v.empty()) {
        ASSERT_EQ(v.back().score, *reference.begin());
      }
    }
  }
}

}  // namespace
}  // namespace i18n_input::engine
