// The translator's calls into the engine: describing the language pair's
// package as DictSpecs, loading it, and turning the engine's responses into
// text or errors. Everything here runs on the translator's serial queue.
#include <mutex>
#include <utility>

#include "toolkit/common/zrv_errors.h"
#include "toolkit/model/zrv_file_manager.h"
#include "toolkit/translator/zrv_translator.h"
#include "translating/offline/service/dict_spec.pb.h"
#include "translating/offline/service/translate.pb.h"
#include "util/utf8/unilib.h"

using platform::ErrorPtr;
using translating::offline::service::DictSpec;
using translating::offline::service::TranslateRequest;
using translating::offline::service::TranslateResponse;

namespace {

// Engine loads of all translators are serialized, and so are the rule-file
// refreshes that precede them, also between translators that share a
// language directory.
std::mutex& EngineLoadMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

// Load codes that mean the package files are not on the device.
bool IsMissingFilesCode(int code) { return code == 1 || code == 8; }

DictSpec MakeSpec(const std::string& source, const std::string& target,
                  const std::string& dictionary_dir) {
  DictSpec spec;
  spec.set_source_language(source);
  spec.set_target_language(target);
  spec.set_version(kZRVTranslatorDictionaryVersion);
  spec.set_dictionary_dir(dictionary_dir);
  return spec;
}

// Refreshes the rule files of one direction and, when that worked, names
// them in `spec`; a failed refresh leaves that DictSpec without rule files. Rule
// files are written only beside an installed model: writing them would
// otherwise create the model's dictionary directory, and a language would
// look installed without its package.
void ApplyRapidResponse(const std::shared_ptr<ZRVTranslateRapidResponse>& manager, DictSpec* spec) {
  if (manager == nullptr) return;
  if (!ZRVFileManager::isFileReachableAtURL(manager->modelDictionaryURL())) return;
  if (manager->updateRapidResponseFiles()) manager->updateDictSpec(spec);
}

}  // namespace

std::vector<std::shared_ptr<ZRVTranslateRapidResponse>> ZRVTranslator::rapidResponses() const {
  std::vector<std::shared_ptr<ZRVTranslateRapidResponse>> managers;
  const std::optional<ZRVTranslateLanguage>& source = options_->sourceLanguage();
  const std::optional<ZRVTranslateLanguage>& target = options_->targetLanguage();
  if (!source.has_value() || !target.has_value()) return managers;
  std::shared_ptr<ZRVContext> context = context_.lock();
  if (*source != ZRVTranslateLanguageEnglish) {
    managers.push_back(std::make_shared<ZRVTranslateRapidResponse>(*source, true, context));
  }
  if (*target != ZRVTranslateLanguageEnglish) {
    managers.push_back(std::make_shared<ZRVTranslateRapidResponse>(*target, false, context));
  }
  return managers;
}

bool ZRVTranslator::loadDictionaryWithError(ErrorPtr* error, int* dictionaryErrorCode) {
  const std::string source =
      ZRVTranslateInternalLanguageCodeForLanguage(options_->sourceLanguage()).value_or("");
  const std::string target =
      ZRVTranslateInternalLanguageCodeForLanguage(options_->targetLanguage()).value_or("");
  std::vector<std::shared_ptr<ZRVTranslateRapidResponse>> managers = rapidResponses();
  auto path = [this](size_t i) {
    return i < dictionary_paths_.size() ? dictionary_paths_[i] : std::string();
  };
  auto manager = [&managers](size_t i) {
    return i < managers.size() ? managers[i] : nullptr;
  };

  // What is installed now is what this load reads; a later change of it
  // makes the next translation load again.
  loaded_models_state_ = CurrentModelsState();

  int code;
  const bool direct = options_->sourceLanguage() == ZRVTranslateLanguageEnglish ||
                      options_->targetLanguage() == ZRVTranslateLanguageEnglish;
  if (direct) {
    DictSpec spec = MakeSpec(source, target, path(0));
    std::lock_guard<std::mutex> lock(EngineLoadMutex());
    ApplyRapidResponse(manager(0), &spec);
    code = dictionary_manager_->LoadDictionary(spec);
  } else {
    DictSpec to_english = MakeSpec(source, ZRVTranslateLanguageEnglish, path(0));
    DictSpec from_english = MakeSpec(ZRVTranslateLanguageEnglish, target, path(1));
    std::lock_guard<std::mutex> lock(EngineLoadMutex());
    ApplyRapidResponse(manager(0), &to_english);
    ApplyRapidResponse(manager(1), &from_english);
    code = dictionary_manager_->LoadDictionaryBridged(to_english, from_english);
  }

  if (dictionaryErrorCode != nullptr) *dictionaryErrorCode = code;
  if (code == 0) {
    if (error != nullptr) *error = nullptr;
  } else if (IsMissingFilesCode(code)) {
    zrv_saveInternalMLErrorWithDescription_error(kZRVModelFilesNotFoundMessage, error);
  } else {
    zrv_saveInternalMLErrorWithDescription_error(kZRVTranslatorInternalErrorMessage, error);
  }
  return code == 0;
}

std::optional<std::string> ZRVTranslator::translationForText(const std::optional<std::string>& text,
                                                             ErrorPtr* error,
                                                             int* translateResultStatusCode) {
  if (translateResultStatusCode != nullptr) *translateResultStatusCode = 0;
  if (!text.has_value()) {
    zrv_saveInvalidArgumentMLErrorWithDescription(kZRVInputTextNilMessage, error);
    return std::nullopt;
  }
  if (languagesAreEqual()) {
    if (error != nullptr) *error = nullptr;
    return text;
  }

  ResetDictionaryIfModelsChanged();
  if (!is_dictionary_loaded_) {
    int load_code = 0;
    is_dictionary_loaded_ = loadDictionaryWithError(error, &load_code);
    if (!is_dictionary_loaded_) return std::nullopt;
  }

  TranslateRequest request;
  request.set_text(*text);
  request.set_with_transliteration(false);
  request.set_with_lexicon(false);
  request.set_split_sentences(true);
  const TranslateResponse response = dictionary_manager_->DoTranslate(request);

  // Only a response that says it succeeded carries a translation.
  if (response.result() != translating::offline::service::RESULT_SUCCESS) {
    zrv_saveInternalMLErrorWithDescription_error(kZRVTranslatorInternalErrorMessage, error);
    if (translateResultStatusCode != nullptr) *translateResultStatusCode = response.result();
    return std::nullopt;
  }
  if (!UniLib::IsStructurallyValid(response.translation())) {
    zrv_saveInternalMLErrorWithDescription_error(kZRVTranslatorInternalErrorMessage, error);
    return std::nullopt;
  }
  if (error != nullptr) *error = nullptr;
  return response.translation();
}

ZRVTranslator::ModelsState ZRVTranslator::CurrentModelsState() const {
  ModelsState state;
  state.reserve(model_loaders_.size());
  for (const auto& loader : model_loaders_) {
    const bool present = ZRVFileManager::isFileReachableAtURL(loader->modelDictionaryURL());
    state.emplace_back(present, loader->downloader()->downloadedModelHash().value_or(""));
  }
  return state;
}

void ZRVTranslator::ResetDictionaryIfModelsChanged() {
  if (!is_dictionary_loaded_ || languagesAreEqual()) return;
  if (CurrentModelsState() == loaded_models_state_) return;
  dictionary_manager_->UnloadDictionary();
  is_dictionary_loaded_ = false;
}
