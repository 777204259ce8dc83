/*
 * Checks the decoder through the edges it leaves in the lattice, written as sorted strings so that
 * a whole layout can be compared at once. Most tests push a few plain steps, then apply the
 * operation under test and compare edges, returned vertices and ranges. The bulk tests depend on
 * call order: the first call opens a run and rewrites the range, and the next must pass that range
 * to continue it. The pruned and unpruned cases start from the same tree, so their differing
 * vertex numbers show what each mode keeps.
 */
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace input_decoder_test {

using lib::lattice::Range;
using ::testing::ElementsAre;

// One edge as "from>to first/second score[ c]" (c when confident).
std::vector<std::string> Edges(const InputLattice& lattice) {
  std::vector<std::string> edges;
  for (int v = 0; v < static_cast<int>(lattice.vertex_count()); ++v) {
    std::vector<std::string> here;
    for (int i = 0; i < lattice.in_edge_count(v); ++i) {
      const InputEdge& e = *lattice.in_edge_at(v, i);
      char score[32];
      // %g drops trailing zeros, so -1.0f appears as "-1" in the expected strings.
      snprintf(score, sizeof(score), "%g", e.score);
      here.push_back(std::to_string(e.from) + ">" + std::to_string(e.to) + " " + e.first_text +
                     "/" + e.second_text + " " + score + (e.confident ? " c" : ""));
    }
    // Sorting within one end vertex makes the expectations independent of the order in which the
    // lattice ranks in-edges, while the vertices themselves stay in ascending order.
    std::sort(here.begin(), here.end());
    edges.insert(edges.end(), here.begin(), here.end());
  }
  return edges;
}

proto::DecoderSetting Setting(int capacity, bool prune) {
  proto::DecoderSetting setting;
  setting.set_max_input_length(capacity);
  // More than the in-edges of any vertex in these tests, so the limit does not affect the expected
  // edges.
  setting.set_input_lattice_max_in_edges(16);
  setting.set_incremental_bulk_input(prune);
  return setting;
}

ScoredTokenSequence Sequence(std::vector<std::string> texts, float score = -1.0f) {
  ScoredTokenSequence sequence;
  for (std::string& text : texts) sequence.tokens.push_back({std::move(text), 1});
  sequence.score = score;
  // Differs from the score on purpose of telling the two apart: a sequence at -1 must show up with
  // a ranking score of -2.
  sequence.second_score = score - 1;
  return sequence;
}

// A decoder whose lattice has vertices 0 to `last`, one "x" edge per step.
void PushSteps(InputDecoder& decoder, int last) {
  // A lone alternative is its step's best, so each step reads "x/x 0 c" in the edge lists.
  for (int i = 0; i < last; ++i) decoder.Push({ScoredInput("x", 0)}, kCharacterInput);
}

TEST(InputDecoderTest, PushMarksTheBestAlternatives) {
  struct Case {
    std::vector<ScoredInput> alternatives;
    std::vector<std::string> edges;
  };
  const Case cases[] = {
      {{{"a", -1.0f}, {"b", -2.0f}}, {"0>1 a/a -1 c", "0>1 b/a -2"}},
      // Ties with the best are all confident and keep their own text.
      {{{"a", -2.0f}, {"b", -1.0f}, {"c", -1.0f}}, {"0>1 a/b -2", "0>1 b/b -1 c", "0>1 c/c -1 c"}},
      // Nothing above -10000: only an exact -10000 counts as confident, and
      // the rest have no confident text to show.
      {{{"a", -10000.0f}, {"b", -20000.0f}}, {"0>1 a/a -10000 c", "0>1 b/ -20000"}},
  };
  for (const Case& c : cases) {
    // A new decoder for each case keeps every expected edge between vertices 0 and 1.
    InputDecoder decoder;
    decoder.ResetDecoderSetting(Setting(64, false));
    EXPECT_EQ(decoder.Push(c.alternatives, kCharacterInput), 1);
    EXPECT_EQ(Edges(decoder.lattice()), c.edges);
  }

  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(64, false));
  // An empty step adds no vertex, so the next push still ends at vertex 1.
  EXPECT_EQ(decoder.Push({}, kCharacterInput), 0);
  decoder.Push({ScoredInput("k", -1.0f, -7.0f)}, kTokenStringInput);
  const InputEdge& edge = *decoder.lattice().in_edge_at(1, 0);
  EXPECT_EQ(edge.ranking_score, -7.0f);
  EXPECT_EQ(edge.input_type, kTokenStringInput);
  EXPECT_EQ(edge.category, kAnyCategory);
  EXPECT_EQ(edge.language, kAnyLanguage);
}

TEST(InputDecoderTest, AddInputEdgeEndsAtTheLastOrNextVertex) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(64, false));
  PushSteps(decoder, 1);
  const std::string second = "s";
  // Ending at last + 1 creates vertex 2, and the edge spans both steps by skipping vertex 1.
  EXPECT_EQ(decoder.AddInputEdge(0, 2, ScoredInput("ab", -1.0f, -9.0f), 0, false, &second), 2);
  // A confident edge ignores the given second text, hence "b/b" and not "b/s".
  EXPECT_EQ(decoder.AddInputEdge(1, 2, ScoredInput("b", -2.0f), 0, true, &second), 2);
  EXPECT_EQ(decoder.AddInputEdge(1, 2, ScoredInput("q", -3.0f), 0, false, nullptr), 2);
  // The second score is not used: both scores are the input's score.
  EXPECT_EQ(decoder.lattice().in_edge_at(2, 0)->ranking_score, -1.0f);
  EXPECT_THAT(Edges(decoder.lattice()),
              ElementsAre("0>1 x/x 0 c", "0>2 ab/s -1", "1>2 b/b -2 c", "1>2 q/ -3"));

  tools::LogCapture log;
  // With 2 as the last vertex, these fail in turn for ending beyond the next vertex, for being
  // empty, for running backwards, for a negative start, and for ending at an older vertex.
  for (const auto& [start, end] :
       std::vector<std::pair<int, int>>{{0, 5}, {2, 2}, {3, 2}, {-1, 2}, {0, 1}}) {
    EXPECT_EQ(decoder.AddInputEdge(start, end, ScoredInput("z", 0), 0, true, nullptr), -1)
        << start << " " << end;
  }
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Invalid input edge start_vertex: 0 end_vertex: 5 largest: 2"));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Invalid input edge"), 5);
  EXPECT_EQ(decoder.last_vertex(), 2);
}

TEST(InputDecoderTest, BulkInputIsBoundByTheVertexCapacity) {
  struct Case {
    int capacity;
    std::vector<ScoredTokenSequence> sequences;
    bool accepted;
  };
  // The sequences share no prefix, so each token needs its own vertex: seven are refused and six
  // just fit. With capacity 0 the room is 0 - 4 = -4, which is too little even for no tokens.
  const Case cases[] = {
      // Four vertices and a capacity of 10 leave room for 6 tokens.
      {10, {Sequence({"a", "b", "c"}), Sequence({"d", "e", "f", "g"})}, false},
      {10, {Sequence({"a", "b", "c"}), Sequence({"d", "e", "f"})}, true},
      // The default capacity 0 refuses everything, even no sequence at all.
      {0, {}, false},
      {0, {Sequence({"a"})}, false},
  };
  for (const Case& c : cases) {
    InputDecoder decoder;
    decoder.ResetDecoderSetting(Setting(c.capacity, false));
    // Single steps are not held to the capacity, so this works for the cases with 0 as well.
    PushSteps(decoder, 3);
    tools::LogCapture log;
    Range range{3, 3};
    EXPECT_EQ(decoder.BulkInput(c.sequences, kBulkSourceTokenInput, &range, nullptr), c.accepted);
    EXPECT_EQ(log.Count(google::GLOG_ERROR,
                        "Failed to append bulk input due to lattice capacity limitation."),
              c.accepted ? 0 : 1);
    // A refusal must leave both the lattice and the caller's range untouched, so that the caller
    // can go on from the same vertex.
    if (!c.accepted) {
      EXPECT_EQ(decoder.last_vertex(), 3);
      EXPECT_EQ(range, (Range{3, 3}));
    }
  }
}

// Starts the bulk tests from one small tree: vertex 3 is the run's start, 4 the shared "ni", 5
// "hao", 6 "men" and 7 the common end. Start must run before BulkEdges, which drops the first
// three edges without checking that they exist.
class BulkInputTest : public ::testing::Test {
 protected:
  void Start(bool prune) {
    decoder_.ResetDecoderSetting(Setting(64, prune));
    PushSteps(decoder_, 3);
    Range range{3, 3};
    int changed = 0;
    // A failing ASSERT returns from Start only; the calling test carries on.
    ASSERT_TRUE(decoder_.BulkInput({Sequence({"ni", "hao"}, -1), Sequence({"ni", "men"}, -2)},
                                   kBulkSourceTokenInput, &range, &changed));
    EXPECT_EQ(range, (Range{3, 7}));
    // In a new run only the start node counts as kept, so the first changed vertex is 3 + 1.
    EXPECT_EQ(changed, 4);
    EXPECT_THAT(BulkEdges(), ElementsAre("3>4 ni/ni 0 c", "4>5 hao/hao 0 c", "4>6 men/men 0 c",
                                         "5>7 / -1 c", "6>7 / -2 c"));
  }

  std::vector<std::string> BulkEdges() const {
    std::vector<std::string> edges = Edges(decoder_.lattice());
    edges.erase(edges.begin(), edges.begin() + 3);  // the three typed steps
    return edges;
  }

  InputDecoder decoder_;
};

TEST_F(BulkInputTest, PrunedUpdateRebuildsTheRecordedLeaves) {
  Start(/*prune=*/true);
  Range range{3, 7};
  int changed = 0;
  ASSERT_TRUE(decoder_.BulkInput({Sequence({"ni", "hao"}, -1), Sequence({"ni", "ta"}, -3)},
                                 kBulkSourceTokenInput, &range, &changed));
  EXPECT_EQ(range, (Range{3, 7}));
  // Both old leaves were dropped, leaving the start and "ni": 3 + 2 = 5. "hao" is laid out again
  // at 5, and "ta" takes the vertex that "men" had.
  EXPECT_EQ(changed, 5);
  EXPECT_THAT(BulkEdges(), ElementsAre("3>4 ni/ni 0 c", "4>5 hao/hao 0 c", "4>6 ta/ta 0 c",
                                       "5>7 / -1 c", "6>7 / -3 c"));
  EXPECT_EQ(decoder_.lattice().in_edge_at(4, 0)->input_type, kBulkSourceTokenInput);
  EXPECT_EQ(decoder_.lattice().in_edge_at(4, 0)->language, 1);
  // Closing edges have the character type whatever type the bulk call passed. Index 0 is the edge
  // with the higher score, the one from "hao", so its ranking score is -1 - 1.
  EXPECT_EQ(decoder_.lattice().in_edge_at(7, 0)->input_type, kCharacterInput);
  EXPECT_EQ(decoder_.lattice().in_edge_at(7, 0)->ranking_score, -2.0f);
}

TEST_F(BulkInputTest, UnprunedUpdateKeepsEveryNode) {
  Start(/*prune=*/false);
  Range range{3, 7};
  int changed = 0;
  ASSERT_TRUE(decoder_.BulkInput({Sequence({"ni", "hao"}, -1), Sequence({"ni", "ta"}, -3)},
                                 kBulkSourceTokenInput, &range, &changed));
  EXPECT_EQ(range, (Range{3, 8}));
  // All four nodes stay, so the change begins at 3 + 4 = 7, where "ta" replaces the old end
  // vertex. "men" remains at 6 but gets no closing edge, so no path through it reaches the end at
  // 8.
  EXPECT_EQ(changed, 7);
  EXPECT_THAT(BulkEdges(), ElementsAre("3>4 ni/ni 0 c", "4>5 hao/hao 0 c", "4>6 men/men 0 c",
                                       "4>7 ta/ta 0 c", "5>8 / -1 c", "7>8 / -3 c"));
}

TEST_F(BulkInputTest, RangesMustOpenOrContinueTheRun) {
  Start(/*prune=*/false);
  EXPECT_TRUE(decoder_.IsValidBulkInputRange({3, 7}));
  // Valid although a run is open, because a range at the last vertex opens a new run there.
  EXPECT_TRUE(decoder_.IsValidBulkInputRange({7, 7}));
  // The first range starts before the run, the second stops short of the last vertex, and the
  // third starts inside the run.
  for (Range range : {Range{2, 7}, Range{3, 6}, Range{4, 7}}) {
    EXPECT_FALSE(decoder_.IsValidBulkInputRange(range));
    EXPECT_FALSE(decoder_.BulkInput({Sequence({"a"})}, 1, &range, nullptr));
  }
  // A single edge closes the run: it can no longer be continued.
  decoder_.EndBulkInput();
  EXPECT_FALSE(decoder_.IsValidBulkInputRange({3, 7}));
  Range range{3, 7};
  EXPECT_FALSE(decoder_.BulkInput({Sequence({"a"})}, 1, &range, nullptr));
  // Closing the run and the refused call both leave the vertices in place.
  EXPECT_EQ(decoder_.last_vertex(), 7);
}

TEST(BulkInputPruneTest, StopsAtANodeThatHadChildren) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(64, true));
  PushSteps(decoder, 3);
  Range range{3, 3};
  ASSERT_TRUE(decoder.BulkInput({Sequence({"a", "b", "c"})}, 1, &range, nullptr));
  int changed = 0;
  // The first call moved the range to (3, 7), three tokens plus the end, so passing it again
  // continues the run.
  ASSERT_TRUE(decoder.BulkInput({Sequence({"a", "d"})}, 1, &range, &changed));
  // c goes; b stays (it is no recorded leaf and had a child), d is new.
  EXPECT_EQ(changed, 6);
  EXPECT_EQ(range, (Range{3, 7}));
  std::vector<std::string> edges = Edges(decoder.lattice());
  EXPECT_THAT(std::vector<std::string>(edges.begin() + 3, edges.end()),
              ElementsAre("3>4 a/a 0 c", "4>5 b/b 0 c", "4>6 d/d 0 c", "6>7 / -1 c"));
}

TEST(BulkInputBuilderTest, ConfidentStateDecoderMakesBulkEdgesNonConfident) {
  proto::DecoderSetting setting = Setting(64, false);
  setting.add_sub_state_decoder()->set_decoder_type(
      proto::SubStateDecoderSetting::CONFIDENT_STATE_DECODER);
  InputDecoder decoder;
  decoder.ResetDecoderSetting(setting);
  Range range{0, 0};
  // The run opens on an empty lattice, where vertex 0 serves as both the composition's start and
  // the bulk start.
  ASSERT_TRUE(decoder.BulkInput({Sequence({"a"}), Sequence({})}, 1, &range, nullptr));
  EXPECT_EQ(range, (Range{0, 2}));
  // An empty sequence's leaf is the root: its closing edge starts at the
  // bulk start.
  EXPECT_THAT(Edges(decoder.lattice()), ElementsAre("0>1 a/a 0", "0>2 / -1", "1>2 / -1"));
}

TEST(InputDecoderTest, CompactNeedsTheLastVertexAndResetClosesTheRun) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(64, false));
  PushSteps(decoder, 4);
  EXPECT_FALSE(decoder.Compact({0, 3}));
  // Compacting keeps the vertex numbers, so the bulk range below can still start at 4.
  EXPECT_TRUE(decoder.Compact({0, 4}));
  EXPECT_EQ(decoder.last_vertex(), 4);

  Range range{4, 4};
  ASSERT_TRUE(decoder.BulkInput({Sequence({"a"})}, 1, &range, nullptr));
  // Cuts below the run's start at 4: vertex 3 and all later ones go, and the run cannot survive
  // without its start.
  decoder.ResetFrom(3);
  EXPECT_EQ(decoder.bulk_start(), -1);
  EXPECT_EQ(decoder.last_vertex(), 2);
  decoder.ResetFrom(10);  // past the end: nothing
  EXPECT_EQ(decoder.last_vertex(), 2);
}

}  // namespace input_decoder_test
}  // namespace i18n_input::engine::hmm
