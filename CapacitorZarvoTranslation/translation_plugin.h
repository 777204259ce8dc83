// The "Translation" bridge plugin: the web layer's door to on-device
// translation and to the per-language model packages.
#ifndef CAPACITORZARVOTRANSLATION_TRANSLATION_PLUGIN_H_
#define CAPACITORZARVOTRANSLATION_TRANSLATION_PLUGIN_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/bridge.h"
#include "platform/foundation/notification_center.h"

class Translation;

class TranslationPlugin : public platform::CAPPlugin, public platform::CAPBridgedPlugin {
 public:
  TranslationPlugin();
  TranslationPlugin(std::weak_ptr<platform::CAPBridge> bridge, std::string pluginId,
                    std::string pluginName);

  // The longest text "translate" takes, in bytes of UTF-8: a longer one is
  // refused with errorTextTooLong. A text's time and memory grow with its
  // length; this bounds a call's.
  static constexpr size_t kMaxTextBytes = size_t{4} << 20;

  std::string identifier() const override { return "TranslationPlugin"; }
  std::string jsName() const override { return "Translation"; }
  std::vector<platform::CAPPluginMethod> pluginMethods() const override;

  // Creates the worker and observes the two model-download notifications.
  void load() override;

  void translate(std::shared_ptr<platform::CAPPluginCall> call);
  void downloadModel(std::shared_ptr<platform::CAPPluginCall> call);
  void deleteDownloadedModel(std::shared_ptr<platform::CAPPluginCall> call);
  void getDownloadedModels(std::shared_ptr<platform::CAPPluginCall> call);

  void handleModelDownloadDidSucceedWithNotification(const platform::Notification& notification);
  void handleModelDownloadDidFailWithNotification(const platform::Notification& notification);

  const std::string errorLanguageMissing;
  const std::string errorTextMissing;
  const std::string errorTextTooLong;
  const std::string errorSourceLanguageMissing;
  const std::string errorTargetLanguageMissing;
  const std::string errorDownloadModelFailed;

  // The worker; absent until load.
  std::shared_ptr<Translation> implementation;
};

#endif  // CAPACITORZARVOTRANSLATION_TRANSLATION_PLUGIN_H_
