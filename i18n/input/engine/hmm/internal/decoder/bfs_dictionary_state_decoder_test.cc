/*
 * Runs the decoder over token lattices of one or two edges and compares the states it leaves with
 * strings of the form start-end:word. A decoding test fills the fixture's words, settings and
 * tokens, calls Start to build the decoder from them, then DecodeAll, and reads the state lattice,
 * path pool or recorder. Settings are read at construction, so a changed setting needs another
 * Start. Table loops that decode also empty the lattices and the pool, so that one case cannot
 * leak into the next.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/sub_state_decoder_fixture.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

class BFSDictionaryStateDecoderTest : public SubStateDecoderFixture {
 protected:
  // Call this after changing setting_ or sub_setting_ and before DecodeAll or bfs(), because the
  // decoder takes its options from the context when it is built.
  void Start() {
    StartDecoder(proto::SubStateDecoderSetting::BFS_DICTIONARY_STATE_DECODER, Context());
  }
  // The unchecked cast holds because Start asks for exactly this decoder type; it gives access to
  // members that the base class does not offer.
  BFSDictionaryStateDecoder* bfs() {
    return static_cast<BFSDictionaryStateDecoder*>(decoder_.get());
  }
};

// Over "a" "b": where a word may start decides which states reach vertex 2.
TEST_F(BFSDictionaryStateDecoderTest, WordStartsFollowSeparatorsAndFreeWordStart) {
  struct Case {
    bool separator_at_1;
    bool free_word_start;
    std::vector<std::string> at_2;
  };
  const Case cases[] = {
      // A full word may start only at 0 or after a word separator.
      {false, false, {"0-2:AB"}},
      {false, true, {"0-2:AB", "1-2:B"}},
      // A word separator at 1 ends every word there: "ab" cannot be joined
      // and "AB" would start before it.
      {true, false, {"1-2:B"}},
  };
  SetWords({{"a", "A", 10}, {"b", "B", 10}, {"ab", "AB", 5}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.separator_at_1 << c.free_word_start);
    // The lattices, pool and separators belong to the fixture and outlast each decoder, so they
    // are emptied by hand. The separator at 1 must be cleared too, or one set by an earlier row
    // would still split "ab".
    tokens_.ResetFrom(0);
    states_.ResetFrom(0);
    pool_.Truncate(0);
    separators_.reset_separator_from(1);
    if (c.separator_at_1) separators_.set_separator_at(1, kWordSeparator);
    // This setting is what the test varies as free_word_start: turning it on lets "B" start at
    // vertex 1 with no separator there, which adds "1-2:B" in the second row.
    setting_.set_segment_context_by_viterbi(c.free_word_start);
    AddToken(0, 1, "a");
    AddToken(1, 2, "b");
    Start();
    DecodeAll();
    // "A" is expected in all three rows, since vertex 0 is a permitted word start and a separator
    // at 1 ends the word without blocking it.
    EXPECT_THAT(StatesAt(1), ElementsAre("0-1:A"));
    EXPECT_THAT(StatesAt(2), UnorderedElementsAreArray(c.at_2));
  }
}

TEST_F(BFSDictionaryStateDecoderTest, StateScoresFlagsAndTokenPath) {
  SetWords({{"ab", "AB", 51}});
  setting_.set_transition_score(0.5f);
  // The two edges differ in confidence and weight on purpose: the weights sum to -1 + -2 = -3, and
  // one unconfident edge is enough to keep the whole state from being confident.
  AddToken(0, 1, "a", true, -1.0f);
  AddToken(1, 2, "b", false, -2.0f);
  Start();
  DecodeAll();
  // This must be an ASSERT, because the next line dereferences the first in-edge and a missing
  // state would otherwise crash the test.
  ASSERT_EQ(states_.in_edge_count(2), 1);
  const DecodingState& state = *states_.in_edge_at(2, 0);
  EXPECT_EQ(state.producer, decoder_.get());
  EXPECT_EQ(state.start, 0);
  EXPECT_EQ(state.end, 2);
  // Key score 0 (no key payload) plus the path weight -3.
  EXPECT_FLOAT_EQ(state.channel_score, -3.0f);
  EXPECT_FLOAT_EQ(state.ranking_score, 0.5f + (-3.0f + state.word_score + 0.0f));
  // Single source, Viterbi-eligible, exact, full word; "b" is neither
  // confident nor selected, so the state is not confident.
  EXPECT_EQ(state.flags, DecodingState::kSingleDataSource | DecodingState::kViterbiEnabled |
                             DecodingState::kExactMatch | DecodingState::kFullWord);
  EXPECT_EQ(state.GetCandidateType(), proto::CandidateStatus::STATE);
  EXPECT_EQ(object_sequence::RunLength(state.token_path), 2u);
  std::vector<int> path;
  // The stored token path is walked backwards from the state's end vertex, so the edge 1-2 comes
  // first and the collected starts read 1, then 0.
  for (auto it = GetPathIterator(tokens_, pool_, state.end, state.token_path); !it.Done();
       it.Next()) {
    path.push_back(it.edge().from);
  }
  EXPECT_THAT(path, ElementsAre(1, 0));
  // The recorders see the state's score.
  EXPECT_FLOAT_EQ(from_start_.GetBestScoreFromStart(2), -3.0f + state.word_score + 0.5f);
}

// A prefix lookup over "a": longer words are completions, kept by the
// non-exact list of capacity twice field 31 (none when negative).
TEST_F(BFSDictionaryStateDecoderTest, PrefixCompletionsGoThroughTheNonExactList) {
  struct Case {
    int completions;
    std::vector<std::string> at_1;
  };
  // A setting of 1 gives the list room for two states, just enough for "AB" and "ABC". Zero leaves
  // no room, so only the exact match "A" survives, while -1 removes the bound altogether.
  const Case cases[] = {
      {-1, {"0-1:A", "0-1:AB", "0-1:ABC"}},
      {0, {"0-1:A"}},
      {1, {"0-1:A", "0-1:AB", "0-1:ABC"}},
  };
  SetWords({{"a", "A", 10}, {"ab", "AB", 10}, {"abc", "ABC", 10}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.completions);
    tokens_.ResetFrom(0);
    states_.ResetFrom(0);
    pool_.Truncate(0);
    sub_setting_.set_lookup_type(proto::SubStateDecoderSetting::PREFIX);
    sub_setting_.set_non_exact_match_score(-1.5f);
    setting_.set_max_completion_candidates(c.completions);
    AddToken(0, 1, "a");
    Start();
    DecodeAll();
    EXPECT_THAT(StatesAt(1), UnorderedElementsAreArray(c.at_1));
    for (int i = 0; i < states_.in_edge_count(1); ++i) {
      const DecodingState& state = *states_.in_edge_at(1, i);
      const bool exact = state.has_flag(DecodingState::kExactMatch);
      EXPECT_EQ(state.GetCandidateType(), exact ? proto::CandidateStatus::STATE
                                                : proto::CandidateStatus::AUTO_COMPLETION);
      // An exact match has just the path weight of -1. A completion also takes the -1.5 configured
      // above, giving -1 + -1.5 = -2.5.
      EXPECT_FLOAT_EQ(state.channel_score, exact ? -1.0f : -2.5f);
    }
  }
}

// Every occurrence of each listed string goes, not just the first: "x%y%zy" becomes "xyzy" without
// "%", then "xz" without "y". The word is still found under its key "a", so the removal affects
// the output and not the lookup.
TEST_F(BFSDictionaryStateDecoderTest, RemovedStringsLeaveTheWordOnly) {
  SetWords({{"a", "x%y%zy", 10}});
  sub_setting_.add_removed_substrings("%");
  sub_setting_.add_removed_substrings("y");
  AddToken(0, 1, "a");
  Start();
  DecodeAll();
  EXPECT_THAT(StatesAt(1), ElementsAre("0-1:xz"));
}

// The Latin pruner drops a path of two input units with two corrections;
// with one correction the state stays and carries the corrected flag.
TEST_F(BFSDictionaryStateDecoderTest, LatinPrunerDropsPathsWithTooManyCorrections) {
  SetWords({{"ab", "AB", 10}});
  sub_setting_.set_path_based_pruner_name("LatinPathBasedStatePruner");
  // Two input units allow at most one correction: a cost of 2 exceeds that and removes the state,
  // while a cost of 1 passes.
  for (int cost : {2, 1}) {
    SCOPED_TRACE(cost);
    tokens_.ResetFrom(0);
    states_.ResetFrom(0);
    pool_.Truncate(0);
    AddToken(0, 1, "a");
    // AddToken returns a reference to the edge held by the lattice, so the correction fields can
    // be filled in afterwards, as long as this happens before DecodeAll reads them.
    TokenEdge& b = AddToken(1, 2, "b");
    b.is_correction = 1;
    b.correction_cost = cost;
    Start();
    DecodeAll();
    EXPECT_EQ(states_.in_edge_count(2), cost == 2 ? 0 : 1);
    // With cost 2 there is no in-edge to look at, so the flag is checked only in the case that
    // keeps its state.
    if (cost == 1) {
      EXPECT_TRUE(states_.in_edge_at(2, 0)->has_flag(DecodingState::kCorrectedToken));
    }
  }
}

TEST_F(BFSDictionaryStateDecoderTest, SettingsChooseArbiterPrunerAndIteratorOptions) {
  SetWords({{"a", "A", 10}});
  struct Case {
    int lookup;
    float ratio;
    bool lazy;
    int pinyin;
    std::string arbiter;
  };
  // A ratio arbiter needs both a prefix lookup and a ratio above 0, so the first two rows each
  // lack one condition. The Pinyin arbiter does not depend on either: it wraps the ratio arbiter
  // when there is one and stands alone in the last row.
  const Case cases[] = {
      {0, 0.5f, false, 0, "none"},      {1, 0.0f, false, 0, "none"},
      {1, 0.5f, false, 0, "normal"},    {1, 0.5f, true, 0, "lazy"},
      {1, 0.5f, false, 2, "pinyin+normal"}, {0, 0.0f, false, 3, "pinyin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arbiter);
    sub_setting_.set_lookup_type(static_cast<proto::SubStateDecoderSetting::LookupType>(c.lookup));
    sub_setting_.set_path_arbiter_threshold(c.ratio);
    setting_.set_stop_after_token_decoding(c.lazy);
    setting_.set_pinyin_initial_optimization_level(
        static_cast<proto::DecoderSetting::PinyinInitialOptimizationLevel>(c.pinyin));
    Start();
    // The options hold a plain pointer to an arbiter that the decoder owns, so it may be used only
    // while this decoder lives.
    BFSPathArbiterInterface* arbiter = bfs()->iterator_options().path_arbiter;
    std::string kind = "none";
    // The three arbiter classes are siblings, so at most one cast succeeds and the order does not
    // matter. A null arbiter fails all of them and stays "none".
    if (dynamic_cast<PinyinInitialPathArbiter*>(arbiter) != nullptr) kind = "pinyin";
    if (dynamic_cast<NormalDecodingPathArbiter*>(arbiter) != nullptr) kind = "normal";
    if (dynamic_cast<LazyDecodingPathArbiter*>(arbiter) != nullptr) kind = "lazy";
    // The inner arbiter is private and can only be seen through its answers. Tag 0x0002 means two
    // tokens and none confident, so 0.5 × 2 < 0 is false and an inner arbiter refuses; without one
    // the answer is true.
    if (kind == "pinyin") {
      // An inner ratio arbiter refuses 2 tokens without a confident one.
      if (!arbiter->ShouldTriggerPrefixMatch(0, 0x0002)) kind += "+normal";
    }
    EXPECT_EQ(kind, c.arbiter);
    EXPECT_EQ(bfs()->iterator_options().lookup_type, c.lookup);
  }

  // Beam 0: no breadth-first pruner.
  std::unique_ptr<BFSPrunerInterface> pruner(bfs()->CreatePruner());
  EXPECT_EQ(pruner, nullptr);
  // From here each option gets a distinct value, so a mix-up between two settings would show in
  // the checks below.
  setting_.set_state_score_beam(2.0f);
  sub_setting_.set_bfs_limit_21(7);
  sub_setting_.set_bfs_limit_23(3);
  sub_setting_.set_use_state_lattice_limit(true);
  sub_setting_.set_non_exact_match_score(-0.25f);
  setting_.set_state_lattice_max_in_edges(9);
  Start();
  // The caller owns what CreatePruner returns, hence the unique_ptr. It is asked again only after
  // Start, since the beam of 2 reaches the decoder at construction.
  pruner.reset(bfs()->CreatePruner());
  EXPECT_NE(pruner, nullptr);
  const GenerationModelInterface::BFSIteratorOptions& options = bfs()->iterator_options();
  EXPECT_EQ(options.wildcard, 7);
  EXPECT_EQ(options.wildcard_min_byte, 3);
  EXPECT_EQ(options.wildcard_max_byte, 255);
  // The limit of 9 comes from the state lattice's in-edge setting, which is used here because
  // use_state_lattice_limit is on.
  EXPECT_EQ(options.max_entries, 9);
  EXPECT_EQ(options.non_exact_match_penalty, -0.25f);
  EXPECT_EQ(options.best_path_recorder, &from_start_);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
