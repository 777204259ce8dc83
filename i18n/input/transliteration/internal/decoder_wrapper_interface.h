// A decoder wrapper loads the models of one kind of decoder for any number
// of language pairs and makes transliterators over them. A factory keeps one
// wrapper per transliterator type; wrappers are created by registered name
// from the type (HMM_DECODER: "HmmDecoderWrapper"; DUAL_DECODER names
// "DualDecoderWrapper", which nothing registers; the other types name none).
//
// A wrapper keeps a non-owning pointer to the factory's content provider
// (null when the package lies in a directory), which outlives it.
#ifndef I18N_INPUT_TRANSLITERATION_INTERNAL_DECODER_WRAPPER_INTERFACE_H_
#define I18N_INPUT_TRANSLITERATION_INTERNAL_DECODER_WRAPPER_INTERFACE_H_

#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/transliteration/internal/content_provider_interface.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "i18n/input/transliteration/proto/transliterator_config.pb.h"
#include "util/registration/registration.h"

namespace i18n_input {
namespace transliteration {

class DecoderWrapperInterface {
 public:
  virtual ~DecoderWrapperInterface() = default;

  // Loads the model of one language pair; false, logged, when it cannot.
  virtual bool AppendModel(const proto::TransliteratorConfig& config) = 0;
  // A new transliterator of a pair this wrapper loaded, or null.
  virtual std::unique_ptr<TransliteratorInterface> CreateTransliterator(
      absl::string_view source, absl::string_view target) = 0;
  // The same, with the reason when there is none (by default only that
  // there is none).
  virtual absl::StatusOr<std::unique_ptr<TransliteratorInterface>> CreateTransliteratorOrError(
      absl::string_view source, absl::string_view target);

  // The wrapper registered for the config's type, over `provider`; null,
  // logged, when the type names no wrapper or its name is not registered.
  static std::unique_ptr<DecoderWrapperInterface> Create(const proto::TransliteratorConfig& config,
                                                         const ContentProviderInterface* provider);
};

// "(source,target)": a language pair as the front end's logs write it.
std::string LanguagePairText(absl::string_view source, absl::string_view target);

// The registered name of the wrapper of `type`; empty when it has none.
std::string DecoderWrapperName(proto::TransliteratorType type);

using DecoderWrapperRegisterer =
    util_registration::FactoryRegisterer<DecoderWrapperInterface, const ContentProviderInterface*>;

template <typename T>
class DecoderWrapperRegistration {
 public:
  DecoderWrapperRegistration(absl::string_view name, absl::string_view file) {
    DecoderWrapperRegisterer::RegisterStatically(
        name, file,
        [](const ContentProviderInterface* provider) -> std::unique_ptr<DecoderWrapperInterface> {
          return std::make_unique<T>(provider);
        });
  }
};

}  // namespace transliteration
}  // namespace i18n_input

// Registers `cls` (constructed from the provider pointer) under `name`; at
// namespace scope of a source file whose library is linked whole.
#define REGISTER_DECODER_WRAPPER(cls, name)                                   \
  static const ::i18n_input::transliteration::DecoderWrapperRegistration<cls> \
      kDecoderWrapperRegistration_##cls(name, __FILE__)

#endif  // I18N_INPUT_TRANSLITERATION_INTERNAL_DECODER_WRAPPER_INTERFACE_H_
