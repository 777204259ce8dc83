/*
 * Exposes translation and model management to the web layer as promise methods. Each method reads
 * its arguments from the call, rejects it if a required one is missing, and otherwise hands the
 * work to the Translation worker, whose completion resolves or rejects the same call. Download
 * results take a longer path: the toolkit posts a notification, the observers set up in load pass
 * its model to the worker, and the worker runs the completions waiting for it. The worker is
 * created in load, so load must run before any of the promise methods.
 */
#include "CapacitorZarvoTranslation/translation_plugin.h"

#include "CapacitorZarvoTranslation/translation.h"
#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/translate/zrv_translate_remote_model.h"

using platform::CAPPluginCall;
using platform::CAPPluginMethod;
using platform::CAPPluginReturnPromise;
using platform::CAPSelector;

// The size limit in the message is built from kMaxTextBytes, so the text follows the constant.
// Both constructors set the same messages, so a change to one belongs in the other too.
TranslationPlugin::TranslationPlugin()
    : errorLanguageMissing("language must be provided."),
      errorTextMissing("text must be provided."),
      errorTextTooLong("text must be at most " + std::to_string(kMaxTextBytes) + " bytes."),
      errorSourceLanguageMissing("sourceLanguage must be provided."),
      errorTargetLanguageMissing("targetLanguage must be provided."),
      errorDownloadModelFailed("downloadModel failed.") {}

TranslationPlugin::TranslationPlugin(std::weak_ptr<platform::CAPBridge> bridge,
                                     std::string pluginId, std::string pluginName)
    : platform::CAPPlugin(std::move(bridge), std::move(pluginId), std::move(pluginName)),
      errorLanguageMissing("language must be provided."),
      errorTextMissing("text must be provided."),
      errorTextTooLong("text must be at most " + std::to_string(kMaxTextBytes) + " bytes."),
      errorSourceLanguageMissing("sourceLanguage must be provided."),
      errorTargetLanguageMissing("targetLanguage must be provided."),
      errorDownloadModelFailed("downloadModel failed.") {}

std::vector<CAPPluginMethod> TranslationPlugin::pluginMethods() const {
  // The strings are the names offered to callers, each bound to the member function that serves
  // it. A new method needs an entry here as well as its definition.
  return {
      CAPPluginMethod("deleteDownloadedModel", CAPPluginReturnPromise,
                      CAPSelector(&TranslationPlugin::deleteDownloadedModel)),
      CAPPluginMethod("downloadModel", CAPPluginReturnPromise,
                      CAPSelector(&TranslationPlugin::downloadModel)),
      CAPPluginMethod("getDownloadedModels", CAPPluginReturnPromise,
                      CAPSelector(&TranslationPlugin::getDownloadedModels)),
      CAPPluginMethod("translate", CAPPluginReturnPromise,
                      CAPSelector(&TranslationPlugin::translate)),
  };
}

void TranslationPlugin::load() {
  // shared_from_this needs a shared_ptr that already owns the object, so this work can't be done
  // in a constructor.
  auto self = std::static_pointer_cast<TranslationPlugin>(shared_from_this());
  // The worker keeps only a weak pointer back to the plugin. A strong one would form a cycle with
  // this member, and neither object would be freed.
  implementation = std::make_shared<Translation>(self);
  // The handlers capture this weak pointer, so being registered with the center doesn't by itself
  // keep the plugin alive through them. A notification that comes after its end finds lock() null
  // and does nothing.
  std::weak_ptr<TranslationPlugin> weak = self;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(std::static_pointer_cast<const void>(self),
                     ZRVModelDownloadDidSucceedNotification, nullptr,
                     [weak](const platform::Notification& n) {
                       if (auto plugin = weak.lock()) {
                         plugin->handleModelDownloadDidSucceedWithNotification(n);
                       }
                     });
  center.addObserver(std::static_pointer_cast<const void>(self),
                     ZRVModelDownloadDidFailNotification, nullptr,
                     [weak](const platform::Notification& n) {
                       if (auto plugin = weak.lock()) {
                         plugin->handleModelDownloadDidFailWithNotification(n);
                       }
                     });
}

void TranslationPlugin::translate(std::shared_ptr<CAPPluginCall> call) {
  std::optional<std::string> text = call->getString("text");
  // Checks run in a fixed order and the first failure ends the call: with both text and
  // targetLanguage missing, only the text error is reported. An empty text counts as present.
  if (!text) return call->reject(errorTextMissing);
  // The limit counts bytes, not characters: in UTF-8 an "é" takes two. A text of exactly
  // kMaxTextBytes still passes.
  if (text->size() > kMaxTextBytes) return call->reject(errorTextTooLong);
  std::optional<std::string> source = call->getString("sourceLanguage");
  if (!source) return call->reject(errorSourceLanguageMissing);
  std::optional<std::string> target = call->getString("targetLanguage");
  if (!target) return call->reject(errorTargetLanguageMissing);
  // The lambda holds the call by shared_ptr, which keeps it alive until the answer comes, after
  // this method may have returned.
  implementation->translateWithText(
      *text, *source, *target,
      [call](std::optional<std::string> translated, platform::ErrorPtr error) {
        if (error) return call->reject(error->localizedDescription());
        call->resolve({{"text", translated.value_or("")}});
      });
}

void TranslationPlugin::downloadModel(std::shared_ptr<CAPPluginCall> call) {
  std::optional<std::string> language = call->getString("language");
  if (!language) return call->reject(errorLanguageMissing);
  // The call stays open until the worker settles the download, so the answer covers its end and
  // not just its start.
  implementation->downloadModelWithLanguage(*language, [call](platform::ErrorPtr error) {
    if (error) return call->reject(error->localizedDescription());
    call->resolve();
  });
}

void TranslationPlugin::deleteDownloadedModel(std::shared_ptr<CAPPluginCall> call) {
  std::optional<std::string> language = call->getString("language");
  if (!language) return call->reject(errorLanguageMissing);
  // Deletion needs no notification: the completion goes to the model manager directly.
  implementation->deleteDownloadedModelWithLanguage(*language, [call](platform::ErrorPtr error) {
    if (error) return call->reject(error->localizedDescription());
    call->resolve();
  });
}

void TranslationPlugin::getDownloadedModels(std::shared_ptr<CAPPluginCall> call) {
  std::vector<std::string> languages;
  for (const auto& model : implementation->getDownloadedModels()) {
    // Null entries and models without a language code are left out, so the list may be shorter
    // than the one the worker returned. With no models the call still resolves, with an empty
    // list.
    if (model && model->language()) languages.push_back(*model->language());
  }
  call->resolve({{"languages", languages}});
}

namespace {

// The translate model a download notification names, if it names one.
std::shared_ptr<ZRVTranslateRemoteModel> TranslateModelOf(const platform::Notification& n) {
  // The value is looked up under the base type ZRVRemoteModel, then cast down to tell translate
  // models from other kinds.
  const auto* model =
      n.userInfoValue<std::shared_ptr<ZRVRemoteModel>>(ZRVModelDownloadUserInfoKeyRemoteModel);
  if (model == nullptr) return nullptr;
  // Gives null for a model of another kind, and both handlers then ignore the notification.
  return std::dynamic_pointer_cast<ZRVTranslateRemoteModel>(*model);
}

}  // namespace

void TranslationPlugin::handleModelDownloadDidSucceedWithNotification(
    const platform::Notification& notification) {
  if (auto model = TranslateModelOf(notification)) {
    implementation->handleModelDownloadDidSucceed(*model);
  }
}

void TranslationPlugin::handleModelDownloadDidFailWithNotification(
    const platform::Notification& notification) {
  if (auto model = TranslateModelOf(notification)) {
    // Only the model is passed on. The worker supplies its own general error, so no detail from
    // the notification reaches the caller.
    implementation->handleModelDownloadDidFail(*model);
  }
}
