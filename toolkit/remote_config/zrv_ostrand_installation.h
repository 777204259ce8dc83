// The installation identity that the remote-configuration client needs: a
// random installation identifier registered with the installation service,
// with an expiring auth token and a refresh token to renew it. The identity
// is kept in "installation.json" (owner-only) so it survives launches.
// Tokens are never logged.
#ifndef TOOLKIT_REMOTE_CONFIG_ZRV_OSTRAND_INSTALLATION_H_
#define TOOLKIT_REMOTE_CONFIG_ZRV_OSTRAND_INSTALLATION_H_

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/operation_queue.h"
#include "platform/foundation/error.h"
#include "platform/http/http_fetcher.h"
#include "toolkit/remote_config/zrv_remote_config_logger.h"
#include "toolkit/remote_config/zrv_remote_config_utils.h"

// Maximum retry interval of the service requests, in seconds.
extern const double ZARVOx_kDefaultMaxRetryInterval;

class ZRVOstrandInstallationId {
 public:
  // A new random identifier.
  ZRVOstrandInstallationId();

  const std::string& QID() const { return qid_; }

  // 22 base64url characters from 17 random bytes whose first four bits are
  // 0111, so the identifier starts with c, d, e or f.
  static std::string generateRandomOstrandInstallationId();
  // Exactly 22 base64url characters, the first from c to f.
  static bool isValidOstrandInstallationId(const std::string& qid);

 private:
  std::string qid_;
};

class ZRVOstrandInstallationInfo {
 public:
  ZRVOstrandInstallationInfo(std::string QID, std::string authToken, std::string refreshToken,
                             ZRVDate expirationTimestamp);

  // The info stored in `data` (the form of JSONData()); none with the error
  // when it cannot be used.
  static std::shared_ptr<const ZRVOstrandInstallationInfo> initWithJSONData(
      const std::string& data, const std::string& logEventContext, platform::ErrorPtr* error);

  // Pretty-printed JSON object with "QID", "auth_token", "refresh_token" and
  // "expiration_timestamp" (seconds since 2001, "%f").
  std::string JSONData() const;

  const std::string& QID() const { return qid_; }
  const std::string& authToken() const { return auth_token_; }
  const std::string& refreshToken() const { return refresh_token_; }
  ZRVDate expirationTimestamp() const { return expiration_; }

 private:
  const std::string qid_;
  const std::string auth_token_;
  const std::string refresh_token_;
  const ZRVDate expiration_;
};

using ZRVInstallationCompletion = std::function<void(
    std::shared_ptr<const ZRVOstrandInstallationInfo> info, platform::ErrorPtr error)>;

// One request for the installation identity, run as an asynchronous operation
// of the client's request queue: answers the stored identity while its auth
// token is valid, refreshes the token once it has expired, and registers a
// new installation when nothing usable is stored.
class ZRVOstrandInstallationOperation
    : public std::enable_shared_from_this<ZRVOstrandInstallationOperation> {
 public:
  ZRVOstrandInstallationOperation(std::shared_ptr<platform::HTTPFetcherService> fetcherService,
                                  double maxRetryInterval,
                                  std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger,
                                  std::string logEventContext,
                                  ZRVInstallationCompletion completionHandler,
                                  ZRVClock clock = ZRVCurrentDate);

  bool isAsynchronous() const { return true; }
  bool isExecuting() const { return executing_; }
  bool isFinished() const { return finished_; }
  bool isCancelled() const { return cancelled_; }

  // Runs the operation; `finish` tells the queue that it has finished.
  void start(std::function<void()> finish = {});
  // Stops its requests and completes with general failure (2)
  // "Installation operation cancelled.".
  void cancel();

  void registerNewInstallation();
  void refreshInstallation(const std::shared_ptr<const ZRVOstrandInstallationInfo>& info);
  std::shared_ptr<const ZRVOstrandInstallationInfo> loadInstallationFromData(
      const std::string& data, ZRVDate requestedAt, const std::string& logEventContext,
      platform::ErrorPtr* error);
  std::shared_ptr<const ZRVOstrandInstallationInfo> loadRefreshedInstallationFromData(
      const std::string& data, const ZRVOstrandInstallationInfo& installation,
      ZRVDate requestedAt, const std::string& logEventContext, platform::ErrorPtr* error);
  // Seconds of an "expiresIn" text such as "3600s" (a trailing unit letter
  // is dropped); none unless the rest is a non-negative decimal number.
  static std::optional<double> timeIntervalFromString(const std::string& text);
  std::shared_ptr<const ZRVOstrandInstallationInfo> loadInformationFromDiskWithError(
      platform::ErrorPtr* error);
  bool saveInstallationInfo(const ZRVOstrandInstallationInfo& info,
                            const std::string& logEventContext, platform::ErrorPtr* error);
  std::shared_ptr<platform::HTTPFetcher> fetcherWithRequest(platform::URLRequest request);

  // "<base>/projects/<project number>/installations".
  static std::string registrationURL();

 private:
  // Announces finished, then calls the completion (once).
  void Finish(std::shared_ptr<const ZRVOstrandInstallationInfo> info, platform::ErrorPtr error);
  void Event(const std::string& name);

  const std::shared_ptr<platform::HTTPFetcherService> fetcher_service_;
  const double max_retry_interval_;
  const std::shared_ptr<ZRVRemoteConfigLogger> logger_;
  const std::string log_event_context_;
  const ZRVClock clock_;

  std::mutex mu_;
  ZRVInstallationCompletion completion_;
  std::function<void()> queue_finish_;
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};
};

class ZRVOstrandInstallationsRestClient {
 public:
  // A client with a new fetcher service and a logger that records nothing.
  static std::shared_ptr<ZRVOstrandInstallationsRestClient> restClient();

  ZRVOstrandInstallationsRestClient(std::shared_ptr<platform::HTTPFetcherService> fetcherService,
                                    std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger);

  // Queues an operation that answers the installation identity.
  void getInstallationWithLogEventContext(const std::string& logEventContext,
                                          ZRVInstallationCompletion completionHandler);

  // Application Support/"com.norvale.zarvo.remoteconfig"/"installation.json".
  static std::filesystem::path pathForInstallationTokens();

  double maxRetryInterval() const { return max_retry_interval_; }
  void setMaxRetryInterval(double seconds) { max_retry_interval_ = seconds; }
  void setClock(ZRVClock clock) { clock_ = std::move(clock); }
  const std::shared_ptr<platform::OperationQueue>& requestQueue() const { return request_queue_; }
  const std::shared_ptr<platform::HTTPFetcherService>& fetcherService() const {
    return fetcher_service_;
  }

 private:
  const std::shared_ptr<platform::HTTPFetcherService> fetcher_service_;
  const std::shared_ptr<ZRVRemoteConfigLogger> logger_;
  const std::shared_ptr<platform::OperationQueue> request_queue_;
  double max_retry_interval_;
  ZRVClock clock_ = ZRVCurrentDate;
};

#endif  // TOOLKIT_REMOTE_CONFIG_ZRV_OSTRAND_INSTALLATION_H_
