// The translators' engines and the table that keeps them loaded; the
// translator's calls into its engine: describing the language pair's package
// as DictSpecs, loading it, and turning the engine's responses into text or
// errors. The calls run on the engine's serial queue.
#include "toolkit/translator/zrv_translator_engine.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/notification_center.h"
#include "platform/uikit/uikit.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/model/zrv_file_manager.h"
#include "toolkit/remote_config/zrv_remote_config.h"
#include "toolkit/translator/zrv_translator.h"
#include "translating/native_app/dictionary/between_batches.h"
#include "translating/offline/service/dict_spec.pb.h"
#include "translating/offline/service/translate.pb.h"
#include "util/utf8/unilib.h"

using platform::ErrorPtr;
using translating::native_app::mergeddict::DictionaryManager;
using translating::native_app::mergeddict::ScopedWorkBetweenBatches;
using translating::offline::service::DictSpec;
using translating::offline::service::TranslateRequest;
using translating::offline::service::TranslateResponse;

namespace {

std::mutex& DictionaryFactoryMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}
DictionaryManager::DictionaryFactory& DictionaryFactory() {
  static auto* factory = new DictionaryManager::DictionaryFactory();
  return *factory;
}

std::unique_ptr<DictionaryManager> MakeDictionaryManager() {
  std::lock_guard<std::mutex> lock(DictionaryFactoryMutex());
  if (DictionaryFactory()) return std::make_unique<DictionaryManager>(DictionaryFactory());
  return std::make_unique<DictionaryManager>();
}

// The kept engines by translator key, guarded by its own lock.
struct EngineTable {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<ZRVTranslatorEngine>> kept;
};

EngineTable& Table() {
  static auto* table = new EngineTable();
  return *table;
}

// Has the table hear of finished model loads and of memory warnings, once.
void ObserveModelsAndMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    static auto* target = new std::shared_ptr<int>(std::make_shared<int>(0));
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(*target, ZRVTranslateModelLoadingDidCompleteNotification, nullptr,
                       [](const platform::Notification& notification) {
                         ZRVTranslatorEngine::releaseIfModelsChanged(
                             static_cast<const ZRVTranslateModelLoader*>(
                                 notification.object.get()));
                       });
    center.addObserver(*target, platform::UIApplicationDidReceiveMemoryWarningNotification,
                       nullptr, [](const platform::Notification&) {
                         ZRVTranslatorEngine::releaseAll();
                       });
  });
}

// Engine loads of all translators are serialized, and so are the rule-file
// refreshes that precede them, also between translators that share a
// language directory.
std::mutex& EngineLoadMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

// After those of zrv_translator.cc.
constexpr long kLogCodeRulesReloaded = ZRVLogCodeTranslator + 5;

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

// The DictSpecs of the translator's pair, one when it is direct and two
// (source to English, English to target) when bridged, with their rule
// files refreshed and named. The caller holds EngineLoadMutex().
std::vector<DictSpec> RefreshedDictSpecs(const ZRVTranslator& translator) {
  const std::shared_ptr<ZRVTranslatorOptions>& options = translator.options();
  const std::string source =
      ZRVTranslateInternalLanguageCodeForLanguage(options->sourceLanguage()).value_or("");
  const std::string target =
      ZRVTranslateInternalLanguageCodeForLanguage(options->targetLanguage()).value_or("");
  const std::vector<std::shared_ptr<ZRVTranslateRapidResponse>> managers =
      translator.rapidResponses();
  const std::vector<std::string>& paths = translator.dictionaryPaths();
  auto path = [&paths](size_t i) { return i < paths.size() ? paths[i] : std::string(); };
  auto manager = [&managers](size_t i) {
    return i < managers.size() ? managers[i] : nullptr;
  };
  std::vector<DictSpec> specs;
  if (options->sourceLanguage() == ZRVTranslateLanguageEnglish ||
      options->targetLanguage() == ZRVTranslateLanguageEnglish) {
    specs.push_back(MakeSpec(source, target, path(0)));
  } else {
    specs.push_back(MakeSpec(source, ZRVTranslateLanguageEnglish, path(0)));
    specs.push_back(MakeSpec(ZRVTranslateLanguageEnglish, target, path(1)));
  }
  for (size_t i = 0; i < specs.size(); ++i) ApplyRapidResponse(manager(i), &specs[i]);
  return specs;
}

// The rule values now: what the rule files are written from.
uint64_t RuleValuesGeneration() { return ZRVRemoteConfig::remoteConfig()->valuesGeneration(); }

}  // namespace

// ---------------------------------------------------------------------------
// Engines and the table of loaded ones.

std::shared_ptr<ZRVTranslatorEngine> ZRVTranslatorEngine::engineForKey(const std::string& key,
                                                                       const Loaders& loaders) {
  EngineTable& table = Table();
  {
    std::lock_guard<std::mutex> lock(table.mu);
    auto it = table.kept.find(key);
    if (it != table.kept.end() && it->second->loaders_ == loaders) return it->second;
  }
  return std::make_shared<ZRVTranslatorEngine>(key, loaders);
}

void ZRVTranslatorEngine::releaseAll() {
  std::map<std::string, std::shared_ptr<ZRVTranslatorEngine>> dropped;
  {
    EngineTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mu);
    dropped.swap(table.kept);
  }
  for (auto& [key, engine] : dropped) {
    engine->queue_->async([engine = std::move(engine)] { engine->unload(); });
  }
}

void ZRVTranslatorEngine::releaseIfModelsChanged(const ZRVTranslateModelLoader* loader) {
  std::vector<std::shared_ptr<ZRVTranslatorEngine>> readers;
  {
    EngineTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mu);
    for (const auto& [key, engine] : table.kept) {
      const Loaders& loaders = engine->loaders_;
      if (std::any_of(loaders.begin(), loaders.end(),
                      [loader](const auto& own) { return own.get() == loader; })) {
        readers.push_back(engine);
      }
    }
  }
  for (auto& engine : readers) {
    engine->queue_->async([engine] { engine->unloadIfModelsChanged(); });
  }
}

void ZRVTranslatorEngine::setDictionaryFactory(DictionaryManager::DictionaryFactory factory) {
  {
    std::lock_guard<std::mutex> lock(DictionaryFactoryMutex());
    DictionaryFactory() = std::move(factory);
  }
  releaseAll();
}

ZRVTranslatorEngine::ZRVTranslatorEngine(std::string key, Loaders loaders)
    : key_(std::move(key)),
      loaders_(std::move(loaders)),
      queue_(platform::CreateSerialQueue(kZRVTranslatorQueueLabel)),
      manager_(MakeDictionaryManager()) {}

void ZRVTranslatorEngine::asyncBetweenBatches(platform::DispatchBlock block,
                                              std::function<bool()> ready, FollowUp follow_up) {
  auto waiting =
      std::make_shared<Waiting>(Waiting{std::move(block), std::move(ready), follow_up});
  {
    std::lock_guard<std::mutex> lock(waiting_mu_);
    waiting_.push_back(waiting);
    ++added_;
  }
  waiting_added_.notify_all();
  queue_->async([self = shared_from_this(), waiting] {
    if (self->take(waiting)) waiting->block();
  });
}

bool ZRVTranslatorEngine::take(const std::shared_ptr<Waiting>& waiting) {
  std::lock_guard<std::mutex> lock(waiting_mu_);
  auto it = std::find(waiting_.begin(), waiting_.end(), waiting);
  if (it == waiting_.end()) return false;
  waiting_.erase(it);
  return true;
}

void ZRVTranslatorEngine::runWaitingBlocks() {
  if (running_waiting_) return;
  running_waiting_ = true;
  // How long to wait for the work that a block which ran leads to, after
  // it, and in all.
  constexpr auto kFollowUp = std::chrono::milliseconds(200);
  constexpr auto kMostWait = std::chrono::seconds(1);
  const auto deadline = std::chrono::steady_clock::now() + kMostWait;
  // The last block that ran leads to more work.
  bool more_to_come = false;
  for (;;) {
    std::vector<std::shared_ptr<Waiting>> waiting;
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(waiting_mu_);
      waiting.assign(waiting_.begin(), waiting_.end());
      seen = added_;
    }
    bool ran_now = false;
    for (const std::shared_ptr<Waiting>& entry : waiting) {
      if (entry->ready && !entry->ready()) continue;
      if (!take(entry)) continue;
      entry->block();
      ran_now = true;
      more_to_come = entry->follow_up == FollowUp::kMore;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (ran_now) continue;
    if (!more_to_come) break;
    std::unique_lock<std::mutex> lock(waiting_mu_);
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + kFollowUp);
    if (!waiting_added_.wait_until(lock, until, [&] { return added_ != seen; })) break;
  }
  running_waiting_ = false;
}

ZRVTranslatorEngine::ModelsState ZRVTranslatorEngine::currentModelsState() const {
  ModelsState state;
  state.reserve(loaders_.size());
  for (const auto& loader : loaders_) {
    const bool present = ZRVFileManager::isFileReachableAtURL(loader->modelDictionaryURL());
    state.emplace_back(present, loader->downloader()->downloadedModelHash().value_or(""));
  }
  return state;
}

void ZRVTranslatorEngine::loadDidEnd(bool loaded, ModelsState state) {
  loaded_ = loaded;
  loaded_state_ = std::move(state);
  if (!loaded) return;
  ObserveModelsAndMemory();
  EngineTable& table = Table();
  std::shared_ptr<ZRVTranslatorEngine> replaced;  // released after the lock
  std::lock_guard<std::mutex> lock(table.mu);
  std::shared_ptr<ZRVTranslatorEngine>& slot = table.kept[key_];
  if (slot.get() != this) {
    replaced = std::move(slot);
    slot = shared_from_this();
  }
}

void ZRVTranslatorEngine::unloadIfModelsChanged() {
  // Between the batches of a translation the engine stays as it is; the
  // next translation checks again.
  if (running_waiting_) return;
  if (loaded_ && currentModelsState() != loaded_state_) unload();
}

void ZRVTranslatorEngine::unload() {
  manager_->UnloadDictionary();
  loaded_ = false;
  std::shared_ptr<ZRVTranslatorEngine> self;  // released after the lock
  EngineTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mu);
  auto it = table.kept.find(key_);
  if (it != table.kept.end() && it->second.get() == this) {
    self = std::move(it->second);
    table.kept.erase(it);
  }
}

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
  // What is installed now is what this load reads; a later change of it
  // makes the next translation load again. The same for the rule values:
  // taken before the files are written, a change while they are written is
  // seen by the next translation.
  ZRVTranslatorEngine::ModelsState state = engine_->currentModelsState();
  const uint64_t rules_generation = RuleValuesGeneration();

  int code;
  {
    std::lock_guard<std::mutex> lock(EngineLoadMutex());
    const std::vector<DictSpec> specs = RefreshedDictSpecs(*this);
    code = specs.size() == 1 ? engine_->manager().LoadDictionary(specs[0])
                             : engine_->manager().LoadDictionaryBridged(specs[0], specs[1]);
  }
  engine_->loadDidEnd(code == 0, std::move(state));
  engine_->setRulesGeneration(rules_generation);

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

void ZRVTranslator::refreshRulesIfChanged() {
  const uint64_t generation = RuleValuesGeneration();
  // Not between the batches of a translation: the next translation does it.
  if (generation == engine_->rulesGeneration() || engine_->isBetweenBatches()) return;
  bool reloaded;
  {
    std::lock_guard<std::mutex> lock(EngineLoadMutex());
    const std::vector<DictSpec> specs = RefreshedDictSpecs(*this);
    DictionaryManager& manager = engine_->manager();
    reloaded = specs.size() == 1 ? manager.ReloadRapidResponseRules(specs[0])
                                 : manager.ReloadRapidResponseRulesBridged(specs[0], specs[1]);
  }
  // A failed reload leaves rules out (logged by the engine); it is not
  // tried again before the values change again.
  ZRVLog(ZRVLogLevelDebug, kLogCodeRulesReloaded,
         "Rapid-response rules %s after the remote configuration changed.",
         reloaded ? "reloaded" : "not all reloaded");
  engine_->setRulesGeneration(generation);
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

  engine_->unloadIfModelsChanged();
  if (!engine_->isLoaded() && !loadDictionaryWithError(error, nullptr)) return std::nullopt;
  refreshRulesIfChanged();

  TranslateRequest request;
  request.set_text(*text);
  request.set_with_transliteration(false);
  request.set_with_lexicon(false);
  request.set_split_sentences(true);
  // Other work waiting on the queue runs between the batches of a long text.
  const std::shared_ptr<ZRVTranslatorEngine> engine = engine_;
  const ScopedWorkBetweenBatches turns([engine] { engine->runWaitingBlocks(); });
  const TranslateResponse response = engine_->manager().DoTranslate(request);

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
