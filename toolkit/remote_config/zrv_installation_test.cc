/*
 * Checks the installation identity code in three ways: pure functions called directly, whole calls
 * made through a client against the fixture's HTTP server, and one operation driven by hand. A
 * server test first sets up the disk, the environment and the handlers, then calls
 * GetInstallation(), which blocks until the answer arrives, and last looks at the answer, the
 * recorded requests and the stored file. The token file outlives a call, so it decides whether the
 * next one registers, refreshes or makes no request.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/file_manager.h"
#include "platform/http/http_fetcher.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/remote_config/zrv_ostrand_installation.h"
#include "toolkit/remote_config/zrv_remote_config_test_util.h"

namespace {

using platform::ErrorPtr;
using tools::ReadFile;
using tools::WriteFile;
using zrv_test::kAPIKey;
using zrv_test::kProjectNumber;
using InfoPtr = std::shared_ptr<const ZRVOstrandInstallationInfo>;

// Has the form of a generated identifier: 22 characters, the first from c to f. Finding it in an
// answer shows that the identity came from the file.
constexpr char kStoredQID[] = "dAbCdEfGhIjKlMnOpQrStU";
constexpr char kRegistrationPath[] = "/v1/projects/123456789012/installations";

// Gives each test a client of its own. A test stores an identity with StoreInstallation() or
// leaves none, and must set its handlers before it calls GetInstallation().
class ZRVInstallationTest : public zrv_test::RemoteConfigFixture {
 protected:
  // The two arguments of one completion. Both are null if none came in time; both are set when an
  // identity was obtained but couldn't be saved.
  struct Answer {
    InfoPtr info;
    ErrorPtr error;
  };

  void SetUp() override {
    RemoteConfigFixture::SetUp();
    client_ = std::make_shared<ZRVOstrandInstallationsRestClient>(
        platform::HTTPFetcherService::Create(), ZRVRemoteConfigLogger::logger());
    // Expiry then follows now_ and not the system clock, so a test can expect exactly now_ plus
    // one hour.
    client_->setClock(Clock());
  }

  // Turns the callback into a return value by waiting until the completion has filled `answer`. If
  // the wait fails, value_or() gives two null pointers, and the caller's ASSERT_NE ends the test.
  Answer GetInstallation() {
    std::mutex mu;
    std::optional<Answer> answer;
    client_->getInstallationWithLogEventContext("test", [&](InfoPtr info, ErrorPtr error) {
      std::lock_guard<std::mutex> lock(mu);
      answer = Answer{std::move(info), std::move(error)};
    });
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mu);
      return answer.has_value();
    }));
    std::lock_guard<std::mutex> lock(mu);
    return answer.value_or(Answer{});
  }

  // Writes the file an earlier registration would have left. A negative argument makes a token
  // already expired, 0 one that expires at this very moment; the cast drops fractions, so 0.9
  // counts as 0.
  void StoreInstallation(double expires_in_seconds_from_now) {
    ZRVOstrandInstallationInfo info(
        kStoredQID, "stored-auth", "stored-refresh",
        now_.load() + std::chrono::seconds(static_cast<int64_t>(expires_in_seconds_from_now)));
    WriteFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens(), info.JSONData());
  }

  void AnswerRegistration(int status, const std::string& body) {
    // The handler runs after this method has returned, so it holds its own copies of status and
    // body.
    server_.server().Post(kRegistrationPath,
                          [status, body](const httplib::Request&, httplib::Response& res) {
                            res.status = status;
                            res.set_content(body, "application/json");
                          });
  }

  size_t RequestCount() { return server_.requests().size(); }

  std::shared_ptr<ZRVOstrandInstallationsRestClient> client_;
};

TEST(ZRVOstrandInstallationIdTest, GeneratedIdentifiersAreValid) {
  std::set<char> first_characters;
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string qid = ZRVOstrandInstallationId::generateRandomOstrandInstallationId();
    ASSERT_EQ(qid.size(), 22u) << qid;
    ASSERT_TRUE(ZRVOstrandInstallationId::isValidOstrandInstallationId(qid)) << qid;
    first_characters.insert(qid[0]);
    seen.insert(qid);
  }
  // In 2000 draws the chance that one of the four letters never turns up is about 4 times 0.75 to
  // the power 2000, practically zero, so comparing the exact set doesn't fail by chance.
  EXPECT_EQ(first_characters, (std::set<char>{'c', 'd', 'e', 'f'}));
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_TRUE(ZRVOstrandInstallationId::isValidOstrandInstallationId(ZRVOstrandInstallationId().QID()));
}

TEST(ZRVOstrandInstallationIdTest, ValidityTest) {
  // In order: two good ones, the second with - and _; first letters b and g, just outside c to f;
  // lengths 21 and 23 around the needed 22; then +, = and /, which the web-safe Base64 alphabet
  // leaves out; and the empty string.
  struct Case {
    std::string qid;
    bool valid;
  } cases[] = {
      {"cAAAAAAAAAAAAAAAAAAAAA", true},  {"f-_0123456789abcdefxyz", true},
      {"bAAAAAAAAAAAAAAAAAAAAA", false}, {"gAAAAAAAAAAAAAAAAAAAAA", false},
      {"cAAAAAAAAAAAAAAAAAAAA", false},  {"cAAAAAAAAAAAAAAAAAAAAAA", false},
      {"cAAAAAAAAAAAAAAAAAAAA+", false}, {"cAAAAAAAAAAAAAAAAAAAA=", false},
      {"cAAAAAAAAAAAAAAAAAAA/A", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZRVOstrandInstallationId::isValidOstrandInstallationId(c.qid), c.valid) << c.qid;
  }
}

TEST(ZRVOstrandInstallationInfoTest, JSONRoundTripAndErrors) {
  // The half second shows that fractions survive being written with six decimals and read back.
  ZRVDate expiration = ZRVDateWithTimeIntervalSinceReferenceDate(812345678.5);
  ZRVOstrandInstallationInfo info(kStoredQID, "auth", "refresh", expiration);
  nlohmann::json json = nlohmann::json::parse(info.JSONData());
  EXPECT_EQ(json["QID"], kStoredQID);
  EXPECT_EQ(json["auth_token"], "auth");
  EXPECT_EQ(json["refresh_token"], "refresh");
  EXPECT_EQ(json["expiration_timestamp"], "812345678.500000");

  ErrorPtr error;
  InfoPtr back = ZRVOstrandInstallationInfo::initWithJSONData(info.JSONData(), "", &error);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(back->QID(), kStoredQID);
  EXPECT_EQ(back->refreshToken(), "refresh");
  EXPECT_EQ(back->expirationTimestamp(), expiration);

  // Code 13 stands for text that is no JSON object, truncated and empty input included. Code 2
  // stands for an object with an unusable member, such as an expiry that is absent, a JSON number
  // instead of a string, or not numeric at all.
  struct Case {
    std::string data;
    int64_t code;
    std::string description;
  } cases[] = {
      {"[1, 2]", 13, "Installation info is malformed."},
      {"{\"QID\": ", 13, "Installation info is malformed."},
      {"", 13, "Installation info is malformed."},
      {R"({"QID": "x", "auth_token": "a", "refresh_token": "r"})", 2, "Installation info is invalid."},
      {R"({"QID": "x", "auth_token": "a", "refresh_token": "r", "expiration_timestamp": 5})", 2,
       "Installation info is invalid."},
      {R"({"QID": "x", "auth_token": "a", "refresh_token": "r", "expiration_timestamp": "soon"})", 2,
       "Installation info is invalid."},
      // Beyond what the clock holds (a corrupted file).
      {R"({"QID": "x", "auth_token": "a", "refresh_token": "r",
           "expiration_timestamp": "10000000050"})", 2, "Installation info is invalid."},
      // An identifier that would change the refresh URL's path.
      {R"({"QID": "../x", "auth_token": "a", "refresh_token": "r", "expiration_timestamp": "1.0"})",
       2, "Installation info is invalid."},
      // A token that would inject a header line.
      {"{\"QID\": \"x\", \"auth_token\": \"a\", \"refresh_token\": \"r\\r\\nX: y\", "
       "\"expiration_timestamp\": \"1.0\"}",
       2, "Installation info is invalid."},
  };
  for (const Case& c : cases) {
    ErrorPtr e;
    EXPECT_EQ(ZRVOstrandInstallationInfo::initWithJSONData(c.data, "", &e), nullptr) << c.data;
    ASSERT_NE(e, nullptr) << c.data;
    EXPECT_EQ(e->domain(), ZRVErrorDomain);
    EXPECT_EQ(e->code(), c.code) << c.data;
    EXPECT_EQ(e->localizedDescription(), c.description) << c.data;
  }
}

TEST(ZRVOstrandInstallationOperationTest, TimeIntervalFromString) {
  // One trailing letter is cut off before the number is read: "12x3s" becomes "12x3", where
  // reading stops at the x, and "s" becomes empty. "1e300s" is a proper number but above the limit
  // of 1e9.
  struct Case {
    std::string text;
    std::optional<double> seconds;
  } cases[] = {
      {"3600s", 3600.0}, {"1.5s", 1.5}, {"0s", 0.0},         {"604800s", 604800.0},
      {"s", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"-5s", std::nullopt},
      {"12x3s", std::nullopt}, {"1e300s", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZRVOstrandInstallationOperation::timeIntervalFromString(c.text), c.seconds) << c.text;
  }
}

TEST_F(ZRVInstallationTest, RegistersAndStoresTheServiceIdentifier) {
  // Valid in form but not what the client proposes, so the checks below can tell that the
  // service's choice wins.
  const std::string issued_qid = "eIssuedByTheService0_-";
  AnswerRegistration(200, nlohmann::json{{"qid", issued_qid},
                                         {"refreshToken", "refresh-1"},
                                         {"authToken", {{"token", "auth-1"}, {"expiresIn", "3600s"}}}}
                              .dump());
  Answer answer = GetInstallation();
  // The text after << is evaluated only when the assertion fails, so a null error isn't
  // dereferenced on success.
  ASSERT_EQ(answer.error, nullptr) << answer.error->localizedDescription();
  ASSERT_NE(answer.info, nullptr);
  EXPECT_EQ(answer.info->QID(), issued_qid);
  EXPECT_EQ(answer.info->authToken(), "auth-1");
  EXPECT_EQ(answer.info->refreshToken(), "refresh-1");
  EXPECT_EQ(answer.info->expirationTimestamp(), now_.load() + std::chrono::hours(1));

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const httplib::Request& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kRegistrationPath);
  EXPECT_TRUE(request.params.empty());  // nothing in the query, the key least of all
  EXPECT_EQ(request.get_header_value("x-norv-api-key"), kAPIKey);
  EXPECT_EQ(request.get_header_value("Accept"), "application/json");
  EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
  nlohmann::json body = nlohmann::json::parse(request.body);
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(body.size(), 4u);
  EXPECT_TRUE(ZRVOstrandInstallationId::isValidOstrandInstallationId(body["qid"]));
  EXPECT_NE(body["qid"], issued_qid);
  EXPECT_EQ(body["appId"], "1:123456789012:ios:0123456789abcdef012345");
  EXPECT_EQ(body["authVersion"], "KVT_v2");
  EXPECT_EQ(body["sdkVersion"], "o:i:zarvo:1.0.0");

  const auto path = ZRVOstrandInstallationsRestClient::pathForInstallationTokens();
  EXPECT_EQ(path, root_ / "data" / "Application Support" / "com.norvale.zarvo.remoteconfig" /
                      "installation.json");
  EXPECT_EQ(FileMode(path), 0600u);
  nlohmann::json stored = nlohmann::json::parse(ReadFile(path));
  EXPECT_EQ(stored["QID"], issued_qid);
  EXPECT_EQ(stored["auth_token"], "auth-1");
  EXPECT_EQ(stored["refresh_token"], "refresh-1");
  // The clock stands at 800000000 and the token lasts 3600 seconds, which makes 800003600.
  EXPECT_EQ(stored["expiration_timestamp"], "800003600.000000");

  // Valid now: answered from the file with no request.
  Answer again = GetInstallation();
  ASSERT_NE(again.info, nullptr);
  EXPECT_EQ(again.error, nullptr);
  EXPECT_EQ(again.info->QID(), issued_qid);
  EXPECT_EQ(RequestCount(), 1u);
}

TEST_F(ZRVInstallationTest, StoredUnexpiredIdentityIsAnsweredWithoutRequest) {
  // One minute ahead of now_ is enough, since start() only asks whether the expiry is later than
  // the clock. No handler is set, because no request may go out.
  StoreInstallation(60);
  Answer answer = GetInstallation();
  ASSERT_NE(answer.info, nullptr);
  EXPECT_EQ(answer.error, nullptr);
  EXPECT_EQ(answer.info->QID(), kStoredQID);
  EXPECT_EQ(answer.info->authToken(), "stored-auth");
  EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(ZRVInstallationTest, ExpiredTokenIsRefreshed) {
  StoreInstallation(0);  // expires now: no margin, but no longer in the future
  const std::string refresh_path =
      std::string(kRegistrationPath) + "/" + kStoredQID + "/authTokens:generate";
  server_.server().Post(refresh_path, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"token": "auth-2", "expiresIn": "7200s"})", "application/json");
  });
  Answer answer = GetInstallation();
  ASSERT_EQ(answer.error, nullptr) << answer.error->localizedDescription();
  ASSERT_NE(answer.info, nullptr);
  EXPECT_EQ(answer.info->QID(), kStoredQID);
  // The answer holds only a token and a lifetime, so the identifier and the refresh token have to
  // be carried over from the stored identity.
  EXPECT_EQ(answer.info->refreshToken(), "stored-refresh");
  EXPECT_EQ(answer.info->authToken(), "auth-2");
  EXPECT_EQ(answer.info->expirationTimestamp(), now_.load() + std::chrono::hours(2));

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, refresh_path);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].get_header_value("authorization"), "KVT_v2 stored-refresh");
  EXPECT_EQ(requests[0].get_header_value("x-norv-api-key"), kAPIKey);
  EXPECT_TRUE(requests[0].body.empty());

  nlohmann::json stored =
      nlohmann::json::parse(ReadFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens()));
  EXPECT_EQ(stored["auth_token"], "auth-2");
  EXPECT_EQ(stored["QID"], kStoredQID);
}

TEST_F(ZRVInstallationTest, UnusableStoredFileLeadsToRegistration) {
  // Sends the client's own proposal back as the issued identifier, so each round should end with a
  // different stored identity.
  server_.server().Post(kRegistrationPath, [](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json sent = nlohmann::json::parse(req.body);
    res.set_content(nlohmann::json{{"qid", sent["qid"]},
                                   {"refreshToken", "r"},
                                   {"authToken", {{"token", "t"}, {"expiresIn", "60s"}}}}
                        .dump(),
                    "application/json");
  });
  for (const std::string& contents : {std::string("[\"not\", \"an\", \"object\"]"),
                                      std::string("{\"QID\": 1}"), std::string("\x01garbage")}) {
    // Each round leaves a file whose token is good for 60 seconds. Without this overwrite the next
    // round would be answered from it and make no request.
    WriteFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens(), contents);
    size_t before = RequestCount();
    Answer answer = GetInstallation();
    ASSERT_NE(answer.info, nullptr) << contents;
    EXPECT_EQ(answer.error, nullptr);
    EXPECT_EQ(RequestCount(), before + 1) << contents;
    EXPECT_EQ(server_.requests().back().path, kRegistrationPath);
    // The new identity replaced the file.
    nlohmann::json stored =
        nlohmann::json::parse(ReadFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens()));
    EXPECT_EQ(stored["QID"], answer.info->QID());
  }
}

TEST_F(ZRVInstallationTest, RegistrationFailures) {
  // 403 and 404 come back as fetch errors and become codes 7 and 5. With status 200, a body that
  // is no JSON object gives 13 and an object without a usable member gives 2. The short "cQ" is
  // itself acceptable; "c/Q" fails for its slash, which would add a path segment.
  struct Case {
    int status;
    std::string body;
    int64_t code;
    std::string description;
  } cases[] = {
      {403, "{}", 7, "Failed to register installation."},
      {404, "", 5, "Failed to register installation."},
      {200, "not json", 13, "Malformed response."},
      {200, "[]", 13, "Malformed response."},
      {200, R"({"qid": "cQ", "refreshToken": "r"})", 2, "Incomplete response."},
      {200, R"({"qid": "cQ", "refreshToken": "r", "authToken": {"token": "t"}})", 2,
       "Incomplete response."},
      {200, R"({"qid": "cQ", "refreshToken": "r", "authToken": {"token": "t", "expiresIn": 60}})", 2,
       "Incomplete response."},
      {200, R"({"qid": "c/Q", "refreshToken": "r", "authToken": {"token": "t", "expiresIn": "6s"}})",
       2, "Incomplete response."},
  };
  // Shared between the loop and the server's handler, hence atomic. It is null until the first row
  // is set, which happens before the first request.
  std::atomic<const Case*> current{nullptr};
  server_.server().Post(kRegistrationPath, [&](const httplib::Request&, httplib::Response& res) {
    res.status = current.load()->status;
    res.set_content(current.load()->body, "application/json");
  });
  for (const Case& c : cases) {
    current = &c;
    Answer answer = GetInstallation();
    EXPECT_EQ(answer.info, nullptr) << c.body;
    ASSERT_NE(answer.error, nullptr) << c.body;
    EXPECT_EQ(answer.error->domain(), ZRVErrorDomain);
    EXPECT_EQ(answer.error->code(), c.code) << c.status << " " << c.body;
    EXPECT_EQ(answer.error->localizedDescription(), c.description) << c.body;
    if (c.status != 200) {
      ASSERT_NE(answer.error->intForKey(ZRVErrorUserInfoKeyHttpStatusCode), nullptr);
      EXPECT_EQ(*answer.error->intForKey(ZRVErrorUserInfoKeyHttpStatusCode), c.status);
    }
    // A refused answer must leave nothing on disk. The next row relies on that too: with no file
    // it registers again.
    EXPECT_FALSE(platform::FileManager::FileExists(
        ZRVOstrandInstallationsRestClient::pathForInstallationTokens()));
  }
}

TEST_F(ZRVInstallationTest, FailedRefreshKeepsTheStoredFile) {
  StoreInstallation(-10);
  const std::string before = ReadFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens());
  // Nothing answers the refresh path: 404.
  Answer answer = GetInstallation();
  EXPECT_EQ(answer.info, nullptr);
  ASSERT_NE(answer.error, nullptr);
  EXPECT_EQ(answer.error->code(), 5);
  EXPECT_EQ(answer.error->localizedDescription(), "Failed to refresh installation.");
  // The stored refresh token may still work at a later try, so a failed attempt must not alter the
  // file.
  EXPECT_EQ(ReadFile(ZRVOstrandInstallationsRestClient::pathForInstallationTokens()), before);
}

TEST_F(ZRVInstallationTest, ServerErrorsAreRetriedWithinTheMaximumInterval) {
  std::atomic<int> calls{0};
  server_.server().Post(kRegistrationPath, [&](const httplib::Request&, httplib::Response& res) {
    // Only the first request after the counter was set to 0 gets the 503; the one that follows is
    // the retry and succeeds.
    if (calls++ == 0) {
      res.status = 503;
      return;
    }
    res.set_content(R"({"qid": "cQ", "refreshToken": "r", "authToken": {"token": "t", "expiresIn": "9s"}})",
                    "application/json");
  });
  client_->setMaxRetryInterval(1);
  Answer answer = GetInstallation();
  ASSERT_NE(answer.info, nullptr);
  EXPECT_EQ(calls.load(), 2);

  // With no room for a retry the status is reported.
  calls = 0;
  // The first half stored a token good for 9 seconds on a clock that stands still. With that file
  // in place the next call would make no request.
  std::remove(ZRVOstrandInstallationsRestClient::pathForInstallationTokens().c_str());
  client_->setMaxRetryInterval(0);
  Answer failed = GetInstallation();
  ASSERT_NE(failed.error, nullptr);
  EXPECT_EQ(failed.error->code(), 14);
  EXPECT_EQ(failed.error->localizedDescription(), "Failed to register installation.");
}

TEST_F(ZRVInstallationTest, MissingOrMalformedSettingsAreAConfigurationError) {
  // The first four rows take away one setting each. The others give a setting a value that must
  // not reach a URL or header: path steps, a line break, plain http to another host, and a scheme
  // that isn't HTTP.
  struct Case {
    const char* env;
    const char* value;  // null: unset
  } cases[] = {
      {ZRVRemoteConfigInstallationsURLEnv, nullptr},
      {ZRVRemoteConfigProjectNumberEnv, nullptr},
      {ZRVRemoteConfigAPIKeyEnv, nullptr},
      {ZRVRemoteConfigAppCodeEnv, nullptr},
      {ZRVRemoteConfigProjectNumberEnv, "12/../34"},
      {ZRVRemoteConfigAPIKeyEnv, "key\r\nX-Other: 1"},
      {ZRVRemoteConfigInstallationsURLEnv, "http://example.com/v1"},  // plain http off-host
      {ZRVRemoteConfigInstallationsURLEnv, "ftp://127.0.0.1/v1"},
  };
  for (const Case& c : cases) {
    // The fixture must have set the variable, as a std::string can't be made from null. The value
    // is put back at the end of the row, so that the next error can only name its own setting.
    std::string saved = std::getenv(c.env);
    if (c.value == nullptr) {
      unsetenv(c.env);
    } else {
      setenv(c.env, c.value, 1);
    }
    Answer answer = GetInstallation();
    EXPECT_EQ(answer.info, nullptr);
    ASSERT_NE(answer.error, nullptr) << c.env;
    EXPECT_EQ(answer.error->domain(), ZRVErrorDomain);
    EXPECT_EQ(answer.error->code(), ZRVErrorCodeFailedPrecondition) << c.env;
    EXPECT_NE(answer.error->localizedDescription().find(c.env), std::string::npos)
        << answer.error->localizedDescription();
    // The key's value never shows in an error.
    EXPECT_EQ(answer.error->localizedDescription().find(kAPIKey), std::string::npos);
    setenv(c.env, saved.c_str(), 1);
  }
  // The settings are checked before a request is built, so no row may reach the server.
  EXPECT_EQ(RequestCount(), 0u);

  // User defaults serve when the environment says nothing.
  unsetenv(ZRVRemoteConfigProjectNumberEnv);
  defaults_->setString("555", ZRVRemoteConfigProjectNumberKey);
  EXPECT_EQ(ZRVRemoteConfigProject::projectNumber(), "555");
  EXPECT_EQ(ZRVRemoteConfigProject::installationsConfigurationError(), nullptr);
}

TEST_F(ZRVInstallationTest, CancelledOperationCompletesOnceWithCancellation) {
  int completions = 0;
  ErrorPtr error;
  // Built by hand and not through the client, so that the test decides the order of cancel() and
  // start(). The constructor replaces the null logger with the default one.
  auto operation = std::make_shared<ZRVOstrandInstallationOperation>(
      platform::HTTPFetcherService::Create(), 0, nullptr, "test",
      [&](InfoPtr info, ErrorPtr e) {
        EXPECT_EQ(info, nullptr);
        error = e;
        ++completions;
      },
      Clock());
  EXPECT_TRUE(operation->isAsynchronous());
  // Runs the completion at once on this thread, which is why plain variables are enough for the
  // counter and the error.
  operation->cancel();
  bool queue_told = false;
  // start() sees the cancelled flag, calls its argument directly and returns before it looks at
  // the disk. The completion has already run and isn't called again.
  operation->start([&] { queue_told = true; });
  EXPECT_TRUE(queue_told);
  EXPECT_TRUE(operation->isFinished());
  EXPECT_TRUE(operation->isCancelled());
  EXPECT_EQ(completions, 1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 2);
  EXPECT_EQ(error->localizedDescription(), "Installation operation cancelled.");
  EXPECT_EQ(RequestCount(), 0u);
}

}  // namespace
