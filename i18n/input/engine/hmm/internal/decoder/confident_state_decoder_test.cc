#include "i18n/input/engine/hmm/internal/decoder/confident_state_decoder.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/sub_state_decoder_fixture.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::ElementsAre;

class ConfidentStateDecoderTest : public SubStateDecoderFixture {
 protected:
  void Start() {
    StartDecoder(proto::SubStateDecoderSetting::CONFIDENT_STATE_DECODER, Context());
  }
  const ConfidentStateDecoder& confident() const {
    return static_cast<const ConfidentStateDecoder&>(*decoder_);
  }
};

// "a" "b" "c": the dictionary knows "ab" as a whole, so vertex 2 gets that
// word; nothing covers "abc", so vertex 3 gets the best chain of tokens,
// spelled by the per-token words.
TEST_F(ConfidentStateDecoderTest, DictionaryWordOrElseTheBestTokenChain) {
  SetWords({{"a", "A", 10}, {"b", "B", 10}, {"c", "C", 10}, {"ab", "AB", 5}});
  AddToken(0, 1, "a");
  AddToken(1, 2, "b");
  AddToken(2, 3, "c");
  Start();
  DecodeAll();
  EXPECT_THAT(StatesAt(1), ElementsAre("0-1:A"));
  EXPECT_THAT(StatesAt(2), ElementsAre("0-2:AB"));
  EXPECT_THAT(StatesAt(3), ElementsAre("0-3:ABC"));

  const DecodingState& word = *states_.in_edge_at(2, 0);
  EXPECT_EQ(word.GetCandidateType(), proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  EXPECT_EQ(word.state_id, ConfidentStateDecoder::MakeStateId(1, 0));
  EXPECT_EQ(confident().GetPrimaryDataSource(word), 0);
  EXPECT_EQ(word.flags, 0x0200 | 0x0010 | 0x0008 | 0x0004 | 0x0001);
  EXPECT_FLOAT_EQ(word.channel_score, -2.0f);  // path weight, key score 0
  EXPECT_FLOAT_EQ(word.ranking_score, word.channel_score + word.word_score);
  EXPECT_EQ(word.data_source, 2u | (1u << 25));

  const DecodingState& chain = *states_.in_edge_at(3, 0);
  EXPECT_EQ(chain.state_id, ConfidentStateDecoder::MakeStateId(2, 16383));
  EXPECT_EQ(confident().GetPrimaryDataSource(chain), -1);
  EXPECT_EQ(chain.flags, 0x30C);
  EXPECT_FLOAT_EQ(chain.channel_score, -3.0f);
  EXPECT_FLOAT_EQ(chain.word_score, -80.0f);
  EXPECT_FLOAT_EQ(chain.ranking_score, -83.0f);
  EXPECT_EQ(chain.data_source, 1u << 25);
  // The last confident path's token starts.
  EXPECT_THAT(confident().boundaries(), ElementsAre(0, 1, 2));
  EXPECT_FLOAT_EQ(from_start_.GetBestScoreFromStart(3), -80.0f);
}

// "x" then two tokens into vertex 2; no dictionary word covers both, so the
// best chain decides.
TEST_F(ConfidentStateDecoderTest, ChainTakesConfidentEdgesFewerInitialsThenHigherRank) {
  SetWords({{"x", "X", 10}, {"a", "A", 10}, {"b", "B", 10}, {"c", "C", 10}, {"d", "D", 10}});
  struct Case {
    std::string name;
    // Two edges into vertex 2: (key, confident, score, initial).
    std::vector<std::tuple<std::string, bool, float, bool>> edges;
    std::string word;
  };
  const Case cases[] = {
      {"higher rank", {{"a", true, -2, false}, {"b", true, -1, false}}, "B"},
      {"equal rank keeps the first", {{"a", true, -1, false}, {"b", true, -1, false}}, "A"},
      {"confident only", {{"a", true, -5, false}, {"b", false, -1, false}}, "A"},
      {"fewer initials", {{"c", true, -5, false}, {"d", true, -1, true}}, "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tokens_.ResetFrom(0);
    states_.ResetFrom(0);
    pool_.Truncate(0);
    AddToken(0, 1, "x");
    for (const auto& [key, sure, score, initial] : c.edges) {
      AddToken(1, 2, key, sure, score, initial ? token_utils::kInitialTokenBit : 0);
    }
    Start();
    DecodeAll();
    EXPECT_THAT(StatesAt(2), ElementsAre("0-2:X" + c.word));
  }
}

TEST_F(ConfidentStateDecoderTest, PersonalEntriesAndLongChainsMakeNoState) {
  // The personal dictionary's word never becomes a confident state; the
  // token chain does.
  generation_model_data::DictionarySpec personal;
  personal.data_id = "personal";
  personal.source = proto::PERSONAL_DICTIONARY;
  personal.entries.push_back({"ab", "P", 0, generation_model_data::ValuePayload(1)});
  generation_model_data::DictionarySpec system;
  system.data_id = "system";
  system.entries = {{"a", "A", 0, generation_model_data::ValuePayload(10)},
                    {"b", "B", 0, generation_model_data::ValuePayload(10)}};
  SetDictionaries({system, personal});
  model_ = NewModel();
  AddToken(0, 1, "a");
  AddToken(1, 2, "b");
  Start();
  DecodeAll();
  ASSERT_EQ(states_.in_edge_count(2), 1);
  EXPECT_EQ(states_.in_edge_at(2, 0)->word_score, -80.0f);

  // A chain of 256 tokens is too long for a token path.
  tokens_.ResetFrom(0);
  states_.ResetFrom(0);
  pool_.Truncate(0);
  sub_setting_.set_lookup_whole_words(false);
  sub_setting_.set_word_from_input_string(true);
  for (int v = 1; v <= 256; ++v) AddToken(v - 1, v, "z");
  Start();
  DecodeAll();
  EXPECT_EQ(states_.in_edge_count(255), 1);
  EXPECT_EQ(states_.in_edge_count(256), 0);
}

// "a" "b" then "cd" over two vertices (and "c" into vertex 3): the path to
// vertex 4 has boundaries 0, 1, 2, so a reset to 4 re-decodes vertex 3 and
// overwrites its confident state in place.
TEST_F(ConfidentStateDecoderTest, ResetRedecodesFromTheLastBoundaryInPlace) {
  SetWords({{"a", "A", 10}, {"b", "B", 10}, {"c", "C", 10}, {"cd", "CD", 10}});
  AddToken(0, 1, "a");
  AddToken(1, 2, "b");
  AddToken(2, 3, "c");
  AddToken(2, 4, "cd");
  Start();
  DecodeAll();
  EXPECT_THAT(StatesAt(3), ElementsAre("0-3:ABC"));
  EXPECT_THAT(StatesAt(4), ElementsAre("0-4:ABCD"));
  ASSERT_THAT(confident().boundaries(), ElementsAre(0, 1, 2));
  const uint64_t before = states_.in_edge_at(3, 0)->state_id;

  states_.ResetFrom(4);
  pool_.Truncate(4);
  decoder_->ResetFrom(4);
  ASSERT_EQ(states_.in_edge_count(3), 1);
  EXPECT_NE(states_.in_edge_at(3, 0)->state_id, before);
  EXPECT_THAT(StatesAt(3), ElementsAre("0-3:ABC"));
  decoder_->DecodeVertexPreViterbi(4);
  EXPECT_THAT(StatesAt(4), ElementsAre("0-4:ABCD"));
}

TEST_F(ConfidentStateDecoderTest, NewModelRequiresDecodingFromTheStart) {
  SetWords({{"a", "A", 10}, {"b", "B", 10}});
  AddToken(0, 1, "a");
  AddToken(1, 2, "b");
  Start();
  decoder_->DecodeVertexPreViterbi(2);
  EXPECT_EQ(states_.in_edge_count(2), 0);
  decoder_->DecodeVertexPreViterbi(1);
  decoder_->DecodeVertexPreViterbi(2);
  EXPECT_EQ(states_.in_edge_count(2), 1);
}

TEST_F(ConfidentStateDecoderTest, WordSeparatorStartsTheState) {
  SetWords({{"a", "A", 10}, {"b", "B", 10}, {"ab", "AB", 5}});
  separators_.set_separator_at(1, kWordSeparator);
  AddToken(0, 1, "a");
  AddToken(1, 2, "b");
  Start();
  DecodeAll();
  EXPECT_THAT(StatesAt(2), ElementsAre("1-2:B"));
}

TEST(ConfidentStateIdTest, CounterAndDataSourceLayout) {
  EXPECT_EQ(ConfidentStateDecoder::MakeStateId(0, 3), (uint64_t{1} << 14) | 3);
  EXPECT_EQ(ConfidentStateDecoder::MakeStateId(ConfidentStateDecoder::kStateCodeSize, 0x7FFF),
            (uint64_t{1} << 14) | 0x3FFF);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
