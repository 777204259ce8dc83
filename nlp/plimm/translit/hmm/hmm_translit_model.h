// The romanizer engine "HMMTranslitModel": romanizes through the input
// engine's HMM transliteration front end. Load describes the language's
// decoder model (a data scheme "data_scheme.jpg", a setting scheme
// "setting_scheme.jpg" and the data files the data scheme names, from the
// model directory or from the package's file handles) in a transliterator
// factory configuration, builds the factory and takes the transliterator of
// (language, "en"). ApplyModel runs one piece of text through it and glues
// the pieces of the best candidate together.
//
// Load fails, with a status that says why, instead of leaving an engine that
// would answer every text unchanged: when the front end loads no
// transliterator for the pair (a scheme or data file missing or unreadable),
// and when the package's decoder setting leaves one of the limits that let
// the decoder produce text (input length, in-edges of the input, token and
// state lattices) at 0.
//
// ApplyModel drives a decoder that keeps per-call state; calls are
// serialized by a lock of the engine.
#ifndef NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODEL_H_

#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/transliteration/api/transliterator_factory.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "i18n/input/transliteration/proto/transliterator_config.pb.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

class HMMTranslitModel : public TranslitModelInterface {
 public:
  static constexpr char kHMMDataSchemeFileName[] = "data_scheme.jpg";
  static constexpr char kHMMSettingSchemeFileName[] = "setting_scheme.jpg";

  HMMTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                   absl::string_view rapid_response, int top_k, absl::string_view service);
  ~HMMTranslitModel() override;

  absl::Status Load() override;
  std::string ApplyModel(absl::string_view text) const override;

  // The factory configuration Load builds for `language` (to "en"): the
  // model directory when `config` names one (with the data scheme only when
  // the file is there), else no directory and the data scheme when the
  // handle map holds it; always the setting scheme; formats "binary".
  static i18n_input::transliteration::proto::TransliteratorFactoryConfig BuildFactoryConfig(
      absl::string_view language, const TranslitModelConfig& config);

  // The best candidate as ApplyModel answers it: its space-separated pieces
  // concatenated, each piece of two or more bytes losing one trailing "_".
  static std::string JoinCandidatePieces(absl::string_view best);

 private:
  // The package's setting scheme bytes; empty when it cannot be read.
  std::string ReadSettingScheme() const;
  // An error when the decoder setting in `setting_scheme` leaves a limit at 0.
  absl::Status CheckDecoderLimits(absl::string_view setting_scheme) const;

  // Declared in this order so that the transliterator goes first.
  std::unique_ptr<i18n_input::transliteration::TransliteratorFactory> factory_;
  mutable absl::Mutex mu_;
  std::unique_ptr<i18n_input::transliteration::TransliteratorInterface> transliterator_
      ABSL_GUARDED_BY(mu_);
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODEL_H_
