/*
 * Checks the delegate's weights, beam widths and scores, the model-based ones against a reference
 * n-gram table built from the same sentences as the model. LmFixture supplies the model's reader
 * and the reference scores, StateChain builds the linked nodes that a score is read from, and
 * Setting fills in the weight and the mode. The tests that use a model apply the setting, hand
 * over the reader, grow a chain and score its last node. The fixture owns the reader while the
 * delegate just points to it, so the fixture has to live as long as the scoring does.
 */
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::IdNGramModel;
using tools::input_engine_lm::PlainNGramTable;
using StateNode = NGramViterbiDecoderDelegate::Node;
using StateNGram = NGramViterbiDecoderDelegate::NGram;

// A language model of the test sentences, its reader and the reference
// table its scores are checked against.
struct LmFixture {
  // The reader and the reference table both come from `ids`; the table also gets a function that
  // quantizes costs, so its scores can be compared closely with those of the stored model.
  explicit LmFixture(int order)
      : ids(lm_testing::Model(order)),
        table(ids, [](float cost) { return lm_testing::Quantized(cost); }) {
    auto bytes = tools::input_engine_lm::WriteLoudsNgramModel(ids);
    EXPECT_TRUE(bytes.ok()) << bytes.status();
    reader = lm_testing::Load<LanguageModelReaderBase>("CompactLoudsNgramModel", *bytes);
  }
  uint32_t Id(const std::string& word) const {
    for (uint32_t id = 0; id < ids.words.size(); ++id) {
      if (ids.words[id] == word) return id;
    }
    // An unlisted word marks the test as failed but does not stop it; the 0 returned merely lets
    // the caller go on.
    ADD_FAILURE() << word;
    return 0;
  }
  // The reference score of the last of `words` after the others, padded in
  // front with sentence starts to `order` ids.
  float Score(const std::vector<uint32_t>& words, int order) const {
    // Starts as `order` sentence starts, then the newest words overwrite the tail. With order 3,
    // {the, cat} becomes (start, the, cat), and a fourth, older word would be dropped.
    std::vector<uint32_t> query(order, ids.sentence_start);
    std::copy(words.end() - std::min<int>(order, words.size()), words.end(),
              query.end() - std::min<int>(order, words.size()));
    return table.Score(query.data(), order, -100.0f);
  }

  // Declared before `table` because members are initialized in this order and the table is built
  // from it.
  IdNGramModel ids;
  PlainNGramTable table;
  std::unique_ptr<LanguageModelReaderBase> reader;
};

// A path of states and the nodes that chain them, root first.
class StateChain {
 public:
  // Appends a state for `word_id` and its node.
  const StateNode* Add(uint32_t word_id, float channel, float word, float adjustment = 0) {
    DecodingState& state = states_.emplace_back();
    state.word_id = word_id;
    state.channel_score = channel;
    state.word_score = word;
    state.score_adjustment = adjustment;
    StateNode& node = nodes_.emplace_back();
    node.state = &state;
    // The new node is already in the deque, so size() - 2 is the one before it; for the first
    // state that is the root.
    node.previous = &nodes_[nodes_.size() - 2];
    return &node;
  }
  // Needs at least one Add: before that the last node is the root, which has no state for the
  // delegate to score.
  StateNGram Last(int order) const { return StateNGram{order, &nodes_.back(), 0}; }

 private:
  // Deques, because nodes hold pointers to states and to earlier nodes, and appending to a deque
  // leaves its elements where they are. A vector could move them as it grows.
  std::deque<DecodingState> states_;
  std::deque<StateNode> nodes_ = std::deque<StateNode>(1);  // the root
};

proto::DecoderSetting Setting(float weight,
                              proto::DecoderSetting::LMScoreCombiningMode mode =
                                  proto::DecoderSetting::INTERPOLATION) {
  proto::DecoderSetting setting;
  setting.set_dictionary_score_weight(weight);
  setting.set_lm_score_combining_mode(mode);
  return setting;
}

TEST(NGramViterbiDecoderDelegateTest, InterpolationWeightIsClamped) {
  // The first three fields lie outside the range and land on a bound, while 0.3 passes through and
  // 0.9999 sits exactly on the upper bound.
  const struct {
    float field;
    float weight;
  } kCases[] = {{0.0f, 9.9999997e-05f}, {-2.0f, 9.9999997e-05f}, {1.0f, 0.9999f},
                {0.3f, 0.3f},           {0.9999f, 0.9999f}};
  for (const auto& c : kCases) {
    NGramViterbiDecoderDelegate delegate;
    delegate.ResetDecoderSetting(Setting(c.field));
    EXPECT_EQ(delegate.lm_weight(), c.weight) << c.field;
    // Exact equality is meant here: the expected value repeats the delegate's own float
    // computation on the same weight.
    EXPECT_EQ(delegate.log_weight(), std::log(c.weight)) << c.field;
    EXPECT_EQ(delegate.log_counter_weight(), std::log(1.0f - c.weight)) << c.field;
  }
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(Setting(0.0f));
  // The lower bound of 1e-4 gives ln(0.0001), about -9.2103, and ln(0.9999), about -0.0001.
  EXPECT_NEAR(delegate.log_weight(), -9.2103, 1e-4);
  EXPECT_NEAR(delegate.log_counter_weight(), -0.0001, 1e-6);
}

TEST(NGramViterbiDecoderDelegateTest, BeamWidthNarrowsWithTheVertex) {
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(proto::DecoderSetting());  // beam base 77
  // The later vertices show the truncation: 77 * 0.16 = 12.32 gives 12 at vertex 10, and 77 *
  // 0.106 = 8.162 gives 8 at vertex 100.
  const int kCases[][2] = {{0, 77}, {1, 77}, {2, 30}, {10, 12}, {100, 8}};
  for (const auto& c : kCases) EXPECT_EQ(delegate.GetBeamWidth(c[0]), c[1]) << c[0];
}

TEST(NGramViterbiDecoderDelegateTest, WithoutModelScoresChannelAndWord) {
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(Setting(0.3f));
  StateChain path;
  // The sum -1.5 + -2.25 is -3.75; the large adjustment would show at once if it were counted
  // without a model.
  path.Add(7, -1.5f, -2.25f, /*adjustment=*/-10.0f);
  EXPECT_EQ(delegate.GetHmmScore(path.Last(3), nullptr, nullptr), -3.75f);
  EXPECT_EQ(delegate.GetNgramOrder(), 1);
  EXPECT_TRUE(delegate.PrecheckNGram(path.Last(3)));
  EXPECT_FALSE(delegate.IsHistorySupported());
  EXPECT_EQ(delegate.SentenceStartHistory(), 0u);
}

// Interpolated scores of paths of several lengths under models and decoder
// orders that differ, against the reference table.
TEST(NGramViterbiDecoderDelegateTest, InterpolatesWordAndModelScores) {
  const struct {
    int model_order;
    int decoder_order;
    std::vector<std::string> words;
  } kCases[] = {
      {3, 3, {"cat"}},                     // (<s>, <s>, cat)
      {3, 3, {"the", "cat"}},              // (<s>, the, cat)
      {3, 3, {"the", "cat", "sat"}},
      {3, 3, {"dog", "the", "cat", "sat"}},  // only the newest three count
      {2, 3, {"the", "cat", "sat"}},       // a bigram model: (cat, sat)
      {3, 2, {"the", "cat", "sat"}},       // the decoder's order: (<s>, cat, sat)
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(absl::StrJoin(c.words, " "));
    LmFixture model(c.model_order);
    ASSERT_NE(model.reader, nullptr);
    NGramViterbiDecoderDelegate delegate;
    delegate.ResetDecoderSetting(Setting(0.3f));
    delegate.SetNGramModelReader(model.reader.get());
    // The reported order is the model's, even where the n-grams passed in below are of another
    // order.
    EXPECT_EQ(delegate.GetNgramOrder(), c.model_order);

    StateChain path;
    std::vector<uint32_t> ids;
    for (const std::string& word : c.words) {
      ids.push_back(model.Id(word));
      // Every state gets the same three values, and they enter the expected score once, since a
      // transition counts just the last state's own scores.
      path.Add(ids.back(), -0.5f, -4.0f, 0.25f);
    }
    // Mirrors the delegate's two limits: the words are cut to the decoder's order here, then Score
    // cuts or pads them to the model's order. For decoder order 3 and model order 2, three words
    // survive this line and two reach the query.
    const std::vector<uint32_t> seen(ids.end() - std::min<int>(ids.size(), c.decoder_order),
                                     ids.end());
    const float lm = model.Score(seen, c.model_order);
    // Adjustment 0.25, channel score -0.5, and the word score -4 mixed with the model score at
    // weights 0.3 and 0.7.
    const float expected =
        0.25f + (-0.5f + LogAddExp(-4.0f + std::log(0.3f), lm + std::log(0.7f)));
    EXPECT_FLOAT_EQ(delegate.GetHmmScore(path.Last(c.decoder_order), nullptr, nullptr), expected);
  }
}

TEST(NGramViterbiDecoderDelegateTest, HistoryLookupMatchesTheIdQuery) {
  LmFixture model(3);
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(Setting(0.3f));
  delegate.SetNGramModelReader(model.reader.get());
  ASSERT_TRUE(delegate.IsHistorySupported());
  const uint32_t words[] = {model.Id("the"), model.Id("dog"), model.Id("sat")};

  StateChain path;
  // The walk begins at the sentence start, which the id query expresses by padding with start ids
  // instead.
  uint64_t history = delegate.SentenceStartHistory();
  for (uint32_t word : words) {
    path.Add(word, 0.0f, -3.0f);
    StateNGram ngram = path.Last(3);
    ngram.previous_history = history;
    // A null history pointer makes the delegate collect word ids from the chain, while the call
    // with &next looks up from previous_history. Both must agree at each word.
    const float by_ids = delegate.GetHmmScore(ngram, nullptr, nullptr);
    uint64_t next = 0;
    EXPECT_FLOAT_EQ(delegate.GetHmmScore(ngram, &next, nullptr), by_ids);
    // The history written for this word is the context of the next one, so the loop has to follow
    // path order.
    history = next;
  }
}

// Far apart, the log-space sum is exactly the larger term.
TEST(NGramViterbiDecoderDelegateTest, DistantTermsGiveTheLargerExactly) {
  LmFixture model(2);
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(Setting(0.5f));
  delegate.SetNGramModelReader(model.reader.get());
  StateChain path;
  const uint32_t cat = model.Id("cat");
  // The word term is -1000 + ln(0.5), so far below the model's term that adding it changes nothing
  // in a float. Channel score and adjustment are 0, which leaves the model's term alone.
  path.Add(cat, 0.0f, -1000.0f);
  EXPECT_EQ(delegate.GetHmmScore(path.Last(2), nullptr, nullptr),
            model.Score({cat}, 2) + std::log(0.5f));
}

TEST(NGramViterbiDecoderDelegateTest, FallbackAddsTheUnknownCostToUnknownWordsOnly) {
  LmFixture model(2);
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(Setting(0.3f, proto::DecoderSetting::FALLBACK));
  // Replaces the 0.3 from the setting: with a model present, the fallback weights are derived from
  // its unknown word.
  delegate.SetNGramModelReader(model.reader.get());
  const uint32_t unk = model.ids.unknown;
  // Order 1 leaves no room for start ids, so this is the score without context that the delegate
  // also looks up.
  const float u = model.Score({unk}, 1);
  EXPECT_FLOAT_EQ(delegate.log_weight(), -u);
  EXPECT_EQ(delegate.log_counter_weight(), 0.0f);
  EXPECT_FLOAT_EQ(delegate.lm_weight(), std::exp(-u));

  const uint32_t the = model.Id("the");
  const struct {
    uint32_t word;
    float expected;
  } kCases[] = {
      {model.Id("cat"), model.Score({the, model.Id("cat")}, 2)},
      {unk, model.Score({the, unk}, 2) + -u + -6.0f},
  };
  for (const auto& c : kCases) {
    StateChain path;
    // The word score of -6 on this earlier state must not show up in the result; on the last state
    // it counts for the unknown word and not for the known one.
    path.Add(the, 0.0f, -6.0f);
    path.Add(c.word, -1.0f, -6.0f);
    EXPECT_FLOAT_EQ(delegate.GetHmmScore(path.Last(2), nullptr, nullptr), -1.0f + c.expected)
        << c.word;
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
