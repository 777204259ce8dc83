/*
 * Serves the model-manager calls for translate models by working out the model's language first
 * and then handing the work to the model loader or to a translator. A download goes through a
 * translator from that language to English and ends in a notification; a deletion goes through a
 * loader and ends in the caller's completion. LanguageOf reduces a null model, a model of another
 * class and an unsupported language to the same absent value, and each operation decides what that
 * means: not downloaded, a failed download or a deletion error.
 */
#include "toolkit/translator/zrv_translate_model_manager.h"

#include <any>
#include <map>
#include <string>
#include <utility>

#include "platform/foundation/notification_center.h"
#include "toolkit/common/zrv_dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/core/zrv_component_container.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "toolkit/translate/zrv_translator_options.h"
#include "toolkit/translator/zrv_translator.h"
#include "toolkit/translator/zrv_translator_engine.h"

using platform::ErrorPtr;

namespace {

// The model's language, when it is a translate model of a supported one.
std::optional<ZRVTranslateLanguage> LanguageOf(const std::shared_ptr<ZRVRemoteModel>& model) {
  // The cast gives null for a null model as well as for one of another class, so callers need no
  // check of their own.
  auto translate = std::dynamic_pointer_cast<ZRVTranslateRemoteModel>(model);
  if (translate == nullptr) return std::nullopt;
  return translate->language();
}

}  // namespace

ZRV_REGISTER_COMPONENT_REGISTRANT(ZRVTranslateModelManager);

std::vector<std::shared_ptr<ZRVComponent>> ZRVTranslateModelManager::componentsToRegister() {
  return {ZRVComponent::componentWithProtocol_creationBlock(
      ZRVProtocol::Of<ZRVTranslateModelManagerInterop>(),
      [](ZRVComponentContainer& container, bool* isCacheable) -> std::shared_ptr<ZRVObject> {
        std::shared_ptr<ZRVContext> context = container.context();
        *isCacheable = true;
        // The manager must be owned by a shared_ptr, because downloads and notifications call
        // shared_from_this.
        return std::make_shared<ZRVTranslateModelManager>(context, loggerForContext(context));
      })};
}

std::shared_ptr<ZRVUsageEventLogger> ZRVTranslateModelManager::loggerForContext(
    const std::shared_ptr<ZRVContext>& /*context*/) {
  return std::make_shared<ZRVUsageEventLogger>();
}

// A null logger is replaced by a new one, so analytics_logger_ is never null. The context is held
// weakly: the manager does not keep it alive, and context() gives null once it is gone.
ZRVTranslateModelManager::ZRVTranslateModelManager(const std::shared_ptr<ZRVContext>& context,
                                                   std::shared_ptr<ZRVUsageEventLogger> logger)
    : context_(context),
      analytics_logger_(logger ? std::move(logger) : std::make_shared<ZRVUsageEventLogger>()) {}

bool ZRVTranslateModelManager::isModelDownloaded(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel) {
  std::optional<ZRVTranslateLanguage> language = LanguageOf(remoteModel);
  if (!language.has_value()) return false;
  return ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage(*language, context());
}

std::shared_ptr<platform::Progress> ZRVTranslateModelManager::downloadModel(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel,
    const ZRVModelDownloadConditions& conditions) {
  // The single unit stands for the whole download, so the progress goes from 0 to 1 with no steps
  // between. It offers neither cancelling nor pausing.
  std::shared_ptr<platform::Progress> progress =
      platform::Progress::discreteProgressWithTotalUnitCount(1);
  progress->setCancellable(false);
  progress->setPausable(false);

  // A model without a supported language gives options without a source, and
  // the translator answers the request with its unsupported-language error.
  auto options = std::make_shared<ZRVTranslatorOptions>(LanguageOf(remoteModel).value_or(""),
                                                        ZRVTranslateLanguageEnglish);
  // The completion holds the translator until the download has ended.
  std::shared_ptr<ZRVTranslator> translator =
      ZRVTranslator::translatorForContext(context(), options, analytics_logger_);
  // The completion captures the manager too, so it still exists to post the notification even if
  // its other owners have let go by then.
  std::shared_ptr<ZRVTranslateModelManager> self = shared_from_this();
  translator->downloadModelIfNeededWithConditions(
      conditions.copy(), [self, remoteModel, progress, translator](ErrorPtr error) mutable {
        // The notification is posted before the unit is completed. Resetting the captured
        // translator afterwards ends the hold this closure has on it, even if the closure itself
        // lives on; that is why the lambda is mutable.
        self->postDownloadCompletionNotification(remoteModel, error);
        progress->setCompletedUnitCount(1);
        translator.reset();
      });
  return progress;
}

void ZRVTranslateModelManager::postDownloadCompletionNotification(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel, ErrorPtr error) {
  std::map<std::string, std::any> user_info;
  user_info[ZRVModelDownloadUserInfoKeyRemoteModel] = remoteModel;
  // The error key is present only on failure, so observers can test for the key itself.
  if (error != nullptr) user_info[ZRVModelDownloadUserInfoKeyError] = error;
  platform::NotificationCenter::defaultCenter().post(
      error != nullptr ? ZRVModelDownloadDidFailNotification : ZRVModelDownloadDidSucceedNotification,
      shared_from_this(), std::move(user_info));
}

void ZRVTranslateModelManager::deleteDownloadedModel(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel, ZRVModelDeletionCompletion completion) {
  std::optional<ZRVTranslateLanguage> language = LanguageOf(remoteModel);
  // An absent language never equals "en", so an unsupported model passes this test and is answered
  // with the error below.
  if (language == ZRVTranslateLanguageEnglish) {
    ZRVSafeDispatchOnMain([completion] {
      if (completion) completion(nullptr);
    });
    return;
  }
  // The static cast holds because LanguageOf gives a language only after its own dynamic cast to
  // this class succeeded.
  std::shared_ptr<ZRVTranslateModelLoader> loader =
      language.has_value()
          ? ZRVTranslateModelLoader::translateModelLoaderForTranslateModel(
                std::static_pointer_cast<ZRVTranslateRemoteModel>(remoteModel), context(),
                analytics_logger_)
          : nullptr;
  // Reached for an unsupported language and also when no loader could be obtained; both get the
  // same error.
  if (loader == nullptr) {
    ErrorPtr error = zrv_invalidArgumentMLErrorWithDescription(kZRVDeleteUnsupportedLanguageMessage);
    ZRVSafeDispatchOnMain([completion, error] {
      if (completion) completion(error);
    });
    return;
  }
  // Capturing the loader keeps it alive until the deletion has ended and its pointer has been
  // used. Engines are released before the caller's completion runs, and whether or not the
  // deletion reported an error.
  loader->deleteDownloadedModelWithCompletion([loader, completion](ErrorPtr error) {
    // Engines kept loaded with the deleted model let go of it.
    ZRVTranslatorEngine::releaseIfModelsChanged(loader.get());
    if (completion) completion(error);
  });
}

std::vector<std::shared_ptr<ZRVTranslateRemoteModel>> ZRVModelManagerDownloadedTranslateModels(
    ZRVModelManager& manager) {
  std::vector<std::shared_ptr<ZRVTranslateRemoteModel>> models;
  for (const ZRVTranslateLanguage& language :
       ZRVTranslateModelLoader::languagesWithAvailableModels(manager.context())) {
    // The codes listed by the loader go through normalization again here, which leaves supported
    // codes unchanged.
    models.push_back(ZRVTranslateRemoteModel::translateRemoteModelWithLanguage(language));
  }
  return models;
}
