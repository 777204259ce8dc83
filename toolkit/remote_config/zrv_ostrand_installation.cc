/*
 * Obtains, renews and stores an installation's identity: an identifier, an authorization token
 * with an expiry, and a refresh token. The client wraps each call in an operation and queues it;
 * start() then answers from the file, refreshes an expired token or registers anew. Both network
 * ways check the settings, send a request, turn the answer into an info object, save it and end in
 * Finish(). The file carries the identity from one operation to the next and is read afresh each
 * time. Operations need a shared_ptr owner, because their fetch callbacks hold one.
 */
#include "toolkit/remote_config/zrv_ostrand_installation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>

#include "absl/strings/escaping.h"
#include "absl/strings/str_format.h"
#include "platform/crypto/sha256.h"
#include "platform/foundation/file_manager.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/remote_config/zrv_remote_config_project.h"

using platform::ErrorPtr;
using platform::FileManager;
using InfoPtr = std::shared_ptr<const ZRVOstrandInstallationInfo>;

const double ZARVOx_kDefaultMaxRetryInterval = 15360;

namespace {

// Goes into the registration body and also in front of the refresh token in the authorization
// header, so a change here alters both requests.
constexpr char kAuthVersion[] = "KVT_v2";
constexpr char kSDKVersion[] = "o:i:zarvo:1.0.0";
constexpr char kInstallationFileName[] = "installation.json";
// The longest validity a token may claim (about 31 years); longer is taken
// as a malformed answer.
constexpr double kMaxExpiresIn = 1e9;

// Fills `bytes` from the system's random source.
void RandomBytes(unsigned char* bytes, size_t count) {
  if (platform::RandomBytes(bytes, count)) return;
  static std::mutex mu;
  // Allocated once and never deleted, so it stays usable while static objects are destroyed at
  // exit. The mutex is needed because random_device doesn't synchronize calls from several
  // threads.
  static std::random_device* device = new std::random_device();
  std::lock_guard<std::mutex> lock(mu);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>((*device)() & 0xff);
}

// Null stands for a JSON member that is absent or no string. Line breaks must be kept out because
// the refresh token goes into a header line, where "r\r\nX: y" would begin a second one.
bool IsCredential(const std::string* text) {
  return text != nullptr && !text->empty() && ZRVIsHeaderSafe(*text);
}

// Converting a double too large for the clock's tick count is undefined, so `seconds` must lie in
// the range timeIntervalFromString() lets through, 0 to 1e9.
ZRVDate After(ZRVDate start, double seconds) {
  return start + std::chrono::duration_cast<ZRVDate::duration>(std::chrono::duration<double>(seconds));
}

// The toolkit error of a failed request: its code read as an HTTP status.
ErrorPtr RequestError(const ErrorPtr& error, const std::string& description) {
  // `error` must not be null; callers put an unknown error in its place when a fetch ends with
  // neither data nor error. A 404 becomes code 5, with 404 in the user info and the fetch error
  // kept underneath.
  platform::Error::UserInfo info;
  if (error->domain() == platform::kHTTPStatusErrorDomain) {
    info[ZRVErrorUserInfoKeyHttpStatusCode] = error->code();
  }
  return platform::Error::Make(ZRVErrorDomain, ZRVErrorCodeForHttpStatusCode(error->code()),
                               description, std::move(info), error);
}

}  // namespace

// ZRVOstrandInstallationId

ZRVOstrandInstallationId::ZRVOstrandInstallationId()
    : qid_(generateRandomOstrandInstallationId()) {}

std::string ZRVOstrandInstallationId::generateRandomOstrandInstallationId() {
  // 17 bytes are 136 bits and encode to 23 characters. The 22 that are kept hold 132 bits, 4 fixed
  // and 128 random; 16 bytes would leave only 124 random ones.
  unsigned char bytes[17];
  RandomBytes(bytes, sizeof(bytes));
  // The high four bits become 0111: the first character is c, d, e or f.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x0f) | 0x70);
  // A first byte of 0xA5, for instance, is now 0x75; its top six bits make 29, which the alphabet
  // writes as d. This alphabet has - and _ in place of + and /, so the text can stand in a URL
  // path.
  std::string encoded = absl::WebSafeBase64Escape(
      absl::string_view(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
  encoded.pop_back();  // 23 characters; the last carries only padding bits
  return encoded;
}

// Describes what the generator makes. Identifiers from the service or the file aren't held to it:
// their loaders ask only ZRVIsURLPathSafe(), so "cQ" passes there and fails here.
bool ZRVOstrandInstallationId::isValidOstrandInstallationId(const std::string& qid) {
  return qid.size() == 22 && ZRVIsURLPathSafe(qid) && qid[0] >= 'c' && qid[0] <= 'f';
}

// ZRVOstrandInstallationInfo

ZRVOstrandInstallationInfo::ZRVOstrandInstallationInfo(std::string QID, std::string authToken,
                                                       std::string refreshToken,
                                                       ZRVDate expirationTimestamp)
    : qid_(std::move(QID)),
      auth_token_(std::move(authToken)),
      refresh_token_(std::move(refreshToken)),
      expiration_(expirationTimestamp) {}

// Returns null and reports through `error` when the text can't be used, which makes start()
// register anew. The member names must match those JSONData() writes.
InfoPtr ZRVOstrandInstallationInfo::initWithJSONData(const std::string& data,
                                                     const std::string& logEventContext,
                                                     ErrorPtr* error) {
  (void)logEventContext;
  nlohmann::json json;
  ErrorPtr parse_error = ZRVParseJSON(data, &json);
  // Text such as "[1, 2]" parses without error but has no members to look up, so it is refused
  // here with a null parse_error.
  if (parse_error != nullptr || !json.is_object()) {
    zrv_saveInternalMLErrorWithDescription_underlyingError_error("Installation info is malformed.",
                                                                 parse_error, error);
    return nullptr;
  }
  const std::string* qid = ZRVStringMember(json, "QID");
  const std::string* auth = ZRVStringMember(json, "auth_token");
  const std::string* refresh = ZRVStringMember(json, "refresh_token");
  const std::string* expiration = ZRVStringMember(json, "expiration_timestamp");
  std::optional<ZRVDate> date =
      expiration != nullptr ? ZRVParseReferenceTimestamp(*expiration) : std::nullopt;
  // The identifier goes into a URL path and the tokens into headers: only
  // values that can stand there are usable.
  if (qid == nullptr || !ZRVIsURLPathSafe(*qid) || !IsCredential(auth) ||
      !IsCredential(refresh) || !date) {
    zrv_saveUnknownMLErrorWithDescription("Installation info is invalid.", error);
    return nullptr;
  }
  return std::make_shared<const ZRVOstrandInstallationInfo>(*qid, *auth, *refresh, *date);
}

// The inverse of initWithJSONData(). The expiry is written as a string with six decimals, so
// 812345678.5 becomes "812345678.500000"; the ordered type keeps the members in this order.
std::string ZRVOstrandInstallationInfo::JSONData() const {
  nlohmann::ordered_json json = {
      {"QID", qid_},
      {"auth_token", auth_token_},
      {"refresh_token", refresh_token_},
      {"expiration_timestamp", ZRVFormatReferenceTimestamp(expiration_)},
  };
  return ZRVJSONText(json, /*pretty=*/true);
}

// ZRVOstrandInstallationOperation

ZRVOstrandInstallationOperation::ZRVOstrandInstallationOperation(
    std::shared_ptr<platform::HTTPFetcherService> fetcherService, double maxRetryInterval,
    std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger, std::string logEventContext,
    ZRVInstallationCompletion completionHandler, ZRVClock clock)
    : fetcher_service_(std::move(fetcherService)),
      max_retry_interval_(maxRetryInterval),
      logger_(remoteConfigLogger ? std::move(remoteConfigLogger) : ZRVRemoteConfigLogger::logger()),
      log_event_context_(std::move(logEventContext)),
      clock_(clock ? std::move(clock) : ZRVClock(ZRVCurrentDate)),
      completion_(std::move(completionHandler)) {}

void ZRVOstrandInstallationOperation::Event(const std::string& name) {
  logger_->logEvent(name, log_event_context_);
}

// Chooses by what is on disk. `finish` tells the queue that the operation is over; it is kept for
// Finish(), because the network ways return from here before their answer has come.
void ZRVOstrandInstallationOperation::start(std::function<void()> finish) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) {
      // Cancelled before it ran: the completion has been called already.
      finished_ = true;
      if (finish) finish();
      return;
    }
    queue_finish_ = std::move(finish);
  }
  executing_ = true;

  if (!FileManager::FileExists(ZRVOstrandInstallationsRestClient::pathForInstallationTokens())) {
    registerNewInstallation();
    return;
  }
  ErrorPtr read_error;
  InfoPtr stored = loadInformationFromDiskWithError(&read_error);
  if (stored == nullptr) {
    // An unusable file counts as none: a new registration replaces it.
    Event("installation_file_unusable");
    registerNewInstallation();
    return;
  }
  // Strictly later: a token that expires exactly now is refreshed, while one with a second left is
  // still handed out.
  if (stored->expirationTimestamp() > clock_()) {
    Event("installation_loaded");
    Finish(stored, nullptr);
    return;
  }
  // If the refresh fails, the operation ends with that error. It doesn't fall back on
  // registration, which would propose a new identifier.
  refreshInstallation(stored);
}

// The flag comes first, so that a registration or refresh not yet begun returns early. Running
// fetches are stopped next, and Finish() gets the cancellation error, which it drops if the
// operation is already finished.
void ZRVOstrandInstallationOperation::cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
  }
  if (fetcher_service_ != nullptr) fetcher_service_->stopAllFetchers();
  Finish(nullptr, zrv_unknownMLErrorWithDescription("Installation operation cancelled."));
}

// Delivers a result, an error or both. The first call wins: a later one, say from a fetch that
// answers after a cancel, returns at finished_.
void ZRVOstrandInstallationOperation::Finish(InfoPtr info, ErrorPtr error) {
  ZRVInstallationCompletion completion;
  std::function<void()> queue_finish;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_) return;
    // The callbacks are moved out under the lock and called after its release, so they can call
    // into this operation without a deadlock. A moved-from std::function has an unspecified state,
    // hence the two null assignments.
    completion = std::move(completion_);
    queue_finish = std::move(queue_finish_);
    completion_ = nullptr;
    queue_finish_ = nullptr;
    executing_ = false;
    finished_ = true;
  }
  if (queue_finish) queue_finish();
  if (completion) completion(std::move(info), std::move(error));
}

// With a base ending in /v1 and project 123456789012 the path is
// /v1/projects/123456789012/installations. The parts go in unescaped, so
// installationsConfigurationError() must have passed first.
std::string ZRVOstrandInstallationOperation::registrationURL() {
  return absl::StrFormat("%s/projects/%s/installations",
                         ZRVRemoteConfigProject::installationsServerBaseURL(),
                         ZRVRemoteConfigProject::projectNumber());
}

// Asks the service for a new identity. The random identifier in the body is a proposal; the one in
// the answer is stored and delivered, even if it differs.
void ZRVOstrandInstallationOperation::registerNewInstallation() {
  if (cancelled_) return;
  if (ErrorPtr config = ZRVRemoteConfigProject::installationsConfigurationError()) {
    Event("installation_not_configured");
    Finish(nullptr, config);
    return;
  }
  nlohmann::ordered_json body = {
      {"qid", ZRVOstrandInstallationId().QID()},
      {"appId", ZRVRemoteConfigProject::norvaleAppId()},
      {"authVersion", kAuthVersion},
      {"sdkVersion", kSDKVersion},
  };
  platform::URLRequest request;
  request.URL = registrationURL();
  request.HTTPMethod = "POST";
  request.HTTPBody = ZRVJSONText(body, /*pretty=*/false);
  request.allHTTPHeaderFields = {
      {ZRVRemoteConfigAPIKeyHeader, ZRVRemoteConfigProject::projectAPIKey()},
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
  };
  // Taken before the request goes out, so a slow answer can't stretch the token's life: sent at
  // 800000000 with "3600s" in the answer, it expires at 800003600 however long the exchange took.
  const ZRVDate requested_at = clock_();
  std::shared_ptr<platform::HTTPFetcher> fetcher = fetcherWithRequest(std::move(request));
  // The callback's shared_ptr keeps the operation alive until the answer comes, even if the queue
  // has let go of it.
  fetcher->beginFetchWithCompletionHandler(
      [self = shared_from_this(), requested_at](std::optional<std::string> data, ErrorPtr error) {
        if (error != nullptr || !data) {
          self->Event("installation_registration_failed");
          self->Finish(nullptr, RequestError(error ? error : zrv_unknownMLErrorWithDescription(""),
                                             "Failed to register installation."));
          return;
        }
        ErrorPtr result_error;
        InfoPtr info = self->loadInstallationFromData(*data, requested_at, self->log_event_context_,
                                                      &result_error);
        if (info != nullptr) {
          ErrorPtr save_error;
          // A failed save doesn't take the identity back, as the service has already issued it:
          // the completion gets both the info and the save error.
          if (!self->saveInstallationInfo(*info, self->log_event_context_, &save_error)) {
            result_error = save_error;
          }
          self->Event("installation_registered");
        }
        self->Finish(info, result_error);
      });
}

// Trades the refresh token for a new authorization token. The file is rewritten only once a usable
// answer is in hand, so a failed request leaves the old identity for the next try.
void ZRVOstrandInstallationOperation::refreshInstallation(const InfoPtr& installation) {
  if (cancelled_) return;
  if (ErrorPtr config = ZRVRemoteConfigProject::installationsConfigurationError()) {
    Event("installation_not_configured");
    Finish(nullptr, config);
    return;
  }
  platform::URLRequest request;
  request.URL = registrationURL() + "/" + installation->QID() + "/authTokens:generate";
  request.HTTPMethod = "POST";
  request.allHTTPHeaderFields = {
      {ZRVRemoteConfigAPIKeyHeader, ZRVRemoteConfigProject::projectAPIKey()},
      {"authorization", absl::StrFormat("%s %s", kAuthVersion, installation->refreshToken())},
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
  };
  const ZRVDate requested_at = clock_();
  std::shared_ptr<platform::HTTPFetcher> fetcher = fetcherWithRequest(std::move(request));
  fetcher->beginFetchWithCompletionHandler([self = shared_from_this(), installation, requested_at](
                                               std::optional<std::string> data, ErrorPtr error) {
    if (error != nullptr || !data) {
      self->Event("installation_refresh_failed");
      self->Finish(nullptr, RequestError(error ? error : zrv_unknownMLErrorWithDescription(""),
                                         "Failed to refresh installation."));
      return;
    }
    ErrorPtr result_error;
    InfoPtr info = self->loadRefreshedInstallationFromData(*data, *installation, requested_at,
                                                           self->log_event_context_, &result_error);
    if (info != nullptr) {
      ErrorPtr save_error;
      if (!self->saveInstallationInfo(*info, self->log_event_context_, &save_error)) {
        result_error = save_error;
      }
      self->Event("installation_refreshed");
    }
    self->Finish(info, result_error);
  });
}

// Token and lifetime sit one level down, in the object authToken; if that is absent or no object,
// both pointers stay null. One unusable value refuses the whole answer, so no half-filled identity
// is stored.
InfoPtr ZRVOstrandInstallationOperation::loadInstallationFromData(
    const std::string& data, ZRVDate requestedAt, const std::string& logEventContext,
    ErrorPtr* error) {
  (void)logEventContext;
  nlohmann::json json;
  ErrorPtr parse_error = ZRVParseJSON(data, &json);
  if (parse_error != nullptr || !json.is_object()) {
    zrv_saveInternalMLErrorWithDescription_underlyingError_error("Malformed response.", parse_error,
                                                                 error);
    return nullptr;
  }
  const std::string* qid = ZRVStringMember(json, "qid");
  const std::string* refresh = ZRVStringMember(json, "refreshToken");
  auto auth = json.find("authToken");
  const std::string* token = nullptr;
  const std::string* expires_in = nullptr;
  if (auth != json.end() && auth->is_object()) {
    token = ZRVStringMember(*auth, "token");
    expires_in = ZRVStringMember(*auth, "expiresIn");
  }
  std::optional<double> seconds =
      expires_in != nullptr ? timeIntervalFromString(*expires_in) : std::nullopt;
  if (qid == nullptr || !ZRVIsURLPathSafe(*qid) || !IsCredential(refresh) || !IsCredential(token) ||
      !seconds) {
    zrv_saveUnknownMLErrorWithDescription("Incomplete response.", error);
    return nullptr;
  }
  return std::make_shared<const ZRVOstrandInstallationInfo>(*qid, *token, *refresh,
                                                            After(requestedAt, *seconds));
}

// Here token and expiresIn stand at the top level. A qid or refreshToken in the answer would be
// ignored, since those two are taken from `installation`.
InfoPtr ZRVOstrandInstallationOperation::loadRefreshedInstallationFromData(
    const std::string& data, const ZRVOstrandInstallationInfo& installation, ZRVDate requestedAt,
    const std::string& logEventContext, ErrorPtr* error) {
  (void)logEventContext;
  nlohmann::json json;
  ErrorPtr parse_error = ZRVParseJSON(data, &json);
  if (parse_error != nullptr || !json.is_object()) {
    zrv_saveInternalMLErrorWithDescription_underlyingError_error("Malformed response.", parse_error,
                                                                 error);
    return nullptr;
  }
  const std::string* token = ZRVStringMember(json, "token");
  const std::string* expires_in = ZRVStringMember(json, "expiresIn");
  std::optional<double> seconds =
      expires_in != nullptr ? timeIntervalFromString(*expires_in) : std::nullopt;
  if (!IsCredential(token) || !seconds) {
    zrv_saveUnknownMLErrorWithDescription("Incomplete response.", error);
    return nullptr;
  }
  return std::make_shared<const ZRVOstrandInstallationInfo>(
      installation.QID(), *token, installation.refreshToken(), After(requestedAt, *seconds));
}

// Turns a lifetime such as "3600s" into seconds, or into nothing if it is unusable. The letter may
// be absent: "60" gives 60.
std::optional<double> ZRVOstrandInstallationOperation::timeIntervalFromString(
    const std::string& text) {
  std::string number = text;
  if (!number.empty() && std::isalpha(static_cast<unsigned char>(number.back()))) {
    number.pop_back();  // the unit letter
  }
  if (number.empty()) return std::nullopt;
  const char* begin = number.c_str();
  char* end = nullptr;
  // strtod() sets errno on a range error but doesn't clear it, so an old ERANGE would refuse a
  // good number.
  errno = 0;
  double seconds = std::strtod(begin, &end);
  // Reading must reach the end of the text, which refuses "12x3". isfinite() is needed because
  // strtod() accepts "nan", and comparisons with NaN are false, so the range tests alone would let
  // it through.
  if (end != begin + number.size() || errno == ERANGE || !std::isfinite(seconds) ||
      seconds < 0 || seconds > kMaxExpiresIn) {
    return std::nullopt;
  }
  return seconds;
}

InfoPtr ZRVOstrandInstallationOperation::loadInformationFromDiskWithError(ErrorPtr* error) {
  ErrorPtr read_error;
  std::optional<std::string> data =
      FileManager::ReadFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens(), &read_error);
  if (!data) {
    zrv_saveInternalMLErrorWithDescription_underlyingError_error("Couldn't read file.", read_error,
                                                                 error);
    return nullptr;
  }
  return ZRVOstrandInstallationInfo::initWithJSONData(*data, log_event_context_, error);
}

// Returns false with `error` filled when the directory or the file can't be written. The directory
// is made first, since the very first save may find none.
bool ZRVOstrandInstallationOperation::saveInstallationInfo(const ZRVOstrandInstallationInfo& info,
                                                           const std::string& logEventContext,
                                                           ErrorPtr* error) {
  (void)logEventContext;
  const std::string data = info.JSONData();
  const std::filesystem::path directory = ZRVRemoteConfigDirectoryURL();
  if (!FileManager::IsDirectory(directory)) {
    ErrorPtr create_error;
    if (!FileManager::CreateDirectories(directory, &create_error)) {
      zrv_saveInternalMLErrorWithDescription_underlyingError_error(
          "Error creating directory on disk", create_error, error);
      return false;
    }
  }
  const std::filesystem::path path = ZRVOstrandInstallationsRestClient::pathForInstallationTokens();
  ErrorPtr write_error;
  // Owner-only: the file holds the tokens.
  bool written = FileManager::WriteFileAtomically(path, data, 0600, &write_error);
  if (!written || !FileManager::FileExists(path)) {
    zrv_saveMLError_description_underlyingError_error(ZRVErrorCodeUnknown,
                                                      "Error saving file on disk", write_error, error);
    return false;
  }
  return true;
}

// Both requests get their fetcher here and so retry by the same rule. The settings must be in
// place before the caller begins the fetch; with a limit of 0, a 503 is reported without a retry.
std::shared_ptr<platform::HTTPFetcher> ZRVOstrandInstallationOperation::fetcherWithRequest(
    platform::URLRequest request) {
  std::shared_ptr<platform::HTTPFetcher> fetcher =
      fetcher_service_->fetcherWithRequest(std::move(request));
  fetcher->setRetryEnabled(true);
  fetcher->setMaxRetryInterval(max_retry_interval_);
  fetcher->setUseBackgroundSession(true);
  return fetcher;
}

// ZRVOstrandInstallationsRestClient

std::shared_ptr<ZRVOstrandInstallationsRestClient> ZRVOstrandInstallationsRestClient::restClient() {
  return std::make_shared<ZRVOstrandInstallationsRestClient>(platform::HTTPFetcherService::Create(),
                                                             ZRVRemoteConfigLogger::logger());
}

ZRVOstrandInstallationsRestClient::ZRVOstrandInstallationsRestClient(
    std::shared_ptr<platform::HTTPFetcherService> fetcherService,
    std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger)
    : fetcher_service_(std::move(fetcherService)),
      logger_(std::move(remoteConfigLogger)),
      request_queue_(platform::OperationQueue::Create("com.norvale.zarvo.remoteconfig.installations")),
      max_retry_interval_(ZARVOx_kDefaultMaxRetryInterval) {}

// Returns once the operation is queued; the result comes through completionHandler. Retry limit
// and clock are copied into the operation, so changing them on the client affects only later
// calls.
void ZRVOstrandInstallationsRestClient::getInstallationWithLogEventContext(
    const std::string& logEventContext, ZRVInstallationCompletion completionHandler) {
  auto operation = std::make_shared<ZRVOstrandInstallationOperation>(
      fetcher_service_, max_retry_interval_, logger_, logEventContext, std::move(completionHandler),
      clock_);
  // The queued function holds a shared_ptr, which keeps the operation alive until start() has run
  // and gives shared_from_this() the owner it needs.
  request_queue_->addAsyncOperation(
      [operation](std::function<void()> finish) { operation->start(std::move(finish)); });
}

// Worked out from the directory at each call, so every client reads and writes the same file while
// that directory stays the same.
std::filesystem::path ZRVOstrandInstallationsRestClient::pathForInstallationTokens() {
  return ZRVRemoteConfigDirectoryURL() / kInstallationFileName;
}
