/*
 * Loads the configured models into decoder wrappers and finds the right wrapper for each later
 * request. Both Create overloads end in LoadModels, which keeps one wrapper per transliterator
 * type in wrappers_by_type_ and lists it under each language pair it accepted in
 * wrappers_by_pair_. The second map holds plain pointers into the first, so a wrapper must stay in
 * place once a pair refers to it. Requests only read the pair map: CreateTransliterator turns the
 * status of CreateTransliteratorOrError into a log line and a null result.
 */
#include "i18n/input/transliteration/api/transliterator_factory.h"

#include <glog/logging.h>

#include <set>
#include <tuple>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"

namespace i18n_input {
namespace transliteration {
namespace {

// The text form of a skipped config in the log: the fields that decide
// which model it is.
std::string ConfigText(const proto::TransliteratorConfig& config) {
  // The strings are hex-escaped so that unprintable bytes in a config cannot garble the log line.
  // The type is written as its number, for example 3 for DUAL_DECODER.
  std::string text =
      absl::StrCat("source_language: \"", absl::CHexEscape(config.source_language()),
                   "\" target_language: \"", absl::CHexEscape(config.target_language()),
                   "\" transliterator_type: ", config.transliterator_type());
  if (config.has_hmm_decoder_options()) {
    const proto::HmmDecoderOptions& options = config.hmm_decoder_options();
    absl::StrAppend(&text, " hmm_decoder_options { model_dir: \"",
                    absl::CHexEscape(options.model_dir()), "\" data_scheme_file: \"",
                    absl::CHexEscape(options.data_scheme_file()), "\" setting_scheme_file: \"",
                    absl::CHexEscape(options.setting_scheme_file()), "\" }");
  }
  return text;
}

}  // namespace

// The constructor and destructor are defined here, not in the header, because the header only
// forward-declares DecoderWrapperInterface, and destroying the unique_ptr members needs the
// complete type.
TransliteratorFactory::TransliteratorFactory() = default;
TransliteratorFactory::~TransliteratorFactory() = default;

std::unique_ptr<TransliteratorFactory> TransliteratorFactory::Create(absl::string_view path) {
  engine::MemoryChunk chunk;
  proto::TransliteratorFactoryConfig config;
  if (!engine::storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    LOG(ERROR) << "Fail to load the models from the config file: " << path
               << ", because the file cannot be read";
    return nullptr;
  }
  // The parsed config is a message of its own, so nothing refers to the mapped file once this
  // function returns.
  if (!config.ParseFromArray(chunk.GetConstBasePointer(), static_cast<int>(chunk.GetSize()))) {
    LOG(ERROR) << "Fail to load the models from the config file: " << path
               << ", because it does not parse as a TransliteratorFactoryConfig";
    return nullptr;
  }
  return Create(std::move(config), nullptr);
}

std::unique_ptr<TransliteratorFactory> TransliteratorFactory::Create(
    proto::TransliteratorFactoryConfig config,
    std::unique_ptr<const ContentProviderInterface> provider) {
  // The constructor is private, so std::make_unique cannot be used. Holding the factory in a
  // unique_ptr from the start also means that a failed load destroys whatever wrappers were
  // already made.
  std::unique_ptr<TransliteratorFactory> factory(new TransliteratorFactory());
  if (!factory->LoadModels(config, std::move(provider))) {
    LOG(ERROR) << "Fail to load the models in the config.";
    return nullptr;
  }
  return factory;
}

bool TransliteratorFactory::LoadModels(const proto::TransliteratorFactoryConfig& config,
                                       std::unique_ptr<const ContentProviderInterface> provider) {
  // This must come before the loop, which passes the stored pointer to each wrapper it creates.
  content_provider_ = std::move(provider);
  // Holds only the entries that loaded, keyed by pair and type. The same pair may therefore load
  // again under another type, and an entry that failed does not block a later one with the same
  // key.
  std::set<std::tuple<std::string, std::string, proto::TransliteratorType>> loaded;
  for (const proto::TransliteratorConfig& model : config.transliterator_config()) {
    const std::string& source = model.source_language();
    const std::string& target = model.target_language();
    const proto::TransliteratorType type = model.transliterator_type();
    if (loaded.count({source, target, type}) != 0) {
      LOG(ERROR) << "We already have the transliterator for the language pair: "
                 << LanguagePairText(source, target)
                 << ", so skip this model: " << ConfigText(model);
      continue;
    }
    // The lookup adds a null slot the first time a type is seen, and the reference lets the code
    // below fill that slot directly. Adding other types to the map later does not move it.
    std::unique_ptr<DecoderWrapperInterface>& wrapper = wrappers_by_type_[type];
    if (wrapper == nullptr) {
      wrapper = DecoderWrapperInterface::Create(model, content_provider_.get());
      if (wrapper == nullptr) {
        LOG(ERROR) << "Create the decoder wrapper fail, transliterator type: "
                   << static_cast<int>(type);
        // Removes the null slot made by the lookup, so the map holds no type without a wrapper.
        // The reference to the slot is dead from here on.
        wrappers_by_type_.erase(type);
        return false;
      }
    }
    // The pair is entered only after the wrapper accepts the model, so a failed pair is absent
    // from the map instead of being present with an empty list. The wrapper stays for other models
    // of its type even when it rejects this one.
    if (wrapper->AppendModel(model)) {
      wrappers_by_pair_[{source, target}].emplace_back(type, wrapper.get());
      loaded.emplace(source, target, type);
    } else {
      LOG(INFO) << "Fail to load the model for the language pair: "
                << LanguagePairText(source, target) << " and type: " << static_cast<int>(type);
    }
  }
  return true;
}

std::unique_ptr<TransliteratorInterface> TransliteratorFactory::CreateTransliterator(
    const proto::TransliteratorOptions& options) {
  absl::StatusOr<std::unique_ptr<TransliteratorInterface>> transliterator =
      CreateTransliteratorOrError(options);
  if (!transliterator.ok()) {
    LOG(ERROR) << transliterator.status().message();
    return nullptr;
  }
  return std::move(*transliterator);
}

absl::StatusOr<std::unique_ptr<TransliteratorInterface>>
TransliteratorFactory::CreateTransliteratorOrError(const proto::TransliteratorOptions& options) {
  const std::string& source = options.source_language();
  const std::string& target = options.target_language();
  // Uses find, not operator[], so that asking for an unknown pair does not add an empty entry,
  // which would change the error given the next time.
  const auto pair = wrappers_by_pair_.find({source, target});
  if (pair == wrappers_by_pair_.end()) {
    return absl::NotFoundError(absl::StrCat(
        "Fail to find the decoder wrappers for the language pair: ", LanguagePairText(source, target)));
  }
  const proto::TransliteratorType wanted = options.transliterator_type();
  // The list is in load order, so UNKNOWN takes whichever type was configured and loaded first for
  // the pair. The first match decides: if that wrapper returns an error, the error goes to the
  // caller and no later wrapper is tried.
  for (const auto& [type, wrapper] : pair->second) {
    if (wrapper != nullptr && (wanted == proto::UNKNOWN || type == wanted)) {
      return wrapper->CreateTransliteratorOrError(source, target);
    }
  }
  // Reached when the pair is loaded but not under the wanted type, so the message adds the type's
  // number to set it apart from the unknown-pair error above.
  return absl::NotFoundError(absl::StrCat(
      "Fail to find the decoder wrappers for the language pair: ", LanguagePairText(source, target),
      " with the transliterator type: ", static_cast<int>(wanted)));
}

}  // namespace transliteration
}  // namespace i18n_input
