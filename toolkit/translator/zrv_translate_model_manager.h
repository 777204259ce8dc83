// The model-manager component of translate models: answers, for
// ZRVTranslateRemoteModel, the calls that ZRVModelManager forwards (is it
// downloaded, download it, delete it). A download asks the shared translator
// of the model's language and English to fetch its models and posts the
// model-download notification with the translate model when that ends.
#ifndef TOOLKIT_TRANSLATOR_ZRV_TRANSLATE_MODEL_MANAGER_H_
#define TOOLKIT_TRANSLATOR_ZRV_TRANSLATE_MODEL_MANAGER_H_

#include <memory>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/progress.h"
#include "toolkit/core/zrv_component.h"
#include "toolkit/core/zrv_context.h"
#include "toolkit/download/zrv_usage_event_logger.h"
#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/model/zrv_remote_model.h"
#include "toolkit/translate/zrv_translate_remote_model.h"

inline constexpr char kZRVDeleteUnsupportedLanguageMessage[] =
    "Asked to delete an unsupported language.";

class ZRVTranslateModelManager : public ZRVTranslateModelManagerInterop,
                                 public std::enable_shared_from_this<ZRVTranslateModelManager> {
 public:
  // One lazy component for ZRVTranslateModelManagerInterop; the container
  // keeps the instance it creates.
  static std::vector<std::shared_ptr<ZRVComponent>> componentsToRegister();
  // A usage-event logger for the context's downloads (one that records
  // nothing).
  static std::shared_ptr<ZRVUsageEventLogger> loggerForContext(
      const std::shared_ptr<ZRVContext>& context);

  ZRVTranslateModelManager(const std::shared_ptr<ZRVContext>& context,
                           std::shared_ptr<ZRVUsageEventLogger> logger);

  // English always is; another language when its dictionary directory
  // exists.
  bool isModelDownloaded(const std::shared_ptr<ZRVRemoteModel>& remoteModel) override;
  // Returns at once a progress of one unit, completed when the download has
  // ended; the end is announced by exactly one did-succeed or did-fail
  // notification, on the main thread.
  std::shared_ptr<platform::Progress> downloadModel(
      const std::shared_ptr<ZRVRemoteModel>& remoteModel,
      const ZRVModelDownloadConditions& conditions) override;
  // English: nothing to delete. The completion runs once, on the main thread.
  void deleteDownloadedModel(const std::shared_ptr<ZRVRemoteModel>& remoteModel,
                             ZRVModelDeletionCompletion completion) override;

  // Posts did-fail (with `error`) or did-succeed on the default centre, on
  // the calling thread, with this manager as the object and `remoteModel`
  // under ZRVModelDownloadUserInfoKeyRemoteModel.
  void postDownloadCompletionNotification(const std::shared_ptr<ZRVRemoteModel>& remoteModel,
                                          platform::ErrorPtr error);

  std::shared_ptr<ZRVContext> context() const { return context_.lock(); }
  const std::shared_ptr<ZRVUsageEventLogger>& analyticslogger() const { return analytics_logger_; }

 private:
  const std::weak_ptr<ZRVContext> context_;
  const std::shared_ptr<ZRVUsageEventLogger> analytics_logger_;
};

// The translate models on the device in `manager`'s context, one per
// supported language whose model is available, in ascending order of the
// language code. English is always among them.
std::vector<std::shared_ptr<ZRVTranslateRemoteModel>> ZRVModelManagerDownloadedTranslateModels(
    ZRVModelManager& manager);

#endif  // TOOLKIT_TRANSLATOR_ZRV_TRANSLATE_MODEL_MANAGER_H_
