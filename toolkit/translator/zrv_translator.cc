/*
 * Hands out one shared translator for each context and options key, and carries its translation
 * and download requests to the engine's serial queue. Arguments are checked on the calling thread;
 * the real work is queued, and its outcome is sent to the completion through
 * ZRVSafeDispatchOnMain. A download request is parked in a pending list, the loaders are started,
 * and their notifications, a timer or the destructor settle it. The pending list has no lock:
 * queued blocks alone touch it until the destructor runs. The translator cache is shared by
 * callers on different threads and has its own mutex.
 */
#include "toolkit/translator/zrv_translator.h"

#include <unicode/putil.h>

#include <any>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "absl/strings/str_format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "toolkit/common/zrv_dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_exception.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/remote_config/zrv_remote_config.h"
#include "toolkit/translate/zrv_translate_remote_model.h"
#include "translating/native_app/dictionary/between_batches.h"

using platform::ErrorPtr;
using translating::native_app::mergeddict::DictionaryManager;

namespace {

constexpr long kLogCodeNilCompletion = ZRVLogCodeTranslator;             // 21000
constexpr long kLogCodeUnsupportedLanguage = ZRVLogCodeTranslator + 1;   // 21001
constexpr long kLogCodeNilModelLoader = ZRVLogCodeTranslator + 2;        // 21002
constexpr long kLogCodeNilConditions = ZRVLogCodeTranslator + 3;         // 21003
// zrv_translator_engine.cc continues this series at + 5, so the next code added here must start
// after that one.
constexpr long kLogCodeModelLoadTimedOut = ZRVLogCodeTranslator + 4;     // 21004

// The translator cache: strong keys, weak values, guarded by its own lock.
struct TranslatorCache {
  std::mutex mu;
  std::map<std::string, std::weak_ptr<ZRVTranslator>> translators;
};

TranslatorCache& Cache() {
  // Allocated once and never deleted, so the cache stays usable while other static objects are
  // destroyed at exit.
  static auto* cache = new TranslatorCache();
  return *cache;
}

// Milliseconds: 60 * 60 * 1000 = 3,600,000, one hour. Atomic because the setter and the engine
// queues may use it from different threads.
std::atomic<int64_t> g_model_load_timeout_ms{60 * 60 * 1000};

std::string ContextName(const std::shared_ptr<ZRVContext>& context) {
  return context == nullptr ? std::string() : context->name();
}

}  // namespace

// ---------------------------------------------------------------------------
// Class methods.

void ZRVTranslator::setIcuDataDirectory() {
  static std::once_flag once;
  // The early returns count as the one run too: if the bundle or its directory is absent on the
  // first call, later calls do not look again.
  std::call_once(once, [] {
    std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::bundleForClass<ZRVTranslator>();
    if (bundle == nullptr) return;
    const Path directory = bundle->bundlePath() / kZRVTranslateResourceBundleName;
    // Without the directory ICU keeps using the data it was built with.
    if (!platform::FileManager::IsDirectory(directory)) return;
    // ICU wants its data directory set before other ICU work and not from several threads at once,
    // which is why translatorForContext comes here before it makes a translator.
    u_setDataDirectory(directory.string().c_str());
  });
}

void ZRVTranslator::setModelLoadTimeout(std::chrono::milliseconds timeout) {
  // Read when a request arms its timer, so a timer that is already running keeps the old duration.
  g_model_load_timeout_ms = timeout.count();
}

std::chrono::milliseconds ZRVTranslator::modelLoadTimeout() {
  return std::chrono::milliseconds(g_model_load_timeout_ms.load());
}

void ZRVTranslator::setDictionaryFactory(DictionaryManager::DictionaryFactory factory) {
  ZRVTranslatorEngine::setDictionaryFactory(std::move(factory));
}

std::shared_ptr<ZRVTranslator> ZRVTranslator::translatorWithOptions(
    const std::shared_ptr<ZRVTranslatorOptions>& options) {
  return translatorForContext(ZRVContext::defaultContext(), options,
                              std::make_shared<ZRVUsageEventLogger>());
}

std::shared_ptr<ZRVTranslator> ZRVTranslator::translatorForContext(
    const std::shared_ptr<ZRVContext>& context,
    const std::shared_ptr<ZRVTranslatorOptions>& options,
    std::shared_ptr<ZRVUsageEventLogger> logger) {
  // Must come first: the key below dereferences the options.
  if (options == nullptr) throw ZRVException(kZRVInvalidOptionsException, "Options must not be nil.");
  setIcuDataDirectory();
  const std::string key = keyForContext(context, *options);
  std::shared_ptr<ZRVTranslator> dropped;  // released after the lock
  TranslatorCache& cache = Cache();
  // Held from lookup through creation, so two threads asking for the same key cannot each build a
  // translator. The mutex is not recursive: nothing that initWithContext runs on this thread may
  // call back into this function.
  std::lock_guard<std::mutex> lock(cache.mu);
  // A new key gets an empty weak pointer here, and lock() gives null for it just as for an expired
  // one, so both cases lead to creation.
  std::weak_ptr<ZRVTranslator>& slot = cache.translators[key];
  std::shared_ptr<ZRVTranslator> translator = slot.lock();
  if (translator == nullptr) {
    // The logger is used only on this path; a translator found in the cache keeps the one it was
    // made with.
    translator = initWithContext(context, options, std::move(logger));
    slot = translator;
  }
  // Entries whose translators are gone are dropped as the cache is used.
  for (auto it = cache.translators.begin(); it != cache.translators.end();) {
    // The slot just filled survives the sweep because the local shared pointer still holds its
    // translator. Taking the iterator from erase() keeps the loop valid after a removal.
    it = it->second.expired() ? cache.translators.erase(it) : std::next(it);
  }
  return translator;
}

std::string ZRVTranslator::keyForContext(const std::shared_ptr<ZRVContext>& context,
                                         const ZRVTranslatorOptions& options) {
  // A context named "app" and a description "d" give "app|d"; a null context gives "|d". The same
  // key selects the engine, so options with equal descriptions in contexts of equal name share
  // both translator and engine.
  return absl::StrFormat("%s|%s", ContextName(context), options.description());
}

std::vector<std::shared_ptr<ZRVTranslateModelLoader>> ZRVTranslator::modelLoadersFromOptions(
    const ZRVTranslatorOptions& options, const std::shared_ptr<ZRVContext>& context,
    const std::shared_ptr<ZRVUsageEventLogger>& logger) {
  std::vector<std::shared_ptr<ZRVTranslateModelLoader>> loaders;
  // This compares optionals, so two absent languages count as equal here and also give no loaders.
  if (options.sourceLanguage() == options.targetLanguage()) return loaders;
  for (const std::optional<ZRVTranslateLanguage>& language :
       {options.sourceLanguage(), options.targetLanguage()}) {
    // French to German asks for two loaders, French first; English to German asks for one.
    // RefreshedDictSpecs relies on this order when it pairs path 0 with the first DictSpec and
    // path 1 with the second.
    if (!language.has_value() || *language == ZRVTranslateLanguageEnglish) continue;
    std::shared_ptr<ZRVTranslateModelLoader> loader =
        ZRVTranslateModelLoader::translateModelLoaderForTranslateModel(
            ZRVTranslateRemoteModel::translateRemoteModelWithLanguage(*language), context, logger);
    if (loader != nullptr) loaders.push_back(std::move(loader));
  }
  return loaders;
}

std::vector<std::string> ZRVTranslator::dictionaryPathsFromModelLoaders(
    const std::vector<std::shared_ptr<ZRVTranslateModelLoader>>& loaders) {
  std::vector<std::string> paths;
  paths.reserve(loaders.size());
  for (const auto& loader : loaders) paths.push_back(loader->modelDictionaryURL().string());
  return paths;
}

ZRVTranslator::Path ZRVTranslator::translateRootDirectoryURL() {
  return ZRVTranslateModelLoader::translateRootDirectoryURL();
}

// ---------------------------------------------------------------------------
// Creation and destruction.

std::shared_ptr<ZRVTranslator> ZRVTranslator::initWithContext(
    const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVTranslatorOptions> options,
    std::shared_ptr<ZRVUsageEventLogger> logger) {
  // Checked again because this method is public and the constructor dereferences the options while
  // initializing its members.
  if (options == nullptr) throw ZRVException(kZRVInvalidOptionsException, "Options must not be nil.");
  // The constructor is private, so make_shared cannot reach it. Observers are added out here
  // because a weak pointer to the translator exists only once a shared pointer owns it.
  std::shared_ptr<ZRVTranslator> translator(
      new ZRVTranslator(context, std::move(options), std::move(logger)));
  std::weak_ptr<ZRVTranslator> weak = translator;
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  for (const auto& loader : translator->model_loaders_) {
    // One registration per loader, limited to that loader's notifications. The handler captures a
    // weak pointer so that being registered does not keep the translator alive.
    translator->observer_tokens_.push_back(center.addObserver(
        weak, ZRVTranslateModelLoadingDidCompleteNotification, loader.get(),
        [weak](const platform::Notification& notification) {
          if (std::shared_ptr<ZRVTranslator> self = weak.lock()) {
            self->receiveModelLoadingDidCompleteNotification(notification);
          }
        }));
  }
  return translator;
}

// Members are initialized in the order the class declares them, and later ones read earlier ones:
// the loaders need options_ and logger_, the paths need the loaders, the engine needs options_ and
// the loaders. Keep that order in the header, and read the members here, since the parameters have
// been moved from.
ZRVTranslator::ZRVTranslator(const std::shared_ptr<ZRVContext>& context,
                             std::shared_ptr<ZRVTranslatorOptions> options,
                             std::shared_ptr<ZRVUsageEventLogger> logger)
    : context_(context),
      options_(std::move(options)),
      logger_(logger ? std::move(logger) : std::make_shared<ZRVUsageEventLogger>()),
      model_loaders_(modelLoadersFromOptions(*options_, context, logger_)),
      dictionary_paths_(dictionaryPathsFromModelLoaders(model_loaders_)),
      engine_(ZRVTranslatorEngine::engineForKey(keyForContext(context, *options_), model_loaders_)) {}

// May run on whichever thread drops the last reference. Queued blocks hold a strong reference
// while they use the pending list, so none can be using it now.
ZRVTranslator::~ZRVTranslator() {
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  for (platform::NotificationCenter::Token token : observer_tokens_) center.removeObserver(token);
  // A request still waiting for its loaders is answered rather than dropped.
  ErrorPtr error = nullptr;
  for (const Pending& pending : pending_model_load_callbacks_) {
    platform::CancelDelayedBlock(pending.timeout);
    // One error object, made at the first pending request, serves all of them.
    if (error == nullptr) {
      zrv_saveDownloadErrorWithCode(ZRVDownloadErrorCodeFailed, kZRVTranslatorDeallocatedMessage,
                                    &error);
    }
    // Copied out, because the callback object may go away with this translator before the main
    // thread gets to the block.
    ZRVPendingModelLoadCallback::Completion completion = pending.callback->completion();
    ZRVSafeDispatchOnMain([completion, error] { completion(error); });
  }
}

// Two absent languages are not equal here, unlike in modelLoadersFromOptions, so callers report
// them as unsupported.
bool ZRVTranslator::languagesAreEqual() const {
  return options_->sourceLanguage().has_value() && options_->targetLanguage().has_value() &&
         *options_->sourceLanguage() == *options_->targetLanguage();
}

bool ZRVTranslator::languagesArePresent() const {
  return options_->sourceLanguage().has_value() && options_->targetLanguage().has_value();
}

// ---------------------------------------------------------------------------
// Translating.

void ZRVTranslator::translateText(const std::string& text, TranslationCompletion completion) {
  if (!completion) {
    ZRVLog(ZRVLogLevelWarning, kLogCodeNilCompletion, "Completion handler was nil: %s.",
           "translateText");
    return;
  }
  if (!languagesArePresent()) {
    ZRVLog(ZRVLogLevelWarning, kLogCodeUnsupportedLanguage, "%s",
           kZRVTranslateUnsupportedLanguageMessage);
    ErrorPtr error = zrv_invalidArgumentMLErrorWithDescription(kZRVTranslateUnsupportedLanguageMessage);
    ZRVSafeDispatchOnMain([completion, error] { completion(std::nullopt, error); });
    return;
  }
  if (languagesAreEqual()) {
    // Equal languages need no model: the text is handed back unchanged and the engine is not
    // involved.
    ZRVSafeDispatchOnMain([completion, text] { completion(text, nullptr); });
    return;
  }
  // The queued work holds the translator until it has run. A text of one
  // batch may run between the batches of a longer translation, when it
  // would find the engine as it is: loaded, with its models and rules
  // current.
  std::shared_ptr<ZRVTranslator> self = shared_from_this();
  // Compared in bytes, not characters, so text with multi-byte characters reaches the limit
  // sooner.
  const bool one_batch =
      text.size() <= translating::native_app::mergeddict::TranslationBatchBytes();
  // The block is both queued and listed as waiting; whichever side takes it first runs it, so it
  // runs once.
  engine_->asyncBetweenBatches(
      [self, text, completion] {
        ErrorPtr error;
        int result_code = 0;
        std::optional<std::string> translation =
            self->translationForText(text, &error, &result_code);
        ZRVSafeDispatchOnMain([completion, translation, error] { completion(translation, error); });
      },
      [self, one_batch] {
        // Asked only when the block might run between another translation's batches. If it is
        // false, the block stays listed and runs at its normal turn on the queue, where loading
        // the dictionary or reloading rules cannot disturb a translation in progress.
        return one_batch && self->engine_->isLoadedAndCurrent() &&
               self->engine_->rulesGeneration() ==
                   ZRVRemoteConfig::remoteConfig()->valuesGeneration();
      },
      ZRVTranslatorEngine::FollowUp::kNone);
}

// ---------------------------------------------------------------------------
// Requesting models.

void ZRVTranslator::downloadModelIfNeededWithCompletion(DownloadCompletion completion) {
  downloadModelIfNeededWithConditions(std::make_shared<ZRVModelDownloadConditions>(),
                                      std::move(completion));
}

void ZRVTranslator::downloadModelIfNeededWithConditions(
    std::shared_ptr<ZRVModelDownloadConditions> conditions, DownloadCompletion completion) {
  if (!completion) {
    ZRVLog(ZRVLogLevelWarning, kLogCodeNilCompletion, "Completion handler was nil: %s.",
           "downloadModelIfNeededWithConditions");
    return;
  }
  if (conditions == nullptr) {
    ZRVLog(ZRVLogLevelWarning, kLogCodeNilConditions, "Downloading conditions was nil: %s.",
           "downloadModelIfNeededWithConditions");
    ErrorPtr error = zrv_invalidArgumentMLErrorWithDescription(kZRVDownloadConditionsNilMessage);
    ZRVSafeDispatchOnMain([completion, error] { completion(error); });
    return;
  }
  if (!languagesArePresent()) {
    ZRVLog(ZRVLogLevelWarning, kLogCodeUnsupportedLanguage, "%s",
           kZRVDownloadUnsupportedLanguageMessage);
    ErrorPtr error = zrv_invalidArgumentMLErrorWithDescription(kZRVDownloadUnsupportedLanguageMessage);
    ZRVSafeDispatchOnMain([completion, error] { completion(error); });
    return;
  }
  // Needed for more than speed: an equal pair has no loaders, so no report would ever arrive to
  // settle a pending request.
  if (languagesAreEqual()) {
    ZRVSafeDispatchOnMain([completion] { completion(nullptr); });
    return;
  }
  // Weak, unlike in translateText: a queued download does not keep the translator alive, and its
  // completion gets the deallocation error instead.
  std::weak_ptr<ZRVTranslator> weak = weak_from_this();
  // Copied now, so the block does not depend on the caller's object when it runs later.
  const ZRVModelDownloadConditions copied = *conditions;
  // Model checks take no engine work: they may run between the batches of
  // a translation.
  engine_->asyncBetweenBatches([weak, copied, completion] {
    std::shared_ptr<ZRVTranslator> self = weak.lock();
    if (self == nullptr) {
      ErrorPtr error;
      zrv_saveDownloadErrorWithCode(ZRVDownloadErrorCodeFailed, kZRVTranslatorDeallocatedMessage,
                                    &error);
      ZRVSafeDispatchOnMain([completion, error] { completion(error); });
      return;
    }
    // An id, because the pending list is rebuilt as reports arrive, and an index or pointer into
    // it would not last.
    const uint64_t id = self->next_pending_id_++;
    self->pending_model_load_callbacks_.push_back(
        {id, std::make_shared<ZRVPendingModelLoadCallback>(self->model_loaders_.size(), completion)});
    for (const auto& loader : self->model_loaders_) loader->loadWithConditions(copied);
    // A request whose loaders never report does not wait forever. Armed
    // once the loads are under way: the first timer starts the timer
    // thread, which the loads need not wait for. The loaders report on this
    // queue, so the request is still pending here.
    const platform::DelayedBlockToken timeout =
        platform::GlobalQueue()->after(modelLoadTimeout(), [weak, id] {
          std::shared_ptr<ZRVTranslator> self = weak.lock();
          if (self == nullptr) return;
          // The timer fires on the global queue, but the pending list belongs to the engine's
          // queue, so the time-out moves there first.
          self->engine_->asyncBetweenBatches([self, id] { self->TimeOutPendingCallback(id); });
        });
    for (Pending& pending : self->pending_model_load_callbacks_) {
      if (pending.id == id) pending.timeout = timeout;
    }
  });
}

// A request that settled before this runs is no longer listed, so the loop finds nothing and its
// completion is not called twice.
void ZRVTranslator::TimeOutPendingCallback(uint64_t id) {
  for (auto it = pending_model_load_callbacks_.begin(); it != pending_model_load_callbacks_.end();
       ++it) {
    if (it->id != id) continue;
    ZRVLog(ZRVLogLevelWarning, kLogCodeModelLoadTimedOut,
           "Model loaders did not report within %d ms; failing the download request.",
           static_cast<int64_t>(modelLoadTimeout().count()));
    ErrorPtr error;
    zrv_saveDownloadErrorWithCode(ZRVDownloadErrorCodeFailed, kZRVModelLoadTimedOutMessage, &error);
    // Copied before the erase, which may destroy the callback that owns it. The erase also
    // invalidates the iterator, hence the return right after.
    ZRVPendingModelLoadCallback::Completion completion = it->callback->completion();
    pending_model_load_callbacks_.erase(it);
    ZRVSafeDispatchOnMain([completion, error] { completion(error); });
    return;
  }
}

void ZRVTranslator::receiveModelLoadingDidCompleteNotification(
    const platform::Notification& notification) {
  if (notification.name != ZRVTranslateModelLoadingDidCompleteNotification) return;
  std::shared_ptr<ZRVTranslateModelLoader> loader;
  if (notification.object != nullptr) {
    for (const auto& own : model_loaders_) {
      // Matched by address against this translator's own loaders. The shared pointer found here
      // keeps the loader alive until the queued block has recorded it.
      if (own.get() == notification.object.get()) loader = own;
    }
  }
  if (loader == nullptr) {
    ZRVLog(ZRVLogLevelWarning, kLogCodeNilModelLoader, "%s",
           "Failed to receive model loading completion notification because model loader is nil.");
    return;
  }
  ErrorPtr error;
  // A notification without this entry leaves the error null, which the block below treats as a
  // successful load.
  if (const ErrorPtr* reported =
          notification.userInfoValue<ErrorPtr>(ZRVTranslateModelLoaderUserInfoErrorKey)) {
    error = *reported;
  }
  std::weak_ptr<ZRVTranslator> weak = weak_from_this();
  engine_->asyncBetweenBatches([weak, loader, error] {
    std::shared_ptr<ZRVTranslator> self = weak.lock();
    if (self == nullptr) return;
    std::vector<Pending> still_pending;
    for (Pending& pending : self->pending_model_load_callbacks_) {
      // One report counts for every waiting request, since they all wait for the same loaders.
      pending.callback->loadDidCompleteForModelLoader(loader);
      // An error settles the request at once, without waiting for the other loaders. With two
      // loaders and no errors, the first report makes 1 of 2 and the request stays; the second
      // makes 2 of 2 and it completes with a null error.
      if (error != nullptr || pending.callback->haveAllModelLoadersCompleted()) {
        platform::CancelDelayedBlock(pending.timeout);
        ZRVPendingModelLoadCallback::Completion completion = pending.callback->completion();
        ZRVSafeDispatchOnMain([completion, error] { completion(error); });
      } else {
        still_pending.push_back(std::move(pending));
      }
    }
    // Puts back just the unsettled requests, in their old order; the settled ones are released
    // with the local vector.
    self->pending_model_load_callbacks_.swap(still_pending);
  });
}
