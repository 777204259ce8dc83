/*
 * Fetches an app's settings from a server, caches them on disk and answers lookups from the active
 * values, then from the defaults. fetchAndActivate() reads the cached file, activates it, and
 * contacts the server only when the cache is unusable or too old; it then gets the installation
 * identity, sends the request and checks the answer. Values travel and are stored as quoted JSON
 * strings and are unquoted just before activation. mu_ guards the value maps, the generation and
 * the in-progress flag, and is not held while notifications are posted. A started fetch ends in
 * markFetchCompleteWithError(), which lets the next one begin.
 */
#include "toolkit/remote_config/zrv_remote_config.h"

#include <atomic>
#include <cerrno>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/http/gzip.h"
#include "toolkit/common/zrv_dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/remote_config/zrv_remote_config_project.h"

using platform::ErrorPtr;
using platform::FileManager;
using ContentPtr = std::shared_ptr<const ZRVConfigContent>;

namespace {

constexpr char kConfigFileName[] = "remote_config.json";
constexpr char kNamespace[] = "ostrand";

// Created on first use and never destroyed, so a thread still running at process exit cannot meet
// a destructed mutex.
std::mutex& SharedInstanceMutex() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}

// The caller must hold SharedInstanceMutex() for as long as it uses the returned reference. Like
// the mutex, the slot is never destroyed.
std::shared_ptr<ZRVRemoteConfig>& SharedInstanceSlot() {
  static auto* slot = new std::shared_ptr<ZRVRemoteConfig>();
  return *slot;
}

// The entries of `object` when every value is a string.
std::optional<ZRVConfigDictionary> StringEntries(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  ZRVConfigDictionary entries;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // One value of another type rejects the whole object: {"a":"1","b":2} gives none, not just
    // "a". An empty object is accepted and gives an empty dictionary.
    if (!it.value().is_string()) return std::nullopt;
    entries[it.key()] = it.value().get<std::string>();
  }
  return entries;
}

std::string Describe(const ErrorPtr& error) {
  return error != nullptr ? error->localizedDescription() : "(null)";
}

// Whether reading the cached config failed only because there is no file yet
// (the first run, or before the first fetch): a normal condition.
bool NoConfigFileYet(const ErrorPtr& error) {
  // configFromDiskWithCompletionHandler() wraps the read error, so the POSIX code is one level
  // down. The domain is compared too, because the same number may mean something else in another
  // domain. A parse failure does not match and is logged as a warning.
  const ErrorPtr& cause = error != nullptr ? error->underlyingError() : nullptr;
  return cause != nullptr && cause->domain() == platform::kPosixErrorDomain &&
         cause->code() == ENOENT;
}

}  // namespace

// ZRVConfigContent

ZRVConfigContent::ZRVConfigContent(ZRVConfigDictionary content, ZRVDate fetchedAt)
    : content_(std::move(content)), fetch_timestamp_(fetchedAt) {}

ContentPtr ZRVConfigContent::initWithJSONData(const std::string& data,
                                              const std::string& logEventContext,
                                              ErrorPtr* error) {
  (void)logEventContext;
  nlohmann::json json;
  ErrorPtr parse_error = ZRVParseJSON(data, &json);
  // Text that parses but is not an object, such as [], fails here as well; parse_error is then
  // null, so the reported error has no underlying cause.
  if (parse_error != nullptr || !json.is_object()) {
    zrv_saveInternalMLErrorWithDescription_underlyingError_error("Config info is malformed.",
                                                                 parse_error, error);
    return nullptr;
  }
  auto content = json.find("content");
  const std::string* timestamp = ZRVStringMember(json, "fetch_timestamp");
  std::optional<ZRVConfigDictionary> entries =
      content != json.end() ? StringEntries(*content) : std::nullopt;
  std::optional<ZRVDate> date = timestamp ? ZRVParseReferenceTimestamp(*timestamp) : std::nullopt;
  // Both parts are required. Without the date FetchIfNeeded() could not work out the age of the
  // cache, so a file lacking it counts as unusable and leads to a new fetch.
  if (!entries || !date) {
    zrv_saveInternalMLErrorWithDescription_error("Config info is invalid.", error);
    return nullptr;
  }
  return std::make_shared<const ZRVConfigContent>(std::move(*entries), *date);
}

// Writes the form that initWithJSONData() reads back, with the timestamp as a string rather than a
// number. A key changed here must be changed there too, or files already saved stop loading.
std::string ZRVConfigContent::JSONData() const {
  nlohmann::ordered_json json = {
      {"content", content_},
      {"fetch_timestamp", ZRVFormatReferenceTimestamp(fetch_timestamp_)},
  };
  return ZRVJSONText(json, /*pretty=*/true);
}

// ZRVConfigFetchHTTPClient

std::shared_ptr<ZRVConfigFetchHTTPClient> ZRVConfigFetchHTTPClient::configFetchHTTPClient() {
  return std::make_shared<ZRVConfigFetchHTTPClient>(platform::HTTPFetcherService::Create(),
                                                    ZRVRemoteConfigLogger::logger());
}

ZRVConfigFetchHTTPClient::ZRVConfigFetchHTTPClient(
    std::shared_ptr<platform::HTTPFetcherService> fetcherService,
    std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger)
    : fetcher_service_(std::move(fetcherService)),
      logger_(remoteConfigLogger ? std::move(remoteConfigLogger) : ZRVRemoteConfigLogger::logger()),
      max_retry_interval_(ZARVOx_kDefaultMaxRetryInterval) {}

// With project number 42 the result is "<base>/projects/42/namespaces/ostrand/:fetch".
std::string ZRVConfigFetchHTTPClient::remoteConfigServerURL() const {
  return absl::StrFormat("%s/projects/%s/namespaces/%s/:fetch",
                         ZRVRemoteConfigProject::remoteConfigServerBaseURL(),
                         ZRVRemoteConfigProject::projectNumber(), kNamespace);
}

std::optional<platform::URLRequest> ZRVConfigFetchHTTPClient::requestWithInstallationInfo(
    const ZRVOstrandInstallationInfo& info, ErrorPtr* error) {
  // The settings are checked before anything is built, so an unconfigured app gets an error and no
  // request. `error` may be null here.
  if (ErrorPtr config = ZRVRemoteConfigProject::remoteConfigConfigurationError()) {
    if (error != nullptr) *error = config;
    return std::nullopt;
  }
  // The installation's identifier and auth token travel in the body, so the body must stay out of
  // the logs just as the tokens do.
  nlohmann::ordered_json body = {
      {"app_instance_id", info.QID()},
      {"app_instance_id_token", info.authToken()},
      {"app_id", ZRVRemoteConfigProject::norvaleAppId()},
      {"country_code", ZRVDevice::deviceCountry()},
      {"language_code", ZRVDevice::deviceLocale()},
      {"platform_version", ZRVDevice::deviceSystemVersion()},
      {"time_zone", ZRVDevice::deviceTimezone()},
      {"package_name", ZRVDevice::currentAppBundleName()},
      {"app_version", ZRVDevice::currentAppVersion()},
  };
  platform::URLRequest request;
  request.URL = remoteConfigServerURL();
  request.HTTPMethod = "POST";
  request.allHTTPHeaderFields = {
      {"Content-Type", "application/json"},
      {"Accept-Encoding", "gzip"},
      // The key goes in a header, never in the URL, where it would end up in
      // logs along the way.
      {ZRVRemoteConfigAPIKeyHeader, ZRVRemoteConfigProject::projectAPIKey()},
  };
  const std::string bundle = ZRVDevice::currentAppBundleName();
  // A bundle name that fails the header check is left out of the headers, but the request still
  // goes out and still carries the name in the body as "package_name".
  if (ZRVIsHeaderSafe(bundle)) request.allHTTPHeaderFields["X-Ios-Bundle-Identifier"] = bundle;
  std::string text = ZRVJSONText(body, /*pretty=*/false);
  // The body is announced as gzip only when it is.
  if (std::optional<std::string> compressed = platform::GzipCompress(text)) {
    request.HTTPBody = std::move(*compressed);
    request.allHTTPHeaderFields["Content-Encoding"] = "gzip";
  } else {
    request.HTTPBody = std::move(text);
  }
  return request;
}

std::shared_ptr<platform::HTTPFetcher> ZRVConfigFetchHTTPClient::fetcherWithRequest(
    platform::URLRequest request) {
  std::shared_ptr<platform::HTTPFetcher> fetcher =
      fetcher_service_->fetcherWithRequest(std::move(request));
  fetcher->setRetryEnabled(true);
  fetcher->setMaxRetryInterval(max_retry_interval_);
  fetcher->setUseBackgroundSession(true);
  // A longer answer is cut off while it arrives rather than held whole.
  fetcher->setMaximumBodyLength(kZRVRemoteConfigMaxSize);
  return fetcher;
}

// Calls the completion with either content or an error. It needs this client to be owned by a
// shared_ptr, since shared_from_this() throws otherwise. When the service is not configured the
// completion runs before this method returns, so callers must not hold a lock that the completion
// takes.
void ZRVConfigFetchHTTPClient::fetchWithInstallationInfo(const ZRVOstrandInstallationInfo& info,
                                                         const std::string& logEventContext,
                                                         ZRVConfigFetchCompletion completionHandler) {
  ErrorPtr request_error;
  std::optional<platform::URLRequest> request = requestWithInstallationInfo(info, &request_error);
  if (!request) {
    logger_->logEvent("config_fetch_not_configured", logEventContext);
    if (completionHandler) completionHandler(nullptr, request_error);
    return;
  }
  std::shared_ptr<platform::HTTPFetcher> fetcher = fetcherWithRequest(std::move(*request));
  // The handler gets a plain pointer because a shared one would make the fetcher keep itself alive
  // for as long as it holds the handler.
  platform::HTTPFetcher* raw_fetcher = fetcher.get();  // alive while its completion runs
  std::shared_ptr<ZRVRemoteConfigLogger> logger = logger_;
  fetcher->beginFetchWithCompletionHandler(
      [client = shared_from_this(), raw_fetcher, logger, logEventContext, completion = std::move(completionHandler)](
          std::optional<std::string> data, ErrorPtr error) {
        // An answer without a body counts as a failure even when no error came with it; the status
        // code is then taken as 0.
        if (error != nullptr || !data) {
          logger->logEvent("config_fetch_failed", logEventContext);
          platform::Error::UserInfo info;
          int64_t code = error ? error->code() : 0;
          // Only codes of the HTTP status domain, such as 503, are put in the user info as a
          // status. Codes of other domains are not HTTP statuses, and the original error stays
          // reachable as the underlying error.
          if (error && error->domain() == platform::kHTTPStatusErrorDomain) {
            info[ZRVErrorUserInfoKeyHttpStatusCode] = code;
          }
          ErrorPtr fetch_error =
              platform::Error::Make(ZRVErrorDomain, ZRVErrorCodeForHttpStatusCode(code),
                                    "Failed to fetch configs.", std::move(info), error);
          if (completion) completion(nullptr, fetch_error);
          return;
        }
        std::string body = std::move(*data);
        std::map<std::string, std::string> headers = raw_fetcher->responseHeaders();
        // The map lookup is exact, so it relies on header names being in lower case. The value is
        // lowered first, so "GZIP" matches too.
        auto encoding = headers.find("content-encoding");
        if (encoding != headers.end() &&
            absl::StrContains(absl::AsciiStrToLower(encoding->second), "gzip")) {
          // The body limit set on the fetcher concerns what arrives, while a small gzip body can
          // inflate to many times its size, so the limit is passed again for the inflated text.
          std::optional<std::string> inflated =
              platform::GzipDecompress(body, kZRVRemoteConfigMaxSize);
          if (!inflated) {
            if (completion) {
              completion(nullptr, zrv_internalMLErrorWithDescription("Malformed response."));
            }
            return;
          }
          body = std::move(*inflated);
        }
        ErrorPtr load_error;
        // The handler holds `client` so that the object still exists here, even if its owner let
        // go of it during the request.
        ContentPtr content = client->loadWithData(body, logEventContext, &load_error);
        if (content != nullptr) logger->logEvent("config_fetched", logEventContext);
        if (completion) completion(content, load_error);
      });
}

ContentPtr ZRVConfigFetchHTTPClient::loadWithData(const std::string& data,
                                                  const std::string& logEventContext,
                                                  ErrorPtr* error) {
  (void)logEventContext;
  // The time is that of the answer's arrival, not of the request. It is saved with the content and
  // later decides whether the cache is still fresh.
  const ZRVDate fetched_at = clock_();
  // A body of exactly the maximum size is still accepted.
  if (data.size() > kZRVRemoteConfigMaxSize) {
    zrv_saveInternalMLErrorWithDescription_error("Malformed response.", error);
    return nullptr;
  }
  nlohmann::json json;
  ErrorPtr parse_error = ZRVParseJSON(data, &json);
  if (parse_error != nullptr || !json.is_object()) {
    zrv_saveInternalMLErrorWithDescription_underlyingError_error("Malformed response.", parse_error,
                                                                 error);
    return nullptr;
  }
  auto entries_it = json.find("entries");
  std::optional<ZRVConfigDictionary> entries =
      entries_it != json.end() ? StringEntries(*entries_it) : std::nullopt;
  const std::string* app_name = ZRVStringMember(json, "appName");
  const std::string* state = ZRVStringMember(json, "state");
  // The answer must name this app and have the state "UPDATE", compared with case. Any other state
  // is an error even if entries are present, so didFetchConfig() leaves the active values as they
  // were.
  if (!entries || app_name == nullptr || state == nullptr ||
      *app_name != ZRVDevice::currentAppBundleName() || *state != "UPDATE") {
    zrv_saveUnknownMLErrorWithDescription("Invalid response.", error);
    return nullptr;
  }
  return std::make_shared<const ZRVConfigContent>(std::move(*entries), fetched_at);
}

// ZRVRemoteConfig

std::shared_ptr<ZRVRemoteConfig> ZRVRemoteConfig::remoteConfig() {
  std::lock_guard<std::mutex> lock(SharedInstanceMutex());
  std::shared_ptr<ZRVRemoteConfig>& slot = SharedInstanceSlot();
  if (slot == nullptr) {
    slot = init(ZRVOstrandInstallationsRestClient::restClient(),
                ZRVConfigFetchHTTPClient::configFetchHTTPClient(), ZRVRemoteConfigLogger::logger());
  }
  return slot;
}

// Drops only the shared reference. A running fetch holds its own, so it goes on, can still save
// the file and post notifications. The next remoteConfig() call makes a new instance, without
// defaults or active values.
void ZRVRemoteConfig::deleteRemoteConfig() {
  // Declared before the lock because locals are destroyed in reverse order. With the two swapped,
  // the instance could be destroyed while the mutex is held.
  std::shared_ptr<ZRVRemoteConfig> dropped;  // released after the lock
  std::lock_guard<std::mutex> lock(SharedInstanceMutex());
  dropped = std::move(SharedInstanceSlot());
  SharedInstanceSlot() = nullptr;
}

// The instance must belong to a shared_ptr from the start, because fetching and posting
// notifications call shared_from_this().
std::shared_ptr<ZRVRemoteConfig> ZRVRemoteConfig::init(
    std::shared_ptr<ZRVOstrandInstallationsRestClient> installationsClient,
    std::shared_ptr<ZRVConfigFetchHTTPClient> configFetchClient,
    std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger, ZRVClock clock) {
  return std::shared_ptr<ZRVRemoteConfig>(
      new ZRVRemoteConfig(std::move(installationsClient), std::move(configFetchClient),
                          std::move(remoteConfigLogger), std::move(clock)));
}

ZRVRemoteConfig::ZRVRemoteConfig(std::shared_ptr<ZRVOstrandInstallationsRestClient> installationsClient,
                                 std::shared_ptr<ZRVConfigFetchHTTPClient> configFetchClient,
                                 std::shared_ptr<ZRVRemoteConfigLogger> remoteConfigLogger,
                                 ZRVClock clock)
    : installations_client_(std::move(installationsClient)),
      config_fetch_client_(std::move(configFetchClient)),
      logger_(remoteConfigLogger ? std::move(remoteConfigLogger) : ZRVRemoteConfigLogger::logger()),
      clock_(clock ? std::move(clock) : ZRVClock(ZRVCurrentDate)) {
  // Taken to meet the rule of ValuesChangedLocked(), which gives the new instance its first
  // generation.
  std::lock_guard<std::mutex> lock(mu_);
  ValuesChangedLocked();
}

// The caller must hold mu_. The counter is shared by all instances, so two of them never have the
// same generation: the first gets 1, a second gets 2, and a change in the first then gives it 3. A
// caller that remembers a generation thus also notices a replaced shared instance. The counter is
// atomic because each instance locks only its own mu_.
void ZRVRemoteConfig::ValuesChangedLocked() {
  static std::atomic<uint64_t> last_generation{0};
  values_generation_ = ++last_generation;
}

uint64_t ZRVRemoteConfig::valuesGeneration() {
  std::lock_guard<std::mutex> lock(mu_);
  return values_generation_;
}

// Merges into the existing defaults: keys not named in `defaults` keep their values. The
// generation rises at most once per call, and not at all when every value is already set.
void ZRVRemoteConfig::setDefaults(const ZRVConfigDictionary& defaults) {
  std::lock_guard<std::mutex> lock(mu_);
  bool changed = false;
  for (const auto& [key, value] : defaults) {
    // operator[] adds a missing key with an empty value. A new key whose default is "" is
    // therefore stored without counting as a change, which fits configValueForKey(), as it answers
    // "" for an unknown key too.
    std::string& slot = default_config_[key];
    if (slot == value) continue;
    slot = value;
    changed = true;
  }
  if (changed) ValuesChangedLocked();
}

void ZRVRemoteConfig::clearDefaults() {
  std::lock_guard<std::mutex> lock(mu_);
  if (default_config_.empty()) return;
  default_config_.clear();
  ValuesChangedLocked();
}

std::string ZRVRemoteConfig::configValueForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  // An active value wins even when it is empty: active "" with default "on" gives "". The default
  // is used only when the key is absent from the active values.
  if (active_config_) {
    auto it = active_config_->find(key);
    if (it != active_config_->end()) return it->second;
  }
  auto it = default_config_.find(key);
  return it != default_config_.end() ? it->second : "";
}

bool ZRVRemoteConfig::isFetchInProgress() {
  std::lock_guard<std::mutex> lock(mu_);
  return fetch_in_progress_;
}

// Returns a copy made under the lock. None means that nothing has been activated yet, while an
// empty dictionary means that a config without entries was activated.
std::optional<ZRVConfigDictionary> ZRVRemoteConfig::activeConfig() {
  std::lock_guard<std::mutex> lock(mu_);
  return active_config_;
}

ZRVConfigDictionary ZRVRemoteConfig::defaultConfig() {
  std::lock_guard<std::mutex> lock(mu_);
  return default_config_;
}

std::filesystem::path ZRVRemoteConfig::pathForConfig() {
  return ZRVRemoteConfigDirectoryURL() / kConfigFileName;
}

std::optional<std::string> ZRVRemoteConfig::unquote(const std::string& value, ErrorPtr* error) {
  // Empty text is not valid JSON, so it is let through before parsing and stays empty.
  if (value.empty()) return std::string();
  // The value is parsed on its own: it must be exactly one JSON string.
  nlohmann::json json;
  if (ErrorPtr parse_error = ZRVParseJSON(value, &json)) {
    if (error != nullptr) *error = parse_error;
    return std::nullopt;
  }
  // The text "on" with its quotes gives on without them, while 42 or true parses but is refused
  // here.
  if (!json.is_string()) {
    zrv_saveInternalMLErrorWithDescription_error("Config value is not a JSON string.", error);
    return std::nullopt;
  }
  return json.get<std::string>();
}

// All or nothing: the first value that cannot be unquoted ends the conversion with its error, so a
// partly converted config is never activated.
std::optional<ZRVConfigDictionary> ZRVRemoteConfig::convertConfig(const ZRVConfigDictionary& config,
                                                                  ErrorPtr* error) {
  ZRVConfigDictionary converted;
  for (const auto& [key, value] : config) {
    std::optional<std::string> text = unquote(value, error);
    if (!text) return std::nullopt;
    converted[key] = std::move(*text);
  }
  return converted;
}

void ZRVRemoteConfig::configFromDiskWithCompletionHandler(
    std::function<void(ContentPtr, ErrorPtr)> completion) {
  std::string context = log_event_context_;
  // The file is read and parsed away from the calling thread. The task captures copies and not
  // this object, so a caller that needs the instance must hold it in `completion`, as
  // fetchAndActivate() does.
  platform::GlobalQueue()->async([completion = std::move(completion), context] {
    ErrorPtr error;
    ContentPtr content;
    ErrorPtr read_error;
    std::optional<std::string> data = FileManager::ReadFile(pathForConfig(), &read_error);
    if (!data) {
      error = zrv_internalMLErrorWithDescription_underlyingError("Couldn't read file.", read_error);
    } else {
      content = ZRVConfigContent::initWithJSONData(*data, context, &error);
    }
    ZRVSafeDispatchOnMain([completion, content, error] {
      if (completion) completion(content, error);
    });
  });
}

// `content` must not be null, since the task dereferences it unchecked; didFetchConfig() has ruled
// that out. The completion is handed to the main thread with null on success.
void ZRVRemoteConfig::saveConfig(ContentPtr content, const std::string& logEventContext,
                                 std::function<void(ErrorPtr)> completionHandler) {
  std::shared_ptr<ZRVRemoteConfigLogger> logger = logger_;
  platform::GlobalQueue()->async([content = std::move(content), logEventContext, logger,
                                  completion = std::move(completionHandler)] {
    ErrorPtr error;
    const std::string data = content->JSONData();
    const std::filesystem::path directory = ZRVRemoteConfigDirectoryURL();
    ErrorPtr create_error;
    // CreateDirectories() runs only when the directory is missing, as on a first save. If it
    // fails, no write is tried.
    if (!FileManager::IsDirectory(directory) &&
        !FileManager::CreateDirectories(directory, &create_error)) {
      error = zrv_internalMLErrorWithDescription_underlyingError(
          "Error creating remote config directory on disk.", create_error);
    } else {
      ErrorPtr write_error;
      // Owner-only, like the installation's tokens beside it.
      bool written = FileManager::WriteFileAtomically(pathForConfig(), data, 0600, &write_error);
      if (!written || !FileManager::FileExists(pathForConfig())) {
        error = zrv_mlErrorWithCode_description_underlyingError(
            ZRVErrorCodeUnknown, "Error saving remote config file on disk.", write_error);
      } else {
        logger->logEvent("config_saved", logEventContext);
      }
    }
    ZRVSafeDispatchOnMain([completion, error] {
      if (completion) completion(error);
    });
  });
}

// Does nothing while a fetch is running, and such a call gets no notification of its own.
// Otherwise two notifications follow: one for loading the cache, then one for the whole fetch.
void ZRVRemoteConfig::fetchAndActivate() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Test and set happen under one lock, so of two threads calling together only one goes on.
    if (fetch_in_progress_) return;
    fetch_in_progress_ = true;
  }
  std::shared_ptr<ZRVRemoteConfig> self = shared_from_this();
  configFromDiskWithCompletionHandler([self](ContentPtr content, ErrorPtr error) {
    bool activated = false;
    // Stays at its zero value unless the cache is activated; FetchIfNeeded() ignores it in that
    // case.
    ZRVDate cache_date{};
    if (content != nullptr) {
      ErrorPtr convert_error;
      std::optional<ZRVConfigDictionary> converted =
          convertConfig(content->content(), &convert_error);
      if (converted) {
        // Even an outdated cache is activated, so its values serve while the server is asked.
        // Activation comes before the notification so that observers already read the new values.
        self->Activate(std::move(*converted));
        activated = true;
        cache_date = content->fetchTimestamp();
        self->postLoadCacheCompleteNotification(nullptr);
      } else {
        ZRVLog(ZRVLogLevelWarning, ZRVLogCodeRemoteConfig + 1, "Error parsing on-disk configs: %s",
               Describe(convert_error));
        self->postLoadCacheCompleteNotification(convert_error);
      }
    } else {
      ZRVLog(NoConfigFileYet(error) ? ZRVLogLevelDebug : ZRVLogLevelWarning,
             ZRVLogCodeRemoteConfig, "Error reading configs: %s", Describe(error));
      self->postLoadCacheCompleteNotification(error);
    }
    // Runs whatever became of the cache. A missing or broken file only means that `activated` is
    // false and the server must be asked.
    self->FetchIfNeeded(activated, cache_date);
  });
}

void ZRVRemoteConfig::FetchIfNeeded(bool cache_activated, ZRVDate cache_date) {
  if (cache_activated) {
    double age = std::chrono::duration<double>(clock_() - cache_date).count();
    // A cache dated in the future is not trusted to be fresh.
    if (age >= 0 && age <= kZRVRemoteConfigCacheMaxAge) {
      markFetchCompleteWithError(nullptr);
      return;
    }
  }
  // Nothing to ask without the service's settings; no installation is
  // registered for nothing.
  if (ErrorPtr config = ZRVRemoteConfigProject::remoteConfigConfigurationError()) {
    markFetchCompleteWithError(config);
    return;
  }
  std::shared_ptr<ZRVRemoteConfig> self = shared_from_this();
  const std::string context = log_event_context_;
  // The nested callbacks hold `self`, so the instance lives until the fetch has ended. The config
  // request needs the identifier and auth token, so it can start only once the installation has
  // arrived.
  installations_client_->getInstallationWithLogEventContext(
      context,
      [self, context](std::shared_ptr<const ZRVOstrandInstallationInfo> info, ErrorPtr error) {
        if (info == nullptr || error != nullptr) {
          // A failure must carry an error, because markFetchCompleteWithError() takes null as
          // success; one is made up when none was given.
          self->markFetchCompleteWithError(
              error ? error : zrv_unknownMLErrorWithDescription("No installation available."));
          return;
        }
        self->config_fetch_client_->fetchWithInstallationInfo(
            *info, context,
            [self](ContentPtr content, ErrorPtr fetch_error) {
              self->didFetchConfig(std::move(content), std::move(fetch_error));
            });
      });
}

void ZRVRemoteConfig::didFetchConfig(ContentPtr content, ErrorPtr error) {
  if (content == nullptr || error != nullptr) {
    markFetchCompleteWithError(error ? error
                                     : zrv_unknownMLErrorWithDescription("Failed to fetch configs."));
    return;
  }
  ErrorPtr convert_error;
  std::optional<ZRVConfigDictionary> converted = convertConfig(content->content(), &convert_error);
  // The server's answer was well formed but one of its values was not a JSON string. Nothing is
  // activated or saved, so the earlier values and the cached file remain.
  if (!converted) {
    markFetchCompleteWithError(convert_error);
    return;
  }
  // Activation does not wait for the save. If writing the file fails, the fetch is reported as
  // failed although the new values are already in use.
  Activate(std::move(*converted));
  std::shared_ptr<ZRVRemoteConfig> self = shared_from_this();
  // Saves the content as received, with its values still quoted, because loading the cache runs
  // convertConfig() again. Saving the converted values would make that step fail: on without
  // quotes is not JSON.
  saveConfig(std::move(content), log_event_context_,
             [self](ErrorPtr save_error) { self->markFetchCompleteWithError(save_error); });
}

void ZRVRemoteConfig::Activate(ZRVConfigDictionary values) {
  std::lock_guard<std::mutex> lock(mu_);
  // Equal values keep the generation, so fetching the same config again does not look like a
  // change. Before the first activation nothing compares equal, so even an empty config counts as
  // one.
  if (active_config_ == values) return;
  active_config_ = std::move(values);
  ValuesChangedLocked();
}

// Every path of a started fetch must end here; one that did not would leave fetch_in_progress_ set
// and make later fetchAndActivate() calls return at once.
void ZRVRemoteConfig::markFetchCompleteWithError(ErrorPtr error) {
  // Posted before mu_ is taken, because an observer called during the post may read values, which
  // locks the same non-recursive mutex. isFetchInProgress() still answers true at that moment.
  postFetchCompleteNotification(error);
  std::lock_guard<std::mutex> lock(mu_);
  fetch_in_progress_ = false;
}

void ZRVRemoteConfig::postLoadCacheCompleteNotification(ErrorPtr error) {
  std::map<std::string, std::any> user_info;
  // The error is stored in a std::any as an ErrorPtr, so observers must cast to exactly that type.
  // On success the key is absent rather than null.
  if (error != nullptr) user_info[ZRVRemoteConfigLoadCacheErrorKey] = error;
  platform::NotificationCenter::defaultCenter().post(
      error ? ZRVRemoteConfigLoadCacheFailedNotification : ZRVRemoteConfigLoadCacheSucceededNotification,
      shared_from_this(), std::move(user_info));
}

// Null selects the succeeded notification, which also covers a fetch that ended early because the
// cache was fresh.
void ZRVRemoteConfig::postFetchCompleteNotification(ErrorPtr error) {
  std::map<std::string, std::any> user_info;
  if (error != nullptr) user_info[ZRVRemoteConfigFetchAndActivateErrorKey] = error;
  platform::NotificationCenter::defaultCenter().post(
      error ? ZRVRemoteConfigFetchAndActivateFailedNotification
            : ZRVRemoteConfigFetchAndActivateSucceededNotification,
      shared_from_this(), std::move(user_info));
}
