/*
 * Checks the strategy scorers, the ranking scorers and the comparator against small hand-built
 * candidates. The helpers put states into the fixture's lattice and wrap them as single words or
 * sentences, and tables then pair each candidate with the score worked out by hand. Ranking tests
 * also feed edges to the fixture's recorder, which supplies the best score from a vertex to the
 * end. The last test needs no fixture, as it looks only at text.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate_ranking.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/candidate_list_fixture.h"

namespace i18n_input::engine::hmm {
namespace {

using Range = lib::lattice::Range;

class CandidateRankingTest : public ::testing::Test, public CandidateListFixture {
 protected:
  // The type is given both to the state and to the candidate. The text is also copied into the
  // cached string, because the scorers read that cache and do not fill it.
  Candidate Word(int start, int end, int type, uint16_t flags = DecodingState::kFullWord,
                 const std::string& text = "") {
    Candidate candidate(type, State(AddState(start, end, text, type, 0.0f, flags)));
    candidate.cached_string() = text;
    return candidate;
  }

  // A sentence over one new state per (start, end) pair.
  Candidate Sentence(const std::vector<std::pair<int, int>>& spans, int state_type = 2) {
    // Ids are gathered first and turned into state pointers only after the last AddState call, so
    // no pointer is held while states are still being added.
    std::vector<uint64_t> ids;
    for (const auto& [start, end] : spans) ids.push_back(AddState(start, end, "w", state_type));
    DecodingStatePath path;
    for (uint64_t id : ids) path.push_back(State(id));
    paths_.emplace_back();
    Candidate candidate(&paths_.back());
    candidate.AddViterbiStatePath(path, 0.0f, false);
    return candidate;
  }

  // Candidates keep a pointer to their path vector. A deque leaves existing elements in place when
  // it grows at the back, so sentences built earlier in a test stay valid.
  std::deque<ScoredStatePathVector> paths_;
};

TEST_F(CandidateRankingTest, FullRangeFirstStrategyScores) {
  // Members left out of a case's braces keep these defaults: {} means the non-completion and
  // confident bonuses alone, and {true, true} adds the two sentence bonuses to them.
  struct Flags {
    bool single_word = false;
    bool path = false;
    bool non_completion = true;
    bool confident = true;
    bool shift = false;
    bool confident_only = false;
  };
  const Range range{0, 3};
  Candidate fmst = Word(0, 3, 2);
  fmst.SetFlag(Candidate::kFullMatchSingleToken, true);
  struct Case {
    const char* name;
    Candidate candidate;
    Flags flags;
    int score;
  };
  // Each score starts at 1 once the end reaches 3. A plain word adds 2 for not being a completion,
  // giving 3; a confident word adds 3 more, giving 6; the full-match token gets 1 + 2 + 2 = 5.
  // With both sentence bonuses, one word gives 2 + 1 + 2 = 5 and two words 1 + 1 + 2 = 4. The
  // shifted completion counts as ending at 2 + 1 = 3 and gets the bare 1, while a word ending at 2
  // is not shifted and stays at 0.
  const Case cases[] = {
      {"word at the range end", Word(0, 3, 2), {}, 3},
      {"word short of the end", Word(0, 2, 2), {}, 0},
      {"word beyond the end", Word(0, 4, 2), {}, 3},
      {"auto-completion", Word(0, 3, 4), {}, 1},
      {"confident word", Word(0, 3, 7), {}, 6},
      {"confident word, no confident bonus", Word(0, 3, 7), {true, true, true, false}, 3},
      {"full-match single token", fmst, {}, 5},
      {"one-word sentence, both path bonuses", Sentence({{0, 3}}), {true, true}, 5},
      {"two-word sentence, both path bonuses", Sentence({{0, 1}, {1, 3}}), {true, true}, 4},
      {"two-word sentence, no bonus flags", Sentence({{0, 1}, {1, 3}}), {}, 3},
      {"completion one vertex short", Word(0, 2, 4), {}, 0},
      {"completion one vertex short, shifted",
       Word(0, 2, 4),
       {false, false, true, true, true},
       1},
      {"word one vertex short, shifted", Word(0, 2, 2), {false, false, true, true, true}, 0},
      {"word, boost only confident", Word(0, 3, 2), {false, false, true, true, false, true}, 0},
      {"confident word, boost only confident",
       Word(0, 3, 7),
       {false, false, true, true, false, true},
       6},
  };
  for (const Case& c : cases) {
    const FullRangeFirstStrategyScore score(range, c.flags.single_word, c.flags.path,
                                            c.flags.non_completion, c.flags.confident,
                                            c.flags.shift, c.flags.confident_only);
    EXPECT_EQ(score(c.candidate), c.score) << c.name;
  }
}

TEST_F(CandidateRankingTest, CangjieAndLongerRangeStrategyScores) {
  const uint16_t confident = DecodingState::kFullWord | DecodingState::kConfident;
  const CangjieStrategyScore cangjie(Range{0, 2});
  struct Case {
    const char* name;
    Candidate candidate;
    int score;
  };
  // The cases after the first two each break one condition: the two-character text has six bytes
  // where its lead byte announces three, one word lacks the confident flag, and one ends at 1
  // instead of 2.
  const Case cangjie_cases[] = {
      {"confident one-character word", Word(0, 2, 2, confident, "\xE4\xB8\xAD"), 4},
      {"confident one-character completion", Word(0, 2, 4, confident, "\xE4\xB8\xAD"), 2},
      {"sentence", Sentence({{0, 2}}), 1},
      {"confident two-character word", Word(0, 2, 2, confident, "\xE4\xB8\xAD\xE6\x96\x87"), 0},
      {"one-character word, not confident", Word(0, 2, 2, DecodingState::kFullWord, "a"), 0},
      {"confident one-character word short of the end", Word(0, 1, 2, confident, "a"), 0},
      {"confident empty word", Word(0, 2, 2, confident, ""), 0},
  };
  for (const Case& c : cangjie_cases) EXPECT_EQ(cangjie(c.candidate), c.score) << c.name;

  // With range 1..3 the score is the clipped end minus 1. The one-word sentence gets 3 - 1 = 2
  // plus the bonus, so it beats a plain word covering the same vertices.
  const GetLongerVertexRangeFirstStrategyScore longer(Range{1, 3}, true);
  const Case longer_cases[] = {
      {"ends at 2", Word(1, 2, 2), 1},
      {"ends at the range end", Word(1, 3, 2), 2},
      {"ends beyond the range end", Word(1, 4, 2), 2},
      {"one-word sentence", Sentence({{1, 3}}), 3},
      {"two-word sentence", Sentence({{1, 2}, {2, 3}}), 2},
  };
  for (const Case& c : longer_cases) EXPECT_EQ(longer(c.candidate), c.score) << c.name;
}

TEST_F(CandidateRankingTest, RankingScoresAddTheBestScoreToTheEnd) {
  // From vertex 2 the best way to the end costs -2, so the word scores -3 - 2 = -5 with or without
  // the shift. The shifted completion is looked up at vertex 3, where nothing remains to be added,
  // and keeps -3.
  recorder_.AddEdge({0, 2, -1.0f});
  recorder_.AddEdge({2, 3, -2.0f});
  recorder_.AddEdge({0, 3, -0.5f});
  Candidate word = Word(0, 2, 2);
  word.set_ranking_score(-3.0f);
  Candidate completion = Word(0, 2, 4);
  completion.set_ranking_score(-3.0f);

  EXPECT_FLOAT_EQ(GetBestPathUnigramScore(&recorder_, false)(word), -5.0f);
  EXPECT_FLOAT_EQ(GetBestPathUnigramScore(&recorder_, true)(word), -5.0f);
  EXPECT_FLOAT_EQ(GetBestPathUnigramScore(&recorder_, true)(completion), -3.0f);
  EXPECT_FLOAT_EQ(GetSimpleRankingScore()(completion), -3.0f);

  // A confident one-character word at the range end scores its state.
  const uint64_t id = AddState(0, 3, "a", 2, -9.0f, DecodingState::kConfident, 0, -1,
                                std::nullopt, -1.25f, -2.5f);
  // The expected score is -1.25 - 2.5 = -3.75; the -9 given to the state plays no part. The word
  // in the last check also ends at its range end but is not confident, so it falls back to the
  // best-path score of -5.
  Candidate single(2, State(id));
  single.cached_string() = "a";
  EXPECT_FLOAT_EQ(CangjieRankingScore(&recorder_, false, Range{0, 3})(single), -3.75f);
  EXPECT_FLOAT_EQ(CangjieRankingScore(&recorder_, false, Range{0, 2})(word), -5.0f);
}

TEST_F(CandidateRankingTest, TiesFallToOwnScoreThenSignedFingerprint) {
  // Setting next_id_ just before Word fixes the id of the state it adds, which is what the
  // fingerprint is taken from.
  const auto with_id = [this](uint64_t id, float own) {
    next_id_ = id;
    Candidate candidate = Word(0, 1, 2);
    candidate.set_ranking_score(own);
    return candidate;
  };
  const CandidateScoreComparator<EmptyStrategyScore, GetSimpleRankingScore> by_score(
      EmptyStrategyScore{}, GetSimpleRankingScore{});
  // Equal scores: the smaller low 32 bits of the first state id, signed.
  const Candidate top_bit = with_id(0x80000000u, 1.0f);
  const Candidate low = with_id(0x00000005u, 1.0f);
  const Candidate high_word = with_id(0x700000004ull, 1.0f);
  // The fingerprints are -2147483648 for top_bit, 5 for low and 4 for high_word, whose upper bits
  // are dropped. Comparing low with itself must give false, as sorting needs a strict order.
  EXPECT_TRUE(by_score(top_bit, low));
  EXPECT_FALSE(by_score(low, top_bit));
  EXPECT_TRUE(by_score(high_word, low));
  EXPECT_FALSE(by_score(low, low));
  // A higher own score wins before the fingerprint.
  const Candidate better = with_id(0x00000009u, 2.0f);
  EXPECT_TRUE(by_score(better, top_bit));

  // The strategy score comes first, then the ranking score.
  const CandidateScoreComparator<FullRangeFirstStrategyScore, GetSimpleRankingScore> full(
      FullRangeFirstStrategyScore(Range{0, 1}, false, false, true, true, false, false),
      GetSimpleRankingScore());
  // Its ranking score of 5 would win, but as a completion it gets strategy score 1 against 3 for
  // low. Between better and low the strategy scores tie at 3, so 2.0 beats 1.0.
  Candidate completion = with_id(20, 5.0f);
  completion.set_type(Candidate::kAutoCompletion);
  EXPECT_TRUE(full(low, completion));
  EXPECT_TRUE(full(better, low));
}

TEST(CandidateTextTest, OneCharacterByLeadByte) {
  struct Case {
    std::string text;
    bool one;
  };
  // The size must match what the first byte announces: E4 asks for three bytes, so two are too
  // few, and "a" asks for one, so a variation selector after it makes the text too long.
  const Case cases[] = {
      {"", false},          {"a", true},
      {"ab", false},        {"\xC3\xA9", true},
      {"\xE4\xB8\xAD", true}, {"\xF0\x9F\x98\x80", true},
      {"\xE4\xB8", false},  {"a\xEF\xB8\x8F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOneCharacterText(c.text), c.one) << c.text;
}

}  // namespace
}  // namespace i18n_input::engine::hmm
