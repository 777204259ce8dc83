/*
 * Checks the segments, delegate calls and token scores that the composition manager yields on
 * small hand-built lattices. A test lays out input characters and states, runs the Viterbi search
 * only if it wants a decoder, then builds a manager over the fixture's lattices and compares word
 * ids. Manager() passes on whatever decoder exists at that moment, so Search() has to come after
 * the states are added and before Manager() is called.
 */
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::lattice::Range;

// Gives each state one token over its range whose value carries the state's
// word id as token id.
class StateTokenBuilder : public TokenBuilder {
 public:
  // The input lattice alone is enough here: it supplies the text of uncovered stretches, such as
  // "de" in the first test.
  explicit StateTokenBuilder(const InputLattice* input)
      : TokenBuilder(input, nullptr, nullptr, nullptr) {}
  void GetTokensFromDecodingState(const DecodingState& state,
                                  std::vector<Token>* tokens) const override {
    Token& token = tokens->emplace_back();
    token.range = {state.start, state.end};
    // The score provider compares a composition token's original value, so the id has to be set
    // there and not just in `value`.
    token.original_value.token_id = state.word_id;
    token.value = token.original_value;
  }
};

class CountingDelegate : public CompositionManagerDelegate {
 public:
  void OnCompositionUpdated(const CompositionManager&) override { ++updates; }
  int updates = 0;
};

// States over an input of `input_vertices` one-character steps.
class CompositionManagerTest : public ::testing::Test {
 protected:
  CompositionManagerTest()
      : tokens_(&input_), selection_(states_), builder_(selection_, tokens_) {
    // The tests end at most two states at one vertex, below the limit of 4.
    input_.set_in_edge_limit(4);
    states_.set_in_edge_limit(4);
    selection_.ResetMaxInEdgeNum(4);
    delegate_.ResetDecoderSetting(proto::DecoderSetting());
  }

  void Input(int vertices) {
    // The argument counts vertices, not characters: Input(6) adds the five edges "a" to "e"
    // between vertices 0 and 5, and Input(1) adds none.
    for (int v = 1; v < vertices; ++v) {
      input_.AddEdge(InputEdge(0.0f, 0.0f, kCharacterInput, std::string(1, 'a' + v - 1), v - 1, v));
    }
  }
  // Adds a state (ranked by `ranking`) and returns the lattice's copy.
  const DecodingState* State(int start, int end, float ranking, uint32_t word_id) {
    DecodingState state;
    state.start = static_cast<int16_t>(start);
    state.end = static_cast<int16_t>(end);
    state.ranking_score = ranking;
    state.channel_score = ranking;
    state.word_id = word_id;
    EXPECT_TRUE(states_.AddEdge(state));
    // The manager compares states by address, so tests must use the lattice's pointer and not the
    // local state. It is found by word id, which therefore has to be unique among the states that
    // end at one vertex.
    for (int i = 0; i < states_.in_edge_count(end); ++i) {
      if (states_.in_edge_at(end, i)->word_id == word_id) return states_.in_edge_at(end, i);
    }
    return nullptr;
  }
  // Runs the Viterbi search over every state of the lattice.
  void Search() {
    viterbi_ = std::make_unique<ViterbiDecoder>();
    viterbi_->Initialize({2, 0, 0, false}, &delegate_, 0);
    // Vertices go in ascending order and each is finished once its states are in, so a state is
    // added only after the vertex it starts from is done.
    for (int v = 1; v <= states_.last_vertex(); ++v) {
      for (int i = 0; i < states_.in_edge_count(v); ++i) {
        const DecodingState* s = states_.in_edge_at(v, i);
        viterbi_->AddState(s->start, s->end, s);
      }
      viterbi_->FinishAddState(v);
    }
  }
  CompositionManager Manager(CompositionManagerDelegate* delegate = nullptr) {
    // The decoder is null until Search() has run, which is how a test chooses the plain lattice
    // search.
    return CompositionManager(&input_, &states_, viterbi_.get(), &selection_, &builder_, delegate);
  }
  static std::vector<uint32_t> Words(const CompositionManager& m) {
    std::vector<uint32_t> words;
    // 0 stands for a segment without a state, so the states of the tests need nonzero ids.
    for (const Segment& s : m.segments()) words.push_back(s.state() ? s.state()->word_id : 0);
    return words;
  }

  // Members are constructed in this order: the token builder and the selection refer to the
  // lattices, and the segment builder refers to both of them.
  InputLattice input_;
  StateLattice states_;
  StateTokenBuilder tokens_;
  StateSelectionManager selection_;
  SegmentBuilder builder_;
  NGramViterbiDecoderDelegate delegate_;
  std::unique_ptr<ViterbiDecoder> viterbi_;
};

// Decoding lags behind the input: the best path to the state lattice's last
// vertex, then one uncovered segment.
TEST_F(CompositionManagerTest, BestPathThenUncoveredInput) {
  Input(6);
  // By their own scores, 11 then 14 sums to -2, while 12, 13, 14 sums to -5. The states stop at
  // vertex 3 and the input runs on to 5.
  State(0, 2, -1.0f, 11);
  State(0, 1, -1.0f, 12);
  State(1, 2, -3.0f, 13);
  State(2, 3, -1.0f, 14);
  Search();
  CountingDelegate counter;
  CompositionManager manager = Manager(&counter);
  EXPECT_EQ(manager.GetRange(), (Range{0, 0}));
  ASSERT_TRUE(manager.UpdateComposition());
  EXPECT_EQ(counter.updates, 2);  // the reset and the rebuild
  EXPECT_EQ(Words(manager), (std::vector<uint32_t>{11, 14, 0}));
  const Segment& rest = manager.segment(2);
  EXPECT_EQ(rest.range(), (Range{3, 5}));
  EXPECT_FALSE(rest.convertible());
  EXPECT_EQ(rest.tokens().size(), 1u);
  EXPECT_EQ(rest.tokens()[0].GetString(false), "de");
  EXPECT_TRUE(rest.IsTokenFullyMatched());
  EXPECT_TRUE(manager.segment(0).convertible());
  EXPECT_EQ(manager.GetRange(), (Range{0, 5}));
}

TEST_F(CompositionManagerTest, WithoutDecoderTheLatticeIsSearched) {
  const struct {
    int input_vertices;
    bool states;
    std::vector<uint32_t> words;
  } kCases[] = {
      {4, false, {0}},  // one uncovered segment over the whole input
      {1, false, {}},   // no input either
      {4, true, {12, 13}},
  };
  for (const auto& c : kCases) {
    // The cases share one fixture, so both lattices are emptied before each.
    input_.ResetFrom(0);
    states_.ResetFrom(0);
    Input(c.input_vertices);
    if (c.states) {
      State(0, 1, -1.0f, 12);
      State(1, 3, -2.0f, 13);
      State(2, 3, -0.5f, 14);  // ranked first, but nothing ends at 2
    }
    CompositionManager manager = Manager();
    manager.UpdateComposition();
    EXPECT_EQ(Words(manager), c.words) << c.input_vertices << c.states;
  }
}

TEST_F(CompositionManagerTest, CandidatesTheCompositionShowsChangeNothing) {
  Input(5);
  const DecodingState* a = State(0, 1, -1.0f, 11);
  const DecodingState* b = State(1, 2, -1.0f, 12);
  const DecodingState* c = State(2, 4, -1.0f, 13);
  const DecodingState* inside = State(1, 4, -9.0f, 14);
  Search();
  CountingDelegate counter;
  CompositionManager manager = Manager(&counter);
  manager.UpdateComposition();
  // By their scores the three short states sum to -3, while 11 followed by `inside` sums to -10.
  ASSERT_EQ(Words(manager), (std::vector<uint32_t>{11, 12, 13}));
  counter.updates = 0;

  ScoredStatePathVector paths;
  Candidate sentence(&paths);
  // The sentence starts at vertex 1, so it is matched against the second and third segments; the
  // first plays no part.
  sentence.AddViterbiStatePath({b, c}, -2.0f, false);
  EXPECT_TRUE(manager.IsCompositionCompatible(sentence));
  EXPECT_TRUE(manager.UpdateCompositionWithCandidate(sentence));
  EXPECT_EQ(counter.updates, 0);
  EXPECT_TRUE(manager.IsCompositionCompatible(Candidate(a)));

  // A word starting where the composition has another state: rebuilt
  // around it.
  EXPECT_TRUE(manager.UpdateCompositionWithCandidate(Candidate(inside)));
  // One call for the reset and one for the rebuild. The search supplies 11 from 0 to 1 and the
  // candidate covers 1 to 4, which leaves nothing uncovered.
  EXPECT_EQ(counter.updates, 2);
  EXPECT_EQ(Words(manager), (std::vector<uint32_t>{11, 14}));
}

TEST_F(CompositionManagerTest, OneStateCompositionAndItsTokenScores) {
  Input(5);
  const DecodingState* a = State(0, 2, -1.0f, 11);
  CompositionFirstTokenScoreProvider provider;
  CompositionManager manager = Manager(&provider);
  ASSERT_TRUE(manager.UpdateCompositionWithState(*a));
  ASSERT_EQ(manager.segment_size(), 1);
  // The input reaches vertex 4, but a composition made from one state has no uncovered segment.
  EXPECT_EQ(manager.GetRange(), (Range{0, 2}));

  TokenValue value;
  value.token_id = 11;
  TokenValue other = value;
  other.token_id = 99;
  const struct {
    TokenEdge edge;
    float score;
  } kCases[] = {
      {TokenEdge(value, value, true, 0, 0, 0, 1, 0, 2), 1000.0f},
      {TokenEdge(value, value, true, 0, 0, 0, 1, 1, 2), 0.0f},  // starts elsewhere
      {TokenEdge(other, value, true, 0, 0, 0, 1, 0, 2), 0.0f},  // an expansion
      {TokenEdge(value, value, true, 0, 0, 0, 1, 0, 3), 0.0f},  // ends elsewhere
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(provider.GetStrategyScore(kCases[i].edge), kCases[i].score) << i;
  }
  // The provider hears of the emptied composition too, so the edge that scored 1000 no longer
  // finds a token.
  manager.Reset();
  EXPECT_EQ(provider.GetStrategyScore(kCases[0].edge), 0.0f);
}

// The scores follow the composition of the last update, whether or not the
// one before was ever scored against.
TEST_F(CompositionManagerTest, TokenScoresFollowEachUpdate) {
  Input(5);
  const DecodingState* a = State(0, 2, -1.0f, 11);
  const DecodingState* b = State(0, 3, -1.0f, 22);
  const DecodingState* c = State(0, 2, -2.0f, 33);
  CompositionFirstTokenScoreProvider provider;
  CompositionManager manager = Manager(&provider);
  const auto edge = [](uint64_t token_id, int end) {
    TokenValue value;
    value.token_id = token_id;
    return TokenEdge(value, value, true, 0, 0, 0, 1, 0, end);
  };
  ASSERT_TRUE(manager.UpdateCompositionWithState(*a));
  EXPECT_EQ(provider.GetStrategyScore(edge(11, 2)), 1000.0f);
  ASSERT_TRUE(manager.UpdateCompositionWithState(*b));
  // The composition's one token now ends at 3, so nothing is indexed under 2.
  EXPECT_EQ(provider.GetStrategyScore(edge(11, 2)), 0.0f);
  EXPECT_EQ(provider.GetStrategyScore(edge(22, 3)), 1000.0f);
  // Not scored against in between.
  ASSERT_TRUE(manager.UpdateCompositionWithState(*a));
  // The update before this one is never indexed. Both states cover (0, 2), so only the token id
  // can show which of them the scores follow.
  ASSERT_TRUE(manager.UpdateCompositionWithState(*c));
  EXPECT_EQ(provider.GetStrategyScore(edge(11, 2)), 0.0f);
  EXPECT_EQ(provider.GetStrategyScore(edge(22, 3)), 0.0f);
  EXPECT_EQ(provider.GetStrategyScore(edge(33, 2)), 1000.0f);
}

// A confirmed selection is kept: the lattice search runs around it and
// candidates must agree with it.
TEST_F(CompositionManagerTest, SelectionIsKept) {
  Input(4);
  // Ranked below `best`, so its place in the composition comes from the selection and not from its
  // score.
  const DecodingState* chosen = State(0, 1, -5.0f, 11);
  const DecodingState* best = State(0, 1, -1.0f, 12);
  const DecodingState* rest = State(1, 3, -1.0f, 13);
  const DecodingState* across = State(0, 3, -9.0f, 14);
  int next = 0;
  ASSERT_TRUE(selection_.Select(*chosen, &next));
  CompositionManager manager = Manager();
  manager.UpdateComposition();
  // The selected state fills 0 to 1 and the search adds 13 from 1 to 3.
  EXPECT_EQ(Words(manager), (std::vector<uint32_t>{11, 13}));
  EXPECT_TRUE(manager.segment(0).converted());
  EXPECT_FALSE(manager.segment(1).converted());

  const struct {
    const DecodingState* state;
    // `rest` passes although it is not selected, because it starts at the selection's end;
    // `across` starts before that end and is not selected.
    bool compatible;
  } kCases[] = {{chosen, true}, {best, false}, {rest, true}, {across, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(manager.IsSelectionCompatible(Candidate(c.state)), c.compatible) << c.state->word_id;
  }
  // An incompatible candidate leaves the selection in place.
  manager.UpdateCompositionWithCandidate(Candidate(best));
  EXPECT_EQ(Words(manager), (std::vector<uint32_t>{11, 13}));
}

}  // namespace
}  // namespace i18n_input::engine::hmm
