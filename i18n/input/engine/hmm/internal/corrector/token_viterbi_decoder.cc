/*
 * Scores the steps of a token-level Viterbi search: the n-gram's nodes are walked back into a list
 * of states, the language model looks up their word ids, and the result is added to the newest
 * state's own score.
 */
#include "i18n/input/engine/hmm/internal/corrector/token_viterbi_decoder.h"

#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace i18n_input::engine::hmm {
namespace {

constexpr float kNoLanguageModelScore = -100.0f;

}  // namespace

int GetNStates(const lib::viterbi::NGram<TokenState>& ngram,
               std::vector<const TokenState*>* states) {
  const int order = ngram.order > 0 ? ngram.order : 0;
  states->assign(order, nullptr);
  int filled = 0;
  // A null state marks the root, so an n-gram near the start fills fewer slots than its order.
  for (const lib::viterbi::Node<TokenState>* node = ngram.last_node;
       node != nullptr && node->state != nullptr && filled < order; node = node->previous) {
    (*states)[order - 1 - filled] = node->state;
    ++filled;
  }
  return filled;
}

float TokenViterbiDecoderDelegate::GetHmmScore(const lib::viterbi::NGram<TokenState>& ngram,
                                               uint64_t* /*history*/, uint64_t* /*context*/) {
  // The state's own score is left out here, so two such steps total -200 whatever their scores.
  if (language_model_ == nullptr) return kNoLanguageModelScore;
  std::vector<const TokenState*> states;
  GetNStates(ngram, &states);
  std::vector<uint32_t> word_ids;
  word_ids.reserve(states.size());
  for (const TokenState* state : states) {
    // Skipping the null front entries shortens the lookup: the first token under a bigram model is
    // scored as a unigram.
    if (state != nullptr) word_ids.push_back(state->word_id);
  }
  // Past this check at least one slot is filled, and filling starts at the back, so states.back()
  // is not null.
  if (word_ids.empty()) return kNoLanguageModelScore;
  return states.back()->score +
         language_model_->LookupNGram(word_ids.data(), static_cast<int>(word_ids.size()), nullptr,
                                      nullptr);
}

int TokenViterbiDecoderDelegate::GetNgramOrder() {
  return language_model_ != nullptr ? language_model_->StoredMaxOrder() : 1;
}

}  // namespace i18n_input::engine::hmm
