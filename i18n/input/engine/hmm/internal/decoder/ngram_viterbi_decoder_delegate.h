// NGramViterbiDecoderDelegate: scores the engine's Viterbi transitions into a
// decoding state from the state's channel score, its dictionary word score
// and the language model's probability of its word after the words before it
// on the path (all natural logarithms, higher is better).
//
// Two ways of combining word score and model score, chosen by the decoder
// setting:
//   INTERPOLATION  ln(w e^word + (1 - w) e^lm), w the setting's dictionary
//                  score weight clamped to [1e-4, 0.9999];
//   FALLBACK       the model score alone, plus the word score and the
//                  model's own out-of-vocabulary cost for words the model
//                  does not know.
// Without a model a transition scores channel + word score. The model is not
// owned and must outlive its use here (the engine hands in the new one on
// every reload).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_NGRAM_VITERBI_DECODER_DELEGATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_NGRAM_VITERBI_DECODER_DELEGATE_H_

#include <cstdint>
#include <limits>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input::engine::hmm {

class NGramViterbiDecoderDelegate : public lib::viterbi::ViterbiDecoderDelegate<DecodingState> {
 public:
  using NGram = lib::viterbi::NGram<DecodingState>;
  using Node = lib::viterbi::Node<DecodingState>;

  // The longest n-gram the delegate asks a model for; a model that reports a
  // larger (or no positive) stored order is used up to this (at least 1).
  static constexpr int kMaxOrder = 16;

  NGramViterbiDecoderDelegate() = default;
  ~NGramViterbiDecoderDelegate() override = default;

  float GetHmmScore(const NGram& ngram, uint64_t* history, uint64_t* context) override;
  // The beam base for vertices 0 and 1, then base * (0.6 / v + 0.1).
  int GetBeamWidth(int vertex) override;
  // Whether the model knows the new state's word id (true without a model).
  bool PrecheckNGram(const NGram& ngram) override;
  uint64_t SentenceStartHistory() override;
  bool IsHistorySupported() override;
  int GetNgramOrder() override;
  // Auto-completions end paths.
  bool IsFinalState(const DecodingState* state) override;

  // Takes the combining mode, the beam base and the weight from the setting.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  // `reader` may be null (no model).
  void SetNGramModelReader(const LanguageModelReaderBase* reader);
  // Under FALLBACK with a model: the weight becomes the model's unigram
  // probability of its out-of-vocabulary word.
  void ResetFallbackUnigramQuota();

  float lm_weight() const { return lm_weight_; }
  float log_weight() const { return log_weight_; }
  float log_counter_weight() const { return log_counter_weight_; }

 protected:
  const LanguageModelReaderBase* reader() const { return reader_; }

 private:
  // The model's score of the ngram's last state after the states before it.
  float LanguageModelScore(const NGram& ngram, uint64_t* history);

  float lm_weight_ = 0;
  float log_weight_ = -std::numeric_limits<float>::infinity();
  float log_counter_weight_ = 0;
  int32_t beam_base_ = 0;
  const LanguageModelReaderBase* reader_ = nullptr;
  std::vector<const DecodingState*> states_;
  std::vector<uint32_t> word_ids_;
  int32_t order_ = 1;
  uint32_t sentence_start_id_ = 0xFFFFFFFF;
  proto::DecoderSetting::LMScoreCombiningMode mode_ = proto::DecoderSetting::INTERPOLATION;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_NGRAM_VITERBI_DECODER_DELEGATE_H_
