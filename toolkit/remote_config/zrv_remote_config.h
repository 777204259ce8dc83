// A small key-value configuration client. It keeps defaults and activated
// values in memory and answers a value per key. Fetch-and-activate activates
// the configuration cached in "remote_config.json" and, when that is older
// than 12 hours or unusable, fetches this app's configuration from the
// service (after obtaining an installation identity), activates it and caches
// it. It reports only through notifications.
//
// Every value of a configuration is a JSON text that must denote a string;
// that string is the activated value.
#ifndef TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_H_
#define TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/http/http_fetcher.h"
#include "toolkit/remote_config/zrv_ostrand_installation.h"
#include "toolkit/remote_config/zrv_remote_config_logger.h"
#include "toolkit/remote_config/zrv_remote_config_utils.h"

// Posted on the default centre with the remote config as object.
inline constexpr char ZRVRemoteConfigLoadCacheSucceededNotification[] =
    "com.norvale.zarvo.notif.remote-config-load-cache-did-succeed";
inline constexpr char ZRVRemoteConfigLoadCacheFailedNotification[] =
    "com.norvale.zarvo.notif.remote-config-load-cache-did-fail";
inline constexpr char ZRVRemoteConfigFetchAndActivateSucceededNotification[] =
    "com.norvale.zarvo.notif.remote-config-fetch-activate-did-succeed";
inline constexpr char ZRVRemoteConfigFetchAndActivateFailedNotification[] =
    "com.norvale.zarvo.notif.remote-config-fetch-activate-did-fail";
// User-info keys of the failure notifications; the value is a platform::ErrorPtr.
inline constexpr char ZRVRemoteConfigLoadCacheErrorKey[] = "ZRVRemoteConfigLoadCacheError";
inline constexpr char ZRVRemoteConfigFetchAndActivateErrorKey[] =
    "ZRVRemoteConfigFetchAndActivateError";

// A cache older than this (seconds) is fetched anew.
inline constexpr double kZRVRemoteConfigCacheMaxAge = 43200;
// Largest configuration accepted, compressed or not, in bytes.
inline constexpr size_t kZRVRemoteConfigMaxSize = 64u << 20;

using ZRVConfigDictionary = std::map<std::string, std::string>;

// One fetched configuration.
class ZRVConfigContent {
 public:
  ZRVConfigContent(ZRVConfigDictionary content, ZRVDate fetchedAt);

  // The cached form (JSONData()) read back; none with the error when unusable.
  static std::shared_ptr<const ZRVConfigContent> initWithJSONData(
      const std::string& data, const std::string& logEventContext, platform::ErrorPtr* error);

  // Pretty-printed JSON object: "content" (the entries as received) and
  // "fetch_timestamp" (seconds since 2001, "%f").
  std::string JSONData() const;

  // The entries as the service sent them; each value is a JSON text.
  const ZRVConfigDictionary& content() const { return content_; }
  ZRVDate fetchTimestamp() const { return fetch_timestamp_; }

 private:
  const ZRVConfigDictionary content_;
  const ZRVDate fetch_timestamp_;
};

using ZRVConfigFetchCompletion =
    std::function<void(std::shared_ptr<const ZRVConfigContent> content, platform::ErrorPtr error)>;

// Performs the fetch request of the configuration service. Held by shared
// pointer: a request keeps its client alive.
class ZRVConfigFetchHTTPClient : public std::enable_shared_from_this<ZRVConfigFetchHTTPClient> {
 public:
  // A client with a new fetcher service and a logger that records nothing.
  static std::shared_ptr<ZRVConfigFetchHTTPClient> configFetchHTTPClient();

  ZRVConfigFetchHTTPClient(std::shared_ptr<platform::HTTPFetcherService> fetcherService,
                           std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger);
  virtual ~ZRVConfigFetchHTTPClient() = default;

  // Fetches this app's configuration with the installation's identity. The
  // completion runs on the fetcher's callback queue (the main queue), or at
  // once with the configuration error when the service is not configured.
  virtual void fetchWithInstallationInfo(const ZRVOstrandInstallationInfo& info,
                                         const std::string& logEventContext,
                                         ZRVConfigFetchCompletion completionHandler);

  // None (with the error) when the service's settings are missing.
  std::optional<platform::URLRequest> requestWithInstallationInfo(
      const ZRVOstrandInstallationInfo& info, platform::ErrorPtr* error);
  std::shared_ptr<platform::HTTPFetcher> fetcherWithRequest(platform::URLRequest request);
  // "<base>/projects/<project number>/namespaces/ostrand/:fetch".
  std::string remoteConfigServerURL() const;
  // The configuration in a response body.
  std::shared_ptr<const ZRVConfigContent> loadWithData(const std::string& data,
                                                       const std::string& logEventContext,
                                                       platform::ErrorPtr* error);

  double maxRetryInterval() const { return max_retry_interval_; }
  void setMaxRetryInterval(double seconds) { max_retry_interval_ = seconds; }
  void setClock(ZRVClock clock) { clock_ = std::move(clock); }

 private:
  const std::shared_ptr<platform::HTTPFetcherService> fetcher_service_;
  const std::shared_ptr<ZRVRemoteConfigLogger> logger_;
  double max_retry_interval_;
  ZRVClock clock_ = ZRVCurrentDate;
};

class ZRVRemoteConfig : public std::enable_shared_from_this<ZRVRemoteConfig> {
 public:
  // The shared instance, created on first use.
  static std::shared_ptr<ZRVRemoteConfig> remoteConfig();
  // Drops the shared instance; the next remoteConfig() makes a new one.
  static void deleteRemoteConfig();

  static std::shared_ptr<ZRVRemoteConfig> init(
      std::shared_ptr<ZRVOstrandInstallationsRestClient> installationsClient,
      std::shared_ptr<ZRVConfigFetchHTTPClient> configFetchClient,
      std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger, ZRVClock clock = ZRVCurrentDate);

  // Adds `defaults`, replacing equal keys.
  void setDefaults(const ZRVConfigDictionary& defaults);
  void clearDefaults();
  // The active value, else the default, else "".
  std::string configValueForKey(const std::string& key);
  // Changes whenever what configValueForKey answers may have changed (an
  // activation of other values, defaults that differ), and differs between
  // instances: a reader of values that kept this number knows whether to
  // read them again.
  uint64_t valuesGeneration();

  // Starts the asynchronous fetch-and-activate and returns at once; does
  // nothing while one is running.
  void fetchAndActivate();

  // Application Support/"com.norvale.zarvo.remoteconfig"/"remote_config.json".
  static std::filesystem::path pathForConfig();

  // The string a configuration value denotes: "" for an empty value, else the
  // value must be one JSON string literal. Otherwise none with the error.
  static std::optional<std::string> unquote(const std::string& value, platform::ErrorPtr* error);
  // Every entry unquoted; the first value that fails fails the whole.
  static std::optional<ZRVConfigDictionary> convertConfig(const ZRVConfigDictionary& config,
                                                          platform::ErrorPtr* error);

  // Reads the cache on a global queue; the completion runs on the main thread.
  void configFromDiskWithCompletionHandler(
      std::function<void(std::shared_ptr<const ZRVConfigContent>, platform::ErrorPtr)> completion);
  // Writes the cache on a global queue; the completion runs on the main thread.
  void saveConfig(std::shared_ptr<const ZRVConfigContent> content,
                  const std::string& logEventContext,
                  std::function<void(platform::ErrorPtr)> completionHandler);
  void didFetchConfig(std::shared_ptr<const ZRVConfigContent> content, platform::ErrorPtr error);
  void markFetchCompleteWithError(platform::ErrorPtr error);
  void postLoadCacheCompleteNotification(platform::ErrorPtr error);
  void postFetchCompleteNotification(platform::ErrorPtr error);

  bool isFetchInProgress();
  std::optional<ZRVConfigDictionary> activeConfig();
  ZRVConfigDictionary defaultConfig();

  const std::shared_ptr<ZRVOstrandInstallationsRestClient>& installationsClient() const {
    return installations_client_;
  }
  const std::shared_ptr<ZRVConfigFetchHTTPClient>& configFetchClient() const {
    return config_fetch_client_;
  }

 private:
  ZRVRemoteConfig(std::shared_ptr<ZRVOstrandInstallationsRestClient> installationsClient,
                  std::shared_ptr<ZRVConfigFetchHTTPClient> configFetchClient,
                  std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger, ZRVClock clock);

  // Step after the cache: fresh enough, or fetch anew.
  void FetchIfNeeded(bool cache_activated, ZRVDate cache_date);

  const std::shared_ptr<ZRVOstrandInstallationsRestClient> installations_client_;
  const std::shared_ptr<ZRVConfigFetchHTTPClient> config_fetch_client_;
  const std::shared_ptr<ZRVRemoteConfigLogger> logger_;
  const std::string log_event_context_ = "remote_config";
  const ZRVClock clock_;

  std::mutex mu_;
  // Makes `values` the active ones.
  void Activate(ZRVConfigDictionary values);
  // Sets values_generation_ to a number no instance has had.
  void ValuesChangedLocked();

  std::optional<ZRVConfigDictionary> active_config_;
  ZRVConfigDictionary default_config_;
  uint64_t values_generation_ = 0;
  bool fetch_in_progress_ = false;
};

#endif  // TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_H_
