// ScoredInput: one alternative of one input step, as the engine hands it to
// the input decoder (a typed character, or one scored key of a touch point).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_INPUT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_INPUT_H_

#include <string>
#include <utility>

namespace i18n_input::engine::hmm {

// An input edge made from it takes `score` as its score and `second_score`
// as its ranking score.
struct ScoredInput {
  ScoredInput() = default;
  ScoredInput(std::string text, float score)
      : text(std::move(text)), score(score), second_score(score) {}
  ScoredInput(std::string text, float score, float second_score)
      : text(std::move(text)), score(score), second_score(second_score) {}

  std::string text;  // UTF-8
  float score = 0;
  float second_score = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_INPUT_H_
