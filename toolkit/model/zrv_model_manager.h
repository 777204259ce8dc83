// The public face of model management: asks whether a downloadable model is
// on the device, downloads it and deletes it, by forwarding each call to the
// model-manager component registered for the model's protocol in the
// manager's context.
#ifndef TOOLKIT_MODEL_ZRV_MODEL_MANAGER_H_
#define TOOLKIT_MODEL_ZRV_MODEL_MANAGER_H_

#include <functional>
#include <memory>

#include "platform/foundation/error.h"
#include "platform/foundation/progress.h"
#include "toolkit/core/zrv_component.h"
#include "toolkit/core/zrv_context.h"
#include "toolkit/model/zrv_remote_model.h"

// Posted when a model download ended without error.
inline constexpr char ZRVModelDownloadDidSucceedNotification[] =
    "com.norvale.zarvo.notif.model-download-did-succeed";
// Posted when a model download ended with an error.
inline constexpr char ZRVModelDownloadDidFailNotification[] =
    "com.norvale.zarvo.notif.model-download-did-fail";
// User-info key of the ZRVRemoteModel concerned (std::shared_ptr<ZRVRemoteModel>).
inline constexpr char ZRVModelDownloadUserInfoKeyRemoteModel[] =
    "ZRVModelDownloadUserInfoKeyRemoteModel";
// User-info key of the error of a failed download (platform::ErrorPtr).
inline constexpr char ZRVModelDownloadUserInfoKeyError[] = "ZRVModelDownloadUserInfoKeyError";

using ZRVModelDeletionCompletion = std::function<void(platform::ErrorPtr error)>;

// What a model-manager component offers for the models of its protocol.
class ZRVModelManagerInterop : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "ZRVModelManagerInterop";

  virtual bool isModelDownloaded(const std::shared_ptr<ZRVRemoteModel>& remoteModel) = 0;
  virtual std::shared_ptr<platform::Progress> downloadModel(
      const std::shared_ptr<ZRVRemoteModel>& remoteModel,
      const ZRVModelDownloadConditions& conditions) = 0;
  virtual void deleteDownloadedModel(const std::shared_ptr<ZRVRemoteModel>& remoteModel,
                                     ZRVModelDeletionCompletion completion) = 0;
};

class ZRVModelManager {
 public:
  // The manager of the default context.
  static std::shared_ptr<ZRVModelManager> modelManager();
  // The one manager of `context` (contexts of the same name share one).
  // Throws ZRVException "ZRVContextInvalid" for an absent context.
  static std::shared_ptr<ZRVModelManager> modelManagerForContext(
      const std::shared_ptr<ZRVContext>& context);
  // Empties the table of managers.
  static void clearModelManagerInstances();

  // Used by modelManagerForContext only.
  explicit ZRVModelManager(const std::shared_ptr<ZRVContext>& context);

  ZRVModelManager(const ZRVModelManager&) = delete;
  ZRVModelManager& operator=(const ZRVModelManager&) = delete;

  std::shared_ptr<ZRVContext> context() const { return context_.lock(); }

  // False when no component serves the model's protocol.
  bool isModelDownloaded(const std::shared_ptr<ZRVRemoteModel>& remoteModel);
  // The download's progress; none when no component serves the model's
  // protocol.
  std::shared_ptr<platform::Progress> downloadModel(
      const std::shared_ptr<ZRVRemoteModel>& remoteModel,
      const ZRVModelDownloadConditions& conditions);
  // Calls `completion` with the component's answer. When no component serves
  // the model's protocol, it is called on the main thread with an
  // invalid-argument error.
  void deleteDownloadedModel(const std::shared_ptr<ZRVRemoteModel>& remoteModel,
                             ZRVModelDeletionCompletion completion);

 private:
  std::shared_ptr<ZRVModelManagerInterop> componentForModel(
      const std::shared_ptr<ZRVRemoteModel>& remoteModel) const;

  const std::weak_ptr<ZRVContext> context_;
};

#endif  // TOOLKIT_MODEL_ZRV_MODEL_MANAGER_H_
