/*
 * Runs one HTTP request on a detached thread and delivers the outcome through a dispatch queue.
 * Run repeats RunOnce while retries are allowed; RunOnce sets up a fresh Attempt, FollowRedirects
 * sends hop after hop through PerformHop, and libcurl calls back into the Attempt with headers and
 * body pieces. The body gathers in memory or in a locked partial file that is renamed onto the
 * destination at the end. The atomic stopped_ is read between stages and never reset, while mu_
 * guards the status and headers. The setters take no lock, so they belong before the start of the
 * fetch.
 */
#include "platform/http/http_fetcher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <glog/logging.h>

#include "platform/foundation/file_manager.h"
#include "platform/http/curl_library.h"
#include "platform/http/service_url.h"

namespace platform {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 can be.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Scheme, host and port of `url`, or "" when it does not parse.
std::string Origin(const std::string& url) {
  const CurlLibrary* curl = Curl();
  if (curl == nullptr) return "";
  CURLU* u = curl->url();
  if (u == nullptr) return "";
  std::string origin;
  if (curl->url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    // These start as null because all three are freed below even when the chain stops early;
    // curl_free accepts null.
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl->url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = Lower(scheme) + "://" + Lower(host) + ":" + port;
    }
    curl->free(scheme);
    curl->free(host);
    curl->free(port);
  }
  curl->url_cleanup(u);
  return origin;
}

// Statuses that a later attempt may change: 503 is tried again, 404 is final.
bool IsRetryableStatus(long status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// The header gives these codes as the plain numbers 1 and 63; the build stops here if libcurl's
// values differ.
static_assert(kHTTPRefusedURLErrorCode == CURLE_UNSUPPORTED_PROTOCOL);
static_assert(kHTTPBodyTooLargeErrorCode == CURLE_FILESIZE_EXCEEDED);

constexpr char kCannotWrite[] = "Cannot write the destination file.";

ErrorPtr RequestFailed(int64_t code, const std::string& what) {
  return Error::Make(kHTTPTransportErrorDomain, code, "The request failed: " + what);
}

}  // namespace

// The file a body is written to until it is complete: a sibling of the
// destination, "<destination>.part-XXXXXX". It is locked while it exists, so
// that a sweep for stale partial files passes it by, and removed when it goes
// without having been committed.
class HTTPFetcher::PartialFile {
 public:
  // Creates the file and its missing parent directories; none with the
  // error when it cannot.
  static std::unique_ptr<PartialFile> Create(const std::filesystem::path& destination,
                                             ErrorPtr* error) {
    if (!FileManager::CreateDirectories(destination.parent_path(), error)) return nullptr;
    std::string path = destination.string() + kPartialSuffix + "XXXXXX";
    // Covers the moment between creating the file and locking it, in which a sweep on another
    // thread would find it unlocked and delete it.
    std::lock_guard<std::mutex> lock(SweepMutex());
    // Replaces the six X characters in place, so path holds the real name from here on.
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
      *error = FileManager::PosixError(errno, "cannot create", path);
      return nullptr;
    }
    FILE* stream = nullptr;
    // The lock comes first, and fdopen runs only if it was obtained. On failure the error is built
    // before the clean-up calls, which could overwrite errno.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (stream = ::fdopen(fd, "wb")) == nullptr) {
      *error = FileManager::PosixError(errno, "cannot open", path);
      ::unlink(path.c_str());
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<PartialFile>(new PartialFile(std::move(path), stream));
  }

  ~PartialFile() {
    // Unlinks while the lock is still held, since fclose gives it up. After a commit the old name
    // no longer belongs to this object and is left alone.
    if (!committed_) ::unlink(path_.c_str());
    std::fclose(stream_);
  }

  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  FILE* stream() const { return stream_; }

  // Empties the file again, for the body of a redirect's target.
  bool Truncate() {
    // The order matters: flushing first keeps buffered bytes from landing after the cut, and
    // seeking back keeps the next write from starting at the old offset. After a 500-byte redirect
    // body, the target's body would otherwise begin behind 500 zero bytes.
    return std::fflush(stream_) == 0 && ::ftruncate(::fileno(stream_), 0) == 0 &&
           std::fseek(stream_, 0, SEEK_SET) == 0;
  }

  // Moves the complete file onto `destination` (still locked, so that no
  // sweep takes it on the way).
  ErrorPtr CommitTo(const std::filesystem::path& destination) {
    // Bytes may still sit in the stream's buffer, so they are flushed before the file gets its
    // final name; ferror also reports a write that failed earlier.
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
      return FileManager::PosixError(errno != 0 ? errno : EIO, "cannot write", path_);
    }
    // Both names are in the same directory, so the rename replaces an existing destination in one
    // step and readers see the old file or the complete new one.
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
      return FileManager::PosixError(errno, "cannot move the body onto", destination);
    }
    committed_ = true;
    return nullptr;
  }

  // Whether `name` is the name of a partial file.
  static bool IsPartialFileName(const std::string& name) {
    // The marker has 6 characters and the random part 6, so a match needs more than 12. In
    // "a.bin.part-Ab12Cd", 17 long, the marker is looked for at position 5. The random characters
    // themselves are not checked.
    const size_t suffix = std::strlen(kPartialSuffix) + 6;
    return name.size() > suffix &&
           name.compare(name.size() - suffix, std::strlen(kPartialSuffix), kPartialSuffix) == 0;
  }

  // Held while a partial file is created and locked, and while a directory
  // is swept, so that a sweep never sees a file of this process unlocked.
  static std::mutex& SweepMutex() {
    // Never destroyed, because detached fetch threads may still use it while the process exits.
    static auto* mu = new std::mutex();
    return *mu;
  }

 private:
  static constexpr char kPartialSuffix[] = ".part-";

  PartialFile(std::string path, FILE* stream) : path_(std::move(path)), stream_(stream) {}

  const std::string path_;
  FILE* const stream_;
  // Set by CommitTo; until then the destructor deletes the file.
  bool committed_ = false;
};

// An address that does not parse matches nothing, not even itself, so a doubtful redirect target
// counts as foreign.
bool HTTPFetcher::SameOrigin(const std::string& a, const std::string& b) {
  std::string origin = Origin(a);
  return !origin.empty() && origin == Origin(b);
}

// What one attempt collects while libcurl runs it.
struct HTTPFetcher::Attempt {
  HTTPFetcher* fetcher = nullptr;
  // The most body bytes one response may bring, as given by BodyLimit.
  uint64_t limit = 0;
  std::string body;
  // Where the body goes instead when the fetch has a destination file.
  std::unique_ptr<PartialFile> file;
  bool write_failed = false;
  bool too_large = false;
  // Body bytes accepted from the current response. It never exceeds limit, so the subtraction in
  // OnData cannot wrap.
  int64_t total_written = 0;
  std::map<std::string, std::string> headers;

  // libcurl's write callback, run on the fetch thread. Returning anything but n makes libcurl end
  // the transfer with a write error; the two flags tell FollowRedirects the real cause.
  static size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Attempt*>(user);
    size_t n = size * count;
    const int64_t expected = self->ExpectedLength();
    // An announced length over the limit is refused at the first piece, before any of it is kept.
    // Otherwise the piece is compared with the room left: with a limit of 100 and 90 bytes taken,
    // 11 more are refused. Adding instead could overflow when the limit is UINT64_MAX.
    if ((expected > 0 && static_cast<uint64_t>(expected) > self->limit) ||
        n > self->limit - static_cast<uint64_t>(self->total_written)) {
      self->too_large = true;
      return 0;  // aborts the transfer
    }
    if (self->file != nullptr) {
      if (std::fwrite(data, 1, n, self->file->stream()) != n) {
        self->write_failed = true;
        return 0;
      }
    } else {
      self->body.append(data, n);
    }
    self->total_written += static_cast<int64_t>(n);
    self->fetcher->ReportProgress(static_cast<int64_t>(n), self->total_written, expected);
    return n;
  }

  // The announced body length, or -1.
  int64_t ExpectedLength() const {
    auto it = headers.find("content-length");
    if (it == headers.end()) return -1;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(it->second.c_str(), &end, 10);
    if (end == it->second.c_str() || v < 0) return -1;
    // A number too large for the type becomes the maximum rather than "unknown", so that OnData
    // still refuses it under any lower limit.
    return errno == ERANGE ? INT64_MAX : v;
  }

  // libcurl's header callback, called once for each header line. Names are stored in lower case,
  // which is what ExpectedLength looks up, and a repeated name keeps its last value.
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

  // libcurl also calls this while no data arrives, so a stop takes effect on a stalled connection
  // too.
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Attempt*>(user);
    return self->fetcher->stopped_.load() ? 1 : 0;  // non-zero aborts a stopped fetch
  }
};

HTTPFetcher::HTTPFetcher(URLRequest request, std::weak_ptr<HTTPFetcherService> service)
    : request_(std::move(request)), service_(std::move(service)) {}

void HTTPFetcher::beginFetchWithCompletionHandler(Completion completion) {
  // The exchange lets just one caller through, even from two threads. The completion of a refused
  // call is dropped without being called.
  if (started_.exchange(true)) {
    LOG(ERROR) << "a fetcher runs once; this one was already started";
    return;
  }
  fetching_ = true;
  // The thread holds a shared reference, so the fetcher lives until Run returns even if the caller
  // lets go of it. The fetcher must therefore be owned by a shared_ptr.
  std::thread([self = shared_from_this(), completion = std::move(completion)]() mutable {
    self->Run(std::move(completion));
  }).detach();
}

void HTTPFetcher::stopFetching() {
  stopped_ = true;
  fetching_ = false;
}

// FollowRedirects stores the status after each hop, so during a fetch this can be that of a
// redirect, such as 302.
int HTTPFetcher::statusCode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

// Returns a copy, because the fetch thread replaces the map at each hop.
std::map<std::string, std::string> HTTPFetcher::responseHeaders() const {
  std::lock_guard<std::mutex> lock(mu_);
  return response_headers_;
}

void HTTPFetcher::removeStalePartialFilesInDirectory(const std::filesystem::path& directory) {
  struct stat st;
  if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;  // links too
  std::lock_guard<std::mutex> lock(PartialFile::SweepMutex());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!PartialFile::IsPartialFileName(path.filename().string())) continue;
    // The flags keep the open from following a link or waiting on a pipe that happens to have a
    // matching name.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A partial file that is locked is still being written.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (::unlink(path.c_str()) == 0) {
        LOG(INFO) << "removed the stale partial file " << path;
      }
    }
    ::close(fd);
  }
}

// An explicit limit wins, even 0. Otherwise a body in memory may have 64 << 20 = 67108864 bytes.
uint64_t HTTPFetcher::BodyLimit() const {
  if (maximum_body_length_.has_value()) return *maximum_body_length_;
  return destination_ ? UINT64_MAX : kDefaultMaximumInMemoryBodyLength;
}

// The loop of attempts, on the fetch thread. A stopped fetch leaves without calling Finish, and so
// without a completion.
void HTTPFetcher::Run(Completion completion) {
  double wait = 1;
  for (;;) {
    std::optional<std::string> body;
    bool retryable = false;
    ErrorPtr error = RunOnce(&body, &retryable);
    if (stopped_) return;
    // With the default maximum of 60 the waits are 1, 2, 4, 8, 16 and 32 seconds; the next would
    // be 64, so the seventh failure is reported.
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
  // Local to this attempt, so each retry starts with no body, headers or flags from the last, and
  // a partial file not committed is deleted on every return.
  Attempt attempt;
  attempt.fetcher = this;
  attempt.limit = BodyLimit();
  if (destination_) {
    ErrorPtr create_error;
    attempt.file = PartialFile::Create(*destination_, &create_error);
    if (attempt.file == nullptr) {
      // The retryable flag stays false here, so a destination that cannot be created ends the
      // fetch at once.
      return Error::Make(kHTTPTransportErrorDomain, CURLE_WRITE_ERROR,
                         "Cannot create the destination file: " +
                             create_error->localizedDescription());
    }
  }
  long status = 0;
  if (ErrorPtr error = FollowRedirects(&attempt, &status, retryable)) return error;
  // An aborted transfer comes back without an error; this return keeps its incomplete body from
  // being committed. Run then sees the same flag and drops the result.
  if (stopped_) return nullptr;
  // Redirects that could not be followed, such as a 302 without a target or a 304, count as
  // failures as well.
  if (status >= 300) {
    *retryable = IsRetryableStatus(status);
    Error::UserInfo info;
    // Only a body kept in memory is passed on; with a destination file the error page is deleted
    // along with the partial file.
    if (!attempt.body.empty()) info[kHTTPErrorBodyKey] = attempt.body;
    return Error::Make(kHTTPStatusErrorDomain, status,
                       "The server answered with status " + std::to_string(status) + ".", info);
  }
  // Reached only with a status below 300, so an error page never replaces an existing destination.
  if (attempt.file != nullptr) {
    if (ErrorPtr move_error = attempt.file->CommitTo(*destination_)) {
      return Error::Make(kHTTPTransportErrorDomain, CURLE_WRITE_ERROR,
                         "Cannot move the body into place: " + move_error->localizedDescription());
    }
  } else {
    *body = std::move(attempt.body);
  }
  return nullptr;
}

ErrorPtr HTTPFetcher::FollowRedirects(Attempt* attempt, long* status, bool* retryable) {
  // Redirects are followed here rather than by the transfer library, so that
  // every target is held to the transport rule and the request's own headers
  // (which may carry credentials) and body go only to the origin the caller
  // named.
  std::string url = request_.URL;
  std::string method = request_.HTTPMethod;
  std::string request_body = request_.HTTPBody;
  bool send_headers = true;
  // Hop 0 is the request itself, so with kMaxRedirects at 10 up to 11 requests are sent and an
  // eleventh redirect is an error.
  for (int hop = 0;; ++hop) {
    if (!IsSecureOrLoopbackURL(url)) {
      return RequestFailed(kHTTPRefusedURLErrorCode,
                           "only https, or plain http to this machine, may be used.");
    }
    Hop result = PerformHop(url, method, request_body, send_headers, attempt);
    *status = result.status;
    {
      // Published before any of the checks below, so callers can read the status and headers of a
      // failed fetch too.
      std::lock_guard<std::mutex> lock(mu_);
      status_ = static_cast<int>(result.status);
      response_headers_ = attempt->headers;
    }
    // These checks come before the result code, because a stop, an oversized body and a failed
    // write all reach libcurl as an aborted transfer. Tested later, they would be reported as
    // plain transport errors and marked for retry.
    if (stopped_) return nullptr;
    if (attempt->too_large) {
      return RequestFailed(kHTTPBodyTooLargeErrorCode, "the response is longer than " +
                                                           std::to_string(attempt->limit) +
                                                           " bytes.");
    }
    if (attempt->write_failed) return RequestFailed(CURLE_WRITE_ERROR, kCannotWrite);
    if (result.code != CURLE_OK) {
      *retryable = true;
      // Null when the library could not be loaded; PerformHop then gave CURLE_FAILED_INIT, and
      // there is no strerror to ask.
      const CurlLibrary* curl = Curl();
      return RequestFailed(result.code,
                           curl != nullptr
                               ? curl->easy_strerror(static_cast<CURLcode>(result.code))
                               : "the transfer library cannot be loaded");
    }
    const bool redirect = !result.location.empty() &&
                          (result.status == 301 || result.status == 302 || result.status == 303 ||
                           result.status == 307 || result.status == 308);
    if (!redirect) return nullptr;
    if (hop >= kMaxRedirects) {
      return RequestFailed(CURLE_TOO_MANY_REDIRECTS, "too many redirects.");
    }
    // A 303 turns any method into GET, while 301 and 302 do so only for POST. A 307 or 308 repeats
    // the method and body unchanged.
    if (result.status == 303 ||
        ((result.status == 301 || result.status == 302) && method == "POST")) {
      method = "GET";
      request_body.clear();
    }
    // Checked after the method change, so a POST answered with 303 may go to another origin, as
    // its body is already gone, while one answered with 307 is refused.
    if (!SameOrigin(url, result.location)) {
      if (!request_body.empty()) {
        return RequestFailed(kHTTPRefusedURLErrorCode,
                             "a redirect would send its body to another origin.");
      }
      // Never set back to true: a chain that leaves the first origin and returns to it still goes
      // on without the headers.
      send_headers = false;
    }
    url = result.location;
    // Whatever the redirect response carried is not the body.
    attempt->body.clear();
    // The limit applies to each response by itself, so the count starts again with the emptied
    // body.
    attempt->total_written = 0;
    if (attempt->file != nullptr && !attempt->file->Truncate()) {
      return RequestFailed(CURLE_WRITE_ERROR, kCannotWrite);
    }
  }
}

// Sends a single request on a handle of its own and reports where a redirect points without
// following it. Body and headers go into the attempt through the callbacks.
HTTPFetcher::Hop HTTPFetcher::PerformHop(const std::string& url, const std::string& method,
                                         const std::string& body, bool send_headers,
                                         Attempt* attempt) {
  Hop hop;
  const CurlLibrary* lib = Curl();
  CURL* curl = lib != nullptr ? lib->easy_init() : nullptr;
  if (curl == nullptr) {
    hop.code = CURLE_FAILED_INIT;
    return hop;
  }
  struct curl_slist* headers = nullptr;
  if (send_headers) {
    for (const auto& [name, value] : request_.allHTTPHeaderFields) {
      headers = lib->slist_append(headers, (name + ": " + value).c_str());
    }
  }
  // Rounded to whole seconds and at least 1, so 0.4 becomes 1. Zero would not mean "at once" to
  // libcurl: it selects the default connection time-out and turns the low-speed check off.
  const long timeout = std::max(1L, std::lround(configuration_.timeoutIntervalForRequest));
  lib->easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Leaves each redirect to FollowRedirects, which checks the target before anything is sent to
  // it.
  lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its time-outs, which does not work well with several
  // threads.
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
  // The time-out is per request: the transfer may take longer as long as
  // data keeps arriving.
  lib->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above, this ends a transfer that stays below one byte per second for
  // the whole time-out.
  lib->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
  lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Attempt::OnData);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, attempt);
  lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Attempt::OnHeader);
  lib->easy_setopt(curl, CURLOPT_HEADERDATA, attempt);
  // Progress calls are off by default; without this OnProgress would not run.
  lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Attempt::OnProgress);
  lib->easy_setopt(curl, CURLOPT_XFERINFODATA, attempt);
  if (method != "GET") lib->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty() || method == "POST") {
    // libcurl does not copy these bytes, so body must outlive the transfer. The explicit size lets
    // it contain zero bytes, and an empty POST still goes through here.
    lib->easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  hop.code = lib->easy_perform(curl);
  // The status stays 0 when no response arrived.
  lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
  char* location = nullptr;
  // The address is already absolute. The string belongs to the handle, so it is copied before the
  // clean-up.
  if (lib->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    hop.location = location;
  }
  // The handle refers to this list without copying it, so it can be freed only after the transfer.
  lib->slist_free_all(headers);
  lib->easy_cleanup(curl);
  return hop;
}

// Called from OnData on the fetch thread, it hands the numbers to the callback queue. An unknown
// length is passed as -1, and the total starts again after a redirect.
void HTTPFetcher::ReportProgress(int64_t written, int64_t total_written, int64_t expected) {
  if (!progress_ || stopped_) return;
  std::shared_ptr<DispatchQueue> queue = callback_queue_ ? callback_queue_ : MainQueue();
  queue->async([self = shared_from_this(), written, total_written, expected] {
    // Tested again because the fetch may have been stopped or finished while this block was
    // queued.
    if (!self->stopped_) self->progress_(written, total_written, expected);
  });
}

void HTTPFetcher::Finish(Completion completion, std::optional<std::string> body, ErrorPtr error) {
  std::shared_ptr<DispatchQueue> queue = callback_queue_ ? callback_queue_ : MainQueue();
  queue->async([self = shared_from_this(), completion = std::move(completion),
                body = std::move(body), error = std::move(error)]() mutable {
    // The exchange settles a race with stopFetching, and also silences progress blocks that run
    // after the completion.
    if (self->stopped_.exchange(true)) return;  // stopped meanwhile: no completion
    self->fetching_ = false;
    if (completion) completion(std::move(body), std::move(error));
  });
}

std::shared_ptr<HTTPFetcherService> HTTPFetcherService::Create() {
  // The constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<HTTPFetcherService>(new HTTPFetcherService());
}

// Keeps only a weak reference, so the service does not prolong a fetcher's life. Expired entries
// are cleared at each call, which keeps the list from growing with finished fetchers.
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
    // Takes the list and leaves it empty, so that the fetchers are stopped without holding mu_.
    fetchers.swap(fetchers_);
  }
  for (const auto& weak : fetchers) {
    if (auto f = weak.lock()) f->stopFetching();
  }
}

}  // namespace platform
