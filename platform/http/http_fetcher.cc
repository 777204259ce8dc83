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

bool IsRetryableStatus(long status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

}  // namespace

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
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    return Error::Make(kHTTPTransportErrorDomain, CURLE_FAILED_INIT, "Cannot start the request.");
  }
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
      curl_easy_cleanup(curl);
      return Error::Make(kHTTPTransportErrorDomain, CURLE_WRITE_ERROR,
                         std::string("Cannot create the destination file: ") + std::strerror(err));
    }
  }

  struct curl_slist* headers = nullptr;
  for (const auto& [name, value] : request_.allHTTPHeaderFields) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  const long timeout = std::max(1L, std::lround(configuration_.timeoutIntervalForRequest));
  curl_easy_setopt(curl, CURLOPT_URL, request_.URL.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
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
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &attempt);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Attempt::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &attempt);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Attempt::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &attempt);
  if (request_.HTTPMethod != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request_.HTTPMethod.c_str());
  }
  if (!request_.HTTPBody.empty() || request_.HTTPMethod == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request_.HTTPBody.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.HTTPBody.size()));
  }

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = static_cast<int>(status);
    response_headers_ = attempt.headers;
  }
  if (attempt.file != nullptr && std::fclose(attempt.file) != 0) attempt.write_failed = true;
  auto discard_temp = [&] {
    if (!temp_path.empty()) ::unlink(temp_path.c_str());
  };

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
