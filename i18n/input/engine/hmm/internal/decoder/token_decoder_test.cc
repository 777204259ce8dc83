#include "i18n/input/engine/hmm/internal/decoder/token_decoder.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_fixture.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace token_decoder_test {

using lib::lattice::Range;
using ::testing::ElementsAre;
using testing::TokenEntry;
using ::testing::UnorderedElementsAre;

constexpr uint64_t kCategory1 = uint64_t{1} << 29;

std::vector<TokenEntry> Tokens() {
  return {{"a", kCategory1 | 1}, {"b", kCategory1 | 2},  {"ab", kCategory1 | 3},
          {"c", kCategory1 | 6}, {"bc", kCategory1 | 7}, {"abc", kCategory1 | 4}};
}

class TokenDecoderTest : public TokenDecoderFixture {
 protected:
  TokenDecoderTest() {
    Start("TokenDecoder");
    dictionary_ = testing::WriteTokenDictionary(Tokens());
    decoder_->SetTokenDictionary(dictionary_.get());
  }
  std::unique_ptr<TokenDictionary> dictionary_;
};

TEST_F(TokenDecoderTest, DecodesEveryTokenOfAWorkedInput) {
  Type("abc", -1);
  EXPECT_EQ(decoder_->DecodeFrom(0), 0);
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1", "0-2:3", "1-2:2", "0-3:4", "1-3:7", "2-3:6"));
  const TokenLattice& lattice = decoder_->token_lattice();
  std::vector<const TokenEdge*> abc;
  for (int i = 0; i < lattice.in_edge_count(3); ++i) {
    if (lattice.in_edge_at(3, i)->from == 0) abc.push_back(lattice.in_edge_at(3, i));
  }
  ASSERT_EQ(abc.size(), 1u);
  EXPECT_EQ(abc[0]->input_path_length, 3u);
  EXPECT_FLOAT_EQ(abc[0]->score, -3.0f);
  EXPECT_FLOAT_EQ(abc[0]->ranking_score, -3.0f);
  EXPECT_TRUE(abc[0]->confident);
  EXPECT_EQ(abc[0]->value, abc[0]->original_value);

  // Tokens read their input back through the decoder's paths.
  const TokenBuilder builder(&input_.lattice(), decoder_.get(), nullptr, nullptr);
  EXPECT_EQ(Token(builder, *abc[0]).GetString(false), "abc");
  // Recorded with their ranking scores: the best path to the end from 0 is
  // one token, -3.
  EXPECT_FLOAT_EQ(first_recorder_.GetBestScoreToEnd(0), -3.0f);
}

TEST_F(TokenDecoderTest, DecodingFromAVertexRedoesOnlyWhatFollows) {
  Type("ab");
  decoder_->DecodeFrom(0);
  Type("c");
  decoder_->DecodeFrom(3);
  const std::vector<std::string> incremental = TokenEdges();
  decoder_->DecodeFrom(0);
  EXPECT_EQ(TokenEdges(), incremental);
  // A reset drops the tokens and input paths from the vertex on; decoding
  // from past the last vertex only resets.
  decoder_->ResetFrom(2);
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1"));
  EXPECT_EQ(decoder_->input_paths().size(), 2u);
  EXPECT_EQ(decoder_->DecodeFrom(9), 9);
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1"));
}

TEST_F(TokenDecoderTest, TokensMustConnectToTheStart) {
  // "x" is no token, so nothing starting at 1 or 2 connects to vertex 0.
  Type("xbc");
  decoder_->DecodeFrom(0);
  EXPECT_TRUE(TokenEdges().empty());
}

TEST_F(TokenDecoderTest, AnEdgeFromASeparatorEndsThePath) {
  Type("abc");
  separators_.set_separator_at(1, kTokenSeparator);
  decoder_->DecodeFrom(0);
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1", "1-2:2", "1-3:7", "2-3:6"));
}

TEST_F(TokenDecoderTest, AnEmptyTextIsOnlyATokensLastInput) {
  Type("ab");
  input_.AddInputEdge(2, 3, ScoredInput("", -0.5f), kCharacterInput, true, nullptr);
  input_.AddInputEdge(3, 4, ScoredInput("", -0.5f), kCharacterInput, true, nullptr);
  decoder_->DecodeFrom(0);
  // Vertex 3 is reached through one empty edge; vertex 4 would need two.
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1", "0-2:3", "1-2:2", "0-3:3", "1-3:2"));
  const TokenEdge& ab = *decoder_->token_lattice().in_edge_at(3, 0);
  EXPECT_EQ(ab.input_path_length, 2u);
  EXPECT_FLOAT_EQ(ab.score, -0.5f);
}

TEST_F(TokenDecoderTest, BulkAndTargetInputEndThePath) {
  // A bulk source token "ab" of language 0 from 1: its tokens are not
  // joinable; a target character is a character token.
  Type("c");
  Range range{1, 1};
  ScoredTokenSequence sequence;
  sequence.tokens = {{"ab", 0}};
  sequence.score = -2;
  ASSERT_TRUE(input_.BulkInput({sequence}, kBulkSourceTokenInput, &range, nullptr));
  EXPECT_EQ(range, (Range{1, 3}));
  input_.AddInputEdge(3, 4, ScoredInput("z", 0), kBulkTargetTokenInput, true, nullptr);
  decoder_->DecodeFrom(0);
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:6", "1-2:3", "1-3:3", "3-4:122"));
  const TokenEdge& bulk = *decoder_->token_lattice().in_edge_at(2, 0);
  EXPECT_NE(bulk.value.token_id & token_utils::kNotJoinableBit, 0u);
  const TokenEdge& closed = *decoder_->token_lattice().in_edge_at(3, 0);
  EXPECT_FLOAT_EQ(closed.score, -2.0f);
  EXPECT_EQ(closed.input_path_length, 2u);
  const TokenEdge& target = *decoder_->token_lattice().in_edge_at(4, 0);
  EXPECT_EQ(target.value.token_id, token_utils::MakeCharacterTokenId(U'z', 1));
}

TEST_F(TokenDecoderTest, SelectionsDropIncompatibleTokens) {
  Type("abc");
  decoder_->DecodeFrom(0);
  TokenSelectionManager selections(decoder_->token_lattice());
  TokenValue b;
  b.token_id = kCategory1 | 2;
  ASSERT_TRUE(selections.SelectToken({1, 2}, b));
  decoder_->SetTokenSelectionManager(&selections);
  decoder_->DecodeFrom(0);
  // The tokens over 3 that would cross the boundary at 1 go; the selected
  // one and those after it stay.
  const std::vector<std::string> edges = TokenEdges();
  for (const char* kept : {"0-1:1", "1-2:2", "2-3:6"}) {
    EXPECT_THAT(edges, ::testing::Contains(kept));
  }
  for (const char* dropped : {"0-3:4", "1-3:7"}) {
    EXPECT_THAT(edges, ::testing::Not(::testing::Contains(dropped)));
  }
}

TEST_F(TokenDecoderTest, WithoutADictionaryNothingIsDecoded) {
  Type("abc");
  decoder_->SetTokenDictionary(nullptr);
  decoder_->DecodeFrom(0);
  EXPECT_TRUE(TokenEdges().empty());
}

TEST_F(TokenDecoderTest, TokenStringsComeFromTheInputOrTheDictionary) {
  // A case-insensitive dictionary finds "B" as "b".
  dictionary_ = testing::WriteTokenDictionary(Tokens(), 1, /*case_sensitive=*/false);
  decoder_->SetTokenDictionary(dictionary_.get());
  Type("a");
  input_.Push({ScoredInput("B", 0)}, kTokenStringInput);
  input_.Push({ScoredInput("C", 0)}, kCharacterInput);
  decoder_->DecodeFrom(0);
  const TokenEdge* b = decoder_->token_lattice().in_edge_at(2, 0);
  const TokenEdge* c = decoder_->token_lattice().in_edge_at(3, 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(b->from, 1);
  ASSERT_EQ(c->from, 2);
  // Input type 3 shows the dictionary's text; other input its own text, and
  // so does type 3 without a dictionary.
  const TokenStringProvider with(*decoder_, dictionary_.get());
  const TokenStringProvider without(*decoder_, nullptr);
  EXPECT_EQ(with.GetTokenEdgeString(*b), "b");
  EXPECT_EQ(with.GetTokenEdgeString(*c), "C");
  EXPECT_EQ(without.GetTokenEdgeString(*b), "B");
  std::string text;
  EXPECT_FALSE(without.GetTokenNormalizedString(b->value, &text));

  // A selection by text recognises the edge by its shown text.
  TokenSelectionManager selections(decoder_->token_lattice());
  selections.SetTokenStringProvider(&with);
  ASSERT_TRUE(selections.SelectTokenByString({1, 2}, "b"));
  EXPECT_TRUE(selections.IsTokenEdgeSelected(*b));
}

// Token "a" (1) expands through an INITIAL expander to itself, to an
// initial token (100) and to a token marked to be dropped (101).
class TokenExpansionTest : public TokenDecoderTest {
 protected:
  TokenExpansionTest() : dir_("token_expansion_test") {
    TokenExpanderBuilderInterface::Entry entry;
    entry.from_id = kCategory1 | 1;
    entry.to_ids = {kCategory1 | 1, kInitial, kDropped};
    entry.conditional_scores = {0, -1, -0.5f};
    const InMemoryTokenExpander expander(proto::INITIAL, 26, -1, false, {entry});
    tools::WriteFile(dir_.path() / "initial", chunk_bytes::PersistedBytes(expander));
    EXPECT_TRUE(data_.EnrollData(
        "initial", DataInfo("InMemoryTokenExpander", (dir_.path() / "initial").string())));
    proto::DataIdList ids;
    ids.add_data_id("initial");
    EXPECT_TRUE(settings_.EnrollSetting("e", "u", proto::TOKEN_EXPANDER_DATA_SETTING,
                                        ids.SerializeAsString()));
    expanders_.RefreshData();
    decoder_->SetTokenExpanderManager(&expanders_);
  }

  // The (value, original value, score) of the token edges into vertex 1.
  std::vector<std::tuple<uint64_t, uint64_t, float>> AtVertex1() const {
    std::vector<std::tuple<uint64_t, uint64_t, float>> out;
    const TokenLattice& lattice = decoder_->token_lattice();
    for (int i = 0; i < lattice.in_edge_count(1); ++i) {
      const TokenEdge& e = *lattice.in_edge_at(1, i);
      out.emplace_back(e.value.token_id, e.original_value.token_id, e.score);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static constexpr uint64_t kInitial = kCategory1 | 100 | token_utils::kInitialTokenBit;
  static constexpr uint64_t kDropped = kCategory1 | 101 | token_utils::kDropExpansionBit;
  tools::TempDir dir_;
  DataManager data_;
  SettingManager settings_;
  TokenExpanderManager expanders_{&data_, &settings_, "e", "u"};
};

TEST_F(TokenExpansionTest, ExpansionsReplaceTheDictionaryToken) {
  Type("a", -2);
  decoder_->DecodeFrom(0);
  EXPECT_THAT(AtVertex1(), ElementsAre(std::make_tuple(kCategory1 | 1, kCategory1 | 1, -2.0f),
                                       std::make_tuple(kInitial, kCategory1 | 1, -3.0f)));
  const TokenLattice& lattice = decoder_->token_lattice();
  for (int i = 0; i < lattice.in_edge_count(1); ++i) {
    const TokenEdge& e = *lattice.in_edge_at(1, i);
    TokenValue expected = e.value;
    dictionary_->UpdateEncodedString(&expected);
    EXPECT_EQ(e.value.encoded_string, expected.encoded_string);
  }
}

TEST_F(TokenExpansionTest, NonConfidentInputGetsInitialsOnlyWithAnAllowance) {
  for (int allowance : {0, 1}) {
    proto::DecoderSetting setting = Setting();
    setting.set_max_open_tokens_per_state(allowance);
    input_.ResetDecoderSetting(setting);
    decoder_->ResetDecoderSetting(setting);
    // "a" is the second-best alternative of its step.
    input_.Push({ScoredInput("x", -1), ScoredInput("a", -2)}, kCharacterInput);
    decoder_->DecodeFrom(0);
    std::vector<std::tuple<uint64_t, uint64_t, float>> expected = {
        {kCategory1 | 1, kCategory1 | 1, -2.0f}};
    if (allowance > 0) expected.emplace_back(kInitial, kCategory1 | 1, -3.0f);
    EXPECT_EQ(AtVertex1(), expected) << allowance;
  }
}

TEST(TokenDecoderRegistryTest, NamesAndSettings) {
  EXPECT_TRUE(TokenDecoderBaseRegisterer::IsValidName("TokenDecoder"));
  EXPECT_TRUE(TokenDecoderBaseRegisterer::IsValidName("BFSTokenDecoder"));
  InputDecoder input;
  SeparatorManager separators;
  EXPECT_EQ(TokenDecoderBaseRegisterer::CreateByName("NoSuchDecoder", &input.lattice(), &separators,
                                                     nullptr, nullptr, {}),
            nullptr);
  // With the token lattice's in-edge limit at its default 0 no edge is kept.
  proto::DecoderSetting setting;
  setting.set_max_input_length(8);
  setting.set_input_lattice_max_in_edges(4);
  input.ResetDecoderSetting(setting);
  input.Push({ScoredInput("a", 0)}, kCharacterInput);
  auto decoder = TokenDecoderBaseRegisterer::CreateByName("TokenDecoder", &input.lattice(),
                                                          &separators, nullptr, nullptr, {});
  decoder->ResetDecoderSetting(setting);
  const auto dictionary = testing::WriteTokenDictionary(Tokens());
  decoder->SetTokenDictionary(dictionary.get());
  decoder->DecodeFrom(0);
  EXPECT_EQ(decoder->token_lattice().in_edge_count(1), 0);
  EXPECT_FALSE(decoder->Compact({0, 0}));
  EXPECT_TRUE(decoder->Compact({0, 1}));
}

// Against an exhaustive segmentation: every token over [s, e) that starts
// where some split of the input into dictionary tokens ends, scored as the
// sum of its characters' scores, and the best split's score.
struct Segmentation {
  std::set<std::tuple<int, int, uint64_t, float>> tokens;
  float best = -1e30f;
};

void Split(const std::string& input, const std::vector<float>& scores,
           const std::vector<TokenEntry>& dictionary, int start, float sum, Segmentation* out) {
  if (start == static_cast<int>(input.size())) out->best = std::max(out->best, sum);
  for (const TokenEntry& token : dictionary) {
    if (input.compare(start, token.text.size(), token.text) != 0) continue;
    const int end = start + static_cast<int>(token.text.size());
    float score = 0;
    for (int i = start; i < end; ++i) score += scores[i];
    out->tokens.insert({start, end, token.id, score});
    Split(input, scores, dictionary, end, sum + score, out);
  }
}

TEST_F(TokenDecoderTest, MatchesAnExhaustiveSegmentation) {
  std::mt19937 random(72);
  std::uniform_int_distribution<int> letter(0, 3);  // "d" is in no token
  std::uniform_int_distribution<int> length(1, 9);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += static_cast<char>('a' + letter(random));
    std::vector<float> scores;
    input_.ResetFrom(0);
    for (size_t i = 0; i < text.size(); ++i) {
      scores.push_back(-0.25f * static_cast<float>(i % 3));
      input_.Push({ScoredInput(text.substr(i, 1), scores.back())}, kCharacterInput);
    }
    decoder_->DecodeFrom(0);

    Segmentation expected;
    Split(text, scores, Tokens(), 0, 0, &expected);
    std::set<std::tuple<int, int, uint64_t, float>> found;
    const TokenLattice& lattice = decoder_->token_lattice();
    std::vector<float> best(text.size() + 1, -1e30f);
    best[0] = 0;
    for (int v = 1; v <= static_cast<int>(text.size()); ++v) {
      for (int i = 0; i < lattice.in_edge_count(v); ++i) {
        const TokenEdge& e = *lattice.in_edge_at(v, i);
        found.insert({e.from, e.to, e.value.token_id, e.score});
        best[v] = std::max(best[v], best[e.from] + e.score);
      }
    }
    // Tokens that start where a split ends, whether or not the rest of the
    // input splits: the brute force lists only tokens on complete splits of
    // a prefix, which is the same set.
    EXPECT_EQ(found, expected.tokens) << text;
    if (expected.best > -1e29f) {
      EXPECT_FLOAT_EQ(best[text.size()], expected.best) << text;
    }
  }
}

// This test program does not link the corrector library: a setting that asks
// for correction finds no auto-corrector registered and decodes as without
// one.
TEST_F(TokenDecoderTest, CorrectionSettingWithoutTheCorrectorLinked) {
  proto::DecoderSetting setting = Setting();
  setting.mutable_corrector_setting()->set_correction_model_name("LatinCorrectionModel");
  setting.mutable_corrector_setting()->set_max_edit_distance(1);
  setting.mutable_corrector_setting()->mutable_correction_model_setting()->set_typo_score(-1);
  decoder_->SetForwardOrderTokenDictionary(dictionary_.get());
  decoder_->ResetDecoderSetting(setting);
  EXPECT_EQ(decoder_->auto_corrector(), nullptr);
  Type("abc", -1);
  decoder_->DecodeFrom(0);
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1", "0-2:3", "1-2:2", "0-3:4", "1-3:7", "2-3:6"));
}

}  // namespace token_decoder_test
}  // namespace i18n_input::engine::hmm
