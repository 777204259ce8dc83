/*
 * Exercises the remote config client end to end against a loopback HTTP server, with cache and
 * installation files written to disk and a clock the fixture controls. Most tests write a cache of
 * a chosen age, register a server answer, run FetchAndActivate() and then compare the
 * notifications, the values served, the requests received and the file left behind. Each run that
 * waits for its end needs a new NotificationRecorder, because an old one already holds a finished
 * fetch. Server handlers run outside the test's thread, so what a test changes between rounds is
 * atomic. The tests without the fixture check parsing and locale choice directly.
 */
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/http/gzip.h"
#include "platform/http/http_fetcher.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/remote_config/zrv_remote_config.h"
#include "toolkit/remote_config/zrv_remote_config_test_util.h"
#include "tools/testing/log_capture.h"

namespace {

using platform::ErrorPtr;
using tools::ReadFile;
using tools::WriteFile;
using zrv_test::kAPIKey;
using zrv_test::kBundleIdentifier;

// Both paths contain the project number that also appears in the expected app id, so the three
// have to change together.
constexpr char kInstallationsPath[] = "/v1/projects/123456789012/installations";
constexpr char kFetchPath[] = "/v1/projects/123456789012/namespaces/ostrand/:fetch";

// The notifications a remote config posts, in order.
class NotificationRecorder {
 public:
  // Observes one config only, by passing it as the notification object, so a second instance in
  // the same test does not mix in. The callbacks hold a bare `this`, which is why the destructor
  // has to unregister them.
  explicit NotificationRecorder(const std::shared_ptr<ZRVRemoteConfig>& config)
      : target_(std::make_shared<int>(0)) {
    for (const char* name :
         {ZRVRemoteConfigLoadCacheSucceededNotification, ZRVRemoteConfigLoadCacheFailedNotification,
          ZRVRemoteConfigFetchAndActivateSucceededNotification,
          ZRVRemoteConfigFetchAndActivateFailedNotification}) {
      platform::NotificationCenter::defaultCenter().addObserver(
          target_, name, config.get(), [this](const platform::Notification& n) {
            std::lock_guard<std::mutex> lock(mu_);
            names_.push_back(n.name);
            for (const char* key :
                 {ZRVRemoteConfigLoadCacheErrorKey, ZRVRemoteConfigFetchAndActivateErrorKey}) {
              // Success notifications carry neither key, so errors_ holds failures only. After a
              // failed load and a failed fetch, index 0 is the cache error and index 1 the fetch
              // error.
              if (const ErrorPtr* e = n.userInfoValue<ErrorPtr>(key)) errors_.push_back(*e);
            }
          });
    }
  }
  // Runs before the members are destroyed, so no callback can touch a dead mutex or vector.
  ~NotificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(target_.get()); }

  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mu_);
    return names_;
  }
  std::vector<ErrorPtr> errors() {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  // Cache notifications do not count, as the fetch step still follows them. names() takes the lock
  // and hands out a copy; holding mu_ here as well would deadlock, since std::mutex is not
  // recursive.
  bool fetchFinished() {
    for (const std::string& name : names()) {
      if (name == ZRVRemoteConfigFetchAndActivateSucceededNotification ||
          name == ZRVRemoteConfigFetchAndActivateFailedNotification) {
        return true;
      }
    }
    return false;
  }

 private:
  // Only the address matters: it identifies this recorder's observers. When a test assigns a new
  // recorder, the new one registers before the old one is destroyed, and the separate tokens keep
  // that removal from taking the new observers along.
  std::shared_ptr<int> target_;
  std::mutex mu_;
  std::vector<std::string> names_;
  std::vector<ErrorPtr> errors_;
};

// Adds a config wired to the test server, its recorder and a stored installation. By default a
// test therefore sees at most the fetch request and no registration.
class ZRVRemoteConfigTest : public zrv_test::RemoteConfigFixture {
 protected:
  void SetUp() override {
    RemoteConfigFixture::SetUp();
    auto installations = std::make_shared<ZRVOstrandInstallationsRestClient>(
        platform::HTTPFetcherService::Create(), nullptr);
    installations->setClock(Clock());
    fetch_client_ = std::make_shared<ZRVConfigFetchHTTPClient>(platform::HTTPFetcherService::Create(),
                                                               nullptr);
    fetch_client_->setClock(Clock());
    // The installations client, the fetch client and the config share one clock, so token expiry,
    // fetch time and cache age are all judged by the same now_.
    config_ = ZRVRemoteConfig::init(installations, fetch_client_, nullptr, Clock());
    recorder_ = std::make_unique<NotificationRecorder>(config_);
    // A registered installation whose token is valid.
    ZRVOstrandInstallationInfo info("dAbCdEfGhIjKlMnOpQrStU", "auth-token-1", "refresh-1",
                                    now_.load() + std::chrono::hours(1));
    // The token has an hour left by the test clock, so it is used without asking the installation
    // service. A test that wants a registration removes this file.
    WriteFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens(), info.JSONData());
  }

  void TearDown() override {
    // Unregisters the observers first, so nothing posted during the base tear-down is recorded.
    recorder_.reset();
    RemoteConfigFixture::TearDown();
  }

  // A cache file fetched `age` ago.
  void WriteCache(const ZRVConfigDictionary& content, std::chrono::seconds age) {
    // Values in `content` must be JSON texts with their own quotes, such as "\"cached\""; a bare
    // word makes the activation fail. Ages up to 43200 seconds count as fresh.
    ZRVConfigContent cache(content, now_.load() - age);
    WriteFile(ZRVRemoteConfig::pathForConfig(), cache.JSONData());
  }

  void AnswerFetch(const nlohmann::json& response) {
    // The handler outlives this call, so it captures the response by value.
    server_.server().Post(kFetchPath, [response](const httplib::Request&, httplib::Response& res) {
      res.set_content(response.dump(), "application/json");
    });
  }

  // The shape the client accepts: entries, this app's bundle identifier and the state "UPDATE".
  // Rejection tests change one of these at a time.
  static nlohmann::json Response(const nlohmann::json& entries, const std::string& state = "UPDATE") {
    return {{"entries", entries}, {"appName", kBundleIdentifier}, {"state", state}};
  }

  // Waits for the final notification and then for the running flag to clear, so that a following
  // call is not ignored as a second one. A failing ASSERT leaves only this helper, and the test
  // body goes on.
  void FetchAndActivate() {
    config_->fetchAndActivate();
    ASSERT_TRUE(WaitFor([&] { return recorder_->fetchFinished(); }));
    ASSERT_TRUE(WaitFor([&] { return !config_->isFetchInProgress(); }));
  }

  size_t FetchRequests() {
    size_t n = 0;
    // The comparison adds 0 or 1, so registrations are left out of the count.
    for (const auto& r : server_.requests()) n += r.path == kFetchPath;
    return n;
  }

  std::shared_ptr<ZRVConfigFetchHTTPClient> fetch_client_;
  std::shared_ptr<ZRVRemoteConfig> config_;
  std::unique_ptr<NotificationRecorder> recorder_;
};

TEST(ZRVRemoteConfigUnquoteTest, ValuesMustBeJSONStrings) {
  struct Case {
    std::string value;
    std::optional<std::string> text;
    std::string domain;  // of the error, when it fails
  } cases[] = {
      {"", "", ""},
      {"\"abc\"", "abc", ""},
      {" \"a\\\"b\\u00e9\" ", "a\"b\xc3\xa9", ""},
      {"\"Q2F0\"", "Q2F0", ""},
      {"abc", std::nullopt, ZRVJSONErrorDomain},
      {"\"abc", std::nullopt, ZRVJSONErrorDomain},
      // Text that would close the object around a spliced value.
      {"\"a\" }, { \"value\": \"b\"", std::nullopt, ZRVJSONErrorDomain},
      {"\"a\", \"value\": \"b\"", std::nullopt, ZRVJSONErrorDomain},
      {"5", std::nullopt, ZRVErrorDomain},
      {"null", std::nullopt, ZRVErrorDomain},
      {"{\"value\": \"x\"}", std::nullopt, ZRVErrorDomain},
      {"[\"x\"]", std::nullopt, ZRVErrorDomain},
  };
  for (const Case& c : cases) {
    ErrorPtr error;
    EXPECT_EQ(ZRVRemoteConfig::unquote(c.value, &error), c.text) << c.value;
    if (c.text) {
      EXPECT_EQ(error, nullptr) << c.value;
    } else {
      ASSERT_NE(error, nullptr) << c.value;
      EXPECT_EQ(error->domain(), c.domain) << c.value;
      // Only the non-string error has a code and message of the client's own; for parse errors the
      // domain is all that is checked.
      if (c.domain == ZRVErrorDomain) {
        EXPECT_EQ(error->code(), 13);
        EXPECT_EQ(error->localizedDescription(), "Config value is not a JSON string.");
      }
    }
  }

  ErrorPtr error;
  // "a" is fine, but y is not JSON, so no part of the dictionary is returned.
  auto converted = ZRVRemoteConfig::convertConfig({{"a", "\"x\""}, {"b", "y"}}, &error);
  EXPECT_FALSE(converted.has_value());
  EXPECT_NE(error, nullptr);
  // Only the result is checked here, as `error` was already filled by the failing call above.
  converted = ZRVRemoteConfig::convertConfig({{"a", "\"x\""}, {"b", ""}}, &error);
  EXPECT_EQ(converted, (ZRVConfigDictionary{{"a", "x"}, {"b", ""}}));
}

TEST(ZRVConfigContentTest, CacheFormAndErrors) {
  // 1234.25 has an exact binary form and fits the six decimals of "%f", so the date read back can
  // be compared for equality.
  ZRVConfigContent content({{"k", "\"v\""}}, ZRVDateWithTimeIntervalSinceReferenceDate(1234.25));
  nlohmann::json json = nlohmann::json::parse(content.JSONData());
  // Entries keep their inner quotes in the cache, and the timestamp is stored as a string, not as
  // a number.
  EXPECT_EQ(json, (nlohmann::json{{"content", {{"k", "\"v\""}}}, {"fetch_timestamp", "1234.250000"}}));
  ErrorPtr error;
  auto back = ZRVConfigContent::initWithJSONData(content.JSONData(), "", &error);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->content(), content.content());
  EXPECT_EQ(back->fetchTimestamp(), content.fetchTimestamp());

  struct Case {
    std::string data;
    std::string description;
  } cases[] = {
      {"", "Config info is malformed."},
      {"[1]", "Config info is malformed."},
      {"{\"content\": {\"k\": \"v\"}", "Config info is malformed."},
      {"{\"content\": {}}", "Config info is invalid."},
      {"{\"fetch_timestamp\": \"1.0\"}", "Config info is invalid."},
      {"{\"content\": [], \"fetch_timestamp\": \"1.0\"}", "Config info is invalid."},
      {"{\"content\": {}, \"fetch_timestamp\": 1.0}", "Config info is invalid."},
      {"{\"content\": {\"k\": 5}, \"fetch_timestamp\": \"1.0\"}", "Config info is invalid."},
      {"{\"content\": {}, \"fetch_timestamp\": \"10000000050\"}", "Config info is invalid."},
  };
  // "Malformed" means the data is not a JSON object: empty, cut off, or an array. "Invalid" means
  // an object with unusable members: one missing, content that is no object, an entry or timestamp
  // that is no string, or a timestamp beyond what ZRVDate can hold, such as 10000000050.
  for (const Case& c : cases) {
    ErrorPtr e;
    EXPECT_EQ(ZRVConfigContent::initWithJSONData(c.data, "", &e), nullptr) << c.data;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), 13) << c.data;
    EXPECT_EQ(e->localizedDescription(), c.description) << c.data;
  }
}

// The limits follow from the epoch shift: 9223372036 - 978307200 = 8245064836 and -9223372036 -
// 978307200 = -10201679236. Both of these are refused, and the values one second closer to zero
// are accepted. "1e400" overflows a double, "nan" and "inf" are no points in time, and "12abc" has
// text left over.
TEST(ZRVReferenceTimestampTest, OnlyWhatTheClockHoldsIsADate) {
  // ZRVDate counts nanoseconds in 64 bits: about 9223372036 seconds either
  // side of 1970, which is 978307200 seconds before the reference date.
  struct Case {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"1234.25", 1234.25},
      {"-978307200", -978307200.0},
      {"8245064835", 8245064835.0},
      {"-10201679235", -10201679235.0},
      {"8245064836", std::nullopt},
      {"-10201679236", std::nullopt},
      {"10000000050", std::nullopt},
      {"-10300000000", std::nullopt},
      {"1e11", std::nullopt},
      {"1e400", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"12abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<ZRVDate> date = ZRVParseReferenceTimestamp(c.text);
    // Presence is compared first and fatally, because the dereferences below need both sides to
    // hold a value.
    ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
    if (date) {
      EXPECT_DOUBLE_EQ(ZRVTimeIntervalSinceReferenceDate(*date), *c.seconds) << c.text;
    }
  }
}

TEST_F(ZRVRemoteConfigTest, ValuesComeFromActiveThenDefaultsThenEmpty) {
  EXPECT_EQ(config_->configValueForKey("missing"), "");
  config_->setDefaults({{"a", "default-a"}, {"b", "default-b"}});
  // The second call merges: "b" is replaced while "a" stays.
  config_->setDefaults({{"b", "default-b2"}});
  EXPECT_EQ(config_->configValueForKey("a"), "default-a");
  EXPECT_EQ(config_->configValueForKey("b"), "default-b2");

  // A minute-old cache is fresh, so the active values come from disk and no server answer has to
  // be registered.
  WriteCache({{"a", "\"active-a\""}}, std::chrono::seconds(60));
  FetchAndActivate();
  EXPECT_EQ(config_->configValueForKey("a"), "active-a");
  EXPECT_EQ(config_->configValueForKey("b"), "default-b2");
  // Defaults set after an activation still serve keys the active values lack.
  config_->setDefaults({{"c", "default-c"}});
  EXPECT_EQ(config_->configValueForKey("c"), "default-c");
  // Clearing removes defaults only; "a" still answers from the active values.
  config_->clearDefaults();
  EXPECT_EQ(config_->configValueForKey("c"), "");
  EXPECT_EQ(config_->configValueForKey("a"), "active-a");
}

TEST_F(ZRVRemoteConfigTest, ValuesGenerationChangesWithTheValuesOnly) {
  uint64_t generation = config_->valuesGeneration();
  // Whether the generation moved since the last look.
  auto moved = [&] {
    // Each look becomes the new baseline, so every check covers just the step before it.
    const uint64_t now = config_->valuesGeneration();
    const bool changed = now != generation;
    generation = now;
    return changed;
  };
  config_->setDefaults({{"a", "1"}});
  EXPECT_TRUE(moved());
  // Setting equal defaults changes no answer, so the number must stay.
  config_->setDefaults({{"a", "1"}});
  EXPECT_FALSE(moved());
  WriteCache({{"a", "\"2\""}}, std::chrono::seconds(60));
  FetchAndActivate();
  EXPECT_TRUE(moved());
  // The same cache activated again.
  recorder_ = std::make_unique<NotificationRecorder>(config_);
  // The cache is still fresh and holds the same values, so activating it again must not move the
  // number.
  FetchAndActivate();
  EXPECT_FALSE(moved());
  config_->clearDefaults();
  EXPECT_TRUE(moved());
  // The defaults are already empty, so there is nothing to change.
  config_->clearDefaults();
  EXPECT_FALSE(moved());
  // Another instance never starts where this one is.
  EXPECT_NE(ZRVRemoteConfig::init(config_->installationsClient(), fetch_client_, nullptr, Clock())
                ->valuesGeneration(),
            generation);
}

TEST_F(ZRVRemoteConfigTest, FreshCacheIsActivatedWithoutRequest) {
  // Both ends of the fresh range: the limit of 43200 seconds still counts as fresh, and the next
  // test starts at 43201.
  for (auto age : {std::chrono::seconds(0), std::chrono::seconds(43200)}) {
    WriteCache({{"k", "\"cached\""}}, age);
    recorder_ = std::make_unique<NotificationRecorder>(config_);
    FetchAndActivate();
    EXPECT_EQ(recorder_->names(),
              (std::vector<std::string>{ZRVRemoteConfigLoadCacheSucceededNotification,
                                        ZRVRemoteConfigFetchAndActivateSucceededNotification}));
    EXPECT_EQ(config_->configValueForKey("k"), "cached");
  }
  // Neither a fetch nor a registration was made.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ZRVRemoteConfigTest, StaleCacheIsFetchedActivatedAndCached) {
  // One second past the limit. The stale values are still activated first, which is why the load
  // is reported as a success before the fetch replaces them.
  WriteCache({{"k", "\"cached\""}}, std::chrono::seconds(43201));
  AnswerFetch(Response({{"k", "\"fresh\""}, {"nl_translate_rapid_response_nmt_de_en", "\"AAEC\""}}));
  FetchAndActivate();
  EXPECT_EQ(recorder_->names(),
            (std::vector<std::string>{ZRVRemoteConfigLoadCacheSucceededNotification,
                                      ZRVRemoteConfigFetchAndActivateSucceededNotification}));
  EXPECT_EQ(config_->configValueForKey("k"), "fresh");
  EXPECT_EQ(config_->configValueForKey("nl_translate_rapid_response_nmt_de_en"), "AAEC");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);  // the stored installation is still valid
  const httplib::Request& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kFetchPath);
  // The URL carries no query, so the key is sent in the header alone.
  EXPECT_TRUE(request.params.empty());
  EXPECT_EQ(request.get_header_value("x-norv-api-key"), kAPIKey);
  EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(request.get_header_value("X-Ios-Bundle-Identifier"), kBundleIdentifier);
  EXPECT_EQ(request.get_header_value("Accept-Encoding"), "gzip");
  // The server inflated the body it was told is gzip; a plain body would have
  // failed to inflate there.
  EXPECT_EQ(request.get_header_value("Content-Encoding"), "gzip");
  nlohmann::json body = nlohmann::json::parse(request.body);
  // Five members are compared by value; the other four depend on the host, so only their type is
  // checked.
  EXPECT_EQ(body.size(), 9u);
  EXPECT_EQ(body["app_instance_id"], "dAbCdEfGhIjKlMnOpQrStU");
  EXPECT_EQ(body["app_instance_id_token"], "auth-token-1");
  EXPECT_EQ(body["app_id"], "1:123456789012:ios:0123456789abcdef012345");
  EXPECT_EQ(body["package_name"], kBundleIdentifier);
  EXPECT_EQ(body["app_version"], "42");
  for (const char* key : {"country_code", "language_code", "platform_version", "time_zone"}) {
    EXPECT_TRUE(body[key].is_string()) << key;
  }

  const auto path = ZRVRemoteConfig::pathForConfig();
  EXPECT_EQ(path, root_ / "data" / "Application Support" / "com.norvale.zarvo.remoteconfig" /
                      "remote_config.json");
  // Read and write for the owner, nothing for group and others.
  EXPECT_EQ(FileMode(path), 0600u);
  nlohmann::json cache = nlohmann::json::parse(ReadFile(path));
  // The cache holds the entry as received, quotes included, although the active value is the bare
  // word. Reading the file at once relies on the save being done when FetchAndActivate() returns.
  EXPECT_EQ(cache["content"]["k"], "\"fresh\"");
  // The test clock's time in seconds since the reference date, which makes this cache zero seconds
  // old for the next client.
  EXPECT_EQ(cache["fetch_timestamp"], "800000000.000000");

  // Fresh now: a new client activates it from disk.
  auto again = ZRVRemoteConfig::init(config_->installationsClient(), fetch_client_, nullptr, Clock());
  NotificationRecorder recorder(again);
  again->fetchAndActivate();
  ASSERT_TRUE(WaitFor([&] { return recorder.fetchFinished(); }));
  EXPECT_EQ(again->configValueForKey("k"), "fresh");
  // Still the one request of the first client; the second was served from the file.
  EXPECT_EQ(FetchRequests(), 1u);
}

TEST_F(ZRVRemoteConfigTest, GzipResponsesAreInflated) {
  const std::string packed = *platform::GzipCompress(Response({{"k", "\"from gzip\""}}).dump());
  // Written by the test and read by the server's handler thread.
  std::atomic<bool> damaged{false};
  server_.server().Post(kFetchPath, [&](const httplib::Request&, httplib::Response& res) {
    // A type the server leaves alone, so the body is exactly these bytes.
    res.set_header("Content-Encoding", "gzip");
    // A gzip stream ends with an 8-byte trailer of checksum and length. Dropping 9 bytes removes
    // the trailer and the last byte of the compressed data, so the body cannot inflate completely.
    res.set_content(damaged ? packed.substr(0, packed.size() - 9) : packed,
                    "application/octet-stream");
  });
  FetchAndActivate();
  EXPECT_EQ(config_->configValueForKey("k"), "from gzip");

  damaged = true;
  // The first fetch left a fresh cache, which would otherwise be activated without a request.
  std::remove(ZRVRemoteConfig::pathForConfig().c_str());  // no cache: fetch again
  recorder_ = std::make_unique<NotificationRecorder>(config_);
  FetchAndActivate();
  ASSERT_EQ(recorder_->errors().size(), 2u);  // no cache, then the damaged body
  EXPECT_EQ(recorder_->errors()[1]->code(), 13);
  EXPECT_EQ(recorder_->errors()[1]->localizedDescription(), "Malformed response.");
  // The damaged body activates nothing, so the value of the first round stays.
  EXPECT_EQ(config_->configValueForKey("k"), "from gzip");
}

TEST_F(ZRVRemoteConfigTest, WithoutCacheRegistersThenFetches) {
  // Without the stored installation the client has to register before it can fetch.
  std::remove(ZRVOstrandInstallationsRestClient::pathForInstallationTokens().c_str());
  server_.server().Post(kInstallationsPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        R"({"qid": "cNewInstallation000000", "refreshToken": "r", "authToken": {"token": "new-auth", "expiresIn": "3600s"}})",
        "application/json");
  });
  AnswerFetch(Response({{"k", "\"v\""}}));
  tools::LogCapture log;
  FetchAndActivate();
  EXPECT_EQ(recorder_->names(),
            (std::vector<std::string>{ZRVRemoteConfigLoadCacheFailedNotification,
                                      ZRVRemoteConfigFetchAndActivateSucceededNotification}));
  // The missing cache is the only error; the fetch that follows succeeds.
  ASSERT_EQ(recorder_->errors().size(), 1u);
  EXPECT_EQ(recorder_->errors()[0]->localizedDescription(), "Couldn't read file.");
  // No cache yet is normal: not a warning (a verbose line only).
  EXPECT_TRUE(log.LinesContaining("I-ZRV008000").empty());
  EXPECT_EQ(config_->configValueForKey("k"), "v");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kInstallationsPath);
  // The order matters: the token from the registration answer has to be the one sent in the fetch
  // body.
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["app_instance_id_token"], "new-auth");
  // No secret reaches the log.
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.text.find("new-auth"), std::string::npos);
    EXPECT_EQ(line.text.find(kAPIKey), std::string::npos);
  }
}

TEST_F(ZRVRemoteConfigTest, SecondCallWhileRunningDoesNothing) {
  WriteCache({{"k", "\"cached\""}}, std::chrono::seconds(1));
  config_->fetchAndActivate();
  // The flag is set before fetchAndActivate() returns. It cannot clear in between, because the
  // cache read completes on the main thread, which is busy here.
  EXPECT_TRUE(config_->isFetchInProgress());
  config_->fetchAndActivate();
  ASSERT_TRUE(WaitFor([&] { return !config_->isFetchInProgress(); }));
  // The condition is never true, so the loop runs for the full 50 milliseconds and gives
  // notifications of a wrongly started second run time to arrive.
  platform::RunMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(recorder_->names().size(), 2u);  // one load, one fetch
}

// A wrong state, a foreign app name, missing entries and a numeric entry give code 2; a body that
// is no object, or an entry that is no JSON string, gives 13; a 403 answer gives 7. In each case
// the values and the cache file must stay as they were.
TEST_F(ZRVRemoteConfigTest, RejectedResponsesKeepEarlierValues) {
  struct Case {
    nlohmann::json response;
    int status;
    int64_t code;
    std::string description;
  } cases[] = {
      {Response({{"k", "\"new\""}}, "NO_CHANGE"), 200, 2, "Invalid response."},
      {{{"entries", {{"k", "\"new\""}}}, {"appName", "com.other.app"}, {"state", "UPDATE"}}, 200, 2,
       "Invalid response."},
      {{{"appName", kBundleIdentifier}, {"state", "UPDATE"}}, 200, 2, "Invalid response."},
      {Response({{"k", 5}}), 200, 2, "Invalid response."},
      {nlohmann::json::array({1, 2}), 200, 13, "Malformed response."},
      // One bad value: none of the response's values are activated.
      {Response({{"k", "\"new\""}, {"bad", "abc"}}), 200, 0, ""},
      {Response({{"k", "\"new\""}, {"num", "5"}}), 200, 13, "Config value is not a JSON string."},
      {{}, 403, 7, "Failed to fetch configs."},
  };
  // Points the handler at the current round's case; atomic because the handler runs on a server
  // thread.
  std::atomic<const Case*> current{nullptr};
  server_.server().Post(kFetchPath, [&](const httplib::Request&, httplib::Response& res) {
    res.status = current.load()->status;
    res.set_content(current.load()->response.dump(), "application/json");
  });
  for (const Case& c : cases) {
    // Thirteen hours is past the twelve-hour limit, so each round activates "old" and then
    // fetches.
    WriteCache({{"k", "\"old\""}}, std::chrono::hours(13));
    // Kept to prove that a rejected response does not rewrite the cache.
    const std::string cache_before = ReadFile(ZRVRemoteConfig::pathForConfig());
    current = &c;
    recorder_ = std::make_unique<NotificationRecorder>(config_);
    FetchAndActivate();
    auto names = recorder_->names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], ZRVRemoteConfigFetchAndActivateFailedNotification) << c.response;
    ASSERT_EQ(recorder_->errors().size(), 1u);
    ErrorPtr error = recorder_->errors()[0];
    // A code of 0 in the table is no expected code. It marks the entry that fails to parse, where
    // only the domain is checked.
    if (c.code != 0) {
      EXPECT_EQ(error->domain(), ZRVErrorDomain);
      EXPECT_EQ(error->code(), c.code) << c.response;
      EXPECT_EQ(error->localizedDescription(), c.description) << c.response;
    } else {
      EXPECT_EQ(error->domain(), ZRVJSONErrorDomain);
    }
    EXPECT_EQ(config_->configValueForKey("k"), "old") << c.response;
    // The response with the unparsable entry must not leave that key behind either.
    EXPECT_EQ(config_->configValueForKey("bad"), "");
    EXPECT_EQ(ReadFile(ZRVRemoteConfig::pathForConfig()), cache_before);
  }
}

// Two answers the transport has to refuse: a redirect to another origin and a body without end.
// Both surface as the general fetch error with the transport's own code underneath, and the cached
// value stays active.
TEST_F(ZRVRemoteConfigTest, HostileServersGetNeitherTheTokenNorTheHostsMemory) {
  // Would answer with a perfectly good configuration, so a client that followed the redirect would
  // be noticed by both the value and the request. Status 307 repeats the method and body, and the
  // body holds the installation token.
  zrv_test::LoopbackServer elsewhere;
  elsewhere.server().Post(kFetchPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Response({{"k", "\"elsewhere\""}}).dump(), "application/json");
  });
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> answer;
    int64_t transport_code;
  } cases[] = {
      {"a redirect that keeps the body, to another origin",
       [&](httplib::Response& res) { res.set_redirect(elsewhere.url(kFetchPath), 307); },
       platform::kHTTPRefusedURLErrorCode},
      // (Of a type the server does not compress, so that the bytes keep coming.)
      {"an endless answer",
       [](httplib::Response& res) {
         // The provider never signals an end, so the stream stops only when a write fails after
         // the client closes the connection. At 64 KiB a chunk, the 64 MiB size limit is reached
         // after 1024 chunks.
         res.set_chunked_content_provider("application/octet-stream", [](size_t,
                                                                        httplib::DataSink& sink) {
           static const std::string chunk(64 * 1024, ' ');
           return sink.write(chunk.data(), chunk.size());
         });
       },
       platform::kHTTPBodyTooLargeErrorCode},
  };
  std::atomic<const Case*> current{nullptr};
  server_.server().Post(kFetchPath, [&](const httplib::Request&, httplib::Response& res) {
    current.load()->answer(res);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    WriteCache({{"k", "\"old\""}}, std::chrono::hours(13));
    recorder_ = std::make_unique<NotificationRecorder>(config_);
    FetchAndActivate();
    ASSERT_EQ(recorder_->errors().size(), 1u);
    ErrorPtr error = recorder_->errors()[0];
    EXPECT_EQ(error->localizedDescription(), "Failed to fetch configs.");
    // Checked fatally before use: the outer error reads the same in both cases, and only the
    // underlying one tells them apart.
    ASSERT_NE(error->underlyingError(), nullptr);
    EXPECT_EQ(error->underlyingError()->domain(), platform::kHTTPTransportErrorDomain);
    EXPECT_EQ(error->underlyingError()->code(), c.transport_code);
    EXPECT_EQ(config_->configValueForKey("k"), "old");
    // No connection reached the other origin, so the token was not sent there.
    EXPECT_TRUE(elsewhere.requests().empty());
  }
}

// The first two caches fail to read. The third reads well and carries the current time, but its
// value abc is no JSON string, so the activation fails. Being fresh does not help such a cache:
// nothing was activated, so the fetch still follows.
TEST_F(ZRVRemoteConfigTest, UnusableCacheIsReportedAndFetchedAnew) {
  struct Case {
    std::string cache;
    std::string description;
  } cases[] = {
      {"{ not json", "Config info is malformed."},
      {"{\"content\": {}}", "Config info is invalid."},
      {"{\"content\": {\"k\": \"abc\"}, \"fetch_timestamp\": \"800000000.0\"}", ""},
  };
  AnswerFetch(Response({{"k", "\"fetched\""}}));
  for (const Case& c : cases) {
    // Overwrites the good cache that the previous round's fetch saved.
    WriteFile(ZRVRemoteConfig::pathForConfig(), c.cache);
    recorder_ = std::make_unique<NotificationRecorder>(config_);
    tools::LogCapture log;
    FetchAndActivate();
    EXPECT_EQ(recorder_->names(),
              (std::vector<std::string>{ZRVRemoteConfigLoadCacheFailedNotification,
                                        ZRVRemoteConfigFetchAndActivateSucceededNotification}));
    ASSERT_FALSE(recorder_->errors().empty());
    // The empty description marks the activation failure, whose message comes from the JSON
    // parser. It is recognized by its separate log identifier instead.
    if (!c.description.empty()) {
      EXPECT_EQ(recorder_->errors()[0]->localizedDescription(), c.description);
      EXPECT_EQ(log.LinesContaining("I-ZRV008000").size(), 1u);
    } else {
      EXPECT_EQ(log.LinesContaining("I-ZRV008001").size(), 1u);
    }
    EXPECT_EQ(config_->configValueForKey("k"), "fetched");
  }
}

TEST_F(ZRVRemoteConfigTest, UnconfiguredServiceFallsBackToDefaults) {
  // Removes one setting, so the client has to stop at its configuration check with code 9 and name
  // this variable.
  unsetenv(ZRVRemoteConfigServerURLEnv);
  config_->setDefaults({{"k", "default"}});
  FetchAndActivate();
  auto errors = recorder_->errors();
  ASSERT_EQ(errors.size(), 2u);  // no cache, then no service
  EXPECT_EQ(errors[1]->code(), ZRVErrorCodeFailedPrecondition);
  EXPECT_NE(errors[1]->localizedDescription().find(ZRVRemoteConfigServerURLEnv), std::string::npos);
  EXPECT_EQ(config_->configValueForKey("k"), "default");
  // The run ends without any request, a registration included.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ZRVRemoteConfigTest, SharedInstanceIsKeptUntilDeleted) {
  auto shared = ZRVRemoteConfig::remoteConfig();
  EXPECT_EQ(ZRVRemoteConfig::remoteConfig(), shared);
  ZRVRemoteConfig::deleteRemoteConfig();
  // `shared` still holds the first instance, so its address cannot be reused and the comparison is
  // meaningful.
  EXPECT_NE(ZRVRemoteConfig::remoteConfig(), shared);
  // Leaves no shared instance behind for later tests.
  ZRVRemoteConfig::deleteRemoteConfig();
}

TEST(ZRVDeviceTest, Facts) {
  // The size and both ends guard against lost or moved entries, since order decides the locale
  // picked.
  EXPECT_EQ(ZRVDevice::ostrandLocaleList().size(), 187u);
  EXPECT_EQ(ZRVDevice::ostrandLocaleList().front(), "sq_AL");
  EXPECT_EQ(ZRVDevice::ostrandLocaleList().back(), "th_TH_TH");
  struct Case {
    std::string preferred;
    std::string locale;
  } cases[] = {
      {"de_CH", "de_CH"}, {"pt-BR", "pt_BR"}, {"en_US.UTF-8", "en_US"}, {"fr_SN", "fr"},
      {"sr", "sr_BA"},    {"xx_YY", "en"},    {"", "en"},               {"iw_IL", "iw_IL"},
  };
  // "pt-BR" gives "pt_BR" because that spelling comes first in the list; "en_US.UTF-8" loses its
  // character set; "fr_SN" falls back to "fr"; "sr" has only regional entries and takes the first;
  // an unknown or empty locale gives "en".
  for (const Case& c : cases) {
    EXPECT_EQ(ZRVDevice::localeForPreferredLocale(c.preferred), c.locale) << c.preferred;
  }
  // Host-dependent, so only presence is checked. Both functions have a placeholder, "Etc/Unknown"
  // and "(null)", for a host that gives no answer.
  EXPECT_FALSE(ZRVDevice::deviceTimezone().empty());
  EXPECT_FALSE(ZRVDevice::deviceCountry().empty());
}

}  // namespace
