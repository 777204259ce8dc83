// A transliterator over one HMM engine, which it owns. One transliteration
// resets the engine, appends the text as one whole-string input (one input
// step per character, spaces separating words), fills the candidate list
// over the whole input and answers the best candidates. An engine that the
// settings did not initialize, a text the input length limit refuses and a
// decoding that reaches no state at the end all answer no candidate.
#ifndef I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_TRANSLITERATOR_H_
#define I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_TRANSLITERATOR_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"

namespace i18n_input {
namespace transliteration {

class HmmDecoderTransliterator : public TransliteratorInterface {
 public:
  explicit HmmDecoderTransliterator(std::unique_ptr<engine::hmm::HmmEngine> engine);
  ~HmmDecoderTransliterator() override;

  // Candidate 0's text, or "" when there is none.
  std::string Transliterate(absl::string_view text) override;
  // The first min(k, candidate count) candidates with their ranking scores.
  std::vector<Result> Transliterate(absl::string_view text, int k) override;
  // The engine's own test (HmmEngine::FitsInput).
  bool FitsInput(absl::string_view text) override { return engine_->FitsInput(text); }

  engine::hmm::HmmEngine* engine() { return engine_.get(); }

 private:
  // Decodes `text` into the engine's candidate list; the candidate count.
  int Decode(absl::string_view text);

  std::unique_ptr<engine::hmm::HmmEngine> engine_;
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_TRANSLITERATOR_H_
