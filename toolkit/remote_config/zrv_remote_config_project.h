// Where the installation and remote-configuration services live and who the
// app is to them, and the device facts sent with a configuration request.
//
// The services' addresses, the project number, the application code and the
// API key are settings (ZRVSettingValue: its environment variable when that
// is set and not empty, else the standard user defaults under its key), and
// are empty otherwise. A service address must pass
// platform::IsAllowedServiceBaseURL. With a setting missing or malformed, the
// clients make no request and report a configuration error instead.
#ifndef TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_PROJECT_H_
#define TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_PROJECT_H_

#include <string>
#include <vector>

#include "platform/foundation/error.h"

// Settings: user-defaults keys and the environment variables that override them.
// The installation service's base address, e.g. "https://host/v1".
inline constexpr char ZRVRemoteConfigInstallationsURLKey[] =
    "com.norvale.zarvo.remoteconfig.installations-url";
inline constexpr char ZRVRemoteConfigInstallationsURLEnv[] = "ZARVO_INSTALLATIONS_URL";
// The configuration service's base address, e.g. "https://host/v1".
inline constexpr char ZRVRemoteConfigServerURLKey[] = "com.norvale.zarvo.remoteconfig.server-url";
inline constexpr char ZRVRemoteConfigServerURLEnv[] = "ZARVO_REMOTE_CONFIG_URL";
// The project number: decimal digits.
inline constexpr char ZRVRemoteConfigProjectNumberKey[] =
    "com.norvale.zarvo.remoteconfig.project-number";
inline constexpr char ZRVRemoteConfigProjectNumberEnv[] = "ZARVO_PROJECT_NUMBER";
// The application code of the app identifier: hexadecimal digits.
inline constexpr char ZRVRemoteConfigAppCodeKey[] = "com.norvale.zarvo.remoteconfig.app-code";
inline constexpr char ZRVRemoteConfigAppCodeEnv[] = "ZARVO_APP_CODE";
// The API key. It travels only in the "x-norv-api-key" request header.
inline constexpr char ZRVRemoteConfigAPIKeyKey[] = "com.norvale.zarvo.remoteconfig.api-key";
inline constexpr char ZRVRemoteConfigAPIKeyEnv[] = "ZARVO_API_KEY";

// Header field of the API key.
inline constexpr char ZRVRemoteConfigAPIKeyHeader[] = "x-norv-api-key";

// Code of the errors of missing or malformed settings (failed precondition).
inline constexpr int64_t ZRVErrorCodeFailedPrecondition = 9;

class ZRVRemoteConfigProject {
 public:
  static std::string projectNumber();
  static std::string projectAPIKey();
  // "1:<project number>:ios:<application code>"; empty when either is missing.
  static std::string norvaleAppId();
  static std::string installationsServerBaseURL();
  static std::string remoteConfigServerBaseURL();

  // None when the installation service can be asked; otherwise an error of
  // code 9 naming the missing or malformed setting.
  static platform::ErrorPtr installationsConfigurationError();
  // The same for the configuration service.
  static platform::ErrorPtr remoteConfigConfigurationError();
};

class ZRVDevice {
 public:
  // The current locale's country code in lower case; "(null)" when none.
  static std::string deviceCountry();
  // The identifier of ostrandLocaleList() that best matches the current
  // locale; "en" when none does.
  static std::string deviceLocale();
  // The host's time-zone name.
  static std::string deviceTimezone();
  // The operating system's release.
  static std::string deviceSystemVersion();
  // The main bundle's identifier.
  static std::string currentAppBundleName();
  // The main bundle's "CFBundleVersion"; "(null)" when absent.
  static std::string currentAppVersion();
  // The 187 locale identifiers the service knows, in its order.
  static const std::vector<std::string>& ostrandLocaleList();

  // The pick of deviceLocale() for a locale identifier such as "de_CH" or
  // "pt-BR": the identifier itself, else its language, else the first entry
  // of that language; "en" when none.
  static std::string localeForPreferredLocale(const std::string& preferred);
};

#endif  // TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_PROJECT_H_
