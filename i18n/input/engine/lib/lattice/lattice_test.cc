/*
 * Tests span intersection, the edge lattice and the connectivity bitmaps beneath it. The lattice
 * tests build small graphs with AddEdge and read them back along two paths: the scored in-edges a
 * vertex keeps, which the in-edge limit bounds, and the connectivity answers, which record an edge
 * even when it is not kept. The last two tests drive the bitmaps directly with random edges and
 * compare them with a plainly computed closure or with bitmaps built afresh. Edges are added in
 * order of their end vertex wherever reachability over several steps is checked.
 */
#include "i18n/input/engine/lib/lattice/lattice.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/lattice/range.h"
#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

namespace i18n_input::engine::lib::lattice {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

struct Edge {
  int from;
  int to;
  float score;
};

// Strictly greater, so equal scores rank as neither better nor worse, which the standard heap
// algorithms require of an ordering.
struct HigherScore {
  bool operator()(const Edge& a, const Edge& b) const { return a.score > b.score; }
};

using TestLattice = Lattice<Edge, HigherScore, true>;

// Lists the scores in index order, which is not rank order once a bounded vertex has had to drop
// an edge. Tests with several edges on one vertex therefore compare without regard to order. The
// pointer is dereferenced unchecked because i stays below in_edge_count(v).
std::vector<float> InEdgeScores(const TestLattice& lattice, int v) {
  std::vector<float> scores;
  for (int i = 0; i < lattice.in_edge_count(v); ++i) scores.push_back(lattice.in_edge_at(v, i)->score);
  return scores;
}

TEST(RangeTest, IntersectRangeWritesOnlyANonEmptyIntersection) {
  struct Case {
    Range a, b;
    bool intersects;
    Range expected;
  };
  // Spans are half-open, so {0, 3} and {3, 6} meet at 3 but share no vertex: the larger start and
  // the smaller end are both 3. The reversed span {5, 2} gives start 5 and end 2, which counts as
  // empty too.
  const Case cases[] = {
      {{0, 5}, {3, 8}, true, {3, 5}},
      {{3, 8}, {0, 5}, true, {3, 5}},
      {{2, 4}, {0, 9}, true, {2, 4}},
      {{0, 3}, {3, 6}, false, {-7, -7}},
      {{4, 4}, {0, 9}, false, {-7, -7}},
      {{5, 2}, {0, 9}, false, {-7, -7}},
  };
  for (const Case& c : cases) {
    // The value -7 occurs in no input, so a write to `out` in a case without an intersection would
    // show.
    Range out{-7, -7};
    EXPECT_EQ(IntersectRange(c.a, c.b, &out), c.intersects);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(IntersectRange(c.a, c.b), c.intersects);
  }
}

TEST(LatticeTest, AcceptsOnlyEdgesThatGoForwardWithinTheVertexRange) {
  struct Case {
    int from, to;
    bool accepted;
  };
  // An edge must satisfy 0 <= from < to <= kMaxVertexIndex; the last two cases sit on either side
  // of the upper bound.
  const Case cases[] = {
      {0, 1, true},  {3, 3, false},   {4, 2, false},
      {-1, 2, false}, {0, kMaxVertexIndex, true}, {0, kMaxVertexIndex + 1, false},
  };
  for (const Case& c : cases) {
    // A new lattice per case makes the vertex count depend on this one edge: 0->1 gives 2
    // vertices, and a refused edge leaves 0.
    TestLattice lattice;
    lattice.set_in_edge_limit(2);
    EXPECT_EQ(lattice.AddEdge({c.from, c.to, 1}), c.accepted) << c.from << "->" << c.to;
    EXPECT_EQ(lattice.vertex_count(), c.accepted ? static_cast<uint64_t>(c.to) + 1 : 0u);
  }
}

TEST(LatticeTest, WithLimitZeroAnEdgeCountsButIsNotKept) {
  // No limit is set here, so this also fixes the default: the edge extends the lattice and sets
  // connectivity, yet vertex 2 has no in-edge to hand out.
  TestLattice lattice;
  EXPECT_TRUE(lattice.AddEdge({0, 2, 1}));
  EXPECT_EQ(lattice.vertex_count(), 3u);
  EXPECT_EQ(lattice.last_vertex(), 2);
  EXPECT_EQ(lattice.in_edge_count(2), 0);
  EXPECT_EQ(lattice.mutable_in_edge_at(2, 0), nullptr);
  EXPECT_TRUE(lattice.HasEdge(0, 2));
  EXPECT_TRUE(lattice.IsReachable(0, 2));
}

TEST(LatticeTest, KeepsTheBestInEdgesPerVertexAndANegativeLimitKeepsAll) {
  TestLattice lattice;
  lattice.set_in_edge_limit(3);
  // The fourth offer, 4, pushes out 1, and the final 2 does not beat the worst kept score, 3.
  for (float s : {1.f, 5.f, 3.f, 4.f, 2.f}) lattice.AddEdge({0, 1, s});
  EXPECT_THAT(InEdgeScores(lattice, 1), UnorderedElementsAre(5, 4, 3));

  lattice.set_in_edge_limit(-1);  // applies to vectors created from now on
  for (int i = 0; i < 100; ++i) lattice.AddEdge({1, 2, static_cast<float>(i)});
  // Vertex 1 got its vector under limit 3 and still obeys it: 9 enters and 3 leaves. Vertex 2 was
  // first used after the change and keeps all 100 edges.
  lattice.AddEdge({0, 1, 9});
  EXPECT_EQ(lattice.in_edge_count(2), 100);
  EXPECT_THAT(InEdgeScores(lattice, 1), UnorderedElementsAre(9, 5, 4));
}

TEST(LatticeTest, EdgeQueriesOutsideTheLatticeAnswerNone) {
  TestLattice lattice;
  lattice.set_in_edge_limit(2);
  lattice.AddEdge({0, 2, 1});
  // Each query misses in its own way: an index past the single edge, a negative index, a vertex
  // without in-edges, a vertex past the last one and a negative vertex. All must give null rather
  // than index out of bounds.
  EXPECT_EQ(lattice.in_edge_at(2, 1), nullptr);
  EXPECT_EQ(lattice.in_edge_at(2, -1), nullptr);
  EXPECT_EQ(lattice.in_edge_at(1, 0), nullptr);
  EXPECT_EQ(lattice.in_edge_at(3, 0), nullptr);
  EXPECT_EQ(lattice.in_edge_at(-1, 0), nullptr);
  EXPECT_EQ(lattice.in_edge_count(7), 0);
  // ASSERT ends the test here on null, since the next line dereferences the pointer.
  ASSERT_NE(lattice.mutable_in_edge_at(2, 0), nullptr);
  EXPECT_EQ(lattice.mutable_in_edge_at(2, 0)->score, 1);
}

TEST(LatticeTest, ResetFromTruncatesOnlyBelowTheVertexCount) {
  TestLattice lattice;
  lattice.set_in_edge_limit(4);
  lattice.AddEdge({0, 1, 1});
  lattice.AddEdge({1, 2, 1});
  lattice.AddEdge({2, 3, 1});

  // The lattice has vertices 0 to 3, so 4 equals the count and cuts nothing, and a negative vertex
  // is ignored rather than taken as 0.
  lattice.ResetFrom(4);
  lattice.ResetFrom(-1);
  EXPECT_EQ(lattice.vertex_count(), 4u);
  EXPECT_TRUE(lattice.IsReachable(0, 3));

  // Cutting at 2 removes vertices 2 and 3 with the edges that end there; 0->1 ends below the cut
  // and stays.
  lattice.ResetFrom(2);
  EXPECT_EQ(lattice.vertex_count(), 2u);
  EXPECT_EQ(lattice.in_edge_count(2), 0);
  EXPECT_FALSE(lattice.IsReachable(0, 2));
  EXPECT_TRUE(lattice.IsReachable(0, 1));
  // Vertex 2 starts afresh.
  lattice.AddEdge({0, 2, 7});
  // Exactly one score proves that the earlier edge 1->2 did not survive in storage used again for
  // vertex 2.
  EXPECT_THAT(InEdgeScores(lattice, 2), ElementsAre(7));
  EXPECT_FALSE(lattice.HasEdge(1, 2));

  lattice.ResetFrom(0);
  EXPECT_EQ(lattice.vertex_count(), 0u);
  // An empty lattice also answers 0 here, so last_vertex() alone can't tell it from one that holds
  // vertex 0; vertex_count() can.
  EXPECT_EQ(lattice.last_vertex(), 0);
  EXPECT_FALSE(lattice.IsReachable(0, 0));
}

TEST(LatticeTest, ReachabilityFollowsTheEdges) {
  // With the limit left at 0 no edge is kept, so these answers rest on connectivity alone.
  TestLattice lattice;
  lattice.AddEdge({0, 1, 1});
  lattice.AddEdge({1, 2, 1});
  lattice.AddEdge({0, 2, 1});
  EXPECT_TRUE(lattice.IsReachable(0, 2));
  EXPECT_TRUE(lattice.IsReachable(1, 2));
  EXPECT_FALSE(lattice.IsReachable(2, 1));
  // A vertex within the lattice reaches itself without any edge, while HasEdge(2, 2) stays false.
  // Vertex 3 has no row, so it doesn't reach even itself.
  EXPECT_TRUE(lattice.IsReachable(2, 2));
  EXPECT_FALSE(lattice.IsReachable(3, 3));
  EXPECT_TRUE(lattice.HasEdge(0, 2));
  EXPECT_FALSE(lattice.HasEdge(2, 2));
  // The edge 1->2 came first and 0->2 lowered the smallest start from 1 to 0. No edge ends at
  // vertex 0, which is reported as kMaxVertexIndex.
  EXPECT_EQ(lattice.connectivity_bitmaps().GetSmallestStartVertex(2), 0);
  EXPECT_EQ(lattice.connectivity_bitmaps().GetSmallestStartVertex(0), kMaxVertexIndex);
}

TEST(LatticeTest, CompactDropsTheVerticesInsideTheRangeThatDoNotReachTheEnd) {
  TestLattice lattice;
  lattice.set_in_edge_limit(2);
  lattice.AddEdge({0, 1, 1});
  lattice.AddEdge({1, 2, 1});
  lattice.AddEdge({0, 3, 1});
  lattice.AddEdge({3, 4, 1});
  // Vertex 2 leads nowhere and vertex 1 leads only to 2, so both lose their in-edges; vertex 3
  // lies on the path 0->3->4 and keeps its own.
  lattice.Compact(0, 4);
  EXPECT_EQ(lattice.in_edge_count(1), 0);
  EXPECT_EQ(lattice.in_edge_count(2), 0);
  EXPECT_EQ(lattice.in_edge_count(3), 1);
  EXPECT_EQ(lattice.in_edge_count(4), 1);
  EXPECT_FALSE(lattice.HasEdge(1, 2));
  EXPECT_FALSE(lattice.IsReachable(0, 2));
  EXPECT_EQ(lattice.connectivity_bitmaps().GetSmallestStartVertex(2), kMaxVertexIndex);
  EXPECT_TRUE(lattice.IsReachable(0, 4));
  EXPECT_TRUE(lattice.HasEdge(3, 4));
  // Compaction empties vertices in place without renumbering, so the count and the indexes of
  // later vertices hold.
  EXPECT_EQ(lattice.vertex_count(), 5u);
}

TEST(LatticeTest, CompactLeavesTheRangeEndsAndTheOutsideAlone) {
  TestLattice lattice;
  lattice.set_in_edge_limit(2);
  lattice.AddEdge({0, 1, 1});  // 1 and 2 lead nowhere
  lattice.AddEdge({1, 2, 1});
  lattice.AddEdge({0, 3, 1});
  lattice.AddEdge({3, 5, 1});
  lattice.AddEdge({3, 4, 1});  // 4 is a dead end outside the range
  lattice.Compact(1, 3);       // only vertex 2 is strictly inside
  // Vertex 1 can't reach the last vertex, 5, either, but as the start of the range it is left
  // alone.
  EXPECT_EQ(lattice.in_edge_count(1), 1);
  EXPECT_EQ(lattice.in_edge_count(2), 0);
  EXPECT_EQ(lattice.in_edge_count(4), 1);
}

TEST(LatticeTest, ExtractTopInEdgesMovesTheBestToTheFront) {
  TestLattice lattice;
  lattice.set_in_edge_limit(10);
  for (float s : {2.f, 9.f, 4.f, 8.f, 1.f}) lattice.AddEdge({0, 1, s});
  // Fewer edges than the limit were offered, so they still stand in arrival order, with 2 and 9 in
  // front. Extraction must bring 9 and 8 to indexes 0 and 1, in either order, and drop none of the
  // five.
  lattice.ExtractTopInEdges(1, 2);
  EXPECT_THAT(std::vector<float>({lattice.in_edge_at(1, 0)->score, lattice.in_edge_at(1, 1)->score}),
              UnorderedElementsAre(9, 8));
  lattice.ExtractTopInEdges(5, 2);  // beyond the lattice: nothing
  EXPECT_EQ(lattice.in_edge_count(1), 5);
}

// Collects (end vertex, score) pairs in the iterator's own order, so callers can check order as
// well as content. The edge is read only while IsEndVertexValid() holds.
std::vector<std::pair<int, float>> OutEdges(const TestLattice& lattice, int start, int last,
                                            bool reaching_last) {
  std::vector<std::pair<int, float>> out;
  for (TestLattice::OutEdgeIterator it(lattice, start, last, reaching_last); it.IsEndVertexValid();
       it.Next()) {
    EXPECT_EQ(it.edge().from, start);
    out.emplace_back(it.edge().to, it.edge().score);
  }
  return out;
}

TEST(LatticeTest, OutEdgeIteratorListsTheEdgesLeavingAVertexByEndVertex) {
  TestLattice lattice;
  lattice.set_in_edge_limit(4);
  lattice.AddEdge({0, 1, 1});
  lattice.AddEdge({1, 2, 2});
  lattice.AddEdge({0, 2, 3});
  lattice.AddEdge({1, 3, 4});
  lattice.AddEdge({1, 3, 5});
  lattice.AddEdge({2, 3, 6});
  lattice.AddEdge({1, 4, 7});  // 4 is a dead end: nothing reaches 5 from it
  lattice.AddEdge({3, 5, 8});

  // End vertices ascend, and the two edges 1->3 follow in arrival order because vertex 3 has not
  // exceeded its limit of 4.
  EXPECT_THAT(OutEdges(lattice, 1, 5, false),
              ElementsAre(Pair(2, 2), Pair(3, 4), Pair(3, 5), Pair(4, 7)));
  // Asking for edges that reach the last vertex removes 1->4, while 1->2 stays because 2->3->5
  // continues from it.
  EXPECT_THAT(OutEdges(lattice, 1, 5, true), ElementsAre(Pair(2, 2), Pair(3, 4), Pair(3, 5)));
  // `last` is inclusive: the edge that ends at 2 is listed. With last equal to the start nothing
  // is left, and a last beyond the lattice, such as 99, ends at its final vertex.
  EXPECT_THAT(OutEdges(lattice, 1, 2, false), ElementsAre(Pair(2, 2)));
  EXPECT_THAT(OutEdges(lattice, 1, 1, false), ElementsAre());
  EXPECT_THAT(OutEdges(lattice, 0, 99, false), ElementsAre(Pair(1, 1), Pair(2, 3)));
  EXPECT_THAT(OutEdges(lattice, 5, 9, false), ElementsAre());
}

TEST(LatticeTest, AnEdgeWhoseVertexKeepsNoEdgesIsSkippedByTheOutEdgeIterator) {
  TestLattice lattice;  // limit 0 at vertex 1
  lattice.AddEdge({0, 1, 1});
  lattice.set_in_edge_limit(1);
  lattice.AddEdge({0, 2, 2});
  // Vertex 1 keeps the limit of 0 it was created with, so it has connectivity but no edge to show.
  // The iterator must move on to vertex 2 instead of stopping or reading a null edge.
  EXPECT_THAT(OutEdges(lattice, 0, 2, false), ElementsAre(Pair(2, 2)));
}

// Reachability against the transitive closure of random lattices of up to
// 150 vertices (rows span several 64-bit words), edges added by end vertex,
// before and after truncation, and after other edges are added past the
// cut (into rows that kept their storage).
TEST(VertexConnectivityBitmapsTest, MatchesTheTransitiveClosureOfRandomLattices) {
  // A fixed seed makes each run see the same lattices, so a failing round can be repeated.
  std::mt19937 rng(7);
  // Gives each end vertex from max(from, 1) to n - 1 zero to two in-edges, in ascending order of
  // end vertex. Vertex 0 is left out because no start lies below it and rng() % 0 is undefined.
  auto random_edges = [&rng](int from, int n) {
    std::vector<std::pair<int, int>> edges;
    for (int t = std::max(from, 1); t < n; ++t) {
      const int count = rng() % 3;
      for (int i = 0; i < count; ++i) edges.emplace_back(rng() % t, t);
    }
    return edges;
  };
  for (int round = 0; round < 40; ++round) {
    const int n = 2 + rng() % 149;
    std::vector<std::pair<int, int>> edges = random_edges(1, n);
    VertexConnectivityBitmaps bitmaps;
    int rows = 0;  // rows exist up to the largest end vertex added
    for (const auto& [s, t] : edges) {
      bitmaps.AddEdge(s, t);
      rows = t + 1;
    }
    const int cut = rng() % (n + 1);
    for (int pass = 0; pass < 3; ++pass) {
      // Pass 0 checks the full lattice, pass 1 the same edge list seen only below the cut, and
      // pass 2 the lattice grown again to n.
      const int limit = pass == 1 ? cut : n;
      if (pass == 1) {
        bitmaps.ResetFrom(cut);
        // The minimum matters when the topmost vertices drew no edges: rows may already end below
        // the cut, and a reset never adds any.
        rows = std::min(rows, cut);
      }
      if (pass == 2) {
        edges.erase(std::remove_if(edges.begin(), edges.end(),
                                   [cut](const auto& edge) { return edge.second >= cut; }),
                    edges.end());
        for (const auto& [s, t] : random_edges(cut, n)) {
          bitmaps.AddEdge(s, t);
          edges.emplace_back(s, t);
          rows = t + 1;
        }
      }
      std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
      std::vector<std::vector<bool>> direct(n, std::vector<bool>(n, false));
      // Edges are ordered by end vertex, so column s is finished before an edge s->t copies it.
      // After 0->1, the edge 1->2 marks 1 as direct and 0 through reach[0][1].
      for (const auto& [s, t] : edges) {
        if (t >= limit) continue;
        direct[s][t] = true;
        for (int u = 0; u < t; ++u) {
          if (reach[u][s] || u == s) reach[u][t] = true;
        }
      }
      for (int s = 0; s < n; ++s) {
        for (int t = 0; t < n; ++t) {
          const bool reachable = t < rows && (s == t || reach[s][t]);
          ASSERT_EQ(bitmaps.IsReachable(s, t), reachable)
              << s << "->" << t << " n=" << n << " pass " << pass;
          ASSERT_EQ(bitmaps.HasEdge(s, t), direct[s][t])
              << s << "->" << t << " n=" << n << " pass " << pass;
        }
      }
    }
  }
}

// One set of bitmaps reset from a random vertex and grown again, shorter or
// longer than before, answers as fresh bitmaps given the edges it holds:
// rows kept for reuse never show what they held. (A vertex reaches itself
// while its row is kept: up to the last end vertex added, as far as the
// resets left it.)
TEST(VertexConnectivityBitmapsTest, GrowsAgainAfterAResetAsFreshBitmaps) {
  std::mt19937 rng(11);
  // Lives through all rounds, so each one starts from rows the previous round left behind.
  VertexConnectivityBitmaps reused;
  std::vector<std::pair<int, int>> kept;  // the edges `reused` holds
  int rows = 0;                           // and its rows
  for (int round = 0; round < 60; ++round) {
    const int n = 2 + rng() % 140;
    // After a compaction the kept edges no longer tell what the rows hold.
    const int cut = round % 5 == 0 ? 0 : static_cast<int>(rng() % (n + 1));
    // A cut of 0 falls on the round right after each compaction, since that happens when round % 5
    // is 4.
    reused.ResetFrom(cut);
    rows = std::min(rows, cut);
    std::vector<std::pair<int, int>> edges;
    for (const auto& e : kept) {
      if (e.second < cut) edges.push_back(e);
    }
    for (int t = std::max(cut, 1); t < n; ++t) {
      const int count = 1 + rng() % 3;
      for (int i = 0; i < count; ++i) {
        const int s = static_cast<int>(rng() % t);
        reused.AddEdge(s, t);
        edges.emplace_back(s, t);
        rows = std::max(rows, t + 1);
      }
    }
    const bool compact = round % 5 == 4;
    if (compact) reused.Compact(0, n - 1);
    VertexConnectivityBitmaps fresh;
    // Replays the surviving edges before the new ones, which keeps the end vertices ascending and
    // the copied reach rows complete.
    for (const auto& [s, t] : edges) fresh.AddEdge(s, t);
    if (compact) fresh.Compact(0, n - 1);
    // The bounds run from -1 to well past the largest n, 141, so out-of-range queries and rows cut
    // off in longer rounds are compared too.
    for (int s = -1; s < 160; ++s) {
      for (int t = -1; t < 160; ++t) {
        // Whether a vertex reaches itself depends on its row being in use, not on its edges, so it
        // is judged by `rows` instead of by `fresh`.
        const bool reachable = s == t ? t >= 0 && t < rows : fresh.IsReachable(s, t);
        ASSERT_EQ(reused.IsReachable(s, t), reachable) << s << "->" << t << " round " << round;
        ASSERT_EQ(reused.HasEdge(s, t), fresh.HasEdge(s, t)) << s << "->" << t;
      }
      ASSERT_EQ(reused.GetSmallestStartVertex(s), fresh.GetSmallestStartVertex(s)) << s;
    }
    kept = edges;
  }
}

}  // namespace
}  // namespace i18n_input::engine::lib::lattice
