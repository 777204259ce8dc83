// The entry of the HMM transliteration front end. A factory is built once
// from a TransliteratorFactoryConfig: it creates one decoder wrapper per
// transliterator type (by registered name, see decoder_wrapper_interface.h),
// has it load each configured language pair, and then makes transliterators
// for the pairs it holds, any number of times. It is never reloaded.
//
// Ownership: the factory owns its wrappers and the content provider; the
// transliterators it makes belong to the caller and must not outlive it
// (their engines read data through the wrappers). One caller at a time.
//
// Failures are null results with a logged reason. A pair whose model does
// not load is left out (and later requests for it find nothing), while a
// type whose wrapper cannot be created fails the whole factory.
#ifndef I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_FACTORY_H_
#define I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_FACTORY_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "i18n/input/transliteration/internal/content_provider_interface.h"
#include "i18n/input/transliteration/proto/transliterator_config.pb.h"

namespace i18n_input {
namespace transliteration {

class DecoderWrapperInterface;

class TransliteratorFactory {
 public:
  ~TransliteratorFactory();
  TransliteratorFactory(const TransliteratorFactory&) = delete;
  TransliteratorFactory& operator=(const TransliteratorFactory&) = delete;

  // A factory loaded from the wire-form TransliteratorFactoryConfig in the
  // file at `path`, without a content provider; null when the file cannot
  // be read or parsed, or the load fails.
  static std::unique_ptr<TransliteratorFactory> Create(absl::string_view path);
  // A factory loaded from `config`, taking `provider` (may be null: the
  // scheme files are then read from each model directory); null when the
  // load fails.
  static std::unique_ptr<TransliteratorFactory> Create(
      proto::TransliteratorFactoryConfig config,
      std::unique_ptr<const ContentProviderInterface> provider);

  // A new transliterator from the first wrapper loaded for the pair whose
  // type is the one asked for (any type for UNKNOWN); null, logged, when
  // the pair is not loaded or has no wrapper of that type.
  std::unique_ptr<TransliteratorInterface> CreateTransliterator(
      const proto::TransliteratorOptions& options);
  // The same, with the reason when there is none: the pair is not loaded, or
  // its wrapper's reason (for the HMM decoder: the data files that do not
  // load, by name).
  absl::StatusOr<std::unique_ptr<TransliteratorInterface>> CreateTransliteratorOrError(
      const proto::TransliteratorOptions& options);

 private:
  using LanguagePair = std::pair<std::string, std::string>;

  TransliteratorFactory();
  bool LoadModels(const proto::TransliteratorFactoryConfig& config,
                  std::unique_ptr<const ContentProviderInterface> provider);

  // Declared first: the wrappers keep pointers to it and go first.
  std::unique_ptr<const ContentProviderInterface> content_provider_;
  std::map<proto::TransliteratorType, std::unique_ptr<DecoderWrapperInterface>> wrappers_by_type_;
  std::map<LanguagePair,
           std::vector<std::pair<proto::TransliteratorType, DecoderWrapperInterface*>>>
      wrappers_by_pair_;
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_FACTORY_H_
