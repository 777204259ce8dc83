#include "i18n/input/engine/hmm/internal/decoder/contextual_ngram_viterbi_decoder_delegate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/storage/testing/polyphone_writer.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace i18n_input::engine::hmm {
namespace {

using StateNode = NGramViterbiDecoderDelegate::Node;
using StateNGram = NGramViterbiDecoderDelegate::NGram;

constexpr int32_t kBos = 1;       // the dictionary's begin-of-sentence value
constexpr int32_t kEos = 2;       // and its end-of-sentence value
constexpr int32_t kBank = 0x94F6;   // a plain character before the polyphone
constexpr int32_t kRow = 0x884C;    // the polyphone: read "hang" or "xing"
constexpr int32_t kAfter = 0x4E1A;  // a plain character after it

// Gives each state one token whose first text is the state's reading.
class ReadingTokenBuilder : public TokenBuilder {
 public:
  ReadingTokenBuilder() : TokenBuilder(nullptr, nullptr, nullptr, nullptr) {}
  void Read(const DecodingState* state, const std::string& text) {
    edges_.emplace_back(0.0f, 0.0f, kCharacterInput, text, 0, 1);
    readings_[state] = &edges_.back();
  }
  void GetTokensFromDecodingState(const DecodingState& state,
                                  std::vector<Token>* tokens) const override {
    auto it = readings_.find(&state);
    if (it == readings_.end()) return;
    Token& token = tokens->emplace_back();
    token.input_units.emplace_back().set_edge(it->second);
  }

 private:
  std::deque<InputEdge> edges_;
  std::map<const DecodingState*, const InputEdge*> readings_;
};

// The dictionary: after "bank" the polyphone reads "hang" (0.9) rather than
// "xing" (0.1); followed by "after" with the first word forgotten, "hang"
// has 0.5.
std::unique_ptr<BasePolyphoneWordDictionary> Dictionary() {
  return polyphone_writer::Write({{kRow,
                                   {{"hang", {kBos, kBank, kRow}, 9000},
                                    {"xing", {kBos, kBank, kRow}, 1000},
                                    {"hang", {kBos, kRow, kAfter}, 5000}}}});
}

class ContextualDelegateTest : public ::testing::Test {
 protected:
  ContextualDelegateTest() {
    delegate_.ResetDecoderSetting(proto::DecoderSetting());
    delegate_.SetTokenBuilder(&builder_);
  }

  const DecodingState* State(int32_t word_id, int start, int end, float channel,
                             const std::string& reading = "") {
    DecodingState& state = states_.emplace_back();
    state.word_id = static_cast<uint32_t>(word_id);
    state.start = static_cast<int16_t>(start);
    state.end = static_cast<int16_t>(end);
    state.channel_score = channel;
    if (!reading.empty()) builder_.Read(&state, reading);
    return &state;
  }

  // Scores `state` on top of `previous` as the decoder would, keeping the
  // node (and the context the delegate wrote into it).
  const StateNode* Extend(const StateNode* previous, const DecodingState* state, float* score) {
    StateNode& node = nodes_.emplace_back();
    node.state = state;
    node.previous = previous;
    delegate_.PrepareContext(state, &node.context);
    *score = delegate_.GetHmmScore(StateNGram{delegate_.GetNgramOrder(), &node, 0}, nullptr,
                                   &node.context);
    return &node;
  }

  ReadingTokenBuilder builder_;
  ContextualNGramViterbiDecoderDelegate delegate_;
  std::deque<DecodingState> states_;
  std::deque<StateNode> nodes_ = std::deque<StateNode>(1);  // the root
};

TEST_F(ContextualDelegateTest, WithoutDictionaryScoresLikeThePlainDelegate) {
  NGramViterbiDecoderDelegate plain;
  plain.ResetDecoderSetting(proto::DecoderSetting());
  EXPECT_EQ(delegate_.GetNgramOrder(), 1);
  const DecodingState* bank = State(kBank, 0, 1, -0.25f);
  const DecodingState* row = State(kRow, 1, 2, -0.5f, "hang");
  float score = 0;
  const StateNode* first = Extend(&nodes_[0], bank, &score);
  const StateNode* second = Extend(first, row, &score);
  EXPECT_EQ(second->context, 0u);
  EXPECT_EQ(score, plain.GetHmmScore(StateNGram{1, second, 0}, nullptr, nullptr));
}

TEST_F(ContextualDelegateTest, OrderIsTheLargerOfModelAndDictionary) {
  auto dictionary = Dictionary();
  delegate_.SetPolyphoneWordDictionary(dictionary.get());
  EXPECT_EQ(delegate_.GetNgramOrder(), 3);
}

// The first estimate replaces the channel score; a later word refines it:
// the new estimate (reached with the first word forgotten) is weighted with
// the first by context length + 1, and the adjustment is the change.
TEST_F(ContextualDelegateTest, EstimatesReplaceTheChannelScoreAndAreRefined) {
  auto dictionary = Dictionary();
  delegate_.SetPolyphoneWordDictionary(dictionary.get());
  const DecodingState* row_alone = State(kRow, 0, 1, -0.5f, "hang");
  const DecodingState* bank = State(kBank, 0, 1, 0.0f);
  const DecodingState* row = State(kRow, 1, 2, -0.5f, "hang");
  const DecodingState* after = State(kAfter, 2, 3, -0.75f);

  float score = 0;
  // One word: nothing to condition on.
  const StateNode* alone = Extend(&nodes_[0], row_alone, &score);
  EXPECT_EQ(score, -0.5f);
  EXPECT_EQ(alone->context, 1u);

  Extend(&nodes_[0], bank, &score);
  const StateNode* bank_node = &nodes_.back();
  EXPECT_EQ(bank_node->context, 0u);
  const StateNode* row_node = Extend(bank_node, row, &score);
  const float first = std::log(0.9f);
  EXPECT_FLOAT_EQ(score, -0.5f + (first - -0.5f));
  const auto [k, v] = ContextualNGramViterbiDecoderDelegate::GetContextLocation(row_node->context);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(row_node->context & 1, 1u);
  const std::vector<ContextScoreInfo>& infos = delegate_.GetContextScoreInfos(row_node);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].context_length, 1);
  EXPECT_EQ(infos[0].relative_position, 0);
  EXPECT_FLOAT_EQ(infos[0].accumulated_score, first);

  const StateNode* after_node = Extend(row_node, after, &score);
  const float second = std::log(0.5f);
  const float accumulated = second * 2 / 4 + first * 2 / 4;
  EXPECT_FLOAT_EQ(score, -0.75f + (accumulated - first));
  const std::vector<ContextScoreInfo>& later = delegate_.GetContextScoreInfos(after_node);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].context_length, 1);
  EXPECT_EQ(later[0].relative_position, -1);
  EXPECT_FLOAT_EQ(later[0].accumulated_score, accumulated);
  EXPECT_EQ(after_node->context & 1, 0u);

  // Cutting the store back forgets the lists of vertex 2 and later.
  delegate_.ResetFrom(2);
  EXPECT_TRUE(delegate_.GetContextScoreInfos(row_node).empty());
  EXPECT_TRUE(delegate_.GetContextScoreInfos(after_node).empty());
}

TEST_F(ContextualDelegateTest, UnknownContextGivesNoAdjustment) {
  auto dictionary = Dictionary();
  delegate_.SetPolyphoneWordDictionary(dictionary.get());
  const DecodingState* other = State(kAfter, 0, 1, 0.0f);
  const DecodingState* row = State(kRow, 1, 2, -0.5f, "hang");
  float score = 0;
  const StateNode* node = Extend(Extend(&nodes_[0], other, &score), row, &score);
  EXPECT_EQ(score, -0.5f);
  EXPECT_TRUE(delegate_.GetContextScoreInfos(node).empty());
}

// Greedily the polyphone reads "xing" (the better channel score); after
// "bank" the dictionary knows it is "hang", and the search follows it.
TEST_F(ContextualDelegateTest, SearchChoosesTheReadingByContext) {
  auto dictionary = Dictionary();
  const DecodingState* bank = State(kBank, 0, 1, 0.0f);
  const DecodingState* xing = State(kRow, 1, 2, -0.5f, "xing");
  const DecodingState* hang = State(kRow, 1, 2, -1.5f, "hang");
  const struct {
    const PolyphoneWordDictionaryInterface* dictionary;
    const DecodingState* best;
  } kCases[] = {{nullptr, xing}, {dictionary.get(), hang}};
  for (const auto& c : kCases) {
    delegate_.SetPolyphoneWordDictionary(c.dictionary);
    delegate_.ResetFrom(0);
    lib::viterbi::ViterbiDecoder<DecodingState> decoder;
    decoder.Initialize({2, 0, 0, false}, &delegate_);
    decoder.AddState(0, 1, bank);
    decoder.AddState(1, 2, xing);
    decoder.AddState(1, 2, hang);
    decoder.FinishAddState(2);
    std::vector<lib::viterbi::Path<DecodingState>> paths;
    decoder.GetBestPaths(2, &paths);
    ASSERT_FALSE(paths.empty());
    ASSERT_EQ(paths[0].states.size(), 2u);
    EXPECT_EQ(paths[0].states[1], c.best) << (c.dictionary != nullptr);
  }
}

// With the end context, a text that ends after the polyphone reads it by
// the dictionary's words for the end: "xing" after "bank", "hang" after
// anything else; without it, as the words before it give it.
TEST_F(ContextualDelegateTest, TheEndOfTheTextIsContextForTheLastWord) {
  auto dictionary = polyphone_writer::Write({{kRow,
                                              {{"hang", {kBos, kBank, kRow}, 9000},
                                               {"xing", {kBos, kBank, kRow}, 1000},
                                               {"hang", {kBos, kRow, kEos}, 7000},
                                               {"xing", {kBank, kRow, kEos}, 8000}}}});
  EXPECT_EQ(dictionary->EndOfSentence(), kEos);
  delegate_.SetEndContext(true);
  EXPECT_FALSE(delegate_.ScoresEnds()) << "no dictionary";
  delegate_.SetPolyphoneWordDictionary(dictionary.get());
  const DecodingState* bank = State(kBank, 0, 1, 0.0f);
  const DecodingState* other = State(kAfter, 0, 1, 0.0f);
  const DecodingState* xing = State(kRow, 1, 2, -0.5f, "xing");
  const DecodingState* hang = State(kRow, 1, 2, -1.5f, "hang");
  const struct {
    const DecodingState* before;
    bool end_context;
    const DecodingState* best;
    float score;
  } kCases[] = {
      {bank, false, hang, std::log(0.9f)},  {bank, true, xing, std::log(0.8f)},
      {other, false, xing, -0.5f},          {other, true, hang, std::log(0.7f)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.before == bank ? "bank" : "other") +
                 (c.end_context ? ", end context" : ""));
    delegate_.SetEndContext(c.end_context);
    EXPECT_EQ(delegate_.ScoresEnds(), c.end_context);
    delegate_.ResetFrom(0);
    lib::viterbi::ViterbiDecoder<DecodingState> decoder;
    decoder.Initialize({2, 0, 0, false}, &delegate_);
    decoder.AddState(0, 1, c.before);
    decoder.AddState(1, 2, xing);
    decoder.AddState(1, 2, hang);
    decoder.FinishAddState(2);
    std::vector<lib::viterbi::Path<DecodingState>> paths;
    decoder.GetBestPaths(2, &paths);
    ASSERT_EQ(paths.size(), 2u);
    ASSERT_EQ(paths[0].states.size(), 2u);
    EXPECT_EQ(paths[0].states[1], c.best);
    EXPECT_NEAR(paths[0].score, c.score, 1e-5);
  }
}

TEST(ContextualRt13nDelegateTest, NamesStatesByTheirTokensCharacter) {
  // IsPolyphoneState reads the character bits of the first token's id.
  auto dictionary = Dictionary();
  const struct {
    uint64_t token_id;
    bool polyphone;
  } kCases[] = {{uint64_t{kRow}, true}, {uint64_t{kRow} | (uint64_t{5} << 40), true},
                {uint64_t{kBank}, false}};
  for (const auto& c : kCases) {
    class OneToken : public TokenBuilder {
     public:
      explicit OneToken(uint64_t id) : TokenBuilder(nullptr, nullptr, nullptr, nullptr), id_(id) {}
      void GetTokensFromDecodingState(const DecodingState&,
                                      std::vector<Token>* tokens) const override {
        tokens->emplace_back().value.token_id = id_;
      }

     private:
      uint64_t id_;
    } builder(c.token_id);
    ContextualRt13nViterbiDecoderDelegate delegate;
    delegate.SetPolyphoneWordDictionary(dictionary.get());
    DecodingState state;
    EXPECT_FALSE(delegate.IsPolyphoneState(&state));  // no tokens
    delegate.SetTokenBuilder(&builder);
    EXPECT_EQ(delegate.IsPolyphoneState(&state), c.polyphone) << c.token_id;
    StateNode node;
    node.state = &state;
    EXPECT_EQ(delegate.GetPolyphoneIdAndToken(&node).first, c.token_id & 0x1FFFFF);
  }
}

// A state of several characters is named by itself where the dictionary's
// contexts name the word, else not at all (0); one character never is.
TEST(ContextualRt13nDelegateTest, NamesWordsTheDictionaryKnowsByThemselves) {
  const int32_t da = 0x5927, jia = 0x5BB6, ren = 0x4EBA;
  const int32_t dajia = WordContextValue({da, jia});
  auto dictionary =
      polyphone_writer::Write({{kRow, {{"hang", {kBos, dajia, kRow}, 9000}}}});
  class Tokens : public TokenBuilder {
   public:
    explicit Tokens(std::vector<uint64_t> ids)
        : TokenBuilder(nullptr, nullptr, nullptr, nullptr), ids_(std::move(ids)) {}
    void GetTokensFromDecodingState(const DecodingState&,
                                    std::vector<Token>* tokens) const override {
      for (uint64_t id : ids_) tokens->emplace_back().value.token_id = id;
    }

   private:
    std::vector<uint64_t> ids_;
  };
  const struct {
    std::vector<uint64_t> token_ids;
    int32_t id;
  } kCases[] = {
      {{da, jia}, dajia},
      {{da | (uint64_t{5} << 40), jia}, dajia},  // the character bits only
      {{da, ren}, 0},                            // a word the contexts do not name
      {{jia, da}, 0},
      {{da}, 0},
      {{}, 0},
  };
  for (const auto& c : kCases) {
    Tokens builder(c.token_ids);
    ContextualRt13nViterbiDecoderDelegate delegate;
    delegate.SetTokenBuilder(&builder);
    DecodingState state;
    state.end = static_cast<int16_t>(c.token_ids.size());  // a vertex a token
    StateNode node;
    node.state = &state;
    EXPECT_EQ(delegate.GetWordContextId(&node), 0) << "no dictionary";
    delegate.SetPolyphoneWordDictionary(dictionary.get());
    EXPECT_EQ(delegate.GetWordContextId(&node), c.id) << c.token_ids.size();
    // The first character still names it where the word does not.
    if (!c.token_ids.empty()) {
      EXPECT_EQ(delegate.GetPolyphoneIdAndToken(&node).first, c.token_ids[0] & 0x1FFFFF);
    }
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
