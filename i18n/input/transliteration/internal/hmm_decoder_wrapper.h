// The decoder wrapper of the HMM decoder ("HmmDecoderWrapper"). It owns one
// engine factory, whose data manager and setting manager every language pair
// it loads shares: AppendModel enrols a pair's data scheme and setting
// scheme there (engine id source "-" target, user "default_user_id"), read
// from the model directory or, when the factory has a content provider,
// through it. Each transliterator it makes owns a new engine of the pair.
#ifndef I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_WRAPPER_H_
#define I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_WRAPPER_H_

#include <memory>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"

namespace i18n_input {
namespace transliteration {

// The user id of every engine made by the transliteration front end.
inline constexpr char kDefaultUserId[] = "default_user_id";

class HmmDecoderWrapper : public DecoderWrapperInterface {
 public:
  // `provider` may be null; it outlives the wrapper.
  explicit HmmDecoderWrapper(const ContentProviderInterface* provider);
  ~HmmDecoderWrapper() override;

  bool AppendModel(const proto::TransliteratorConfig& config) override;
  // A pair that was not loaded gets an engine without settings, which
  // answers "" to everything. Null, logged, when a model that the pair's
  // settings name does not load (a missing or damaged data file).
  std::unique_ptr<TransliteratorInterface> CreateTransliterator(absl::string_view source,
                                                                absl::string_view target) override;
  // The same, with the engine factory's error naming the files.
  absl::StatusOr<std::unique_ptr<TransliteratorInterface>> CreateTransliteratorOrError(
      absl::string_view source, absl::string_view target) override;

  engine::hmm::HmmEngineFactory* engine_factory() { return &engine_factory_; }

 private:
  bool EnrollSchemes(const proto::HmmDecoderOptions& options, absl::string_view engine_id);

  engine::hmm::HmmEngineFactory engine_factory_;
  const ContentProviderInterface* const content_provider_;
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_WRAPPER_H_
