/*
 * Tests how a candidate derives its type, scores, flags, priority and data source from the
 * decoding states under it. States are made by hand and point to a fake producer, which answers
 * type and source questions from two maps that the tests fill. Sentences write their paths into a
 * ScoredStatePathVector owned by the test, so the paths can be inspected or used to build a second
 * candidate. Several tests add paths one at a time, and there the order of the calls is part of
 * what is checked.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace i18n_input::engine::hmm {
namespace {

// Answers a candidate type and a primary data source per state.
class FakeProducer : public StateInfoProviderInterface {
 public:
  bool GetWord(const DecodingState&, std::string*) const override { return false; }
  bool GetWordFingerprint(const DecodingState&, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState& state) const override {
    // Keyed by the state's address, not its contents, so two states with equal fields can have
    // different sources. A state without an entry answers -1 here and kState for its type.
    auto it = sources_.find(&state);
    return it == sources_.end() ? -1 : it->second;
  }
  int GetCandidateType(const DecodingState& state) const override {
    auto it = types_.find(&state);
    return it == types_.end() ? Candidate::kState : it->second;
  }
  std::map<const DecodingState*, int> sources_;
  std::map<const DecodingState*, int> types_;
};

class CandidateTest : public ::testing::Test {
 protected:
  const DecodingState* State(uint16_t flags, int start = 0, int end = 1, float ranking = 0,
                             float adjustment = 0, uint32_t data_source = 0) {
    DecodingState& s = states_.emplace_back();
    s.flags = flags;
    s.start = static_cast<int16_t>(start);
    s.end = static_cast<int16_t>(end);
    s.ranking_score = ranking;
    s.score_adjustment = adjustment;
    s.data_source = data_source;
    s.producer = &producer_;
    return &s;
  }
  // The type is registered right after the state is made, so it is in place before a candidate can
  // ask the producer for it.
  const DecodingState* Completion(uint16_t flags = 0) {
    const DecodingState* s = State(flags);
    producer_.types_[s] = Candidate::kAutoCompletion;
    return s;
  }

  FakeProducer producer_;
  // Candidates, paths and the producer's maps hold raw pointers to these states. Growing a deque
  // at the back does not move its elements, where a vector could.
  std::deque<DecodingState> states_;
};

TEST_F(CandidateTest, DefaultAndSingleStateConstruction) {
  const Candidate empty;
  EXPECT_EQ(empty.type(), Candidate::kViterbi);
  EXPECT_EQ(empty.GetStatePaths(), nullptr);
  // The lowest float and the largest int are starting values that a first real path can only
  // improve on.
  EXPECT_EQ(empty.ranking_score(), -3.4028235e38f);
  EXPECT_EQ(empty.shortest_path_length(), 2147483647);
  EXPECT_EQ(empty.flags(), 0);

  // The ranking score is the state's score plus its adjustment, -3 + 0.5 = -2.5. Five state bits
  // go in and four candidate flags are expected, so the flags are translated rather than copied.
  const DecodingState* s = State(0x0010 | 0x0020 | 0x0080 | 0x0100 | 0x0200, 2, 5, -3.0f, 0.5f, 6);
  const Candidate word(s);
  EXPECT_EQ(word.type(), Candidate::kState);
  EXPECT_EQ(word.GetDecodingState(), s);
  EXPECT_EQ(word.GetStatePaths(), nullptr);
  EXPECT_EQ(word.ranking_score(), -2.5f);
  EXPECT_EQ(word.shortest_path_length(), 1);
  EXPECT_EQ(word.data_source(), 6u);
  EXPECT_EQ(word.flags(), Candidate::kCorrected | Candidate::kKnownSingleWord |
                              Candidate::kEmoji | Candidate::kEmojiKeyword);
  EXPECT_EQ(word.GetStartVertexIndex(), 2);
  EXPECT_EQ(word.GetEndVertexIndex(), 5);
}

TEST_F(CandidateTest, Priority) {
  const DecodingState* plain = State(0);
  const DecodingState* corrected = State(0x0020);
  const DecodingState* initial = State(0x0400);
  ScoredStatePathVector corrected_paths;
  Candidate corrected_sentence(&corrected_paths);
  corrected_sentence.AddViterbiStatePath({corrected}, -1.0f, /*from_auxiliary=*/true);
  // The priority expected for this sentence depends on the confident type, so the test stops here
  // if the auxiliary path did not set it.
  ASSERT_EQ(corrected_sentence.type(), Candidate::kConfidentTokenPathViterbi);
  ScoredStatePathVector initial_paths;
  Candidate initial_sentence(&initial_paths);
  initial_sentence.AddViterbiStatePath({plain, initial}, -1.0f, false);

  // A confident type contributes 0x1000 and an uncorrected candidate 0x100, hence 0x1100 for the
  // first case and 0x1000 for the corrected sentence. A completion gets 0 even over the plain
  // state. In the last case the 0x0400 state comes second in its path and still brings the
  // priority to 0, so looking at the first state alone would not be enough.
  const struct {
    Candidate candidate;
    int priority;
  } kCases[] = {
      {Candidate(Candidate::kConfidentTokenPath, plain), 0x1100},
      {corrected_sentence, 0x1000},
      {Candidate(Candidate::kAutoCompletion, plain), 0},
      {Candidate(initial), 0},
      {Candidate(plain), 0x100},
      {initial_sentence, 0},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(kCases[i].candidate.GetPriority(), kCases[i].priority) << i;
  }
}

TEST_F(CandidateTest, OutOfVocabulary) {
  const DecodingState* a = State(0x0010);
  const DecodingState* b = State(0);
  const DecodingState* c = State(0x0010);
  ScoredStatePathVector both;
  Candidate two_paths(&both);
  // State b lacks the 0x0010 bit, so the path {a, b} leaves the sentence out of vocabulary. Adding
  // {c}, whose one state has the bit, is enough to clear that, although the first path is still
  // there.
  two_paths.AddViterbiStatePath({a, b}, -1.0f, false);
  EXPECT_TRUE(two_paths.IsOOVCandidate());
  two_paths.AddViterbiStatePath({c}, -2.0f, false);
  EXPECT_FALSE(two_paths.IsOOVCandidate());
  for (CandidateType type : {Candidate::kState, Candidate::kAutoCompletion}) {
    EXPECT_FALSE(Candidate(type, a).IsOOVCandidate());
    EXPECT_TRUE(Candidate(type, b).IsOOVCandidate());
  }
}

TEST_F(CandidateTest, PathsUpdateScoresFlagsAndType) {
  const DecodingState* confident = State(0x0200 | 0x0001, 0, 2, -1.0f, 1.0f, 2);
  const DecodingState* second = State(0x0200, 2, 3, -1.0f, 3.0f, 4);
  const DecodingState* completion = Completion(0x0200);
  ScoredStatePathVector paths;
  Candidate sentence(&paths);

  sentence.AddViterbiStatePath({completion}, -5.0f, /*from_auxiliary=*/true);
  EXPECT_EQ(sentence.type(), Candidate::kViterbiAutoCompletion);  // never 9 for completions
  EXPECT_FALSE(sentence.HasFlag(Candidate::kConfidentPath));

  // The adjustments 1 and 3 average 2, which lifts the path score of -2 to 0. The shortest length
  // stays 1 because of the completion path added before.
  sentence.AddViterbiStatePath({confident, second}, -2.0f, /*from_auxiliary=*/true);
  EXPECT_EQ(sentence.type(), Candidate::kConfidentTokenPathViterbi);
  EXPECT_TRUE(sentence.HasFlag(Candidate::kConfidentPath));
  EXPECT_EQ(sentence.ranking_score(), -2.0f + 2.0f);  // best score + mean adjustment
  EXPECT_EQ(sentence.shortest_path_length(), 1);

  // A later main path: back to 1; the ranking score never falls.
  sentence.AddDecodingState(confident);
  // The type follows the path added last, while the score keeps its maximum: this state also gives
  // -1 + 1 = 0. The data source stays 2 because the state with source 4 occurs only in the
  // two-state path.
  EXPECT_EQ(sentence.type(), Candidate::kViterbi);
  EXPECT_EQ(sentence.ranking_score(), 0.0f);
  EXPECT_EQ(sentence.data_source(), 2u);  // only one-state paths count

  // Rebuilt from the same paths.
  const Candidate rebuilt(&paths);
  EXPECT_EQ(rebuilt.type(), Candidate::kViterbi);
  EXPECT_EQ(rebuilt.ranking_score(), paths.best_score() + 0.0f);
  EXPECT_EQ(rebuilt.shortest_path_length(), 1);
  EXPECT_EQ(rebuilt.GetStartVertexIndex(), 0);
  // The first path is the completion, which spans 0 to 1, so the end is 1 even though the second
  // path reaches vertex 3.
  EXPECT_EQ(rebuilt.GetEndVertexIndex(), 1);  // the first path's last state
}

TEST_F(CandidateTest, DataSources) {
  const DecodingState* one = State(0x0001);
  const DecodingState* other = State(0x0001);
  const DecodingState* mixed = State(0);
  producer_.sources_[one] = 3;
  producer_.sources_[other] = 5;

  ScoredStatePathVector empty;
  // With no paths there is nothing to disagree, so the answer is true.
  EXPECT_TRUE(empty.IsFromSingleSource(false));

  ScoredStatePathVector longer;
  longer.AddStatePath({one}, 0);
  longer.AddStatePath({one, other}, 0);
  // The path {one, other} mixes sources 3 and 5, which fails the check with false. Passing true
  // leaves longer paths out, so only {one} counts until {other} is added as a one-state path of
  // its own.
  EXPECT_FALSE(longer.IsFromSingleSource(false));
  EXPECT_TRUE(longer.IsFromSingleSource(true));
  longer.AddStatePath({other}, 0);
  EXPECT_FALSE(longer.IsFromSingleSource(true));

  // This state has neither the 0x0001 bit nor a source in the producer, so even a lone one-state
  // path does not count as single-source.
  ScoredStatePathVector unflagged;
  unflagged.AddStatePath({mixed}, 0);
  EXPECT_FALSE(unflagged.IsFromSingleSource(true));

  ScoredStatePathVector two_states;
  Candidate sentence(&two_states);
  sentence.AddViterbiStatePath({one, other}, 0, false);
  // A two-state path gives no primary source, even as the only path. Once the one-state path
  // {other} is added, its source 5 is the answer.
  EXPECT_EQ(sentence.GetPrimaryDataSource(), -1);
  sentence.AddViterbiStatePath({other}, 0, false);
  EXPECT_EQ(sentence.GetPrimaryDataSource(), 5);
  EXPECT_EQ(Candidate(one).GetPrimaryDataSource(), 3);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
