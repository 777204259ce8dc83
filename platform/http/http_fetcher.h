// HTTP client: a fetcher service creates fetchers, each carrying one request.
// A fetch runs off the caller's thread and ends with exactly one completion on
// the fetcher's callback queue (the main queue unless set), unless it is
// stopped first. Only https, and plain http to this machine, are spoken (the
// rule of service_url.h, applied to the request's URL and to every redirect
// target); TLS peers and host names are always verified. Redirects are
// followed; the request's own headers go only to the origin of the request's
// URL, and a redirect that would carry the request's body to another origin
// is refused. Response bodies are capped while they arrive.
#ifndef PLATFORM_HTTP_HTTP_FETCHER_H_
#define PLATFORM_HTTP_HTTP_FETCHER_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/foundation/error.h"

namespace platform {

// A server that answered with a failing status: the error's code is the status.
inline constexpr char kHTTPStatusErrorDomain[] = "com.norvale.http.status";
// Transport failures (no connection, time-out, ...): the code is the
// transfer library's result code.
inline constexpr char kHTTPTransportErrorDomain[] = "com.norvale.http.transport";
// Under this user-info key a status error carries the response body, if any.
inline constexpr char kHTTPErrorBodyKey[] = "body";
// Transport error codes of the fetcher's own refusals: a URL the transport
// rule does not allow, or a redirect that would send the body elsewhere (the
// library's "unsupported protocol"), and a body over the fetcher's limit (its
// "file size exceeded").
inline constexpr int64_t kHTTPRefusedURLErrorCode = 1;
inline constexpr int64_t kHTTPBodyTooLargeErrorCode = 63;

struct URLRequest {
  std::string URL;
  std::string HTTPMethod = "GET";
  std::map<std::string, std::string> allHTTPHeaderFields;
  std::string HTTPBody;
};

struct URLSessionConfiguration {
  static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
  static URLSessionConfiguration backgroundSessionConfigurationWithIdentifier(std::string id) {
    URLSessionConfiguration c;
    c.identifier = std::move(id);
    c.isBackground = true;
    return c;
  }

  std::string identifier;
  bool isBackground = false;
  // Background sessions and cellular access have no meaning on this system;
  // they are kept as recorded so callers can be checked.
  bool allowsCellularAccess = true;
  bool sessionSendsLaunchEvents = true;
  // Seconds a request may wait for the connection or for more data.
  double timeoutIntervalForRequest = 60;
};

class HTTPFetcherService;

class HTTPFetcher : public std::enable_shared_from_this<HTTPFetcher> {
 public:
  // The body (absent when it went to the destination file or on failure) and
  // the error (absent on success).
  using Completion = std::function<void(std::optional<std::string> data, ErrorPtr error)>;
  using ProgressHandler =
      std::function<void(int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalBytesExpected)>;

  const URLRequest& request() const { return request_; }

  void setConfiguration(URLSessionConfiguration c) { configuration_ = std::move(c); }
  const URLSessionConfiguration& configuration() const { return configuration_; }
  void setUseBackgroundSession(bool on) { use_background_session_ = on; }
  bool useBackgroundSession() const { return use_background_session_; }
  void setCallbackQueue(std::shared_ptr<DispatchQueue> q) { callback_queue_ = std::move(q); }
  // On success the whole body is at this file. It is written beside it, to
  // "<destination>.part-XXXXXX", which replaces the destination only once it
  // is complete and is removed when the fetch fails or is stopped.
  void setDestinationFileURL(std::filesystem::path p) { destination_ = std::move(p); }
  const std::optional<std::filesystem::path>& destinationFileURL() const { return destination_; }
  // The most bytes a response body may have. A body announced or arriving
  // longer ends the fetch with a transport error of code
  // kHTTPBodyTooLargeErrorCode, and nothing of it is kept. Unset, bodies kept
  // in memory are held to kDefaultMaximumInMemoryBodyLength and bodies going
  // to a destination file are not limited.
  static constexpr uint64_t kDefaultMaximumInMemoryBodyLength = uint64_t{64} << 20;
  void setMaximumBodyLength(std::optional<uint64_t> bytes) { maximum_body_length_ = bytes; }
  // Failed attempts (transport errors, 408, 429 and 5xx) are retried with
  // doubling waits from one second while the next wait stays within the
  // maximum interval.
  void setRetryEnabled(bool on) { retry_enabled_ = on; }
  bool isRetryEnabled() const { return retry_enabled_; }
  void setMaxRetryInterval(double seconds) { max_retry_interval_ = seconds; }
  double maxRetryInterval() const { return max_retry_interval_; }
  void setDownloadProgressBlock(ProgressHandler h) { progress_ = std::move(h); }

  // Starts the request; a fetcher runs once.
  void beginFetchWithCompletionHandler(Completion completion);
  bool isFetching() const { return fetching_.load(); }
  // Ends the request; its completion is not called.
  void stopFetching();

  // The last response's status (0 before one arrived) and its headers, with
  // lower-case names.
  int statusCode() const;
  std::map<std::string, std::string> responseHeaders() const;

  // Removes from `directory` the partial files of destination files that no
  // fetch is writing any more, such as those of a process killed during a
  // transfer. A partial file still being written, by this process or by
  // another, stays.
  static void removeStalePartialFilesInDirectory(const std::filesystem::path& directory);

 private:
  friend class HTTPFetcherService;
  HTTPFetcher(URLRequest request, std::weak_ptr<HTTPFetcherService> service);

  struct Attempt;
  class PartialFile;
  struct Hop {
    int code = 0;  // the transfer library's result
    long status = 0;
    std::string location;  // where a redirect points
  };
  static constexpr int kMaxRedirects = 10;
  static bool SameOrigin(const std::string& a, const std::string& b);
  void Run(Completion completion);
  // One attempt: the request with its redirects, the body kept or moved into
  // place.
  ErrorPtr RunOnce(std::optional<std::string>* body, bool* retryable);
  // Sends the request and follows its redirects up to the final response,
  // whose status it stores in `*status`; an error when a transfer failed or
  // a target was refused.
  ErrorPtr FollowRedirects(Attempt* attempt, long* status, bool* retryable);
  Hop PerformHop(const std::string& url, const std::string& method, const std::string& body,
                 bool send_headers, Attempt* attempt);
  uint64_t BodyLimit() const;
  void ReportProgress(int64_t written, int64_t total_written, int64_t expected);
  void Finish(Completion completion, std::optional<std::string> body, ErrorPtr error);

  const URLRequest request_;
  std::weak_ptr<HTTPFetcherService> service_;
  URLSessionConfiguration configuration_;
  bool use_background_session_ = false;
  std::shared_ptr<DispatchQueue> callback_queue_;
  std::optional<std::filesystem::path> destination_;
  bool retry_enabled_ = false;
  double max_retry_interval_ = 60;
  std::optional<uint64_t> maximum_body_length_;
  ProgressHandler progress_;

  std::atomic<bool> fetching_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  mutable std::mutex mu_;
  int status_ = 0;
  std::map<std::string, std::string> response_headers_;
};

class HTTPFetcherService : public std::enable_shared_from_this<HTTPFetcherService> {
 public:
  static std::shared_ptr<HTTPFetcherService> Create();

  // Recorded for callers that hand their operation queue to the session.
  void setSessionDelegateQueue(std::shared_ptr<OperationQueue> q) { delegate_queue_ = std::move(q); }
  const std::shared_ptr<OperationQueue>& sessionDelegateQueue() const { return delegate_queue_; }

  std::shared_ptr<HTTPFetcher> fetcherWithRequest(URLRequest request);
  // Stops every fetcher of this service that is still running.
  void stopAllFetchers();

 private:
  HTTPFetcherService() = default;
  std::shared_ptr<OperationQueue> delegate_queue_;
  std::mutex mu_;
  std::vector<std::weak_ptr<HTTPFetcher>> fetchers_;
};

}  // namespace platform

#endif  // PLATFORM_HTTP_HTTP_FETCHER_H_
