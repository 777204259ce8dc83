/*
 * Checks how a candidate list is collected, merged, ordered, trimmed and read back for a vertex
 * range of a decoding lattice. A test adds states, tokens and Viterbi paths to a
 * CandidateListFixture, builds a list with MakeList from a DecoderSetting, and calls
 * FillCandidateList before it reads texts, scores or flags. Words come from lattice states and
 * sentences from Viterbi paths, so one text can arrive by both routes and must be merged. Case
 * tables either refill one lattice under changed settings or build a fresh fixture named world for
 * each case, so that states do not pile up. The twiddler and the emoji and annotation dictionaries
 * are attached before the fill, because they act on or describe its result.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/candidate_list_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_fixture.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::ElementsAre;
using Range = lib::lattice::Range;

constexpr uint16_t kFull = DecodingState::kFullWord;

// The lattice helpers sit in a separate base class that is not a gtest fixture, so a test can also
// create further CandidateListFixture objects with lattices of their own.
class CandidateListTest : public ::testing::Test, public CandidateListFixture {
 protected:
  CandidateListTest() {
    // Candidates end at the range end, and every candidate is kept, unless a
    // test says otherwise.
    setting_.set_candidates_from_all_end_vertices(false);
    // No test here adds more than four sentences, so 100 keeps this limit out of play until a test
    // lowers it.
    setting_.set_max_viterbi_candidates_before_multi_state(100);
    // A limit of -1 means no limit, while 0 would remove the whole class of candidates.
    setting_.mutable_suggestion_setting()->set_max_non_confident_state_candidates(-1);
    setting_.mutable_suggestion_setting()->set_max_initial_expansion_candidates(-1);
  }

  // Changes stay in force for the rest of a test, so a loop over cases must set each field it
  // varies on every pass, or work on a copy.
  proto::DecoderSetting setting_;
};

// ---------------------------------------------------------------------------
// Collection and de-duplication.

TEST_F(CandidateListTest, RangeAtTheVertexCountKeepsThePreviousFill) {
  // Both states end at 2, which makes the vertices 0, 1 and 2 and {0, 2} the longest range that
  // fits.
  AddState(0, 2, "ab", 2, -1.0f);
  AddState(0, 2, "cd", 2, -2.0f);
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 2}));
  EXPECT_THAT(Texts(*list), ElementsAre("ab", "cd"));

  // Vertex 3 lies outside the lattice, so the call is refused before the old result is cleared.
  // Texts, range() and the ranges of the candidates must still describe the earlier fill together.
  EXPECT_FALSE(list->FillCandidateList({0, 3}));
  EXPECT_THAT(Texts(*list), ElementsAre("ab", "cd"));
  EXPECT_EQ(list->range(), (Range{0, 2}));
  EXPECT_EQ(list->GetCandidateRange(1), (Range{0, 2}));

  // Reset drops the candidates but not the lattice. The next fill is refused for another reason
  // than the one above: {0, 1} fits the lattice but yields no candidate.
  list->Reset();
  EXPECT_EQ(list->GetCandidateCount(), 0);
  EXPECT_FALSE(list->FillCandidateList({0, 1}));  // nothing ends at 1
}

TEST_F(CandidateListTest, SameTextAndEndKeepsOneCandidate) {
  // A sentence and a word with one text: equal priority merges the word into
  // the sentence as a second path; a confident word outranks the sentence.
  const uint64_t first = AddState(0, 1, "a", 2, -1.0f, kFull, 0x1);
  const uint64_t second = AddState(1, 2, "b", 2, -1.0f, kFull, 0x2);
  const uint64_t word = AddState(0, 2, "ab", 2, -3.0f, kFull, 0x4);
  // Type 7 makes this word confident, while "ab" above has type 2. Both words score -3.0, below
  // their sentences at -2.0 and -2.5, so the type decides the outcome and not the score.
  AddState(0, 2, "cd", 7, -3.0f, kFull, 0x8);
  const uint64_t c = AddState(0, 1, "c", 2, -1.0f, kFull, 0x10);
  const uint64_t d = AddState(1, 2, "d", 2, -1.0f, kFull, 0x20);
  SetLastVertex(2);
  AddViterbiPath({first, second}, -2.0f);
  AddViterbiPath({c, d}, -2.5f);
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 2}));

  ASSERT_THAT(Texts(*list), ElementsAre("cd", "ab"));
  // The sentence keeps its type and its own path at index 0, and the word's single state is
  // appended as the path at index 1.
  const Candidate& merged = list->GetCandidate(1);
  EXPECT_EQ(merged.type(), Candidate::kViterbi);
  ASSERT_EQ(merged.GetStatePaths()->paths().size(), 2u);
  EXPECT_EQ(merged.GetStatePaths()->paths()[1], (DecodingStatePath{State(word)}));
  // The mask holds the word's source alone. The 0x1 and 0x2 of the states that make up the
  // sentence are not carried into it.
  EXPECT_EQ(merged.data_source(), 0x4u);
  EXPECT_EQ(list->GetCandidate(0).type(), Candidate::kConfidentTokenPath);
  EXPECT_EQ(list->GetCandidate(0).data_source(), 0x8u);
  // The sentence "cd" was discarded in favour of the word. The duplicate flag is for a text that
  // stays in the list more than once, so a discarded rival does not set it.
  EXPECT_FALSE(list->IsCandidateDuplicated(0));
}

TEST_F(CandidateListTest, TwoWordsWithOneTextKeepTheBetterScoreAndBothSources) {
  // The best score is added second, so the test would fail if the first or the last arrival simply
  // won.
  AddState(0, 2, "ab", 2, -4.0f, kFull, 0x1);
  AddState(0, 2, "ab", 2, -2.0f, kFull, 0x2);
  AddState(0, 2, "ab", 2, -3.0f, kFull, 0x4);
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 2}));
  ASSERT_EQ(list->GetCandidateCount(), 1);
  EXPECT_FLOAT_EQ(list->GetCandidateRankingScore(0), -2.0f);
  // The masks are joined with a bitwise or: 0x1 | 0x2 | 0x4 = 0x7, including the sources of the
  // two words with worse scores.
  EXPECT_EQ(list->GetCandidateDataSourceMask(0), 0x7u);
}

TEST_F(CandidateListTest, SameTextAtTwoEnds) {
  // "ab" over [0, 1] and over [0, 2], both reachable from the range start.
  AddState(0, 1, "ab", 2, -1.0f);
  // This state links vertex 1 to the range end. It starts at 1 and not at the range start, so "x"
  // is no candidate itself.
  AddState(1, 2, "x", 2, -1.0f);
  AddState(0, 2, "ab", 2, -2.0f);
  AddState(0, 2, "cd", 2, -5.0f);
  SetLastVertex(2);
  setting_.set_candidates_from_all_end_vertices(true);

  // With the check on, equal texts with different ends stay apart and both are flagged. The
  // shorter "ab" comes last in spite of its better score of -1.0, since covering the whole range
  // counts before the score.
  setting_.set_candidate_word_id_check(true);
  auto kept = MakeList(setting_);
  ASSERT_TRUE(kept->FillCandidateList({0, 2}));
  ASSERT_THAT(Texts(*kept), ElementsAre("ab", "cd", "ab"));
  EXPECT_TRUE(kept->IsCandidateDuplicated(0));
  EXPECT_FALSE(kept->IsCandidateDuplicated(1));
  EXPECT_TRUE(kept->IsCandidateDuplicated(2));
  EXPECT_EQ(kept->GetCandidateRange(2), (Range{0, 1}));

  // With the check off, the text alone identifies a candidate, so one "ab" is left and nothing
  // remains to be flagged.
  setting_.set_candidate_word_id_check(false);
  auto merged = MakeList(setting_);
  ASSERT_TRUE(merged->FillCandidateList({0, 2}));
  // The one at the range end sorts first and stays.
  ASSERT_THAT(Texts(*merged), ElementsAre("ab", "cd"));
  EXPECT_EQ(merged->GetCandidateRange(0), (Range{0, 2}));
  EXPECT_FALSE(merged->IsCandidateDuplicated(0));
}

// A fingerprint match is only a hint, and the texts must be compared too. All three states share
// fingerprint 77: "b" must not be taken for "a", and the second "a" must still be found as a
// repeat although "b" was added in between.
TEST_F(CandidateListTest, CollidingFingerprintsKeepBothTexts) {
  AddState(0, 1, "a", 2, -1.0f, kFull, 0, -1, 77);
  AddState(0, 1, "b", 2, -2.0f, kFull, 0, -1, 77);
  AddState(0, 1, "a", 2, -3.0f, kFull, 0, -1, 77);
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 1}));
  EXPECT_THAT(Texts(*list), ElementsAre("a", "b"));
}

TEST_F(CandidateListTest, WhichPathsAndStatesAreCollected) {
  // Range [1, 3] over a lattice to 3.
  const uint64_t before = AddState(0, 1, "p", 2, -1.0f);
  // Runs across the range start at 1, so a path through it cannot be cut cleanly there. It is used
  // only if the setting accepts such states and the filter finds the state compatible.
  const uint64_t overlap = AddState(0, 2, "o", 2, -1.0f);
  const uint64_t inside = AddState(1, 2, "i", 2, -1.0f);
  const uint64_t last = AddState(2, 3, "l", 2, -1.0f);
  AddState(1, 3, "w", 2, -2.0f);
  // Ends where the range ends but starts at 2 instead of 1, so it appears in none of the cases.
  AddState(2, 3, "late", 2, -3.0f);
  // Type 4 is a completion. It ends at 2, one vertex before the range end, and is accepted there
  // only with word boundary marks; the case that takes other ends does not list it.
  AddState(1, 2, "completion", 4, -4.0f);
  filter_.compatible.insert(overlap);
  SetLastVertex(3);
  // States that end at or before the range start are cut off, so p + i + l over [0, 3] gives the
  // text "il" for the range [1, 3].
  AddViterbiPath({before, inside, last}, -1.5f);
  AddViterbiPath({overlap, last}, -4.0f);
  // Ends at 2, so its text "i" shows up only when candidates from other end vertices are allowed.
  AddViterbiPath({before, inside}, -2.0f);

  struct Case {
    const char* name;
    bool all_ends;
    bool before_range;
    bool boundary_marks;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"only the range end", false, false, false, {"il", "w"}},
      {"every end", true, false, false, {"il", "w", "i"}},
      {"states before the range", false, true, false, {"il", "w", "ol"}},
      {"completion one vertex short", false, false, true, {"il", "w", "completion"}},
  };
  // The lattice and the filter stay the same for all cases, and the three switches are set on each
  // pass so that no case inherits a value from the one before.
  for (const Case& c : cases) {
    setting_.set_candidates_from_all_end_vertices(c.all_ends);
    setting_.set_accept_states_before_range(c.before_range);
    setting_.set_word_boundary_marks(c.boundary_marks);
    auto list = MakeList(setting_);
    list->FillCandidateList({1, 3});
    EXPECT_EQ(Texts(*list), c.texts) << c.name;
  }
  // The setting accepts states before the range again, but the filter no longer knows the
  // overlapping state, so "ol" has to disappear. Both conditions are needed.
  filter_.compatible.clear();
  setting_.set_accept_states_before_range(true);
  setting_.set_candidates_from_all_end_vertices(false);
  setting_.set_word_boundary_marks(false);
  auto refused = MakeList(setting_);
  refused->FillCandidateList({1, 3});
  EXPECT_THAT(Texts(*refused), ElementsAre("il", "w")) << "filter refuses";
}

TEST_F(CandidateListTest, SeparatorsFollowTheLanguagesOfTheTokens) {
  const uint64_t hello = AddState(0, 1, "hello", 2, -1.0f);
  const uint64_t unknown = AddState(1, 2, "?", 10, -1.0f);
  const uint64_t world = AddState(2, 3, "world", 2, -1.0f);
  // The last argument is the language of the token: 1 for "hello" and 2 for "world". The "?" state
  // gets no token and is matched as language 0.
  AddToken(hello, 0, 1, "h", "h", 1);
  AddToken(world, 2, 3, "w", "w", 2);
  SetLastVertex(3);
  AddViterbiPath({hello, unknown, world}, -1.0f);
  auto list = MakeList(setting_);
  // A separator is looked up by the languages on its left and right. The pair (26, 1) matches in
  // front of the first state, where no token stands on the left.
  list->AddCandidatesSeparator(26, 1, "<");
  list->AddCandidatesSeparator(1, 0, "+");
  list->AddCandidatesSeparator(0, 2, "=");
  // The same pair of languages is registered twice, and the later "-" replaces "=". The walk is
  // then 26 to 1, 1 to 0 and 0 to 2, which gives "<", "+" and "-".
  list->AddCandidatesSeparator(0, 2, "-");
  ASSERT_TRUE(list->FillCandidateList({0, 3}));
  EXPECT_EQ(list->GetCandidateString(0), "<hello+?-world");
  // The cached sequence holds the texts of the states without separators, so it cannot be joined
  // to get the displayed string once separators are set.
  EXPECT_THAT(list->GetCandidate(0).cached_sequence(), ElementsAre("hello", "?", "world"));

  // The separators are applied while filling, so the list is filled again before the plain text is
  // read.
  list->ClearCandidatesSeparators();
  ASSERT_TRUE(list->FillCandidateList({0, 3}));
  EXPECT_EQ(list->GetCandidateString(0), "hello?world");
}

TEST_F(CandidateListTest, OnlyTheHeadIsSortedByStrategy) {
  // Words "a", "b", "c" reach the range end with the non-completion bonus;
  // the auto-completion "x" scores best but lacks the bonus.
  AddState(0, 1, "x", 4, -1.0f);
  AddState(0, 1, "a", 2, -2.0f);
  AddState(0, 1, "b", 2, -3.0f);
  AddState(0, 1, "c", 2, -4.0f);
  struct Case {
    int head;
    std::vector<std::string> texts;
  };
  // The strategy picks the first places and the plain score orders the rest. With a head of 2 it
  // picks "a" and "b", then "x" at -1.0 goes before "c" at -4.0. With 3 the only one left is "x",
  // so the result equals a full sort, and -1 sorts the whole list by strategy.
  const Case cases[] = {
      {-1, {"a", "b", "c", "x"}}, {4, {"a", "b", "c", "x"}}, {3, {"a", "b", "c", "x"}},
      {2, {"a", "b", "x", "c"}},  {0, {"x", "a", "b", "c"}},
  };
  for (const Case& c : cases) {
    setting_.mutable_suggestion_setting()->set_strategy_sorted_count(c.head);
    auto list = MakeList(setting_);
    ASSERT_TRUE(list->FillCandidateList({0, 1}));
    EXPECT_EQ(Texts(*list), c.texts) << c.head;
  }
  // The plain ranking score orders the list when the full-range strategy is
  // off, after the covered range.
  setting_.mutable_suggestion_setting()->set_strategy_sorted_count(5);
  // With the strategy off, a head of 5 that covers the whole list must not bring the bonus back.
  setting_.set_use_full_range_first_strategy(false);
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 1}));
  EXPECT_THAT(Texts(*list), ElementsAre("x", "a", "b", "c"));
}

TEST_F(CandidateListTest, FullMatchSingleTokenFlagLiftsAWord) {
  // "ab" is one token matched in full, "cd" ends with a token from vertex 1,
  // "ef" is one token matched by a prefix of its key.
  const uint64_t ab = AddState(0, 2, "ab", 2, -3.0f);
  const uint64_t cd = AddState(0, 2, "cd", 2, -1.0f);
  const uint64_t ef = AddState(0, 2, "ef", 2, -2.0f);
  // The arguments after the state are the start vertex of its last token and whether the key was
  // matched by a prefix only. The flag needs a start at the range start and no prefix match, so
  // "cd" fails the first condition and "ef" the second.
  state_paths_.SetLastToken(*State(ab), 0, false);
  state_paths_.SetLastToken(*State(cd), 1, false);
  state_paths_.SetLastToken(*State(ef), 0, true);
  struct Case {
    bool check;
    float threshold;
    std::vector<std::string> texts;
    bool flagged;
  };
  // "ab" scores -3.0: it fails a threshold of -2.5 and passes one of -3.5, while 0.0 sets no
  // threshold. Without the flag it sorts last, behind -1.0 and -2.0.
  const Case cases[] = {
      {true, 0.0f, {"ab", "cd", "ef"}, true},
      {true, -2.5f, {"cd", "ef", "ab"}, false},  // below the threshold, short range
      {true, -3.5f, {"ab", "cd", "ef"}, true},
      {false, 0.0f, {"cd", "ef", "ab"}, false},
  };
  for (const Case& c : cases) {
    setting_.set_check_single_non_prefix_token(c.check);
    setting_.set_single_non_prefix_token_score_threshold(c.threshold);
    auto list = MakeList(setting_);
    ASSERT_TRUE(list->FillCandidateList({0, 2}));
    EXPECT_EQ(Texts(*list), c.texts) << c.check << " " << c.threshold;
    // The position of "ab" changes from case to case, so the candidates are looked up by text.
    const int k = list->FindCandidate("ab");
    EXPECT_EQ(list->GetCandidate(k).HasFlag(Candidate::kFullMatchSingleToken), c.flagged);
    EXPECT_FALSE(list->GetCandidate(list->FindCandidate("cd")).HasFlag(Candidate::kFullMatchSingleToken));
    EXPECT_FALSE(list->GetCandidate(list->FindCandidate("ef")).HasFlag(Candidate::kFullMatchSingleToken));
  }
}

// Records what the list passes to its twiddler and changes nothing, so the order of the list stays
// as the fill made it.
class RecordingTwiddler : public CandidateListTwiddler {
 public:
  void AdjustCandidateList(absl::string_view first_candidate_tokens,
                           CandidateList* list) const override {
    calls.push_back({std::string(first_candidate_tokens), list->GetCandidateCount()});
  }
  // Mutable because AdjustCandidateList is const in the interface, yet each call has to be
  // recorded.
  mutable std::vector<std::pair<std::string, int>> calls;
};

TEST_F(CandidateListTest, TwiddlerSeesTheViterbiCandidatesAndTheFirstOnesTokens) {
  const uint64_t a = AddState(0, 1, "A", 2, -1.0f);
  const uint64_t b = AddState(1, 2, "B", 2, -1.0f);
  AddState(0, 2, "word", 2, -1.0f);
  // Key and value differ here, so the test can tell that the twiddler gets the token values and
  // not the typed keys.
  AddToken(a, 0, 1, "a", "\xC3\xA1");
  AddToken(b, 1, 2, "b", "b");
  SetLastVertex(2);
  AddViterbiPath({a, b}, -1.0f);
  // Declared before the list, which holds a pointer to it, so the list is destroyed first.
  RecordingTwiddler twiddler;
  auto list = MakeList(setting_);
  list->SetTwiddler(&twiddler);
  ASSERT_TRUE(list->FillCandidateList({0, 2}));
  // The count is 1 because the call comes after the sentences are collected and before "word"
  // joins them; the finished list has 2. The literal is split in two since "b" is a hex digit and
  // would be read as part of the escape.
  EXPECT_THAT(twiddler.calls, ElementsAre(std::make_pair(std::string("\xC3\xA1" "b"), 1)));
  EXPECT_EQ(list->GetCandidateCount(), 2);

  // Without sentences the list is still empty when the twiddler's turn comes. The fill succeeds
  // through the words, and no second call is recorded.
  viterbi_.paths_by_end.clear();
  ASSERT_TRUE(list->FillCandidateList({0, 2}));
  EXPECT_EQ(twiddler.calls.size(), 1u) << "an empty list is not twiddled";
}

// ---------------------------------------------------------------------------
// Readers and reordering.

TEST_F(CandidateListTest, TokensSegmentsAndInputFollowTheirCandidate) {
  // The last two arguments are the channel score and the word score, which are read back
  // separately from the ranking score of -1.0.
  const uint64_t ab = AddState(0, 2, "AB", 2, -1.0f, kFull, 0, -1, std::nullopt, -0.5f, -0.25f);
  const uint64_t c = AddState(0, 2, "C", 2, -2.0f);
  AddToken(ab, 0, 1, "a", "\xC3\xA1");
  // Two tokens in one state: the token count is 2, while the segment count follows the states and
  // is 1.
  AddToken(ab, 1, 2, "b", "b");
  AddToken(c, 0, 2, "ab", "ab");
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 2}));
  ASSERT_THAT(Texts(*list), ElementsAre("AB", "C"));
  EXPECT_EQ(list->GetCandidateTokenCount(0), 2);
  EXPECT_EQ(list->GetCandidateSegmentCount(0), 1);
  EXPECT_EQ(list->GetInputLength(0), 2);
  // The input is joined from the token keys, so it reads "ab" although the first token's value is
  // another character.
  EXPECT_EQ(list->GetInputString(0), "ab");
  EXPECT_FLOAT_EQ(list->GetCandidateChannelScore(0), -0.5f);
  EXPECT_FLOAT_EQ(list->GetCandidateWordScore(0), -0.25f);
  // An index equal to the count is out of range and gives null, so callers must check the pointer.
  EXPECT_EQ(list->GetCandidateToken(0, 2), nullptr);
  EXPECT_EQ(list->GetCandidateSegment(0, 1), nullptr);

  // An index outside the list on either side is refused, and the list stays as it was.
  EXPECT_FALSE(list->SwapCandidate(0, 2));
  EXPECT_FALSE(list->SwapCandidate(-1, 0));
  // Tokens and segments must move with their candidate. The counts 2 and 1 differ on purpose, so
  // data left at the old position would show.
  ASSERT_TRUE(list->SwapCandidate(0, 1));
  ASSERT_THAT(Texts(*list), ElementsAre("C", "AB"));
  EXPECT_EQ(list->GetCandidateTokenCount(0), 1);
  EXPECT_EQ(list->GetCandidateTokenCount(1), 2);
  EXPECT_EQ(list->GetCandidateSegment(1, 0)->state(), State(ab));
  EXPECT_EQ(list->GetCandidateSegment(0, 0)->state(), State(c));
  EXPECT_EQ(list->FindCandidate("AB"), 1);
  // FindCandidate compares whole texts: "AB" is a prefix of "ABC" but no match, and -1 reports
  // that nothing was found.
  EXPECT_EQ(list->FindCandidate("ABC"), -1);
}

TEST_F(CandidateListTest, BoostSelectedCandidateMovesItToTheFront) {
  AddState(0, 1, "a", 2, -1.0f);
  AddState(0, 1, "b", 2, -2.0f);
  AddState(0, 1, "c", 2, -3.0f);
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 1}));

  EXPECT_FALSE(list->BoostSelectedCandidateInRange({0, 1}));  // nothing selected
  filter_.selected = "z";
  // The selected text has to be in the list already; it is not added.
  EXPECT_FALSE(list->BoostSelectedCandidateInRange({0, 1}));
  filter_.selected = "a";
  // Returns true for a candidate that is in front already, so the result tells that it was found
  // and not that something moved.
  EXPECT_TRUE(list->BoostSelectedCandidateInRange({0, 1}));
  EXPECT_THAT(Texts(*list), ElementsAre("a", "b", "c"));
  filter_.selected = "c";
  EXPECT_TRUE(list->BoostSelectedCandidateInRange({0, 1}));
  // The others shift back by one and keep their order. A plain swap with the front would give "c",
  // "b", "a".
  EXPECT_THAT(Texts(*list), ElementsAre("c", "a", "b"));
}

// ---------------------------------------------------------------------------
// Post-processing.

TEST_F(CandidateListTest, ViterbiSentenceLimits) {
  // Sentences: "one" (one full word), "two" (two full words), "three" (two
  // words out of the vocabulary), "four" (one word out of the vocabulary);
  // and the dictionary word "w".
  const uint64_t one = AddState(0, 2, "one", 2, -1.0f);
  const uint64_t t = AddState(0, 1, "t", 2, -1.0f);
  const uint64_t wo = AddState(1, 2, "wo", 2, -1.0f);
  const uint64_t th = AddState(0, 1, "th", 2, -1.0f, 0);
  const uint64_t ree = AddState(1, 2, "ree", 2, -1.0f, 0);
  const uint64_t four = AddState(0, 2, "four", 2, -1.0f, 0);
  AddState(0, 2, "w", 2, -5.0f);
  SetLastVertex(2);
  // The state "one" is also collected as a word and merged into this sentence; the same holds for
  // "four" below. Removing such a sentence therefore removes its text from the list.
  AddViterbiPath({one}, -1.0f);
  AddViterbiPath({t, wo}, -2.0f);
  AddViterbiPath({th, ree}, -3.0f);
  AddViterbiPath({four}, -4.0f);

  struct Case {
    int before_multi_state;
    int oov;
    std::vector<std::string> texts;
  };
  // The first limit drops sentences of several states once that many candidates stand before them:
  // with 2, "one" and "two" stay, "three" goes and the single state "four" is exempt. The second
  // limit counts sentences with words out of the vocabulary: with 1, "three" uses it up and "four"
  // goes. A value of -1 lifts it.
  const Case cases[] = {
      {0, -1, {"one", "four", "w"}},
      {2, -1, {"one", "two", "four", "w"}},
      {100, 1, {"one", "two", "three", "w"}},
      {100, 0, {"one", "two", "w"}},
      {100, -1, {"one", "two", "three", "four", "w"}},
  };
  for (const Case& c : cases) {
    setting_.set_max_viterbi_candidates_before_multi_state(c.before_multi_state);
    setting_.set_max_oov_viterbi_candidates(c.oov);
    auto list = MakeList(setting_);
    ASSERT_TRUE(list->FillCandidateList({0, 2}));
    EXPECT_EQ(Texts(*list), c.texts) << c.before_multi_state << " " << c.oov;
  }
}

TEST_F(CandidateListTest, PerSourceLimitsApplyFromSixteenCandidates) {
  struct Case {
    int words;
    int limit;
    int kept;
    std::string first;
  };
  // Three words of source 0 come first, the rest are of source 1.
  const Case cases[] = {
      {15, 1, 15, "w100"}, {16, 1, 14, "w100"}, {16, -1, 16, "w100"}, {16, 0, 13, "w103"}};
  // With 16 words and a limit of 1, source 0 keeps one of its three words, so 1 + 13 = 14 remain.
  // With 0 all three go, 13 remain and the first is "w103". With 15 words the limit is not applied
  // at all.
  for (const Case& c : cases) {
    CandidateListFixture world;
    for (int i = 0; i < c.words; ++i) {
      // The scores fall by 1 per word, so the three words of source 0 come first. The last
      // argument is the source that the limits refer to, not the source mask in front of it.
      world.AddState(0, 1, "w" + std::to_string(100 + i), 2, -1.0f - i, kFull, 0, i < 3 ? 0 : 1);
    }
    auto list = world.MakeList(setting_);
    list->AddCandidatesCountLimits(0, c.limit);
    ASSERT_TRUE(list->FillCandidateList({0, 1}));
    EXPECT_EQ(list->GetCandidateCount(), c.kept) << c.words << " " << c.limit;
    EXPECT_EQ(list->GetCandidateString(0), c.first);
  }
  auto list = MakeList(setting_);
  // Limits are stored by source index, so setting index 2 first has to fill indexes 0 and 1 with
  // the value for no limit.
  list->AddCandidatesCountLimits(2, 5);
  EXPECT_THAT(list->candidates_count_limits(),
              ElementsAre(CandidateList::kNoCountLimit, CandidateList::kNoCountLimit, 5));
}

// Each limit counts one class of candidates and must leave the others in place and in order, so
// the lattice mixes words of one and two characters, initial expansions, completions and a
// sentence.
TEST_F(CandidateListTest, ClassLimits) {
  const uint16_t confident = kFull | DecodingState::kConfident;
  // An initial expansion is confident as well, so it falls under the initial limit and not under
  // the one for non-confident words.
  const uint16_t initial = confident | DecodingState::kInitialToken;
  AddState(0, 2, "ab", 2, -1.0f, confident);
  AddState(0, 2, "c", 2, -2.0f, confident);
  AddState(0, 2, "de", 2, -3.0f, kFull);
  AddState(0, 2, "fg", 2, -4.0f, initial);
  AddState(0, 2, "hi", 2, -5.0f, initial);
  AddState(0, 2, "j", 2, -6.0f, initial);
  // Completions score well but sort after the sentence at -7.0, since they lack the non-completion
  // bonus. They also carry no confident flag, yet the limit for non-confident words leaves them
  // alone.
  AddState(0, 2, "kl", 4, -1.0f);
  AddState(0, 2, "mn", 4, -2.0f);
  // The word is merged into the sentence with the same text, which makes it a Viterbi candidate
  // and exempts it from the multi-character limit.
  const uint64_t op = AddState(0, 2, "op", 2, -7.0f, confident);
  SetLastVertex(2);
  AddViterbiPath({op}, -7.0f);

  struct Case {
    const char* name;
    std::function<void(proto::DecoderSetting*)> set;
    std::vector<std::string> texts;
  };
  // Two cases in numbers: a multi-character limit of 2 is used up by "ab" and "de", so "fg", "hi",
  // "kl" and "mn" go, while "c" and "j" have one character and "op" is a sentence. An initial
  // limit of 1 keeps "fg" and drops "hi", but "j" stays because of its single character.
  const Case cases[] = {
      {"no limits", [](proto::DecoderSetting*) {},
       {"ab", "c", "de", "fg", "hi", "j", "op", "kl", "mn"}},
      {"multi-character limit at the list size",
       [](proto::DecoderSetting* s) { s->set_max_multi_char_non_viterbi_candidates(9); },
       {"ab", "c", "de", "fg", "hi", "j", "op", "kl", "mn"}},
      {"no multi-character word",
       [](proto::DecoderSetting* s) { s->set_max_multi_char_non_viterbi_candidates(0); },
       {"c", "j", "op"}},
      {"two multi-character words",
       [](proto::DecoderSetting* s) { s->set_max_multi_char_non_viterbi_candidates(2); },
       {"ab", "c", "de", "j", "op"}},
      {"one completion", [](proto::DecoderSetting* s) { s->set_max_completion_candidates(1); },
       {"ab", "c", "de", "fg", "hi", "j", "op", "kl"}},
      {"no completion", [](proto::DecoderSetting* s) { s->set_max_completion_candidates(0); },
       {"ab", "c", "de", "fg", "hi", "j", "op"}},
      {"no non-confident word",
       [](proto::DecoderSetting* s) {
         s->mutable_suggestion_setting()->set_max_non_confident_state_candidates(0);
       },
       {"ab", "c", "fg", "hi", "j", "op", "kl", "mn"}},
      {"one initial expansion",
       [](proto::DecoderSetting* s) {
         s->mutable_suggestion_setting()->set_max_initial_expansion_candidates(1);
       },
       {"ab", "c", "de", "fg", "j", "op", "kl", "mn"}},
      {"size limit", [](proto::DecoderSetting* s) { s->set_max_candidate_count(2); },
       {"ab", "c"}},
  };
  for (const Case& c : cases) {
    // Works on a copy, so a limit set by one case does not reach the next.
    proto::DecoderSetting setting = setting_;
    setting.mutable_suggestion_setting()->set_strategy_sorted_count(-1);
    c.set(&setting);
    auto list = MakeList(setting);
    ASSERT_TRUE(list->FillCandidateList({0, 2}));
    EXPECT_EQ(Texts(*list), c.texts) << c.name;
  }
}

TEST_F(CandidateListTest, UserDictionaryWordOvertakesASentenceOnlyByPathBonus) {
  // With the path bonus the sentence "ab" leads; without it the word "cd"
  // sorts first, so a user's word is promoted.
  setting_.set_boost_viterbi_candidates(true);
  struct Case {
    uint16_t flags;
    std::vector<std::string> texts;
  };
  // The word scores -1.0 and the sentence -2.0, so the word is ahead once the path bonus is left
  // out. Only the user score flag differs between the cases, and without it the better score is
  // not enough.
  const Case cases[] = {
      {kFull | DecodingState::kHasUserScore, {"cd", "ab"}},
      {kFull, {"ab", "cd"}},
  };
  for (const Case& c : cases) {
    CandidateListFixture world;
    const uint64_t a = world.AddState(0, 1, "a", 2, -1.0f);
    const uint64_t b = world.AddState(1, 2, "b", 2, -1.0f);
    world.AddState(0, 2, "cd", 2, -1.0f, c.flags);
    world.SetLastVertex(2);
    world.AddViterbiPath({a, b}, -2.0f);
    auto list = world.MakeList(setting_);
    ASSERT_TRUE(list->FillCandidateList({0, 2}));
    EXPECT_EQ(Texts(*list), c.texts) << c.flags;
  }
}

// The highlight can go to the second candidate while the order of the list stays the same; a case
// that breaks one condition falls back to index 0.
TEST_F(CandidateListTest, HighlightRule) {
  struct Case {
    const char* name;
    int strategy;
    uint16_t first_flags;
    float second_word_score;
    float threshold;
    int highlighted;
  };
  const Case cases[] = {
      {"second sorts first without the confident bonus", 1, 0, 1.0f, 0.0f, 1},
      {"first-candidate strategy", 0, 0, 1.0f, 0.0f, 0},
      {"first is a full word", 1, kFull, 1.0f, 0.0f, 0},
      {"word score not above the default threshold", 1, 0, 0.0f, 0.0f, 0},
      {"word score not above the set threshold", 1, 0, 1.0f, 2.0f, 0},
  };
  for (const Case& c : cases) {
    CandidateListFixture world;
    // Type 7 brings the confident bonus that keeps "ab" first at -3.0. Without the bonus "cd" at
    // -1.0 would lead, which is the condition for highlighting it.
    world.AddState(0, 2, "ab", 7, -3.0f, c.first_flags);
    world.AddState(0, 2, "cd", 2, -1.0f, kFull, 0, -1, std::nullopt, 0.0f, c.second_word_score);
    world.SetLastVertex(2);
    proto::DecoderSetting setting = setting_;
    setting.set_candidate_highlight_strategy(
        static_cast<proto::DecoderSetting::CandidateHighlightStrategy>(c.strategy));
    setting.mutable_suggestion_setting()->set_highlight_score_threshold(c.threshold);
    auto list = world.MakeList(setting);
    // An index set before the fill must not survive it, and 5 would be outside this list of two.
    list->HighlightCandidate(5);
    ASSERT_TRUE(list->FillCandidateList({0, 2}));
    ASSERT_THAT(Texts(*list), ElementsAre("ab", "cd")) << c.name;
    EXPECT_EQ(list->GetHighlightedCandidate(), c.highlighted) << c.name;
  }
}

// Several independent rules can move the second candidate to the front. Each group of cases starts
// from one that meets a rule and then breaks a single condition, so a failing name points to the
// condition.
TEST_F(CandidateListTest, PromotionsOfTheSecondCandidate) {
  // The first candidate is a confident word "AB" typed as "ab"; the second a
  // dictionary word "cd" (or "ab").
  struct Case {
    const char* name;
    std::function<void(proto::DecoderSetting*)> set;
    uint16_t first_flags;
    int second_type;
    uint16_t second_flags;
    std::string second_text;
    float second_word_score;
    float second_ranking_score;
    std::vector<std::string> texts;
  };
  // The threshold is the level that the second candidate must exceed. With a word score of -5 the
  // level is 13.64, capped at 0, which is above -10. With -30 it is -11.36, which is below -10, so
  // nothing moves.
  const auto confidence = [](float threshold) {
    return [threshold](proto::DecoderSetting* s) {
      s->set_confident_path_demotion_threshold(threshold);
    };
  };
  // This rule compares ranking scores with the first candidate's -3.0, so -1.0 wins and -5.0
  // loses. It requires the first to be a full word, whereas the confidence rule requires that it
  // is not.
  const auto by_score = [](proto::DecoderSetting* s) {
    s->set_promote_better_scored_candidate(true);
  };
  const auto none = [](proto::DecoderSetting*) {};
  // Confidence: base = 2 * -1.2 + 5.52 / 2 - 19 = -18.64 for two typed
  // characters; level = -1 + word score + 1 + 18.64, capped at 0.
  const Case cases[] = {
      {"confident enough", confidence(-10.0f), 0, 2, kFull, "cd", -5.0f, -1.0f, {"cd", "AB"}},
      {"not confident enough", confidence(-10.0f), 0, 2, kFull, "cd", -30.0f, -1.0f,
       {"AB", "cd"}},
      {"threshold 0 disables", confidence(0.0f), 0, 2, kFull, "cd", -5.0f, -1.0f, {"AB", "cd"}},
      {"out of vocabulary", confidence(-10.0f), 0, 2, 0, "cd", -5.0f, -1.0f, {"AB", "cd"}},
      {"completion as long as the input", confidence(-10.0f), 0, 4, kFull, "cd", -5.0f, -1.0f,
       {"cd", "AB"}},
      {"completion much longer than short input", confidence(-10.0f), 0, 4, kFull, "cdefg",
       -5.0f, -1.0f, {"AB", "cdefg"}},
      {"first is a full word", confidence(-10.0f), kFull, 2, kFull, "cd", -5.0f, -1.0f,
       {"AB", "cd"}},
      {"better ranking score", by_score, kFull, 2, kFull, "cd", 0.0f, -1.0f, {"cd", "AB"}},
      {"worse ranking score", by_score, kFull, 2, kFull, "cd", 0.0f, -5.0f, {"AB", "cd"}},
      {"ranking promotion off", none, kFull, 2, kFull, "cd", 0.0f, -1.0f, {"AB", "cd"}},
      {"ranking promotion, first not a full word", by_score, 0, 2, kFull, "cd", 0.0f, -1.0f,
       {"AB", "cd"}},
      {"literal input", none, 0, 7, kFull, "ab", 0.0f, -5.0f, {"ab", "AB"}},
      {"literal input, not a full word", none, 0, 7, 0, "ab", 0.0f, -5.0f, {"AB", "ab"}},
      {"literal input, other text", none, 0, 7, kFull, "cd", 0.0f, -5.0f, {"AB", "cd"}},
  };
  for (const Case& c : cases) {
    CandidateListFixture world;
    // Type 7 puts this word first even where the second has the better ranking score, so a
    // promotion is what changes the order.
    const uint64_t first =
        world.AddState(0, 2, "AB", 7, -3.0f, c.first_flags, 0, -1, std::nullopt, -1.0f, 0.0f);
    const uint64_t second = world.AddState(0, 2, c.second_text, c.second_type,
                                            c.second_ranking_score, c.second_flags, 0, -1,
                                            std::nullopt, -1.0f, c.second_word_score);
    // The keys spell "ab" for both candidates, whatever their texts are. The literal input rule
    // compares the text with these keys: a second "ab" matches them and the first "AB" does not.
    world.AddToken(first, 0, 1, "a", "a");
    world.AddToken(first, 1, 2, "b", "b");
    world.AddToken(second, 0, 1, "a", "a");
    world.AddToken(second, 1, 2, "b", "b");
    world.SetLastVertex(2);
    proto::DecoderSetting setting = setting_;
    c.set(&setting);
    auto list = world.MakeList(setting);
    ASSERT_TRUE(list->FillCandidateList({0, 2}));
    EXPECT_EQ(Texts(*list), c.texts) << c.name;
  }
}

// The flags are those of the literal input case that does promote: the first is no full word and
// the second is one. What differs is that the first equals its own keys too, and that alone must
// stop the promotion.
TEST_F(CandidateListTest, LiteralInputStaysSecondWhenTheFirstIsLiteralToo) {
  // Both candidates are exactly what was typed for them.
  const uint64_t first = AddState(0, 2, "ab", 7, -1.0f, 0);
  const uint64_t second = AddState(0, 2, "AB", 7, -2.0f, kFull);
  AddToken(first, 0, 2, "ab", "ab");
  AddToken(second, 0, 2, "AB", "AB");
  auto list = MakeList(setting_);
  ASSERT_TRUE(list->FillCandidateList({0, 2}));
  EXPECT_THAT(Texts(*list), ElementsAre("ab", "AB"));
}

// An emoji dictionary from keywords to emoji, read through its value
// iterator.
class FakeEmojiDictionary : public DictionaryInterface {
 public:
  explicit FakeEmojiDictionary(std::multimap<std::string, std::string> emoji)
      : emoji_(std::move(emoji)) {}

  // The caller owns the new iterator and releases it through Destroy. It refers to this
  // dictionary's map, so the dictionary must outlive it.
  Iterator* GetValueIterator(LookupType) const override { return new ValueIterator(emoji_); }

  bool Persist(StoragePersisterInterface*) const override { return false; }
  uint64_t GetSerializedSizeInBytes() const override { return 0; }
  uint32_t Size() const override { return static_cast<uint32_t>(emoji_.size()); }
  int32_t GetSupportedTokenCategory() const override { return 0; }
  Iterator* GetKeyIterator(LookupType) const override { return nullptr; }
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions&) const override { return nullptr; }
  bool GetKey(uint64_t, std::string*) const override { return false; }
  bool GetValue(uint64_t, std::string*) const override { return false; }
  bool GetKeyValuePayload(uint64_t, MemoryChunk*) const override { return false; }
  bool GetValuePayload(uint64_t, MemoryChunk*) const override { return false; }
  bool GetValueFingerprint(uint64_t, uint16_t*) const override { return false; }
  Editor* Edit() override { return nullptr; }

 private:
  // Walks the emoji of one keyword. It starts out done and gets its entries from Push.
  class ValueIterator : public Iterator {
   public:
    explicit ValueIterator(const std::multimap<std::string, std::string>& emoji)
        : emoji_(emoji), at_(emoji.end()), end_(emoji.end()) {}
    bool Push(absl::string_view keyword) override {
      // equal_range keeps the order of insertion among equal keys, so K yields E before F. For an
      // unknown keyword both ends are equal, which makes Push return false and Done true.
      std::tie(at_, end_) = emoji_.equal_range(std::string(keyword));
      return at_ != end_;
    }
    bool Pop() override { return false; }
    int32_t GetNumQuerySegments() const override { return 1; }
    bool GetKey(std::string*) const override { return false; }
    bool GetValue(std::string* value) const override {
      if (Done()) return false;
      *value = at_->second;
      return true;
    }
    bool GetKeyValuePayload(MemoryChunk*) const override { return false; }
    bool GetValuePayload(MemoryChunk*) const override { return false; }
    bool GetEntryId(uint64_t*) const override { return false; }
    bool GetValueFingerprint(uint16_t*) const override { return false; }
    // The end is that of the current keyword and not of the map; otherwise the walk for K would
    // run on into the entries of L.
    bool Done() const override { return at_ == end_; }
    void Next() override {
      if (!Done()) ++at_;
    }
    void Reset() override { at_ = end_ = emoji_.end(); }
    // Valid only because GetValueIterator creates the object with new; nothing may use it
    // afterwards.
    void Destroy() override { delete this; }

   private:
    const std::multimap<std::string, std::string>& emoji_;
    std::multimap<std::string, std::string>::const_iterator at_;
    std::multimap<std::string, std::string>::const_iterator end_;
  };

  std::multimap<std::string, std::string> emoji_;
};

TEST_F(CandidateListTest, EmojiFollowTheirKeywords) {
  // Candidates are listed in score order: K and L are keywords, E, F and G
  // emoji, W and X words. The dictionary gives K -> E, F and L -> E, G.
  const FakeEmojiDictionary dictionary({{"K", "E"}, {"K", "F"}, {"L", "E"}, {"L", "G"}});
  struct Case {
    const char* name;
    std::string order;
    bool keep_former;
    std::string texts;
  };
  // In "KWLXEG" K takes E, so L finds E used and takes G, which gives "KEWLGX". F is in the
  // dictionary but not among the candidates, and it is not added. When copying, the length is
  // fixed: "KWEX" becomes K, E, W, E and X falls off the end, and in "KWE" the old E itself falls
  // off.
  const Case cases[] = {
      {"moved after its keyword", "KWE", false, "KEW"},
      {"already after its keyword", "KEW", false, "KEW"},
      {"emoji before its keyword", "EKW", false, "KEW"},
      {"unmatched emoji leaves", "KWGE", false, "KEW"},
      {"unmatched emoji before the keyword leaves", "GKWE", false, "KEW"},
      {"two keywords", "KWLXEG", false, "KEWLGX"},
      {"second keyword takes what is left", "KLWEG", false, "KELGW"},
      {"copied, old place kept when room remains", "KWEX", true, "KEWE"},
      {"copied, list never grows", "KWE", true, "KEW"},
      {"unmatched emoji stays when copying", "KWG", true, "KWG"},
      {"no emoji", "KWX", false, "KWX"},
  };
  for (const Case& c : cases) {
    CandidateListFixture world;
    // Falling scores make the list follow the letters of the case, so the order string is the list
    // before the emoji step.
    float score = -1.0f;
    for (char ch : c.order) {
      const std::string text(1, ch);
      uint16_t flags = kFull;
      // The step goes by these flags and not by the text: one marks a keyword to look up, the
      // other a candidate that may be moved or removed.
      if (ch == 'K' || ch == 'L') flags |= DecodingState::kEmojiKeyword;
      if (ch == 'E' || ch == 'F' || ch == 'G') flags |= DecodingState::kEmoji;
      world.AddState(0, 1, text, 2, score, flags);
      score -= 1.0f;
    }
    proto::DecoderSetting setting = setting_;
    setting.set_keep_emoji_at_former_position(c.keep_former);
    auto list = world.MakeList(setting);
    list->SetEmojiDictionary(&dictionary);
    ASSERT_TRUE(list->FillCandidateList({0, 1}));
    std::string texts;
    for (const std::string& text : Texts(*list)) texts += text;
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

// An annotation file record: length, bytes, zero fill to a multiple of 8.
std::string AnnotationRecord(const std::string& s) {
  std::string record = chunk_bytes::Le32(static_cast<uint32_t>(s.size())) + s;
  // Rounds up to the next multiple of 8. "a" takes 4 + 1 = 5 bytes and is filled to 8, while
  // "note" takes 4 + 4 = 8 and gets no fill.
  record.resize((record.size() + 7) / 8 * 8, '\0');
  return record;
}

TEST_F(CandidateListTest, AnnotationsAndEmojiType) {
  AddState(0, 1, "a", 2, -1.0f);
  AddState(0, 1, "b", 2, -2.0f, kFull | DecodingState::kEmoji);
  // A text and its note are two records in a row. Only "a" has an entry, so "b" must read as an
  // empty annotation.
  const std::string bytes = AnnotationRecord("a") + AnnotationRecord("note");
  AnnotationDictionary annotations;
  ASSERT_TRUE(annotations.LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "").ok());
  auto list = MakeList(setting_);
  list->SetAnnotationDictionary(&annotations);
  ASSERT_TRUE(list->FillCandidateList({0, 1}));
  ASSERT_THAT(Texts(*list), ElementsAre("a", "b"));
  EXPECT_EQ(list->GetCandidateAnnotation(0), "note");
  EXPECT_EQ(list->GetCandidateAnnotation(1), "");
  EXPECT_EQ(list->GetCandidateType(0), proto::CandidateStatus::STATE);
  // The emoji flag on the state changes the reported type; "b" is otherwise the same kind of word
  // as "a".
  EXPECT_EQ(list->GetCandidateType(1), proto::CandidateStatus::EMODJI_CANDIDATE);
}

// Takes the generation model helpers as its gtest base, so it does not get the setting_ of
// CandidateListTest and each test prepares its own setting.
class CandidateListOffensiveTest : public GenerationModelFixture, public CandidateListFixture {};

TEST_F(CandidateListOffensiveTest, OffensiveSentencesLeaveButOneAlwaysStays) {
  generation_model_data::DictionarySpec spec;
  spec.data_id = "system";
  // The last payload argument is 1 for the two words that the cases expect to be filtered and 0
  // for "ok".
  spec.entries = {{"bad", "bad", 0, generation_model_data::ValuePayload(10, 0, 1)},
                  {"worse", "worse", 0, generation_model_data::ValuePayload(10, 0, 1)},
                  {"ok", "ok", 0, generation_model_data::ValuePayload(10, 0, 0)}};
  SetDictionaries({spec});
  // Owned here and handed to the lists as a plain pointer, so it has to live until the last list
  // is gone.
  const std::unique_ptr<GenerationModel> model = NewModel();

  struct Case {
    std::vector<std::string> sentences;
    std::vector<std::string> texts;
  };
  // "odd" has no dictionary entry and stays, so a missing entry does not count as offensive. When
  // both sentences are offensive, the better scored "bad" is kept so that the list does not end up
  // empty.
  const Case cases[] = {
      {{"bad", "ok", "odd"}, {"ok", "odd"}},
      {{"ok", "bad"}, {"ok"}},
      {{"bad", "worse"}, {"bad"}},
  };
  proto::DecoderSetting setting;
  setting.set_max_viterbi_candidates_before_multi_state(100);
  setting.set_candidates_from_all_end_vertices(false);
  for (const Case& c : cases) {
    CandidateListFixture world;
    float score = -1.0f;
    for (const std::string& text : c.sentences) {
      // Two states without the full-word flag: "b" + "ad".
      const uint64_t head = world.AddState(0, 1, text.substr(0, 1), 2, score, 0);
      // Neither part is a dictionary entry by itself, so the sentence can only be recognised by
      // its joined text.
      const uint64_t rest = world.AddState(1, 2, text.substr(1), 2, score, 0);
      world.AddViterbiPath({head, rest}, score);
      score -= 1.0f;
    }
    world.SetLastVertex(2);
    auto list = world.MakeList(setting, model.get());
    ASSERT_TRUE(list->FillCandidateList({0, 2}));
    EXPECT_EQ(Texts(*list), c.texts) << c.sentences[0];
  }
  // A dictionary word is never removed.
  CandidateListFixture world;
  // The same text "bad" now comes from a single state with no Viterbi path, and it keeps its first
  // place although "ok" could fill the list.
  world.AddState(0, 2, "bad", 2, -1.0f, 0);
  world.AddState(0, 2, "ok", 2, -2.0f, 0);
  auto list = world.MakeList(setting, model.get());
  ASSERT_TRUE(list->FillCandidateList({0, 2}));
  EXPECT_THAT(Texts(*list), ElementsAre("bad", "ok"));
}

}  // namespace
}  // namespace i18n_input::engine::hmm
