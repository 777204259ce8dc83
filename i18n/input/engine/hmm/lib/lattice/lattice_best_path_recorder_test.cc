/*
 * Checks both path recorders through their public getters, mostly on small lattices whose scores
 * can be added up by hand. The cases cover competing paths, refused edges, truncation and the
 * limit on edges kept per end vertex. The last test compares the to-end recorder with a plain
 * search over random lattices. Scores are compared exactly, so the inputs are chosen to give the
 * same float on both sides.
 */
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The two recorders have different floors, -10000000 and -10000, so expectations must use the one
// that belongs to the recorder under test.
constexpr float kFromStartMin = LatticeBestPathFromStartRecorder::kMinScore;
constexpr float kToEndMin = LatticeBestPathToEndRecorder::kMinScore;

// Asking for one vertex more than is recorded makes the floor show up as the last element.
std::vector<float> FromStart(const LatticeBestPathFromStartRecorder& recorder, int vertices) {
  std::vector<float> scores;
  for (int v = 0; v < vertices; ++v) scores.push_back(recorder.GetBestScoreFromStart(v));
  return scores;
}

std::vector<float> ToEnd(const LatticeBestPathToEndRecorder& recorder, int vertices) {
  std::vector<float> scores;
  for (int v = 0; v < vertices; ++v) scores.push_back(recorder.GetBestScoreToEnd(v));
  return scores;
}

TEST(LatticeBestPathFromStartRecorderTest, RecordsTheBestScoreFromTheStart) {
  LatticeBestPathFromStartRecorder recorder;
  EXPECT_EQ(recorder.GetBestScoreFromStart(0), 0);
  EXPECT_EQ(recorder.GetBestScoreFromStart(1), kFromStartMin);
  EXPECT_EQ(recorder.GetBestScoreFromStart(-1), kFromStartMin);

  recorder.AddEdge({0, 3, -2});
  EXPECT_THAT(FromStart(recorder, 5), ElementsAre(0, 0, 0, -2, kFromStartMin));
  // Vertex 1 was only filled in, with the 0 of vertex 0, yet it serves as a start: 0 - 1 beats the
  // -2 recorded for vertex 3. The -4 that follows loses.
  recorder.AddEdge({1, 3, -1});
  recorder.AddEdge({0, 3, -4});
  EXPECT_EQ(recorder.GetBestScoreFromStart(3), -1);
  recorder.AddEdge({3, 4, -0.5});
  recorder.AddEdge({1, 4, -9});
  EXPECT_THAT(FromStart(recorder, 5), ElementsAre(0, 0, 0, -1, -1.5));
}

TEST(LatticeBestPathFromStartRecorderTest, RefusesAnEdgeEndingBeforeTheLastVertex) {
  LatticeBestPathFromStartRecorder recorder;
  recorder.AddEdge({0, 3, -2});
  tools::LogCapture log;
  recorder.AddEdge({0, 1, 5});
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Can't add edge end_vertex_index 1 smaller than 3"));
  // Both of these fail the check on the start vertex, which comes before the order check, so they
  // are dropped without an error being logged.
  recorder.AddEdge({2, 2, 5});   // not an edge
  recorder.AddEdge({-1, 3, 5});  // not an edge
  EXPECT_THAT(FromStart(recorder, 4), ElementsAre(0, 0, 0, -2));
}

TEST(LatticeBestPathFromStartRecorderTest, ResetFromKeepsVertexZeroAndExpandCopiesTheLast) {
  LatticeBestPathFromStartRecorder recorder;
  recorder.AddEdge({0, 2, -2});
  recorder.ResetFrom(5);  // not recorded: nothing
  EXPECT_EQ(recorder.GetBestScoreFromStart(2), -2);
  // Vertices 3 and 4 copy the -2 of vertex 2, while vertex 5 stays unrecorded and reads as the
  // floor.
  recorder.Expand(4);
  EXPECT_THAT(FromStart(recorder, 6), ElementsAre(0, 0, -2, -2, -2, kFromStartMin));
  recorder.ResetFrom(2);
  EXPECT_THAT(FromStart(recorder, 3), ElementsAre(0, 0, kFromStartMin));
  // Vertex 0 survives a reset from 0, because the recorder keeps at least one score to extend
  // from.
  recorder.ResetFrom(0);
  EXPECT_THAT(FromStart(recorder, 2), ElementsAre(0, kFromStartMin));
}

TEST(LatticeBestPathToEndRecorderTest, RecordsTheBestScoreToTheEnd) {
  LatticeBestPathToEndRecorder recorder(2);
  recorder.AddEdge({0, 1, -1});
  recorder.AddEdge({1, 2, -1});
  recorder.AddEdge({0, 2, -3});
  // From vertex 0 the two-step path, -1 - 1 = -2, beats the direct edge at -3. Vertex 3 lies
  // beyond the last vertex.
  EXPECT_THAT(ToEnd(recorder, 4), ElementsAre(-2, -1, 0, kToEndMin));
  EXPECT_EQ(recorder.GetBestScoreToEnd(-1), kToEndMin);

  // With a limit of 0 the edges are not kept, but the last vertex still advances to 2, which
  // therefore answers 0 while the others stay at the floor.
  LatticeBestPathToEndRecorder keeps_nothing;
  keeps_nothing.AddEdge({0, 1, -1});
  keeps_nothing.AddEdge({1, 2, -1});
  EXPECT_THAT(ToEnd(keeps_nothing, 3), ElementsAre(kToEndMin, kToEndMin, 0));

  keeps_nothing.ResetMaxInEdgeNum(3);
  // After the reset vertex 0 is the last vertex again, so it scores 0.
  EXPECT_THAT(ToEnd(keeps_nothing, 2), ElementsAre(0, kToEndMin));
  keeps_nothing.AddEdge({0, 1, -4});
  EXPECT_THAT(ToEnd(keeps_nothing, 2), ElementsAre(-4, 0));
}

TEST(LatticeBestPathToEndRecorderTest, AnEdgeFromTheSameStartRaisesTheOneKept) {
  // With room for two edges, a second edge from start 1 would push the
  // only edge from 0 out.
  LatticeBestPathToEndRecorder recorder(2);
  recorder.AddEdge({0, 2, -5});
  recorder.AddEdge({1, 2, -1});
  recorder.AddEdge({1, 2, -0.5});
  recorder.AddEdge({1, 2, -3});  // weaker: nothing changes
  EXPECT_THAT(ToEnd(recorder, 3), ElementsAre(-5, -0.5, 0));
}

// Once the vector of the last vertex has filled, its edges change places on
// every push: each is found again by its start vertex, and an edge raised in
// place no longer counts as the worst one.
TEST(LatticeBestPathToEndRecorderTest, EdgesAreFoundByStartAfterTheirVectorReorganises) {
  LatticeBestPathToEndRecorder recorder(2);
  recorder.AddEdge({0, 3, -3});
  recorder.AddEdge({1, 3, -1});
  recorder.AddEdge({2, 3, -0.5});  // fills the vector: the edge from 0 goes
  EXPECT_THAT(ToEnd(recorder, 4), ElementsAre(kToEndMin, -1, -0.5, 0));
  recorder.AddEdge({1, 3, -0.1});  // the worst kept edge becomes the best
  EXPECT_THAT(ToEnd(recorder, 4), ElementsAre(kToEndMin, -0.1f, -0.5, 0));
  // The limit is 2, so this edge takes the place of the one from 2 at -0.5, and vertex 2 falls
  // back to the floor.
  recorder.AddEdge({0, 3, -0.3});  // better than the edge from 2, now the worst
  EXPECT_THAT(ToEnd(recorder, 4), ElementsAre(-0.3f, -0.1f, kToEndMin, 0));
  // The start is already kept, so its score goes from -0.3 to -0.2 and nothing is pushed out.
  recorder.AddEdge({0, 3, -0.2});
  EXPECT_THAT(ToEnd(recorder, 4), ElementsAre(-0.2f, -0.1f, kToEndMin, 0));
}

TEST(LatticeBestPathToEndRecorderTest, RefusesAnEdgeEndingBeforeTheLastVertex) {
  LatticeBestPathToEndRecorder recorder(2);
  recorder.AddEdge({0, 3, -1});
  tools::LogCapture log;
  recorder.AddEdge({0, 1, -1});
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Can't add edge end_vertex_index equals to 1 smaller than 3"));
  // Vertices 1 and 2 have no edge out. Unlike the from-start recorder, this one does not fill
  // skipped vertices with a neighbour's score.
  EXPECT_THAT(ToEnd(recorder, 4), ElementsAre(-1, kToEndMin, kToEndMin, 0));
}

TEST(LatticeBestPathToEndRecorderTest, AfterResetFromANewStartAddsANewEdge) {
  LatticeBestPathToEndRecorder recorder(3);
  recorder.AddEdge({0, 1, -1});
  recorder.AddEdge({1, 2, -2});
  recorder.AddEdge({2, 3, -1});
  recorder.ResetFrom(9);  // beyond the last vertex: nothing
  recorder.ResetFrom(-1);
  EXPECT_EQ(recorder.GetBestScoreToEnd(3), 0);
  recorder.ResetFrom(3);
  EXPECT_EQ(recorder.GetBestScoreToEnd(3), kToEndMin);
  // Vertex 2 is the last one again and holds only the edge from 1, so the edge from 0 is added
  // beside it. At -0.5 it beats the path through vertex 1, -1 - 2 = -3.
  recorder.AddEdge({0, 2, -0.5});
  EXPECT_THAT(ToEnd(recorder, 3), ElementsAre(-0.5, -2, 0));
}

// Random lattices with repeated edges, added by end vertex, against a
// longest-path search over the best edge of every (start, end) pair.
TEST(LatticeBestPathToEndRecorderTest, MatchesTheBestPathsOfRandomLattices) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    const int vertices = 2 + rng() % 40;
    // A negative limit keeps all edges, so the expected scores need not model which edges get
    // pushed out.
    LatticeBestPathToEndRecorder recorder(-1);
    std::map<std::pair<int, int>, float> best;
    for (int t = 1; t < vertices; ++t) {
      for (int count = rng() % 5; count > 0; --count) {
        const int s = rng() % t;
        // Multiples of 1/64 from -999/64 to 0 add up exactly in a float at these path lengths,
        // which allows the comparison without a tolerance.
        const float score = -static_cast<float>(rng() % 1000) / 64;
        recorder.AddEdge({static_cast<int16_t>(s), static_cast<int16_t>(t), score});
        auto [it, added] = best.emplace(std::make_pair(s, t), score);
        if (!added) it->second = std::max(it->second, score);
      }
    }
    // The last vertex is the highest one that received an edge, which can be below vertices - 1
    // because a vertex may draw no edges. It is 0 when there are none at all.
    const int last = best.empty() ? 0 : std::max_element(best.begin(), best.end(), [](auto& a, auto& b) {
                                          return a.first.second < b.first.second;
                                        })->first.second;
    std::vector<float> expected(last + 1, kToEndMin);
    expected[last] = 0;
    // Same downward order as in the recorder, but scanning the whole map for each end vertex, so
    // it does not depend on how the lattice stores edges.
    for (int t = last; t >= 1; --t) {
      for (const auto& [edge, score] : best) {
        if (edge.second == t) expected[edge.first] = std::max(expected[edge.first], expected[t] + score);
      }
    }
    ASSERT_THAT(ToEnd(recorder, last + 1), ElementsAreArray(expected)) << "round " << round;
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
