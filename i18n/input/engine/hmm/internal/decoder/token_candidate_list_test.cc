#include "i18n/input/engine/hmm/internal/decoder/token_candidate_list.h"

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"

namespace i18n_input::engine::hmm {
namespace token_candidate_list_test {

using lib::lattice::Range;
using ::testing::ElementsAre;

// Texts by token id.
class Texts : public TokenStringProviderInterface {
 public:
  std::string GetTokenEdgeString(const TokenEdge& edge) const override {
    ++calls;
    auto it = texts.find(edge.value.token_id);
    return it == texts.end() ? std::string() : it->second;
  }
  std::map<uint64_t, std::string> texts = {{1, "abc"},  {2, "ab"},   {3, "ac"},   {4, "corr"},
                                           {5, "dead"}, {6, "ab"},   {7, "src"},  {8, "tgt"},
                                           {9, "x"},    {10, "abc"}, {11, "abc"}, {12, "abx"}};
  mutable int calls = 0;
};

class Strategy : public TokenCandidateStrategyScoreProvider {
 public:
  float GetStrategyScore(const TokenEdge& edge) const override {
    return edge.value.token_id == preferred ? 1.0f : 0.0f;
  }
  uint64_t preferred = 0;
};

// Input: 0 -a-> 1 (and a bulk source token "z" 0 -> 1), then "b", "c", "d".
// Token lattice 0..4: the candidates from 0, fillers that reach vertex 4
// from 1 and 2, and a dead branch 0 -> 3.
class TokenCandidateListTest : public ::testing::Test, public TokenPathIteratorFactory {
 protected:
  TokenCandidateListTest() {
    proto::DecoderSetting setting;
    setting.set_max_input_length(16);
    setting.set_input_lattice_max_in_edges(8);
    input_.ResetDecoderSetting(setting);
    input_.Push({ScoredInput("a", 0)}, kCharacterInput);
    input_.AddInputEdge(0, 1, ScoredInput("z", 0), kBulkSourceTokenInput, true, nullptr);
    for (const char* c : {"b", "c", "d"}) input_.Push({ScoredInput(c, 0)}, kCharacterInput);

    tokens_.set_in_edge_limit(16);
    Add(0, 2, 1);
    Add(0, 1, 2);
    Add(0, 1, 3);
    TokenEdge correction = Make(0, 2, 4);
    correction.is_correction = true;
    tokens_.AddEdge(correction);
    Add(0, 3, 5);  // vertex 3 leads nowhere
    Add(0, 2, 6);
    Add(0, 1, 7, 9, /*bulk=*/true);
    Add(0, 1, 8, 9);
    Add(0, 2, 10, 26, false, 1);  // expansions of token 1 over its range
    Add(0, 2, 11, 26, false, 1);
    Add(0, 1, 12, 26, false, 1);  // and over another
    Add(1, 4, 9);
    Add(2, 4, 9);
  }

  LatticePathIterator<InputLattice> GetIterator(const TokenEdge& edge) const override {
    return GetPathIterator(input_.lattice(), pools_, edge.to, edge.input_path());
  }

  // A token over [from, to) whose input path ends with in-edge 0 of `to`
  // (in-edge 1 of vertex 1, the bulk token, when `bulk`).
  TokenEdge Make(int from, int to, uint64_t id, int language = 26, bool bulk = false,
                 uint64_t original = 0) {
    std::vector<int> run(to - from, 0);
    if (bulk) run[0] = 1;
    const uint32_t offset = pools_.SaveObjects(to, run.begin(), run.end());
    TokenValue value;
    value.token_id = id;
    value.language_id = static_cast<int16_t>(language);
    TokenValue original_value = value;
    if (original != 0) original_value.token_id = original;
    return TokenEdge(value, original_value, true, 0, 0, offset, static_cast<uint32_t>(run.size()),
                     static_cast<int16_t>(from), static_cast<int16_t>(to));
  }
  void Add(int from, int to, uint64_t id, int language = 26, bool bulk = false,
           uint64_t original = 0) {
    tokens_.AddEdge(Make(from, to, id, language, bulk, original));
  }

  std::vector<std::string> Listed(const TokenCandidateList& list) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i) {
      Range range;
      std::vector<const TokenValue*> values;
      EXPECT_TRUE(list.GetTokenCandidate(static_cast<int>(i), &range, &values));
      std::string entry = list.GetTokenCandidateString(static_cast<int>(i)) + " " +
                          std::to_string(range.start) + "-" + std::to_string(range.end);
      for (const TokenValue* value : values) entry += " " + std::to_string(value->token_id);
      out.push_back(entry);
    }
    return out;
  }

  InputDecoder input_;
  ObjectSequenceBuckets<int16_t> pools_;
  TokenLattice tokens_;
  Texts texts_;
};

TEST_F(TokenCandidateListTest, ListsDistinctTextsFromTheRangeStart) {
  TokenCandidateList list(&tokens_, this, &texts_, nullptr, nullptr);
  ASSERT_TRUE(list.Fill({0, 4}));
  // No correction, no dead branch; one edge for the expansions of token 1
  // over 0-2 and another over 0-1; "ab" over 0-2 loses to "ab" over 0-1;
  // longer texts first, then in byte order.
  EXPECT_THAT(Listed(list), ElementsAre("abc 0-2 1", "abx 0-1 1", "src 0-1 7", "tgt 0-1 8",
                                        "ab 0-1 2", "ac 0-1 3"));
  EXPECT_EQ(list.GetTokenCandidateString(static_cast<int>(list.size())), "");
  EXPECT_FALSE(list.GetTokenCandidate(-1, nullptr, nullptr));

  // Only tokens that end inside the range.
  ASSERT_TRUE(list.Fill({0, 1}));
  EXPECT_EQ(list.size(), 5u);
  ASSERT_TRUE(list.Fill({1, 4}));
  EXPECT_THAT(Listed(list), ElementsAre("x 1-4 9"));
  EXPECT_FALSE(list.Fill({3, 4}));
  EXPECT_EQ(list.size(), 0u);

  // A range past the last vertex keeps what was there.
  ASSERT_TRUE(list.Fill({0, 2}));
  EXPECT_FALSE(list.Fill({0, 5}));
  EXPECT_EQ(list.size(), 6u);
}

TEST_F(TokenCandidateListTest, LanguagesWithoutCandidatesDropOnlySourceTokens) {
  TokenCandidateList list(&tokens_, this, &texts_, nullptr, nullptr);
  TokenEdge bulk = Make(0, 1, 7, 9, true);
  TokenEdge typed = Make(0, 1, 8, 9);
  EXPECT_TRUE(list.IsSourceToken(bulk));
  EXPECT_FALSE(list.IsSourceToken(typed));
  list.mutable_languages_without_token_candidates()->push_back(9);
  ASSERT_TRUE(list.Fill({0, 1}));
  EXPECT_THAT(Listed(list), ElementsAre("abx 0-1 1", "tgt 0-1 8", "ab 0-1 2", "ac 0-1 3"));
}

TEST_F(TokenCandidateListTest, StrategyAndPathScoresComeBeforeTexts) {
  Strategy strategy;
  strategy.preferred = 3;
  TokenCandidateList list(&tokens_, this, &texts_, nullptr, &strategy);
  ASSERT_TRUE(list.Fill({0, 1}));
  EXPECT_EQ(list.GetTokenCandidateString(0), "ac");

  // The best path to the end: vertex 1 reaches 4 with -1, vertex 2 with 0.
  LatticeBestPathToEndRecorder recorder(8);
  recorder.AddEdge({0, 1, 0});
  recorder.AddEdge({0, 2, 0});
  recorder.AddEdge({1, 4, -1});
  recorder.AddEdge({2, 4, 0});
  TokenCandidateList by_path(&tokens_, this, &texts_, &recorder, nullptr);
  texts_.calls = 0;
  ASSERT_TRUE(by_path.Fill({0, 4}));
  EXPECT_THAT(Listed(by_path), ElementsAre("abc 0-2 1", "ab 0-2 6", "abx 0-1 1", "src 0-1 7",
                                           "tgt 0-1 8", "ac 0-1 3"));
  // Each edge's text is computed once per Fill (plus the listing above).
  EXPECT_LE(texts_.calls, 9 + 6);
}

}  // namespace token_candidate_list_test
}  // namespace i18n_input::engine::hmm
