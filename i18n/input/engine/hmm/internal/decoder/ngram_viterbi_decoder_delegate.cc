/*
 * Turns a Viterbi transition into a log score by mixing the new state's own scores with a language
 * model's score of its word. ResetDecoderSetting and SetNGramModelReader prepare the weights, the
 * order and two scratch buffers; GetHmmScore then asks LanguageModelScore for the model's part and
 * combines the two by mode. Under FALLBACK the weights come from the model, so both setup calls
 * recompute them and may come in either order. Scoring by word ids rewrites the member buffers, so
 * one delegate must not do so from two threads at once.
 */
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

namespace i18n_input::engine::hmm {

namespace {

// These bounds keep both logarithms finite: a weight of 0 would make ln(w) infinite, and a weight
// of 1 would do the same to ln(1 - w).
constexpr float kMinLmWeight = 1e-4f;
constexpr float kMaxLmWeight = 0.9999f;

}  // namespace

void NGramViterbiDecoderDelegate::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  mode_ = setting.lm_score_combining_mode();
  beam_base_ = setting.beam_width();
  lm_weight_ = setting.dictionary_score_weight();
  if (mode_ == proto::DecoderSetting::FALLBACK) {
    ResetFallbackUnigramQuota();
    return;
  }
  if (mode_ != proto::DecoderSetting::INTERPOLATION) {
    LOG(ERROR) << "Unknown LM score combining mode: " << static_cast<int>(mode_);
    return;
  }
  // Compared as double: 1e-4f is about 9.9999997e-05, just below 0.0001, so that weight also takes
  // this branch and comes out unchanged.
  if (static_cast<double>(lm_weight_) < 0.0001) {
    lm_weight_ = kMinLmWeight;
  } else if (lm_weight_ > kMaxLmWeight) {
    lm_weight_ = kMaxLmWeight;
  }
  log_weight_ = std::log(lm_weight_);
  log_counter_weight_ = std::log(1.0f - lm_weight_);
}

void NGramViterbiDecoderDelegate::SetNGramModelReader(const LanguageModelReaderBase* reader) {
  reader_ = reader;
  if (reader_ != nullptr) {
    order_ = std::clamp(reader_->StoredMaxOrder(), 1, kMaxOrder);
    states_.assign(order_, nullptr);
    word_ids_.assign(order_, 0);
    sentence_start_id_ = reader_->SentenceStartID();
  } else {
    order_ = 1;
  }
  if (mode_ == proto::DecoderSetting::FALLBACK) ResetFallbackUnigramQuota();
}

void NGramViterbiDecoderDelegate::ResetFallbackUnigramQuota() {
  if (mode_ != proto::DecoderSetting::FALLBACK || reader_ == nullptr) return;
  const uint32_t unk = reader_->UnkID();
  const float u = reader_->IsHistorySupported()
                      ? reader_->Lookup(reader_->NullHistory(), unk, nullptr, nullptr)
                      : reader_->LookupNGram(&unk, 1, nullptr, nullptr);
  // u is a log score and both weights carry its negation: u = -5 gives a log weight of 5 and a
  // weight of e^5.
  lm_weight_ = std::exp(-u);
  log_weight_ = -u;
  log_counter_weight_ = 0;
}

float NGramViterbiDecoderDelegate::LanguageModelScore(const NGram& ngram, uint64_t* history) {
  const DecodingState* state = ngram.last_node->state;
  if (history != nullptr) {
    return reader_->Lookup(ngram.previous_history, state->word_id, history, nullptr);
  }
  // The path's states from the newest back, at most the ngram's order of
  // them and never the root's.
  const int wanted = std::max(ngram.order, 1);
  int collected = 0;
  // Goes newest first, so states_[0] is the state being scored; states beyond order_ are counted
  // but not stored, as the buffer holds order_ entries.
  for (const Node* node = ngram.last_node;
       node != nullptr && node->state != nullptr && collected < wanted;
       node = node->previous, ++collected) {
    if (collected < order_) states_[collected] = node->state;
  }
  // The newest order_ of them in path order, sentence starts before them.
  const int used = std::min(collected, order_);
  const int padding = order_ - used;
  // With order_ 3 and the states (cat, the) collected, padding is 1 and the query becomes (start,
  // the, cat).
  for (int i = 0; i < padding; ++i) word_ids_[i] = sentence_start_id_;
  for (int i = 0; i < used; ++i) word_ids_[padding + i] = states_[used - 1 - i]->word_id;
  return reader_->LookupNGram(word_ids_.data(), order_, nullptr, nullptr);
}

float NGramViterbiDecoderDelegate::GetHmmScore(const NGram& ngram, uint64_t* history,
                                               uint64_t* /*context*/) {
  const DecodingState* state = ngram.last_node->state;
  // Without a model, score_adjustment takes no part.
  if (reader_ == nullptr) return state->channel_score + state->word_score;
  const float lm = LanguageModelScore(ngram, history);
  float combined = 0;
  switch (mode_) {
    case proto::DecoderSetting::INTERPOLATION:
      combined = LogAddExp(state->word_score + log_weight_, lm + log_counter_weight_);
      break;
    case proto::DecoderSetting::FALLBACK:
      combined = lm;
      // Adding -u cancels the model's context-free score of the unknown word: where lm equals u,
      // the word score is all that remains.
      if (state->word_id == reader_->UnkID()) combined = lm + log_weight_ + state->word_score;
      break;
    default:
      LOG(ERROR) << "Unknown LM score combining mode: " << static_cast<int>(mode_);
      break;
  }
  return state->score_adjustment + (state->channel_score + combined);
}

int NGramViterbiDecoderDelegate::GetBeamWidth(int vertex) {
  if (vertex < 2) return beam_base_;
  // The product is truncated: with a base of 77, vertex 2 gets 77 * 0.4 = 30.8, hence 30. Vertex 0
  // must not reach the division.
  return static_cast<int>(beam_base_ * (0.6 / vertex + 0.1));
}

bool NGramViterbiDecoderDelegate::PrecheckNGram(const NGram& ngram) {
  return reader_ == nullptr || reader_->IsValidWordId(ngram.last_node->state->word_id);
}

uint64_t NGramViterbiDecoderDelegate::SentenceStartHistory() {
  return reader_ == nullptr ? 0 : reader_->SentenceStartHistory();
}

bool NGramViterbiDecoderDelegate::IsHistorySupported() {
  return reader_ != nullptr && reader_->IsHistorySupported();
}

int NGramViterbiDecoderDelegate::GetNgramOrder() { return order_; }

bool NGramViterbiDecoderDelegate::IsFinalState(const DecodingState* state) {
  // The root node has no state, so null counts as not final.
  return state != nullptr && state->IsAutoCompletion();
}

}  // namespace i18n_input::engine::hmm
