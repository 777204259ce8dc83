/*
 * Checks the state list, the delegate and the generic decoder together on small hand-built
 * searches. States are added vertex by vertex, each vertex is finished before the next one starts,
 * and the best paths are then read at the last vertex. Expected scores come from the fixed -100
 * step or from direct lookups in a small bigram model.
 */
#include "i18n/input/engine/hmm/internal/corrector/token_viterbi_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"

namespace i18n_input::engine::hmm {
namespace token_viterbi_decoder_test {
namespace {

using ::testing::ElementsAre;
using Node = lib::viterbi::Node<TokenState>;
using NGram = lib::viterbi::NGram<TokenState>;

TEST(TokenViterbiDecoderTest, NStatesAreOldestFirstUpToTheRoot) {
  const TokenState first{1, -1, 0, 1};
  const TokenState second{2, -2, 1, 2};
  // The default node carries no state, which is what ends the walk back.
  const Node root;
  const Node n1{&first, &root};
  const Node n2{&second, &n1};
  std::vector<const TokenState*> states;
  // Order 3 with only two states before the root leaves the oldest slot null.
  EXPECT_EQ(GetNStates(NGram{3, &n2, 0}, &states), 2);
  EXPECT_THAT(states, ElementsAre(nullptr, &first, &second));
  // With order 1 the walk stops after the newest state, although n1 is still linked behind it.
  EXPECT_EQ(GetNStates(NGram{1, &n2, 0}, &states), 1);
  EXPECT_THAT(states, ElementsAre(&second));
  // Starting at the root fills nothing, yet the list still gets the order's size of 2.
  EXPECT_EQ(GetNStates(NGram{2, &root, 0}, &states), 0);
  EXPECT_THAT(states, ElementsAre(nullptr, nullptr));
}

TEST(TokenViterbiDecoderTest, WithoutALanguageModelEveryTransitionScoresMinus100) {
  TokenViterbiDecoderDelegate delegate(7);
  EXPECT_EQ(delegate.GetNgramOrder(), 1);
  EXPECT_EQ(delegate.GetBeamWidth(0), 7);
  EXPECT_EQ(delegate.GetBeamWidth(12), 7);
  EXPECT_FALSE(delegate.IsHistorySupported());

  const TokenState a{5, -1, 0, 1};
  const TokenState b{6, -2, 1, 2};
  TokenViterbiDecoder decoder;
  decoder.Initialize({/*nbest_size=*/2}, &delegate);
  decoder.AddState(0, 1, &a);
  decoder.FinishAddState(1);
  decoder.AddState(1, 2, &b);
  decoder.FinishAddState(2);
  std::vector<lib::viterbi::Path<TokenState>> paths;
  decoder.GetBestPaths(2, &paths);
  // A single path comes back although two are allowed, as each vertex has just one state.
  ASSERT_EQ(paths.size(), 1u);
  // Two steps of -100 each; adding the states' own scores of -1 and -2 would give -203.
  EXPECT_FLOAT_EQ(paths[0].score, -200);
  EXPECT_THAT(paths[0].states, ElementsAre(&a, &b));
}

TEST(TokenViterbiDecoderTest, TheLanguageModelPicksThePath) {
  const tools::input_engine_lm::IdNGramModel model = lm_testing::Model(2);
  auto bytes = tools::input_engine_lm::WriteArrayBigramModel(model);
  ASSERT_TRUE(bytes.ok()) << bytes.status();
  std::unique_ptr<LanguageModelReaderBase> lm =
      lm_testing::Load<LanguageModelReaderBase>("ArrayBigramModel", *bytes);
  ASSERT_NE(lm, nullptr);

  TokenViterbiDecoderDelegate delegate(10);
  delegate.set_language_model(lm.get());
  EXPECT_EQ(delegate.GetNgramOrder(), 2);

  // Two steps of two alternatives each, all with the same own score; the
  // bigram model prefers "the mat" among the, a x mat, ran.
  const std::vector<std::string> step1 = {"the", "a"};
  const std::vector<std::string> step2 = {"ran", "mat"};
  std::vector<TokenState> states;
  // The decoder gets pointers to these elements, so all four are pushed before the first AddState;
  // growing the vector later could move them.
  states.reserve(4);
  for (const std::string& word : step1) states.push_back({lm->String2WordID(word), -0.5f, 0, 1});
  for (const std::string& word : step2) states.push_back({lm->String2WordID(word), -0.5f, 1, 2});

  TokenViterbiDecoder decoder;
  decoder.Initialize({/*nbest_size=*/4}, &delegate);
  decoder.AddState(0, 1, &states[0]);
  decoder.AddState(0, 1, &states[1]);
  decoder.FinishAddState(1);
  decoder.AddState(1, 2, &states[2]);
  decoder.AddState(1, 2, &states[3]);
  decoder.FinishAddState(2);
  std::vector<lib::viterbi::Path<TokenState>> paths;
  decoder.GetBestPaths(2, &paths);
  ASSERT_FALSE(paths.empty());

  // Each transition: the new state's own score plus the n-gram's log
  // probability, the first one a unigram.
  float best = -1e30f;
  const TokenState* best_first = nullptr;
  const TokenState* best_second = nullptr;
  for (int i = 0; i < 2; ++i) {
    for (int j = 2; j < 4; ++j) {
      const uint32_t ids[] = {states[i].word_id, states[j].word_id};
      // The first lookup reads only ids[0], the second both ids. Each of the four pairs is scored
      // this way without the decoder, which gives an independent expected result.
      const float score = -0.5f + lm->LookupNGram(ids, 1, nullptr, nullptr) - 0.5f +
                          lm->LookupNGram(ids, 2, nullptr, nullptr);
      if (score > best) {
        best = score;
        best_first = &states[i];
        best_second = &states[j];
      }
    }
  }
  // Makes sure the model really prefers this word, so that the comparison below tests a meaningful
  // choice.
  EXPECT_EQ(lm->WordID2String(best_second->word_id), "mat");
  EXPECT_FLOAT_EQ(paths[0].score, best);
  // The states are compared by address, so the path must hold the very pointers that were added.
  EXPECT_THAT(paths[0].states, ElementsAre(best_first, best_second));
}

}  // namespace
}  // namespace token_viterbi_decoder_test
}  // namespace i18n_input::engine::hmm
