// The on-device translator of one language pair in one context: the only way
// into the translation engine.
//
// A translator owns its options, the model loaders of its languages other
// than English, the download requests that wait for those loaders, and
// shares an engine (ZRVTranslatorEngine: a DictionaryManager and the serial
// work queue that runs it). The first translation describes the pair's
// package to the engine (one DictSpec, or two bridged through English when
// neither language is English), refreshes the pair's rapid-response rule
// files and loads it; every translation then asks the engine and turns its
// answer into text or an error.
//
// Translators are shared: asking twice for the same pair in the same context
// gives the same object while somebody holds it. A loaded engine outlives its
// translator and serves the next translator of the pair and context (see
// zrv_translator_engine.h).
//
// Completions run once per call, on the main thread (ZRVSafeDispatchOnMain).
#ifndef TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_H_
#define TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "toolkit/core/zrv_context.h"
#include "toolkit/download/zrv_usage_event_logger.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "toolkit/model/zrv_remote_model.h"
#include "toolkit/rapid_response/zrv_translate_rapid_response.h"
#include "toolkit/translate/zrv_translator_options.h"
#include "toolkit/translator/zrv_translator_engine.h"
#include "translating/native_app/dictionary/dictionary_manager.h"

// Label of every translator's serial queue.
inline constexpr char kZRVTranslatorQueueLabel[] =
    "com.norvale.ostrandml.naturalLanguage.translator.translation";
// Name of the exception raised for absent options.
inline constexpr char kZRVInvalidOptionsException[] = "ZRVInvalidOptions";

// Messages handed to completions.
inline constexpr char kZRVTranslateUnsupportedLanguageMessage[] =
    "Asked to translate an unsupported language.";
inline constexpr char kZRVDownloadUnsupportedLanguageMessage[] =
    "Asked to download an unsupported language.";
inline constexpr char kZRVDownloadConditionsNilMessage[] = "Downloading conditions was nil";
inline constexpr char kZRVTranslatorDeallocatedMessage[] =
    "Failed to download model. Translator was deallocated because it was not held by any strong "
    "references.";
inline constexpr char kZRVModelLoadTimedOutMessage[] =
    "Failed to download model. The model loaders did not report in time.";
inline constexpr char kZRVModelFilesNotFoundMessage[] =
    "Translation model files not found. Make sure to call downloadModelIfNeeded and if that "
    "fails, delete the models and retry.";
inline constexpr char kZRVTranslatorInternalErrorMessage[] = "Translator internal model error.";
inline constexpr char kZRVInputTextNilMessage[] = "Input text must not be nil.";

// The dictionary format version of every DictSpec.
inline constexpr char kZRVTranslatorDictionaryVersion[] = "25";

// One download request waiting for its model loaders.
class ZRVPendingModelLoadCallback {
 public:
  using Completion = std::function<void(platform::ErrorPtr error)>;

  ZRVPendingModelLoadCallback(uint64_t expectedModelLoadersCount, Completion completion)
      : expected_model_loaders_count_(expectedModelLoadersCount),
        completion_(std::move(completion)) {}

  // Records a loader's report; a loader that reports twice counts once.
  void loadDidCompleteForModelLoader(const std::shared_ptr<ZRVTranslateModelLoader>& loader) {
    completed_model_loaders_.insert(loader.get());
  }
  bool haveAllModelLoadersCompleted() const {
    return completed_model_loaders_.size() == expected_model_loaders_count_;
  }

  uint64_t expectedModelLoadersCount() const { return expected_model_loaders_count_; }
  const Completion& completion() const { return completion_; }

 private:
  const uint64_t expected_model_loaders_count_;
  const Completion completion_;
  std::set<const ZRVTranslateModelLoader*> completed_model_loaders_;
};

class ZRVTranslator : public std::enable_shared_from_this<ZRVTranslator> {
 public:
  using Path = std::filesystem::path;
  using TranslationCompletion =
      std::function<void(std::optional<std::string> text, platform::ErrorPtr error)>;
  using DownloadCompletion = std::function<void(platform::ErrorPtr error)>;

  // The shared translator of `options` in the default context. Throws
  // ZRVException "ZRVInvalidOptions" for absent options.
  static std::shared_ptr<ZRVTranslator> translatorWithOptions(
      const std::shared_ptr<ZRVTranslatorOptions>& options);
  // The shared translator of `options` in `context`, created when no live one
  // is cached. Throws ZRVException "ZRVInvalidOptions" for absent options.
  static std::shared_ptr<ZRVTranslator> translatorForContext(
      const std::shared_ptr<ZRVContext>& context,
      const std::shared_ptr<ZRVTranslatorOptions>& options,
      std::shared_ptr<ZRVUsageEventLogger> logger);
  // "<context name>|<options description>".
  static std::string keyForContext(const std::shared_ptr<ZRVContext>& context,
                                   const ZRVTranslatorOptions& options);
  // The shared loaders of the languages other than English: the source's
  // first, then the target's; none when both languages are equal.
  static std::vector<std::shared_ptr<ZRVTranslateModelLoader>> modelLoadersFromOptions(
      const ZRVTranslatorOptions& options, const std::shared_ptr<ZRVContext>& context,
      const std::shared_ptr<ZRVUsageEventLogger>& logger);
  static std::vector<std::string> dictionaryPathsFromModelLoaders(
      const std::vector<std::shared_ptr<ZRVTranslateModelLoader>>& loaders);
  static Path translateRootDirectoryURL();
  // Points ICU's data directory at the resource bundle's directory, once per
  // process, and only when that directory exists.
  static void setIcuDataDirectory();

  // How long a download request waits for its loaders before it fails
  // (one hour unless changed).
  static void setModelLoadTimeout(std::chrono::milliseconds timeout);
  static std::chrono::milliseconds modelLoadTimeout();

  // Engines made from now on use dictionaries made by `factory` (an empty
  // one restores the engine's own); loaded engines kept for later
  // translators are dropped.
  static void setDictionaryFactory(
      translating::native_app::mergeddict::DictionaryManager::DictionaryFactory factory);

  // Used by translatorForContext only.
  static std::shared_ptr<ZRVTranslator> initWithContext(
      const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVTranslatorOptions> options,
      std::shared_ptr<ZRVUsageEventLogger> logger);

  ~ZRVTranslator();
  ZRVTranslator(const ZRVTranslator&) = delete;
  ZRVTranslator& operator=(const ZRVTranslator&) = delete;

  // Translates `text`; the completion gets the text or an error.
  void translateText(const std::string& text, TranslationCompletion completion);

  // Makes sure the models of both languages are on the device; the
  // completion gets no error once every loader has reported without one.
  void downloadModelIfNeededWithConditions(std::shared_ptr<ZRVModelDownloadConditions> conditions,
                                           DownloadCompletion completion);
  // The same with cellular access allowed and background downloading not.
  void downloadModelIfNeededWithCompletion(DownloadCompletion completion);

  // Observer of the loaders' loading-complete notification.
  void receiveModelLoadingDidCompleteNotification(const platform::Notification& notification);

  // Engine calls; on the translator's queue only.
  std::vector<std::shared_ptr<ZRVTranslateRapidResponse>> rapidResponses() const;
  bool loadDictionaryWithError(platform::ErrorPtr* error, int* dictionaryErrorCode);
  std::optional<std::string> translationForText(const std::optional<std::string>& text,
                                                platform::ErrorPtr* error,
                                                int* translateResultStatusCode);

  std::shared_ptr<ZRVContext> context() const { return context_.lock(); }
  const std::shared_ptr<ZRVTranslatorOptions>& options() const { return options_; }
  const std::shared_ptr<ZRVUsageEventLogger>& logger() const { return logger_; }
  const std::shared_ptr<platform::DispatchQueue>& translatorSerialQueue() const {
    return engine_->queue();
  }
  const std::vector<std::string>& dictionaryPaths() const { return dictionary_paths_; }
  const std::vector<std::shared_ptr<ZRVTranslateModelLoader>>& modelLoaders() const {
    return model_loaders_;
  }
  // On the translator's queue only.
  bool isDictionaryLoaded() const { return languagesAreEqual() || engine_->isLoaded(); }

 private:
  ZRVTranslator(const std::shared_ptr<ZRVContext>& context,
                std::shared_ptr<ZRVTranslatorOptions> options,
                std::shared_ptr<ZRVUsageEventLogger> logger);

  bool languagesAreEqual() const;
  // Has a loaded engine read its rule files again when the rule values
  // changed since they were written (on the translator's queue).
  void refreshRulesIfChanged();
  bool languagesArePresent() const;
  // Completes and removes the pending request `id` with `error` (on the
  // translator's queue).
  void TimeOutPendingCallback(uint64_t id);

  const std::weak_ptr<ZRVContext> context_;
  const std::shared_ptr<ZRVTranslatorOptions> options_;
  const std::shared_ptr<ZRVUsageEventLogger> logger_;
  const std::vector<std::shared_ptr<ZRVTranslateModelLoader>> model_loaders_;
  const std::vector<std::string> dictionary_paths_;
  const std::shared_ptr<ZRVTranslatorEngine> engine_;
  std::vector<platform::NotificationCenter::Token> observer_tokens_;

  // Touched on the translator's queue only.
  struct Pending {
    uint64_t id;
    std::shared_ptr<ZRVPendingModelLoadCallback> callback;
    // The request's load time-out, called off once the request settles.
    platform::DelayedBlockToken timeout = platform::kNoDelayedBlock;
  };
  std::vector<Pending> pending_model_load_callbacks_;
  uint64_t next_pending_id_ = 1;
};

#endif  // TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_H_
