// The record of model packages found incompatible with an app version, kept
// in user defaults per context and model, and the app version it is keyed by.
#ifndef TOOLKIT_MODEL_ZRV_MODEL_PREFERENCES_MANAGER_H_
#define TOOLKIT_MODEL_ZRV_MODEL_PREFERENCES_MANAGER_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "toolkit/core/zrv_context.h"
#include "toolkit/model/zrv_remote_model.h"

class ZRVModelDownloadUtilities {
 public:
  // The main bundle's "CFBundleVersion", else its "CFBundleShortVersionString",
  // else its numeric version (0 without a bundle version).
  static std::string appVersion();
};

class ZRVModelPreferencesManager {
 public:
  // Created once, on the standard user defaults.
  static std::shared_ptr<ZRVModelPreferencesManager> sharedManager();

  explicit ZRVModelPreferencesManager(std::shared_ptr<platform::UserDefaults> userDefaults);

  const std::shared_ptr<platform::UserDefaults>& userDefaults() const { return user_defaults_; }

  // The "hash" entry of the stored "incompatible_model" record.
  std::optional<std::string> modelHashForIncompatibleModelInfo(
      const ZRVRemoteModelInfo& info, const std::shared_ptr<ZRVContext>& context) const;
  // The stored "previous_app_version".
  std::optional<std::string> appVersionForIncompatibleModelInfo(
      const ZRVRemoteModelInfo& info, const std::shared_ptr<ZRVContext>& context) const;

  // Records the info's package as incompatible with the current app version.
  // Stores nothing when the hash, the name or the app version is empty.
  void saveIncompatibleModelInfo(const ZRVRemoteModelInfo& info,
                                 const std::shared_ptr<ZRVContext>& context);
  void saveAppVersion(const std::string& version, const ZRVRemoteModelInfo& info,
                      const std::shared_ptr<ZRVContext>& context);

  // "com.norvale.ostrand.ml.cloud.<context name>.<info name>.<record name>".
  std::string userDefaultsKeyForModelInfo(const ZRVRemoteModelInfo& info,
                                          const std::shared_ptr<ZRVContext>& context,
                                          const std::string& name) const;

 private:
  const std::shared_ptr<platform::UserDefaults> user_defaults_;
};

#endif  // TOOLKIT_MODEL_ZRV_MODEL_PREFERENCES_MANAGER_H_
