#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/lattice/saturating_add.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::lib::viterbi {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct TestState {
  int id;
  int start;
  int end;
  bool final = false;
};

using Context = std::vector<int>;  // last states' ids, most recent first; -1 the sentence start
using ScoreFunction = std::function<float(const Context&, int id)>;
using AllowFunction = std::function<bool(const Context&, int id)>;

// The context that a path of `order` sees after `id`.
Context Extend(const Context& context, int id, int order) {
  Context extended{id};
  extended.insert(extended.end(), context.begin(), context.end());
  extended.resize(std::min<size_t>(extended.size(), std::max(order - 1, 0)));
  return extended;
}

Context StartContext(int order) { return Extend({}, -1, order); }

// Scores a transition by the ids of the last order - 1 states before it: read
// from the node chain, or from the history handle when histories are on
// (then both are compared, so a wrong handle from the decoder shows).
class TestDelegate : public ViterbiDecoderDelegate<TestState> {
 public:
  TestDelegate(int order, bool history, ScoreFunction score, AllowFunction allow)
      : order_(order), history_(history), score_(std::move(score)), allow_(std::move(allow)) {}

  float GetHmmScore(const NGram<TestState>& ngram, uint64_t* history, uint64_t* context) override {
    EXPECT_EQ(ngram.order, order_);
    EXPECT_EQ(*context, 7u);  // as PrepareContext left it
    const Context seen = ContextOf(ngram);
    const int id = ngram.last_node->state->id;
    if (history_) {
      EXPECT_NE(history, nullptr);
      *history = HandleOf(Extend(seen, id, order_));
    } else {
      EXPECT_EQ(history, nullptr);
    }
    scored_after.push_back(ngram.last_node->previous->state);
    return score_(seen, id);
  }
  int GetBeamWidth(int) override { return beam_width; }
  bool PrecheckNGram(const NGram<TestState>& ngram) override {
    return allow_(ContextOf(ngram), ngram.last_node->state->id);
  }
  uint64_t SentenceStartHistory() override { return HandleOf(StartContext(order_)); }
  bool IsHistorySupported() override { return history_; }
  int GetNgramOrder() override { return order_; }
  bool IsFinalState(const TestState* state) override { return state->final; }
  void ResetFrom(int vertex) override { resets.push_back(vertex); }
  void PrepareContext(const TestState*, uint64_t* context) override { *context = 7; }
  bool ScoresEnds() override { return end_scores != nullptr; }
  float GetEndScore(const Node<TestState>& node) override { return end_scores(*node.state); }

  int beam_width = 1000;
  // The end score of a path by its last state; none: paths are read out as
  // scored.
  std::function<float(const TestState&)> end_scores;
  std::vector<int> resets;
  std::vector<const TestState*> scored_after;  // the previous state of every scoring

 private:
  Context ContextOf(const NGram<TestState>& ngram) {
    Context from_chain;
    const Node<TestState>* n = ngram.last_node->previous;
    for (int i = 0; i < order_ - 1; ++i, n = n->previous) {
      if (n->state == nullptr) {
        from_chain.push_back(-1);
        break;
      }
      from_chain.push_back(n->state->id);
    }
    if (history_) {
      EXPECT_EQ(contexts_.at(ngram.previous_history), from_chain);
    } else {
      EXPECT_EQ(ngram.previous_history, 0u);
    }
    return from_chain;
  }

  uint64_t HandleOf(const Context& context) {
    auto [it, added] = handles_.emplace(context, handles_.size() + 1);
    if (added) contexts_[it->second] = context;
    return it->second;
  }

  const int order_;
  const bool history_;
  const ScoreFunction score_;
  const AllowFunction allow_;
  std::map<Context, uint64_t> handles_;
  std::map<uint64_t, Context> contexts_;
};

uint64_t Mix(const Context& context, int id, uint64_t seed) {
  uint64_t h = seed ^ 0x9E3779B97F4A7C15ull;
  auto mix = [&h](int64_t v) {
    h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  for (int c : context) mix(c);
  mix(id);
  mix(static_cast<int64_t>(context.size()));
  return h;
}

struct BruteForcePath {
  float score;
  std::vector<int> ids;
};

// Every path from vertex 0, by end vertex: states chained end to start, a
// final state only last, each transition allowed; scores summed as the
// decoder sums them.
std::map<int, std::vector<BruteForcePath>> AllPaths(const std::vector<TestState>& states, int order,
                                                    const ScoreFunction& score,
                                                    const AllowFunction& allow, float bonus) {
  std::map<int, std::vector<BruteForcePath>> paths;
  std::function<void(int, const Context&, float, std::vector<int>&)> walk =
      [&](int vertex, const Context& context, float total, std::vector<int>& ids) {
        for (const TestState& s : states) {
          if (s.start != vertex || !allow(context, s.id)) continue;
          const float next = lattice::SaturatingAdd(
              lattice::SaturatingAdd(total, score(context, s.id)), bonus);
          ids.push_back(s.id);
          paths[s.end].push_back({next, ids});
          if (!s.final) walk(s.end, Extend(context, s.id, order), next, ids);
          ids.pop_back();
        }
      };
  std::vector<int> ids;
  walk(0, StartContext(order), 0, ids);
  return paths;
}

std::vector<int> Ids(const Path<TestState>& path) {
  std::vector<int> ids;
  for (const TestState* s : path.states) ids.push_back(s->id);
  return ids;
}

void ExpectBestPathsMatchBruteForce(const ViterbiDecoder<TestState>& decoder,
                                    const std::vector<TestState>& states, int vertices,
                                    int order, int nbest, const ScoreFunction& score,
                                    const AllowFunction& allow, float bonus) {
  auto all = AllPaths(states, order, score, allow, bonus);
  for (int v = 1; v < vertices; ++v) {
    SCOPED_TRACE("vertex " + std::to_string(v));
    std::vector<BruteForcePath> expected = all[v];
    std::sort(expected.begin(), expected.end(),
              [](const BruteForcePath& a, const BruteForcePath& b) { return a.score > b.score; });
    expected.resize(std::min<size_t>(expected.size(), nbest));
    std::vector<Path<TestState>> paths;
    decoder.GetBestPaths(v, &paths);
    ASSERT_EQ(paths.size(), expected.size());
    EXPECT_EQ(decoder.HasBestPathEndAt(v), !expected.empty());
    std::set<std::vector<int>> seen;
    for (size_t i = 0; i < paths.size(); ++i) {
      // Equal scores may come in either order; the scores and the paths
      // behind them must be right.
      EXPECT_EQ(paths[i].score, expected[i].score);
      EXPECT_EQ(paths[i].source, 0);
      const std::vector<int> ids = Ids(paths[i]);
      EXPECT_TRUE(seen.insert(ids).second);
      const bool found = std::any_of(all[v].begin(), all[v].end(), [&](const BruteForcePath& p) {
        return p.ids == ids && p.score == paths[i].score;
      });
      EXPECT_TRUE(found) << ::testing::PrintToString(ids);
    }
  }
}

// Random small lattices, every path enumerated: the n-best lists of every
// vertex equal the brute force's, for n-gram orders 1 to 4, with and without
// histories, with rejected transitions and final states, with the tables
// finished vertex by vertex or all at once, and again after ResetFrom.
TEST(ViterbiDecoderTest, MatchesBruteForceOverRandomSmallLattices) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int order = 1 + rng() % 4;
    const bool history = rng() % 2;
    const int nbest = std::vector<int>{1, 2, 3, 5}[rng() % 4];
    const float bonus = std::vector<float>{0, -0.5f, 0.25f}[rng() % 3];
    const int vertices = 2 + rng() % 6;
    const uint64_t seed = rng();
    const ScoreFunction score = [seed](const Context& c, int id) {
      return -static_cast<float>(Mix(c, id, seed) % 1000003) / 99991.0f;
    };
    const AllowFunction allow = [seed](const Context& c, int id) {
      return (Mix(c, id, seed + 1) % 7) != 0;
    };
    TestDelegate delegate(order, history, score, allow);
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize({nbest, bonus, 0, false}, &delegate);

    std::deque<TestState> storage;  // addresses stay put
    std::vector<TestState> active;
    int next_id = 0;
    // Adds random states ending at from_end and later, in end order.
    auto add_states = [&](int from_end) {
      const bool finish_each_vertex = rng() % 2;
      for (int end = from_end; end < vertices; ++end) {
        for (int start = std::max(0, end - 3); start < end; ++start) {
          for (int count = rng() % 3; count > 0; --count) {
            storage.push_back({next_id++, start, end, rng() % 5 == 0});
            active.push_back(storage.back());
            decoder.AddState(start, end, &storage.back());
          }
        }
        if (finish_each_vertex) decoder.FinishAddState(end);
      }
      decoder.FinishAddState(vertices - 1);
    };
    add_states(1);
    ExpectBestPathsMatchBruteForce(decoder, active, vertices, order, nbest, score, allow, bonus);

    const int cut = 1 + rng() % (vertices - 1);
    decoder.ResetFrom(cut);
    EXPECT_THAT(delegate.resets, ElementsAre(cut));
    active.erase(std::remove_if(active.begin(), active.end(),
                                [cut](const TestState& s) { return s.end >= cut; }),
                 active.end());
    add_states(cut);
    ExpectBestPathsMatchBruteForce(decoder, active, vertices, order, nbest, score, allow, bonus);
  }
}

// A delegate whose scores are given per (previous state id, state id); the
// previous id of the sentence start is -1. Missing pairs are rejected.
struct ScriptedDelegate {
  explicit ScriptedDelegate(std::map<std::pair<int, int>, float> scores, int order = 2)
      : scores(std::move(scores)),
        delegate(order, false,
                 [this](const Context& c, int id) { return this->scores.at({Last(c), id}); },
                 [this](const Context& c, int id) { return this->scores.count({Last(c), id}) > 0; }) {}
  static int Last(const Context& c) { return c.empty() ? -1 : c[0]; }

  std::map<std::pair<int, int>, float> scores;
  TestDelegate delegate;
};

TEST(ViterbiDecoderTest, NBestZeroBuildsNothing) {
  ScriptedDelegate script({{{-1, 0}, -1}});
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize({0, 0, 0, false}, &script.delegate);
  const TestState a{0, 0, 1};
  decoder.AddState(0, 1, &a);
  decoder.FinishAddState(1);
  EXPECT_FALSE(decoder.HasBestPathEndAt(1));
  std::vector<Path<TestState>> paths(2);
  decoder.GetBestPaths(1, &paths);
  EXPECT_THAT(paths, IsEmpty());
  EXPECT_THAT(script.delegate.scored_after, IsEmpty());
}

TEST(ViterbiDecoderTest, AnInvalidVertexRangeIsLoggedAndIgnored) {
  struct Case {
    int start, end;
    std::string message;
  };
  const Case cases[] = {
      {3, 3, "Invalid vertex range: 3, 3"},
      {4, 2, "Invalid vertex range: 4, 2"},
      {-1, 2, "Invalid vertex range: -1, 2"},
      {0, 32768, "Invalid vertex range: 0, 32768"},
  };
  for (const Case& c : cases) {
    ScriptedDelegate script({});
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize({2, 0, 0, false}, &script.delegate);
    const TestState s{0, c.start, c.end};
    tools::LogCapture log;
    decoder.AddState(c.start, c.end, &s);
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.message)) << c.message;
    EXPECT_THAT(script.delegate.scored_after, IsEmpty());
    EXPECT_FALSE(decoder.HasBestPathEndAt(std::max(c.end, 1)));
  }
}

TEST(ViterbiDecoderTest, AStateFromAnUnreachedVertexMakesNoNode) {
  ScriptedDelegate script({{{-1, 0}, -1}, {{0, 1}, -1}});
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize({2, 0, 0, false}, &script.delegate);
  const TestState a{0, 0, 1}, b{1, 2, 3};
  decoder.AddState(0, 1, &a);
  decoder.AddState(2, 3, &b);
  decoder.FinishAddState(3);
  EXPECT_TRUE(decoder.HasBestPathEndAt(1));
  EXPECT_FALSE(decoder.HasBestPathEndAt(3));
  std::vector<Path<TestState>> paths;
  decoder.GetBestPaths(3, &paths);
  EXPECT_THAT(paths, IsEmpty());
}

// P and Q both lead to X; with order 2 the paths through X share one joint
// state at vertex 3, of which n-best size 1 keeps the better only.
TEST(ViterbiDecoderTest, TheNBestSizeBoundsEachJointState) {
  const std::map<std::pair<int, int>, float> scores = {
      {{-1, 0}, -1}, {{-1, 1}, -2}, {{0, 2}, -1}, {{1, 2}, -0.5}, {{2, 3}, -1}};
  const TestState p{0, 0, 1}, q{1, 0, 1}, x{2, 1, 2}, y{3, 2, 3};
  for (int nbest : {1, 2}) {
    ScriptedDelegate script(scores);
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize({nbest, 0, 0, false}, &script.delegate);
    for (const TestState* s : {&p, &q, &x, &y}) decoder.AddState(s->start, s->end, s);
    std::vector<Path<TestState>> paths;
    decoder.GetBestPaths(3, &paths);
    EXPECT_THAT(paths, IsEmpty()) << "not finished yet";
    decoder.FinishAddState(3);
    decoder.GetBestPaths(3, &paths);
    ASSERT_EQ(paths.size(), static_cast<size_t>(nbest));
    EXPECT_EQ(paths[0].score, -3);
    EXPECT_THAT(Ids(paths[0]), ElementsAre(0, 2, 3));
    if (nbest == 2) {
      EXPECT_EQ(paths[1].score, -3.5);
      EXPECT_THAT(Ids(paths[1]), ElementsAre(1, 2, 3));
    }
  }
}

// Paths read out with end scores are ranked by their sums, which they carry;
// the nodes keep their scores, so a later vertex extends them unchanged.
TEST(ViterbiDecoderTest, EndScoresRankThePathsReadOutAndChangeNoNode) {
  const std::map<std::pair<int, int>, float> scores = {
      {{-1, 0}, -1}, {{-1, 1}, -2}, {{0, 2}, -1}, {{1, 2}, -0.5}};
  const TestState p{0, 0, 1}, q{1, 0, 1}, x{2, 1, 2};
  struct Case {
    std::function<float(const TestState&)> end_scores;
    std::vector<std::pair<float, std::vector<int>>> at_1, at_2;
  };
  const Case cases[] = {
      {nullptr, {{-1, {0}}, {-2, {1}}}, {{-2, {0, 2}}, {-2.5, {1, 2}}}},
      {[](const TestState& s) { return s.id == 1 ? 3.0f : 0.0f; },
       {{1, {1}}, {-1, {0}}},
       {{-2, {0, 2}}, {-2.5, {1, 2}}}},
      {[](const TestState& s) { return s.id == 2 ? -0.25f : 0.5f; },
       {{-0.5, {0}}, {-1.5, {1}}},
       {{-2.25, {0, 2}}, {-2.75, {1, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end_scores == nullptr ? "without end scores" : "with end scores");
    ScriptedDelegate script(scores);
    script.delegate.end_scores = c.end_scores;
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize({2, 0, 0, false}, &script.delegate);
    for (const TestState* s : {&p, &q}) decoder.AddState(s->start, s->end, s);
    decoder.FinishAddState(1);
    std::vector<Path<TestState>> paths;
    decoder.GetBestPaths(1, &paths);
    std::vector<std::pair<float, std::vector<int>>> read;
    for (const Path<TestState>& path : paths) read.emplace_back(path.score, Ids(path));
    EXPECT_EQ(read, c.at_1);
    decoder.AddState(x.start, x.end, &x);
    decoder.FinishAddState(2);
    decoder.GetBestPaths(2, &paths);
    read.clear();
    for (const Path<TestState>& path : paths) read.emplace_back(path.score, Ids(path));
    EXPECT_EQ(read, c.at_2);
  }
}

TEST(ViterbiDecoderTest, ResetFromZeroKeepsTheRoot) {
  ScriptedDelegate script({{{-1, 0}, -1}, {{-1, 1}, -2}});
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize({2, 0, 0, false}, &script.delegate);
  const TestState a{0, 0, 1}, b{1, 0, 2};
  decoder.AddState(0, 1, &a);
  decoder.FinishAddState(1);
  decoder.ResetFrom(0);
  EXPECT_FALSE(decoder.HasBestPathEndAt(1));
  decoder.AddState(0, 2, &b);
  decoder.FinishAddState(2);
  std::vector<Path<TestState>> paths;
  decoder.GetBestPaths(2, &paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].score, -2);
  EXPECT_THAT(Ids(paths[0]), ElementsAre(1));
}

// Final states are pruned against their own best score, and against the
// ordinary table's best when that table is pruned in the same pass: never
// against a positive floor, which would drop every log-score at or below 0.
TEST(ViterbiDecoderTest, BeamPruningOfFinalTablesKeepsNegativeScores) {
  struct Case {
    std::string name;
    bool ordinary_state;        // a state that is extended from vertex 1
    float beam;
    bool keep_nbest;
    std::vector<int> expected;  // ids of the paths kept at vertex 1, best first
  };
  const Case cases[] = {
      {"ordinary table finished earlier", true, 1, false, {1, 2}},
      {"no ordinary state", false, 1, false, {1, 2}},
      {"keep n-best", true, 0.1f, true, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ordinary state 0 scores -20, below the finals' beam but not pruned:
    // it is finished as a source first.
    ScriptedDelegate script({{{-1, 0}, -20},
                             {{-1, 1}, -5.5},
                             {{-1, 2}, -6},
                             {{-1, 3}, -7},
                             {{0, 4}, -1}});
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize({3, 0, c.beam, c.keep_nbest}, &script.delegate);
    const TestState ordinary{0, 0, 1}, f1{1, 0, 1, true}, f2{2, 0, 1, true}, f3{3, 0, 1, true},
        next{4, 1, 2};
    if (c.ordinary_state) decoder.AddState(0, 1, &ordinary);
    for (const TestState* s : {&f1, &f2, &f3}) decoder.AddState(0, 1, s);
    if (c.ordinary_state) decoder.AddState(1, 2, &next);
    decoder.FinishAddState(2);
    std::vector<Path<TestState>> paths;
    decoder.GetBestPaths(1, &paths);
    std::vector<int> ids;
    for (const auto& path : paths) {
      if (path.states.back()->final) ids.push_back(path.states.back()->id);
    }
    EXPECT_EQ(ids, c.expected);
  }
}

// Joint states are ordered by the order their states were added in, not by
// where the states lie in memory: the search visits sources the same way on
// every run.
TEST(ViterbiDecoderTest, SourcesAreVisitedInTheOrderTheirStatesWereAdded) {
  TestState states[3] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 2}};
  const TestState* low = &states[0];
  const TestState* high = &states[1];
  for (bool low_first : {true, false}) {
    ScriptedDelegate script({{{-1, 0}, -1}, {{-1, 1}, -1}, {{0, 2}, -1}, {{1, 2}, -1}});
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize({2, 0, 0, false}, &script.delegate);
    const TestState* first = low_first ? low : high;
    const TestState* second = low_first ? high : low;
    decoder.AddState(0, 1, first);
    decoder.AddState(0, 1, second);
    script.delegate.scored_after.clear();
    decoder.AddState(1, 2, &states[2]);
    EXPECT_THAT(script.delegate.scored_after, ElementsAre(first, second));
  }
}

// With n-best size 1 the first source's transition to Y is rejected and the
// second's accepted: Y's node must start its own group instead of pushing
// X's best node out of the group X left behind.
TEST(ViterbiDecoderTest, ARejectedFirstTransitionDoesNotMixTwoStatesInOneGroup) {
  ScriptedDelegate script({{{-1, 0}, -1},
                           {{-1, 1}, -2},
                           {{0, 2}, -1},
                           {{1, 2}, -1},
                           {{1, 3}, 5},  // Y only after Q
                           {{2, 4}, 10},
                           {{3, 4}, -100}});
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize({1, 0, 0, false}, &script.delegate);
  const TestState p{0, 0, 1}, q{1, 0, 1}, x{2, 1, 2}, y{3, 1, 2}, z{4, 2, 3};
  for (const TestState* s : {&p, &q, &x, &y, &z}) decoder.AddState(s->start, s->end, s);
  decoder.FinishAddState(3);
  std::vector<Path<TestState>> paths;
  decoder.GetBestPaths(3, &paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].score, 8);
  EXPECT_THAT(Ids(paths[0]), ElementsAre(0, 2, 4));
}

// Impossible transitions score the most negative float; their sums stay
// there instead of reaching -infinity, and a NaN score is a rejection.
TEST(ViterbiDecoderTest, ScoresSaturateAndNaNRejects) {
  const float lowest = std::numeric_limits<float>::lowest();
  ScriptedDelegate script({{{-1, 0}, lowest},
                           {{0, 1}, lowest},
                           {{-1, 2}, -1e30f},
                           {{-1, 3}, std::numeric_limits<float>::quiet_NaN()},
                           {{1, 4}, -1},
                           {{2, 4}, -1}});
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize({4, -1, 0, false}, &script.delegate);
  const TestState a{0, 0, 1}, b{1, 1, 2}, c{2, 0, 2}, d{3, 0, 2}, e{4, 2, 3};
  for (const TestState* s : {&a, &b, &c, &d, &e}) decoder.AddState(s->start, s->end, s);
  decoder.FinishAddState(3);
  std::vector<Path<TestState>> paths;
  decoder.GetBestPaths(2, &paths);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_THAT(Ids(paths[0]), ElementsAre(2));
  EXPECT_THAT(Ids(paths[1]), ElementsAre(0, 1));
  EXPECT_EQ(paths[1].score, lowest);
  decoder.GetBestPaths(3, &paths);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_THAT(Ids(paths[0]), ElementsAre(2, 4));
  EXPECT_EQ(paths[1].score, lowest);
  for (const auto& path : paths) EXPECT_TRUE(std::isfinite(path.score));
}

}  // namespace
}  // namespace i18n_input::engine::lib::viterbi
