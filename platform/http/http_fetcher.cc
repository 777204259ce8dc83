#include "platform/http/http_fetcher.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <glog/logging.h>

namespace platform {
namespace {

void GlobalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Scheme, host and port of `url`, or "" when it does not parse.
std::string Origin(const std::string& url) {
  CURLU* u = curl_url();
  std::string origin;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = Lower(scheme) + "://" + Lower(host) + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return origin;
}

bool IsRetryableStatus(long status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

}  // namespace

bool HTTPFetcher::SameOrigin(const std::string& a, const std::string& b) {
  std::string origin = Origin(a);
  return !origin.empty() && origin == Origin(b);
}

// What one attempt collects while libcurl runs it.
struct HTTPFetcher::Attempt {
  HTTPFetcher* fetcher = nullptr;
  std::string body;
  FILE* file = nullptr;
  bool write_failed = false;
  int64_t total_written = 0;
  std::map<std::string, std::string> headers;

  static size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Attempt*>(user);
    size_t n = size * count;
    if (self->file != nullptr) {
      if (std::fwrite(data, 1, n, self->file) != n) {
        self->write_failed = true;
        return 0;  // aborts the transfer
      }
    } else {
      self->body.append(data, n);
    }
    self->total_written += static_cast<int64_t>(n);
    self->fetcher->ReportProgress(static_cast<int64_t>(n), self->total_written,
                                  self->ExpectedLength());
    return n;
  }

  // The announced body length, or -1.
  int64_t ExpectedLength() const {
    auto it = headers.find("content-length");
    if (it == headers.end()) return -1;
    char* end = nullptr;
    long long v = std::strtoll(it->second.c_str(), &end, 10);
    return end != it->second.c_str() && v >= 0 ? v : -1;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Attempt*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) self->headers.clear();  // a new response (e.g. redirect)
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      self->headers[Lower(line.substr(0, colon))] = value;
    }
    return size * count;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Attempt*>(user);
    return self->fetcher->stopped_.load() ? 1 : 0;  // non-zero aborts a stopped fetch
  }
};

HTTPFetcher::HTTPFetcher(URLRequest request, std::weak_ptr<HTTPFetcherService> service)
    : request_(std::move(request)), service_(std::move(service)) {}

void HTTPFetcher::beginFetchWithCompletionHandler(Completion completion) {
  if (started_.exchange(true)) {
    LOG(ERROR) << "a fetcher runs once; this one was already started";
    return;
  }
  GlobalInit();
  fetching_ = true;
  std::thread([self = shared_from_this(), completion = std::move(completion)]() mutable {
    self->Run(std::move(completion));
  }).detach();
}

void HTTPFetcher::stopFetching() {
  stopped_ = true;
  fetching_ = false;
}

int HTTPFetcher::statusCode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

std::map<std::string, std::string> HTTPFetcher::responseHeaders() const {
  std::lock_guard<std::mutex> lock(mu_);
  return response_headers_;
}

void HTTPFetcher::Run(Completion completion) {
  double wait = 1;
  for (;;) {
    std::optional<std::string> body;
    bool retryable = false;
    ErrorPtr error = RunOnce(&body, &retryable);
    if (stopped_) return;
    if (error && retryable && retry_enabled_ && wait <= max_retry_interval_) {
      // Wait in small steps so a stop ends the wait at once.
      auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
      while (std::chrono::steady_clock::now() < until) {
        if (stopped_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      wait *= 2;
      continue;
    }
    Finish(std::move(completion), std::move(body), std::move(error));
    return;
  }
}

ErrorPtr HTTPFetcher::RunOnce(std::optional<std::string>* body, bool* retryable) {
  Attempt attempt;
  attempt.fetcher = this;
  std::string temp_path;
  if (destination_) {
    // The body goes to a sibling file that replaces the destination only
    // once it is complete.
    std::error_code ec;
    std::filesystem::create_directories(destination_->parent_path(), ec);
    temp_path = destination_->string() + ".part-XXXXXX";
    int fd = ::mkstemp(temp_path.data());
    if (fd < 0 || (attempt.file = ::fdopen(fd, "wb")) == nullptr) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      return Error::Make(kHTTPTransportErrorDomain, CURLE_WRITE_ERROR,
                         std::string("Cannot create the destination file: ") + std::strerror(err));
    }
  }
  auto discard_temp = [&] {
    if (attempt.file != nullptr) std::fclose(attempt.file);
    attempt.file = nullptr;
    if (!temp_path.empty()) ::unlink(temp_path.c_str());
  };

  // Redirects are followed here rather than by the transfer library, so the
  // request's own headers (which may carry credentials) are sent only to the
  // origin the caller named.
  std::string url = request_.URL;
  std::string method = request_.HTTPMethod;
  std::string request_body = request_.HTTPBody;
  bool send_headers = true;
  CURLcode code = CURLE_OK;
  long status = 0;
  for (int hop = 0;; ++hop) {
    Hop result = PerformHop(url, method, request_body, send_headers, &attempt);
    code = static_cast<CURLcode>(result.code);
    status = result.status;
    {
      std::lock_guard<std::mutex> lock(mu_);
      status_ = static_cast<int>(status);
      response_headers_ = attempt.headers;
    }
    bool redirect = code == CURLE_OK && !attempt.write_failed && !result.location.empty() &&
                    (status == 301 || status == 302 || status == 303 || status == 307 ||
                     status == 308);
    if (!redirect || stopped_) break;
    if (hop >= kMaxRedirects) {
      discard_temp();
      return Error::Make(kHTTPTransportErrorDomain, CURLE_TOO_MANY_REDIRECTS,
                         "The request failed: too many redirects.");
    }
    if (!SameOrigin(url, result.location)) send_headers = false;
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      request_body.clear();
    }
    url = result.location;
    // Whatever the redirect response carried is not the body.
    attempt.body.clear();
    attempt.total_written = 0;
    if (attempt.file != nullptr && (std::fflush(attempt.file) != 0 ||
                                    ::ftruncate(::fileno(attempt.file), 0) != 0 ||
                                    std::fseek(attempt.file, 0, SEEK_SET) != 0)) {
      attempt.write_failed = true;
      break;
    }
  }

  if (attempt.file != nullptr) {
    if (std::fclose(attempt.file) != 0) attempt.write_failed = true;
    attempt.file = nullptr;
  }
  if (stopped_) {
    discard_temp();
    return nullptr;
  }
  if (code != CURLE_OK || attempt.write_failed) {
    discard_temp();
    *retryable = !attempt.write_failed;
    std::string what = attempt.write_failed ? "Cannot write the destination file."
                                            : std::string(curl_easy_strerror(code));
    return Error::Make(kHTTPTransportErrorDomain, attempt.write_failed ? CURLE_WRITE_ERROR : code,
                       "The request failed: " + what);
  }
  if (status >= 300) {
    discard_temp();
    *retryable = IsRetryableStatus(status);
    Error::UserInfo info;
    if (!attempt.body.empty()) info[kHTTPErrorBodyKey] = attempt.body;
    return Error::Make(kHTTPStatusErrorDomain, status,
                       "The server answered with status " + std::to_string(status) + ".", info);
  }
  if (destination_) {
    if (::rename(temp_path.c_str(), destination_->c_str()) != 0) {
      int err = errno;
      discard_temp();
      return Error::Make(kHTTPTransportErrorDomain, CURLE_WRITE_ERROR,
                         std::string("Cannot move the body into place: ") + std::strerror(err));
    }
  } else {
    *body = std::move(attempt.body);
  }
  return nullptr;
}

HTTPFetcher::Hop HTTPFetcher::PerformHop(const std::string& url, const std::string& method,
                                         const std::string& body, bool send_headers,
                                         Attempt* attempt) {
  Hop hop;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    hop.code = CURLE_FAILED_INIT;
    return hop;
  }
  struct curl_slist* headers = nullptr;
  if (send_headers) {
    for (const auto& [name, value] : request_.allHTTPHeaderFields) {
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
  }
  const long timeout = std::max(1L, std::lround(configuration_.timeoutIntervalForRequest));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
  // The time-out is per request: the transfer may take longer as long as
  // data keeps arriving.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Attempt::OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, attempt);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Attempt::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, attempt);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Attempt::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, attempt);
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty() || method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  hop.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
  char* location = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    hop.location = location;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return hop;
}

void HTTPFetcher::ReportProgress(int64_t written, int64_t total_written, int64_t expected) {
  if (!progress_ || stopped_) return;
  std::shared_ptr<DispatchQueue> queue = callback_queue_ ? callback_queue_ : MainQueue();
  queue->async([self = shared_from_this(), written, total_written, expected] {
    if (!self->stopped_) self->progress_(written, total_written, expected);
  });
}

void HTTPFetcher::Finish(Completion completion, std::optional<std::string> body, ErrorPtr error) {
  std::shared_ptr<DispatchQueue> queue = callback_queue_ ? callback_queue_ : MainQueue();
  queue->async([self = shared_from_this(), completion = std::move(completion),
                body = std::move(body), error = std::move(error)]() mutable {
    if (self->stopped_.exchange(true)) return;  // stopped meanwhile: no completion
    self->fetching_ = false;
    if (completion) completion(std::move(body), std::move(error));
  });
}

std::shared_ptr<HTTPFetcherService> HTTPFetcherService::Create() {
  return std::shared_ptr<HTTPFetcherService>(new HTTPFetcherService());
}

std::shared_ptr<HTTPFetcher> HTTPFetcherService::fetcherWithRequest(URLRequest request) {
  std::shared_ptr<HTTPFetcher> fetcher(new HTTPFetcher(std::move(request), weak_from_this()));
  std::lock_guard<std::mutex> lock(mu_);
  fetchers_.erase(std::remove_if(fetchers_.begin(), fetchers_.end(),
                                 [](const std::weak_ptr<HTTPFetcher>& f) { return f.expired(); }),
                  fetchers_.end());
  fetchers_.push_back(fetcher);
  return fetcher;
}

void HTTPFetcherService::stopAllFetchers() {
  std::vector<std::weak_ptr<HTTPFetcher>> fetchers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    fetchers.swap(fetchers_);
  }
  for (const auto& weak : fetchers) {
    if (auto f = weak.lock()) f->stopFetching();
  }
}

}  // namespace platform
