/*
 * Runs translations and model downloads against the toolkit and reports each result through a
 * completion. A translation carries its own completion through the toolkit's callbacks. A download
 * asked for by language instead parks its completion in a map keyed by language code, and Settle
 * takes it out when a success or failure notification arrives, or when the download could not be
 * started. The mutex guards that map alone and is released before completions run.
 */
#include "CapacitorZarvoTranslation/translation.h"

#include <utility>

#include "CapacitorZarvoTranslation/translation_plugin.h"
#include "platform/dispatch/dispatch.h"
#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/model/zrv_remote_model.h"
#include "toolkit/translate/zrv_translate_remote_model.h"
#include "toolkit/translate/zrv_translator_options.h"
#include "toolkit/translator/zrv_translate_model_manager.h"
#include "toolkit/translator/zrv_translator.h"

namespace {

// Downloads may use cellular networks and run in the background.
ZRVModelDownloadConditions DownloadConditions() {
  return ZRVModelDownloadConditions(/*allowsCellularAccess=*/true,
                                    /*allowsBackgroundDownloading=*/true);
}

// Parking and settling both build the key here, so a completion is found again only if the
// requested model and the notified one give the same code.
std::string QueueKey(const ZRVTranslateRemoteModel& model) {
  return model.language().value_or("");
}

}  // namespace

Translation::Translation(std::weak_ptr<TranslationPlugin> plugin) : plugin_(std::move(plugin)) {}

void Translation::translateWithText(const std::string& text, const std::string& sourceLanguage,
                                    const std::string& targetLanguage,
                                    TranslateCompletion completion) {
  // The translator is made for this one request, with no cache of translators by language pair.
  auto options = std::make_shared<ZRVTranslatorOptions>(sourceLanguage, targetLanguage);
  std::shared_ptr<ZRVTranslator> translator = ZRVTranslator::translatorWithOptions(options);
  auto conditions = std::make_shared<ZRVModelDownloadConditions>(DownloadConditions());
  // The request holds the translator until it completes.
  translator->downloadModelIfNeededWithConditions(
      conditions, [translator, text, completion](platform::ErrorPtr error) {
        // Without the models there is nothing to translate with, so the error goes straight to the
        // caller with no text.
        if (error) return completion(std::nullopt, error);
        translator->translateText(text, completion);
      });
}

void Translation::downloadModelWithLanguage(const std::string& language,
                                            DownloadCompletion completion) {
  std::shared_ptr<ZRVTranslateRemoteModel> model =
      ZRVTranslateRemoteModel::translateRemoteModelWithLanguage(language);
  {
    // Parked before the download starts: a download that ends at once may
    // post its notification before downloadModel returns.
    std::lock_guard<std::mutex> lock(mu_);
    // Two calls whose models both have the code "de" leave one entry with two completions, and a
    // single Settle for "de" runs both in the order they were added.
    downloadQueue_[QueueKey(*model)].push_back(std::move(completion));
  }
  std::shared_ptr<platform::Progress> progress =
      ZRVModelManager::modelManager()->downloadModel(model, DownloadConditions());
  if (!progress) {
    // Nothing will report on this download.
    platform::MainQueue()->async([model, weak = weak_from_this()] {
      // The block holds the worker weakly, so a queued failure doesn't prolong its life. The model
      // is held strongly because Settle needs its code.
      if (auto self = weak.lock()) self->Settle(*model, self->DownloadFailedError());
    });
  }
}

void Translation::deleteDownloadedModelWithLanguage(const std::string& language,
                                                    DownloadCompletion completion) {
  std::shared_ptr<ZRVTranslateRemoteModel> model =
      ZRVTranslateRemoteModel::translateRemoteModelWithLanguage(language);
  ZRVModelManager::modelManager()->deleteDownloadedModel(model, std::move(completion));
}

std::vector<std::shared_ptr<ZRVTranslateRemoteModel>> Translation::getDownloadedModels() {
  return ZRVModelManagerDownloadedTranslateModels(*ZRVModelManager::modelManager());
}

void Translation::handleModelDownloadDidSucceed(const ZRVTranslateRemoteModel& model) {
  Settle(model, nullptr);
}

void Translation::handleModelDownloadDidFail(const ZRVTranslateRemoteModel& model) {
  Settle(model, DownloadFailedError());
}

void Translation::Settle(const ZRVTranslateRemoteModel& model, platform::ErrorPtr error) {
  std::vector<DownloadCompletion> completions;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = downloadQueue_.find(QueueKey(model));
    // No entry means that no call waits on this code, or that an earlier Settle has taken its
    // completions.
    if (it == downloadQueue_.end()) return;
    completions = std::move(it->second);
    downloadQueue_.erase(it);  // each completion runs once
  }
  // Run without the lock: a completion may ask for another download, which locks mu_ again, and a
  // std::mutex can't be locked twice by one thread.
  for (const DownloadCompletion& completion : completions) completion(error);
}

platform::ErrorPtr Translation::DownloadFailedError() const {
  // The plugin may already be gone, in which case the literal text stands in for its message.
  std::shared_ptr<TranslationPlugin> plugin = plugin_.lock();
  return platform::Error::Make("Translation", 0,
                               plugin ? plugin->errorDownloadModelFailed : "downloadModel failed.");
}
