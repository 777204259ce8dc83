/*
 * Checks the two-search decoder against exhaustive enumeration on random lattices and against
 * hand-worked scores on a tiny one. A small bigram model supplies the scores, and the enumeration
 * repeats its arithmetic so that results can be compared exactly. States are owned by the tests
 * and handed over as pointers, and paths are compared by those same pointers. The last two tests
 * cover the ordering of decoding states and the names of the token feature enum.
 */
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token_feature_type.pb.h"
#include "i18n/input/engine/lib/lattice/saturating_add.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::viterbi::NGram;
using lib::viterbi::ViterbiDecoderOptions;

// Stands in for a sub decoder behind a state: its words are made from the word id, and its
// candidate type is fixed when it is constructed.
class TypeProducer : public StateInfoProviderInterface {
 public:
  explicit TypeProducer(int type) : type_(type) {}
  bool GetWord(const DecodingState& state, std::string* word) const override {
    *word = "w" + std::to_string(state.word_id);
    return true;
  }
  bool GetWordFingerprint(const DecodingState&, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState&) const override { return -1; }
  int GetCandidateType(const DecodingState&) const override { return type_; }

 private:
  const int type_;
};

// A bigram model: channel + word score + a transition score that depends on
// the previous and the current word id (0 before the first word).
float Transition(uint32_t previous, uint32_t current) {
  // Yields 0 to -2.5 in steps of a quarter, which floats hold exactly. For (0, 1) it is 13 % 11 =
  // 2, so -0.5; for (1, 2) it is 33 % 11 = 0, so 0.
  return -0.25f * static_cast<float>((previous * 7 + current * 13) % 11);
}

// Every hook that could prune or merge paths is opened wide, because the search must find exactly
// what the enumeration finds.
class BigramDelegate : public StateViterbiDelegate {
 public:
  float GetHmmScore(const NGram<DecodingState>& ngram, uint64_t*, uint64_t*) override {
    const DecodingState* state = ngram.last_node->state;
    // The node before the first word has no state; it counts as word id 0, which no state in the
    // scored lattices uses.
    const DecodingState* previous = ngram.last_node->previous->state;
    return state->channel_score + state->word_score +
           Transition(previous == nullptr ? 0 : previous->word_id, state->word_id);
  }
  // Far more than the number of states in these lattices, so the beam cuts nothing off.
  int GetBeamWidth(int) override { return 100000; }
  bool PrecheckNGram(const NGram<DecodingState>&) override { return true; }
  uint64_t SentenceStartHistory() override { return 0; }
  // With no history support the two output parameters of GetHmmScore may stay unwritten.
  bool IsHistorySupported() override { return false; }
  // The score looks at one previous word, so order 2 is what keeps paths with different last words
  // apart.
  int GetNgramOrder() override { return 2; }
  bool IsFinalState(const DecodingState*) override { return false; }
};

struct ScoredSequence {
  float score;
  std::vector<const DecodingState*> states;
};

// Every state sequence from vertex 0 to `last` made of states that `allowed`
// accepts, best first.
std::vector<ScoredSequence> BruteForce(const std::deque<DecodingState>& states, int last,
                                       float bonus,
                                       const std::function<bool(const DecodingState&)>& allowed) {
  std::vector<ScoredSequence> all;
  // Walks depth first along the states that start where the previous one ended. It terminates
  // because every state ends after its start. A std::function is needed since the lambda calls
  // itself.
  std::function<void(int, float, std::vector<const DecodingState*>*)> walk =
      [&](int vertex, float score, std::vector<const DecodingState*>* path) {
        if (vertex == last) {
          all.push_back({score, *path});
          return;
        }
        for (const DecodingState& s : states) {
          if (s.start != vertex || !allowed(s)) continue;
          const uint32_t previous = path->empty() ? 0 : path->back()->word_id;
          // The same terms in the same order as in GetHmmScore. The scores are later compared with
          // ==, and another order could round differently.
          const float transition = s.channel_score + s.word_score + Transition(previous, s.word_id);
          path->push_back(&s);
          // The bonus is added once per state, the first included, so a sequence of three states
          // receives it three times.
          walk(s.end, lib::lattice::SaturatingAdd(lib::lattice::SaturatingAdd(score, transition),
                                                 bonus),
               path);
          // Takes the state off again, so that the next branch continues from the shared prefix.
          path->pop_back();
        }
      };
  std::vector<const DecodingState*> path;
  walk(0, 0, &path);
  std::stable_sort(all.begin(), all.end(), [](const ScoredSequence& a, const ScoredSequence& b) {
    return a.score > b.score;
  });
  return all;
}

// Compares `n` best of `expected` with the paths: equal scores in order, and
// equal states wherever the score is not shared by another sequence.
void ExpectSamePaths(const std::vector<ScoredSequence>& expected, size_t n,
                     const std::vector<StatePath>& paths, int source) {
  // A lattice can have fewer sequences than the n asked for, even none.
  const size_t count = std::min(n, expected.size());
  ASSERT_EQ(paths.size(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(paths[i].source, source);
    EXPECT_EQ(paths[i].score, expected[i].score);
    // Looks at the whole expected list and not just its first n. If ranks n and n + 1 have equal
    // scores, the search may rightly return either, so only the score is compared there.
    const bool tied = (i > 0 && expected[i - 1].score == expected[i].score) ||
                      (i + 1 < expected.size() && expected[i + 1].score == expected[i].score);
    if (!tied) {
      EXPECT_EQ(paths[i].states, expected[i].states);
    }
  }
}

// Random state lattices over 3 to 6 vertices: the main search finds the n
// best of all state sequences and the auxiliary search the n best of the
// sequences of confident exact-match states.
TEST(EngineViterbiDecoderTest, BestPathsMatchBruteForce) {
  const TypeProducer producer(proto::CandidateStatus::STATE);
  struct Case {
    unsigned seed;
    int last;
    int nbest;
    int auxiliary_nbest;
    float bonus;
  };
  // Covers auxiliary sizes below, equal to and above the main one, no auxiliary search, and
  // bonuses of both signs.
  const Case cases[] = {
      {1, 3, 3, 0, 0}, {2, 4, 5, 2, 0},  {3, 5, 4, 3, -0.5f}, {4, 6, 8, 2, 0.25f},
      {5, 5, 1, 1, 0}, {6, 6, 20, 5, 0}, {7, 4, 2, 4, 0},     {8, 6, 3, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    // A fixed seed makes a failure repeatable. The standard does not fix how the real distribution
    // draws its values, so another library may produce other lattices.
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<float> score(-3.0f, 0.0f);
    // A deque, because emplace_back leaves references to its elements valid, and both the decoder
    // and the expected sequences hold pointers to the states.
    std::deque<DecodingState> states;
    for (int end = 1; end <= c.last; ++end) {
      // States span one to three vertices.
      for (int start = std::max(0, end - 3); start < end; ++start) {
        // Zero, one or two states per span, so some vertices can't be reached and some lattices
        // have no complete path.
        const int count = static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) {
          DecodingState& s = states.emplace_back();
          s.producer = &producer;
          s.start = static_cast<int16_t>(start);
          s.end = static_cast<int16_t>(end);
          // Ids 1 to 5 leave 0 for the start. With so few ids, different states often share one,
          // and the search must keep them apart all the same.
          s.word_id = 1 + random() % 5;
          s.channel_score = score(random);
          s.word_score = score(random);
          // The two flags are drawn independently, so about a quarter of the states qualify for
          // the auxiliary search.
          if (random() % 2 == 0) s.flags |= DecodingState::kExactMatch;
          if (random() % 2 == 0) s.flags |= DecodingState::kConfident;
        }
      }
    }
    BigramDelegate delegate;
    ViterbiDecoder decoder;
    ViterbiDecoderOptions options;
    options.nbest_size = c.nbest;
    options.transition_bonus = c.bonus;
    decoder.Initialize(options, &delegate, c.auxiliary_nbest);
    // Fed by rising end vertex, so all states that end at a vertex are in before any that end
    // later.
    for (int end = 1; end <= c.last; ++end) {
      for (const DecodingState& s : states) {
        if (s.end == end) decoder.AddState(s.start, s.end, &s);
      }
    }
    decoder.FinishAddState(c.last);

    std::vector<StatePath> paths;
    decoder.GetBestPaths(c.last, &paths);
    const auto confident = [](const DecodingState& s) {
      return s.has_flag(DecodingState::kExactMatch | DecodingState::kConfident);
    };
    // The expected auxiliary paths are enumerated over confident states alone and not filtered
    // from the main result, whose n-best list might have cut them off.
    const std::vector<ScoredSequence> auxiliary =
        c.auxiliary_nbest > 0 ? BruteForce(states, c.last, c.bonus, confident)
                              : std::vector<ScoredSequence>();
    const size_t auxiliary_count =
        std::min<size_t>(auxiliary.size(), static_cast<size_t>(c.auxiliary_nbest));
    // Guards the iterator arithmetic below, which would run past the end of a shorter list.
    ASSERT_GE(paths.size(), auxiliary_count);
    ExpectSamePaths(auxiliary, auxiliary_count,
                    std::vector<StatePath>(paths.begin(), paths.begin() + auxiliary_count),
                    ViterbiDecoder::kAuxiliarySource);
    ExpectSamePaths(BruteForce(states, c.last, c.bonus, [](const DecodingState&) { return true; }),
                    c.nbest, std::vector<StatePath>(paths.begin() + auxiliary_count, paths.end()),
                    ViterbiDecoder::kMainSource);
  }
}

// Two vertices, hand-worked: "a" [0,1] then "b" [1,2] (both confident exact
// matches), or "ab" [0,2] (exact match only).
class EngineViterbiDecoderFixture : public ::testing::Test {
 protected:
  EngineViterbiDecoderFixture() : producer_(proto::CandidateStatus::STATE) {
    a_ = MakeState(0, 1, 1, -1.0f, DecodingState::kExactMatch | DecodingState::kConfident);
    b_ = MakeState(1, 2, 2, -1.0f, DecodingState::kExactMatch | DecodingState::kConfident);
    ab_ = MakeState(0, 2, 3, -0.5f, DecodingState::kExactMatch);
  }

  // The word score is left at its default, so the hand-worked sums consist of channel scores and
  // transitions only.
  DecodingState MakeState(int start, int end, uint32_t word_id, float channel, uint16_t flags) {
    DecodingState s;
    s.producer = &producer_;
    s.start = static_cast<int16_t>(start);
    s.end = static_cast<int16_t>(end);
    s.word_id = word_id;
    s.channel_score = channel;
    s.flags = flags;
    return s;
  }

  // Passes pointers to the fixture's members, so the same states can be fed to several decoders
  // and recognised by address.
  void Feed(ViterbiDecoder* decoder) {
    decoder->AddState(0, 1, &a_);
    decoder->AddState(1, 2, &b_);
    decoder->AddState(0, 2, &ab_);
    decoder->FinishAddState(2);
  }

  TypeProducer producer_;
  BigramDelegate delegate_;
  DecodingState a_, b_, ab_;
};

TEST_F(EngineViterbiDecoderFixture, AuxiliaryPathsComeFirstWithTheirMark) {
  // Transitions: (0,1) -0.5, (1,2) 0, (0,3) -1.5.
  // a b: -1 - 0.5 - 1 + 0 = -2.5; ab: -0.5 - 1.5 = -2.
  struct Case {
    int main_nbest;
    int auxiliary_nbest;
    std::vector<std::vector<const DecodingState*>> states;
    std::vector<int> sources;
    bool has_main_path;
  };
  // In the second case "a b" appears twice, once from each search. The auxiliary size of 2 still
  // gives one path there, as "ab" is not confident and never enters that search.
  const Case cases[] = {
      {2, 0, {{&ab_}, {&a_, &b_}}, {0, 0}, true},
      {2, 2, {{&a_, &b_}, {&ab_}, {&a_, &b_}}, {1, 0, 0}, true},
      // No main search: the auxiliary one still answers.
      {0, 2, {{&a_, &b_}}, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auxiliary_nbest);
    ViterbiDecoder decoder;
    ViterbiDecoderOptions options;
    options.nbest_size = c.main_nbest;
    decoder.Initialize(options, &delegate_, c.auxiliary_nbest);
    EXPECT_EQ(decoder.has_auxiliary_decoder(), c.auxiliary_nbest > 0);
    Feed(&decoder);
    std::vector<StatePath> paths(1);  // replaced by GetBestPaths
    decoder.GetBestPaths(2, &paths);
    ASSERT_EQ(paths.size(), c.states.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(paths[i].states, c.states[i]) << i;
      EXPECT_EQ(paths[i].source, c.sources[i]) << i;
    }
    // In the last case this is false although a path was returned, because only the main search is
    // asked.
    EXPECT_EQ(decoder.HasBestPathEndAt(2), c.has_main_path);
  }
}

TEST_F(EngineViterbiDecoderFixture, AppendKeepsEarlierPathsAndResetForgets) {
  ViterbiDecoder decoder;
  ViterbiDecoderOptions options;
  options.nbest_size = 1;
  decoder.Initialize(options, &delegate_, 1);
  Feed(&decoder);
  std::vector<StatePath> paths(1);
  // A mark that neither search uses, which shows that appending leaves earlier paths alone.
  paths[0].source = 7;
  decoder.AppendBestPaths(2, &paths);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].source, 7);
  EXPECT_EQ(paths[1].source, ViterbiDecoder::kAuxiliarySource);
  EXPECT_EQ(paths[2].source, ViterbiDecoder::kMainSource);
  // The best main path is "ab" with -0.5 - 1.5; "a b" at -2.5 loses and is cut by the n-best size
  // of 1.
  EXPECT_FLOAT_EQ(paths[2].score, -2.0f);

  // Both searches have to forget vertex 2. If the auxiliary one kept it, the list below would not
  // be empty.
  decoder.ResetFrom(2);
  decoder.GetBestPaths(2, &paths);
  EXPECT_TRUE(paths.empty());
  EXPECT_FALSE(decoder.HasBestPathEndAt(2));

  // The two-argument form drops the auxiliary search.
  decoder.Initialize(options, &delegate_);
  EXPECT_FALSE(decoder.has_auxiliary_decoder());
  Feed(&decoder);
  decoder.GetBestPaths(2, &paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].states, (std::vector<const DecodingState*>{&ab_}));
}

// The candidate type is compared before the score: the confident token path at -5 comes ahead of
// the word at -1. Within the same type the higher score wins.
TEST(DecodingStateTest, ComparatorPutsConfidentTokenPathsFirst) {
  const TypeProducer confident(proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  const TypeProducer word(proto::CandidateStatus::STATE);
  DecodingState c, high, low, none;
  c.producer = &confident;
  c.ranking_score = -5;
  high.producer = &word;
  high.ranking_score = -1;
  low.producer = &word;
  low.ranking_score = -2;
  // This state has no producer. It ranks like a plain word, ahead of -1 by its score of 0 but
  // still behind the confident token path.
  none.ranking_score = 0;
  const DecodingStateScoreComparator before;
  struct Case {
    const DecodingState* a;
    const DecodingState* b;
    bool expected;
  };
  const Case cases[] = {
      {&c, &high, true},  {&high, &c, false}, {&high, &low, true}, {&low, &high, false},
      {&c, &c, false},    {&none, &high, true}, {&c, &none, true},
  };
  // The case of c against itself must be false, as std::sort requires of a comparator.
  for (const Case& k : cases) {
    EXPECT_EQ(before(*k.a, *k.b), k.expected) << k.a->ranking_score << " " << k.b->ranking_score;
  }
  // Questions that go to the producer have to cope with its absence: no auto completion, and no
  // word.
  EXPECT_FALSE(none.IsAutoCompletion());
  std::string text;
  EXPECT_FALSE(none.GetWord(&text));
  high.word_id = 4;
  ASSERT_TRUE(high.GetWord(&text));
  EXPECT_EQ(text, "w4");
  // The range is [0,0] because start and end were never set on this state.
  EXPECT_NE(high.DebugString().find("wid:4 range:[0,0]"), std::string::npos);
}

// Pins the valid values 0 to 7 and the exact spelling of the names. Parsing compares letter by
// letter, so MISSING_CORRECTION_TOKN is the name that counts, and the spelling with TOKEN is
// unknown to the enum.
TEST(TokenFeatureTypeTest, NamesAndValidity) {
  EXPECT_TRUE(proto::TokenFeatureType_IsValid(0));
  EXPECT_TRUE(proto::TokenFeatureType_IsValid(7));
  EXPECT_FALSE(proto::TokenFeatureType_IsValid(8));
  EXPECT_EQ(proto::TokenFeatureType_Name(proto::MISSING_CORRECTION_TOKN),
            "MISSING_CORRECTION_TOKN");
  proto::TokenFeatureType type;
  ASSERT_TRUE(proto::TokenFeatureType_Parse("FUZZY_CORRECTION_TOKEN", &type));
  EXPECT_EQ(type, 7);
  EXPECT_FALSE(proto::TokenFeatureType_Parse("MISSING_CORRECTION_TOKEN", &type));
}

}  // namespace
}  // namespace i18n_input::engine::hmm
