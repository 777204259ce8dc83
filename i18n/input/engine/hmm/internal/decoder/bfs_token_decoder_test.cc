/*
 * Runs BFSTokenDecoder end to end over a four-entry dictionary and a typed input lattice, then
 * compares the resulting token edges. Edges are written as "from-to:id", with a "p" after prefix
 * matches. Start must come first in each test, since it creates the decoder with the wanted
 * settings and gives it the dictionary; input is then added and DecodeFrom fills the lattice that
 * the checks read.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

namespace i18n_input::engine::hmm {
namespace bfs_token_decoder_test {

using ::testing::ElementsAre;
using testing::TokenEntry;

constexpr uint64_t kCategory1 = uint64_t{1} << 29;

// "a", "b" and "c" score 0; "ab" -4 (level 51).
std::vector<TokenEntry> Tokens() {
  return {{"a", kCategory1 | 1, 0},
          {"b", kCategory1 | 2, 0},
          {"ab", kCategory1 | 3, 51},
          {"c", kCategory1 | 6, 0}};
}

class BFSTokenDecoderTest : public TokenDecoderFixture {
 protected:
  // The decoder receives a raw pointer, so the dictionary is held by the fixture to outlive this
  // call.
  void Start(bool separators_only = false, bool unknown = false) {
    proto::TokenDecoderSetting token_setting;
    token_setting.set_token_start_requires_separator(separators_only);
    token_setting.set_use_least_unknown_filter(unknown);
    TokenDecoderFixture::Start("BFSTokenDecoder", token_setting);
    dictionary_ = testing::WriteForwardTokenDictionary(Tokens());
    decoder_->SetTokenDictionary(dictionary_.get());
  }

  std::unique_ptr<ForwardTokenDictionary> dictionary_;
};

// The dictionary's share of a full match's score, which the decoder adds to score but not to
// ranking_score.
float Full() { return ForwardTokenDictionary::kFullMatchGenerationLogProb; }
constexpr float kLowest = std::numeric_limits<float>::lowest();

TEST_F(BFSTokenDecoderTest, DecodesTheEntriesOfEachVertex) {
  Start();
  Type("abc", -1);
  EXPECT_EQ(decoder_->DecodeFrom(0), 0);
  // "a" also reaches "ab" as a prefix match.
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1", "0-1:3p", "0-2:3", "1-2:2", "2-3:6"));
  const TokenEdge& ab = *decoder_->token_lattice().in_edge_at(2, 0);
  ASSERT_EQ(ab.from, 0);
  // Two units at -1 each give -2; the generation score comes on top here and is absent from the
  // ranking score below.
  EXPECT_FLOAT_EQ(ab.score, -2 + Full());
  EXPECT_FLOAT_EQ(ab.ranking_score, -2);
  EXPECT_EQ(ab.input_path_length, 2u);
  EXPECT_EQ(ab.value.token_id & token_utils::kNotJoinableBit, 0u);
  const TokenBuilder builder(&input_.lattice(), decoder_.get(), nullptr, nullptr);
  EXPECT_EQ(Token(builder, ab).GetString(false), "ab");

  // Incremental decoding gives the same lattice.
  const std::vector<std::string> all = TokenEdges();
  // Only vertices 2 and 3 are rebuilt. Token 0-2 crosses that boundary, so it reappears only if
  // the iterator kept what it had matched up to vertex 1.
  decoder_->DecodeFrom(2);
  EXPECT_EQ(TokenEdges(), all);
}

TEST_F(BFSTokenDecoderTest, ScoreSumsSaturate) {
  Start();
  // Adding two lowest floats plainly would give minus infinity; the sums must stop at the lowest
  // finite value.
  Type("ab", kLowest);
  decoder_->DecodeFrom(0);
  const TokenEdge& ab = *decoder_->token_lattice().in_edge_at(2, 0);
  ASSERT_EQ(ab.from, 0);
  EXPECT_EQ(ab.ranking_score, kLowest);
  EXPECT_EQ(ab.score, kLowest);
}

TEST_F(BFSTokenDecoderTest, TokensStartOnlyAtSeparatorsWhenAsked) {
  struct Case {
    bool separators_only;
    bool separator_at_1;
    std::vector<std::string> edges;
  };
  const Case cases[] = {
      {false, false, {"0-1:1", "0-1:3p", "0-2:3", "1-2:2"}},
      // "b" cannot start a token at 1, but still continues "a".
      {true, false, {"0-1:1", "0-1:3p", "0-2:3"}},
      // At a separator "b" starts a token and no longer continues "a".
      {true, true, {"0-1:1", "0-1:3p", "1-2:2"}},
  };
  for (const Case& c : cases) {
    Start(c.separators_only);
    // One fixture serves all cases, so separators and input left by the previous case are cleared
    // before typing again.
    separators_ = SeparatorManager();
    if (c.separator_at_1) separators_.set_separator_at(1, kTokenSeparator);
    input_.ResetFrom(0);
    Type("ab");
    decoder_->DecodeFrom(0);
    EXPECT_EQ(TokenEdges(), c.edges) << c.separators_only << c.separator_at_1;
  }
}

TEST_F(BFSTokenDecoderTest, UnknownTokensFillVerticesWithoutTokens) {
  Start(false, /*unknown=*/true);
  Type("ax");
  // An input edge without text from 2 to 3: it matches no entry, so vertex 3 gets the unknown
  // token for empty input.
  input_.AddInputEdge(2, 3, ScoredInput("", 0), kCharacterInput, true, nullptr);
  input_.Push({ScoredInput("c", 0)}, kCharacterInput);
  input_.Push({ScoredInput("y", -20000)}, kCharacterInput);  // not confident
  decoder_->DecodeFrom(0);
  const uint64_t x = token_utils::MakeUnknownTokenId(U'x');
  const uint64_t empty = token_utils::MakeUnknownTokenId(token_utils::kEmptyInputCodePoint);
  EXPECT_EQ(x, 0xF4000000u | 'x');
  // The edge strings show just the low 24 bits of an id, hence the masks; the full ids are
  // compared separately below.
  EXPECT_THAT(TokenEdges(), ElementsAre("0-1:1", "0-1:3p", "1-2:" + std::to_string(x & 0xFFFFFF),
                                        "2-3:" + std::to_string(empty & 0xFFFFFF), "3-4:6"));
  const TokenEdge& unknown = *decoder_->token_lattice().in_edge_at(2, 0);
  EXPECT_EQ(unknown.value.token_id, x);
  EXPECT_EQ(unknown.value.encoded_string, "x");
  EXPECT_EQ(unknown.score, kLowest);
  EXPECT_TRUE(unknown.confident);
  EXPECT_EQ(decoder_->token_lattice().in_edge_at(3, 0)->value.token_id, empty);
  // Vertex 5's only input is not confident: no unknown token.
  EXPECT_EQ(decoder_->token_lattice().in_edge_count(5), 0);
}

TEST_F(BFSTokenDecoderTest, BulkSourceTokensBypassTheFilters) {
  Start(false, /*unknown=*/true);
  Type("c");
  ScoredTokenSequence sequence;
  sequence.tokens = {{"ab", 0}};
  sequence.score = -2;
  // The bulk run begins at vertex 1, after the typed "c", so the single token "ab" forms one input
  // edge from 1 to 2.
  lib::lattice::Range range{1, 1};
  ASSERT_TRUE(input_.BulkInput({sequence}, kBulkSourceTokenInput, &range, nullptr));
  decoder_->DecodeFrom(0);
  const TokenLattice& lattice = decoder_->token_lattice();
  // Vertex 2: the bulk token, not joinable (language 0), added unfiltered,
  // and the unknown token of the vertex, which has no filtered token.
  std::vector<uint64_t> ids;
  for (int i = 0; i < lattice.in_edge_count(2); ++i)
    ids.push_back(lattice.in_edge_at(2, i)->value.token_id);
  // The entry keeps its dictionary id with the not-joinable bit added, which is why whole ids are
  // compared. The unknown token is made from "a", the first character of the bulk text.
  EXPECT_THAT(ids, ::testing::UnorderedElementsAre(kCategory1 | 3 | token_utils::kNotJoinableBit,
                                                   token_utils::MakeUnknownTokenId(U'a')));
  // A start beyond the last vertex decodes nothing and is returned unchanged.
  EXPECT_EQ(decoder_->DecodeFrom(9), 9);
}

TEST_F(BFSTokenDecoderTest, WithoutADictionaryOnlyUnknownTokens) {
  Start(false, /*unknown=*/true);
  // Takes away the dictionary that Start installed, which also drops the iterator; decoding must
  // then run without one.
  decoder_->SetTokenDictionary(nullptr);
  Type("ab");
  decoder_->DecodeFrom(0);
  // One unknown token for each of the vertices 1 and 2.
  EXPECT_EQ(TokenEdges().size(), 2u);
  // Even an extremely poor weight is kept, since this decoder's pruning hook does not look at it.
  EXPECT_FALSE(static_cast<BFSTokenDecoder*>(decoder_.get())->CanPrune(0, 1, -1e30f));
}

}  // namespace bfs_token_decoder_test
}  // namespace i18n_input::engine::hmm
