// The token-level Viterbi search with which a correction model ranks
// corrections by the token language model: its state, TokenState, and its
// delegate. The decoder is the generic lib::viterbi::ViterbiDecoder over
// TokenState; the model that uses it owns the states for as long as the
// decoder may refer to them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_VITERBI_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_VITERBI_DECODER_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input::engine::hmm {

class LanguageModelReaderBase;

struct TokenState {
  // The token's word id in the token language model.
  uint32_t word_id = 0;
  // The token's own score.
  float score = 0;
  // Input-lattice vertices.
  int32_t from = 0;
  int32_t to = 0;
};

using TokenViterbiDecoder = lib::viterbi::ViterbiDecoder<TokenState>;

// The states of the n-gram's nodes, oldest first, in `states` sized to the
// n-gram's order: filled from the back with the last node's state and those
// before it, stopping at the root or the front; unfilled front entries are
// null. Answers how many were filled.
int GetNStates(const lib::viterbi::NGram<TokenState>& ngram,
               std::vector<const TokenState*>* states);

class TokenViterbiDecoderDelegate : public lib::viterbi::ViterbiDecoderDelegate<TokenState> {
 public:
  explicit TokenViterbiDecoderDelegate(int32_t beam_width) : beam_width_(beam_width) {}

  // Not owned; null for none.
  void set_language_model(const LanguageModelReaderBase* language_model) {
    language_model_ = language_model;
  }

  // The newest state's score plus the language-model score of the n-gram's
  // word ids; -100 without a language model.
  float GetHmmScore(const lib::viterbi::NGram<TokenState>& ngram, uint64_t* history,
                    uint64_t* context) override;
  int GetBeamWidth(int /*vertex*/) override { return beam_width_; }
  bool PrecheckNGram(const lib::viterbi::NGram<TokenState>& /*ngram*/) override { return true; }
  uint64_t SentenceStartHistory() override { return 0; }
  bool IsHistorySupported() override { return false; }
  // The language model's stored order; 1 without a model.
  int GetNgramOrder() override;
  bool IsFinalState(const TokenState* /*state*/) override { return false; }

 private:
  const LanguageModelReaderBase* language_model_ = nullptr;
  const int32_t beam_width_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_VITERBI_DECODER_H_
