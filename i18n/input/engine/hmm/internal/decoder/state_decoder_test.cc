/*
 * Runs a StateDecoder over a small token lattice with vertices 0 to 3, using sub-decoders that log
 * their calls instead of modelling language. The fixture owns the tokens, separators, selection
 * and path recorders that the decoder is built from. Apply installs the sub-decoders and has to
 * run before a decoding call, which then fills the state lattice and the token-path pool together.
 * The tests read those two and the log to check call order, path storage, ranking, redecoding,
 * redo requests and compaction.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input::engine::hmm {
namespace {

// Makes one state per token in-edge of each vertex, over that edge alone,
// and logs every call as "<name><op><vertex>".
class EdgeStateDecoder : public StateDecoderBase {
 public:
  // Keeps references to what the context points at, not to the context, so the context may be a
  // temporary. The lattices, the pool and the log have to outlive this decoder.
  EdgeStateDecoder(std::string name, int type, const SubStateDecoderContext& context,
                   std::vector<std::string>* log)
      : name_(std::move(name)),
        type_(type),
        token_lattice_(*context.token_lattice),
        pool_(*context.token_path_pool),
        states_(*context.state_lattice),
        log_(log) {}

  bool GetWord(const DecodingState& state, std::string* word) const override {
    *word = absl::StrCat(name_, state.word_id);
    return true;
  }
  bool GetWordFingerprint(const DecodingState&, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState&) const override { return -1; }
  int GetCandidateType(const DecodingState&) const override { return type_; }

  // Depends on the token in-edges of this vertex being complete, and writes to the pool before the
  // lattice because each state carries the offset that the pool returns.
  void DecodeVertexPreViterbi(int vertex) override {
    log_->push_back(absl::StrCat(name_, "+", vertex));
    for (int i = 0; i < token_lattice_.in_edge_count(vertex); ++i) {
      const TokenEdge& edge = *token_lattice_.in_edge_at(vertex, i);
      // A token path is stored as in-edge indexes, not token ids. One index is enough here, since
      // each state covers a single edge and the walk starts from the state's end vertex.
      const int16_t run[] = {static_cast<int16_t>(i)};
      const uint32_t offset = pool_.SaveObjects(vertex, run, run + 1);
      DecodingState state;
      // The state asks its producer for its candidate type, which is how a test can tell "d"
      // states from "c" states that have the same ids.
      state.producer = this;
      state.word_id = edge.value.token_id;
      state.start = edge.from;
      state.end = edge.to;
      // The packed value holds the offset and the run length 1. The offset is relative to the pool
      // of this vertex, so it means nothing without state.end.
      state.token_path = object_sequence::PackRun(offset, 1);
      state.ranking_score = edge.ranking_score;
      states_.AddEdge(state);
    }
  }
  void DecodeFromPostViterbi(int vertex, int* redo) override {
    log_->push_back(absl::StrCat(name_, "*", vertex));
    *redo = redo_;
  }
  void ResetFrom(int vertex) override { log_->push_back(absl::StrCat(name_, "-", vertex)); }
  void SetTokenDictionary(TokenDictionaryInterface*) override {}

  // Public so that a test can make a chosen sub-decoder ask for a redo; the default asks for none.
  int redo_ = kNoRedoVertex;

 private:
  const std::string name_;
  const int type_;
  const TokenLattice& token_lattice_;
  TokenPathPool& pool_;
  StateLattice& states_;
  std::vector<std::string>* log_;
};

// Types 4 and 7 get the logging decoder, named "d" and "c" (the latter
// making confident token-path states); every other type goes to the
// registry.
class TestStateDecoder : public StateDecoder {
 public:
  using StateDecoder::StateDecoder;
  std::vector<std::string> log;
  // Not owned. Pointers are appended in creation order and a new setting does not clear them, so
  // made[0] is the first sub-decoder only within a test that calls Apply once.
  std::vector<EdgeStateDecoder*> made;

 protected:
  std::unique_ptr<StateDecoderBase> CreateSubStateDecoder(
      const proto::SubStateDecoderSetting& sub_setting) override {
    std::unique_ptr<EdgeStateDecoder> decoder;
    if (sub_setting.decoder_type() == proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER) {
      decoder = std::make_unique<EdgeStateDecoder>("d", proto::CandidateStatus::STATE,
                                                   MakeContext(sub_setting), &log);
    } else if (sub_setting.decoder_type() ==
               proto::SubStateDecoderSetting::CONFIDENT_STATE_DECODER) {
      decoder = std::make_unique<EdgeStateDecoder>(
          "c", proto::CandidateStatus::CONFIDENT_TOKEN_PATH, MakeContext(sub_setting), &log);
    } else {
      // A type that yields no sub-decoder here is left out of the list, which is why five
      // requested types can end up as two.
      return StateDecoder::CreateSubStateDecoder(sub_setting);
    }
    // The raw pointer is taken before the return hands ownership to the caller.
    made.push_back(decoder.get());
    return decoder;
  }
};

// Passes one value and one score for both members of each pair the constructor takes, so a test
// has a single id and a single score to reason about.
TokenEdge Edge(int from, int to, uint64_t id, float ranking_score) {
  TokenValue value;
  value.token_id = id;
  return TokenEdge(value, value, true, ranking_score, ranking_score, 0, 0,
                   static_cast<int16_t>(from), static_cast<int16_t>(to));
}

class StateDecoderTest : public ::testing::Test {
 protected:
  StateDecoderTest()
      : decoder_(tokens_, nullptr, nullptr, separators_, nullptr, token_selection_, &from_start_,
                 &to_end_, &second_to_end_) {
    // Has to come before the first AddEdge: vertex 2 needs all four tokens, kept in arrival order,
    // for the expected ids 20, 21, 22, 23.
    tokens_.set_in_edge_limit(-1);
    // Vertex 1: one token; vertex 2: four tokens; vertex 3: one token.
    tokens_.AddEdge(Edge(0, 1, 10, -1));
    // The scores at vertex 2 arrive as -1, -5, -3, -2. The best two, 20 and 23, are first and
    // last, so a front of {20, 23} cannot come from arrival order alone.
    tokens_.AddEdge(Edge(0, 2, 20, -1));
    tokens_.AddEdge(Edge(1, 2, 21, -5));
    tokens_.AddEdge(Edge(1, 2, 22, -3));
    tokens_.AddEdge(Edge(0, 2, 23, -2));
    tokens_.AddEdge(Edge(2, 3, 30, -1));
  }

  // The limit of 16 in-edges leaves room for the largest case, two sub-decoders making four states
  // each at vertex 2, so no state is lost to the limit and only the ranking is tested.
  void Apply(std::vector<proto::SubStateDecoderSetting::SubStateDecoderType> types,
             int states_per_vertex = 0) {
    proto::DecoderSetting setting;
    setting.set_state_lattice_max_in_edges(16);
    setting.set_max_states_per_vertex(states_per_vertex);
    for (auto type : types) setting.add_sub_state_decoder()->set_decoder_type(type);
    decoder_.ResetDecoderSetting(setting);
  }

  // Ids come in the lattice's kept order, so callers can check ordering as well as content.
  std::vector<uint32_t> WordIds(int vertex) const {
    std::vector<uint32_t> ids;
    const StateLattice& states = decoder_.state_lattice();
    for (int i = 0; i < states.in_edge_count(vertex); ++i) {
      ids.push_back(states.in_edge_at(vertex, i)->word_id);
    }
    return ids;
  }

  TokenLattice tokens_;
  SeparatorManager separators_;
  TokenSelectionManager token_selection_{tokens_};
  LatticeBestPathFromStartRecorder from_start_;
  LatticeBestPathToEndRecorder to_end_;
  LatticeBestPathToEndRecorder second_to_end_;
  // Declared last because it is built from the members above: they exist before it and are
  // destroyed after it.
  TestStateDecoder decoder_;
};

TEST_F(StateDecoderTest, CreatesTheSupportedSubDecodersInOrder) {
  using S = proto::SubStateDecoderSetting;
  Apply({S::CONTEXT_STATE_DECODER, S::DICTIONARY_STATE_DECODER, S::UNKNOWN_STATE_DECODER_TYPE,
         S::PHONETIC_STATE_DECODER, S::CONFIDENT_STATE_DECODER});
  EXPECT_EQ(decoder_.sub_decoder_count(), 2u);
  // Vertex 0 has no token in-edges but is still visited, giving four vertices times two
  // sub-decoders, or eight log entries.
  decoder_.DecodeFromPreViterbi(0);
  // Vertex by vertex, every sub-decoder in list order.
  EXPECT_EQ(decoder_.log, (std::vector<std::string>{"d+0", "c+0", "d+1", "c+1", "d+2", "c+2",
                                                    "d+3", "c+3"}));
  // A new setting replaces the sub-decoders and empties the lattice.
  Apply({S::DICTIONARY_STATE_DECODER});
  EXPECT_EQ(decoder_.sub_decoder_count(), 1u);
  EXPECT_EQ(decoder_.state_lattice().vertex_count(), 0u);
  // The pool has to empty along with the lattice, since the offsets in the dropped states pointed
  // into it.
  EXPECT_EQ(decoder_.token_path_pool().size(), 0u);
}

// The framework creates sub-decoders by their type's number: each one the
// library builds is registered under it.
TEST(SubStateDecoderRegistrationTest, EveryBuiltDecoderIsRegisteredByItsTypeNumber) {
  using S = proto::SubStateDecoderSetting;
  // UNKNOWN_STATE_DECODER is a real, registered type, distinct from the UNKNOWN_STATE_DECODER_TYPE
  // value that yields no sub-decoder in the test above.
  for (const S::SubStateDecoderType type :
       {S::AUTO_COMPLETION_STATE_DECODER, S::BFS_DICTIONARY_STATE_DECODER,
        S::DICTIONARY_STATE_DECODER, S::T13N_DICTIONARY_STATE_DECODER, S::CONFIDENT_STATE_DECODER,
        S::UNKNOWN_STATE_DECODER}) {
    EXPECT_TRUE(StateDecoderBaseRegisterer::IsValidName(SubStateDecoderRegistryName(type)))
        << type;
  }
}

TEST_F(StateDecoderTest, StatesWalkBackTheirTokenPaths) {
  Apply({proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER});
  decoder_.DecodeFromPreViterbi(0);
  EXPECT_EQ(WordIds(2), (std::vector<uint32_t>{20, 21, 22, 23}));
  // Starts at 1 because no token ends at vertex 0, so there are no states there.
  for (int vertex = 1; vertex <= 3; ++vertex) {
    const StateLattice& states = decoder_.state_lattice();
    for (int i = 0; i < states.in_edge_count(vertex); ++i) {
      const DecodingState& state = *states.in_edge_at(vertex, i);
      LatticePathIterator<TokenLattice> it = decoder_.GetIterator(state);
      // Asserted, not just expected, because the next lines read the current edge, which a
      // finished iterator does not have.
      ASSERT_FALSE(it.Done());
      EXPECT_EQ(it.edge().value.token_id, state.word_id);
      EXPECT_EQ(it.edge().from, state.start);
      it.Next();
      EXPECT_TRUE(it.Done());
    }
  }
  // A state whose path is not in the pool walks nothing.
  DecodingState stray;
  stray.end = 2;
  // Offset 40 lies beyond what vertex 2 saved, which is four runs of one index each.
  stray.token_path = object_sequence::PackRun(40, 1);
  EXPECT_TRUE(decoder_.GetIterator(stray).Done());
}

TEST_F(StateDecoderTest, BestStatesMoveToTheFront) {
  using S = proto::SubStateDecoderSetting;
  struct Case {
    std::vector<S::SubStateDecoderType> types;
    int states_per_vertex;
    std::vector<uint32_t> front;  // the first ids at vertex 2, in any order
    int front_type;
  };
  const Case cases[] = {
      // Field 41 at 0: arrival order stays.
      {{S::DICTIONARY_STATE_DECODER}, 0, {20, 21, 22, 23}, proto::CandidateStatus::STATE},
      {{S::DICTIONARY_STATE_DECODER}, 2, {20, 23}, proto::CandidateStatus::STATE},
      // The confident decoder's states (same ids) rank first.
      {{S::DICTIONARY_STATE_DECODER, S::CONFIDENT_STATE_DECODER},
       2,
       {20, 23},
       proto::CandidateStatus::CONFIDENT_TOKEN_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.states_per_vertex);
    // Each Apply empties the state lattice, so states from the previous case do not leak into this
    // one.
    Apply(c.types, c.states_per_vertex);
    decoder_.DecodeFromPreViterbi(0);
    std::vector<uint32_t> ids = WordIds(2);
    // The lattice may keep more states than the front holds: with a front of two, the others still
    // follow it.
    ASSERT_GE(ids.size(), c.front.size());
    for (size_t i = 0; i < c.front.size(); ++i) {
      // Checked by type because in the third case both sub-decoders make the same ids: eight
      // states end at vertex 2, and only the type shows whose two came first.
      EXPECT_EQ(decoder_.state_lattice().in_edge_at(2, static_cast<int>(i))->GetCandidateType(),
                c.front_type);
    }
    ids.resize(c.front.size());
    // With a front size set, only membership is promised, so both sides are sorted; without one
    // the order itself is compared.
    if (c.states_per_vertex > 0) {
      std::vector<uint32_t> expected = c.front;
      std::sort(expected.begin(), expected.end());
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, expected);
    } else {
      EXPECT_EQ(ids, c.front);
    }
  }
}

TEST_F(StateDecoderTest, RedecodingDropsLaterStatesFirst) {
  Apply({proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER});
  decoder_.DecodeFromPreViterbi(0);
  // Taken before redecoding: if the old runs stayed in the pool, four more would be appended and
  // the size would grow.
  const size_t pool_at_2 = decoder_.token_path_pool().pool(2).size();
  decoder_.log.clear();
  decoder_.DecodeFromPreViterbi(2);
  // No "d-2" appears: decoding again drops the later states without calling ResetFrom on the
  // sub-decoders, unlike the explicit reset below.
  EXPECT_EQ(decoder_.log, (std::vector<std::string>{"d+2", "d+3"}));
  // Vertex 2 was decoded anew, not twice.
  EXPECT_EQ(WordIds(2).size(), 4u);
  EXPECT_EQ(decoder_.token_path_pool().pool(2).size(), pool_at_2);
  EXPECT_EQ(WordIds(1), (std::vector<uint32_t>{10}));

  decoder_.log.clear();
  decoder_.ResetFrom(2);
  // A sub-decoder is told the first dropped vertex once, not once for each vertex.
  EXPECT_EQ(decoder_.log, (std::vector<std::string>{"d-2"}));
  // Vertices 0 and 1 remain, in the lattice and in the pool alike.
  EXPECT_EQ(decoder_.state_lattice().vertex_count(), 2u);
  EXPECT_EQ(decoder_.token_path_pool().size(), 2u);
}

TEST_F(StateDecoderTest, PostViterbiReportsTheSmallestRedoVertex) {
  using S = proto::SubStateDecoderSetting;
  Apply({S::DICTIONARY_STATE_DECODER, S::CONFIDENT_STATE_DECODER});
  decoder_.DecodeFromPreViterbi(0);
  // Starts at 0 so that a result merged with the caller's old value would stay 0 and fail the next
  // check.
  int redo = 0;
  decoder_.DecodeFromPostViterbi(1, &redo);
  EXPECT_EQ(redo, kNoRedoVertex);
  decoder_.made[0]->redo_ = 3;
  // The answers 3 and 2 combine to min(3, 2) = 2.
  decoder_.made[1]->redo_ = 2;
  decoder_.DecodeFromPostViterbi(1, &redo);
  EXPECT_EQ(redo, 2);
  // The second sub-decoder is still called after the first has asked for a redo.
  EXPECT_EQ(decoder_.log.back(), "c*1");
}

TEST_F(StateDecoderTest, CompactOnlyOverARangeEndingAtTheLastVertex) {
  Apply({proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER});
  decoder_.DecodeFromPreViterbi(0);
  // The last vertex is 3, so a range ending at 2 is refused and the state at vertex 1 stays.
  EXPECT_FALSE(decoder_.Compact({0, 2}));
  EXPECT_EQ(WordIds(1).size(), 1u);
  EXPECT_TRUE(decoder_.Compact({0, 3}));
  // Vertex 1 still leads to the end through the tokens over [1, 2].
  EXPECT_EQ(WordIds(1).size(), 1u);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
