/*
 * Checks the retriever and the server address settings against profile files written under the
 * fixture's root. The fixture configures both addresses through environment variables and wraps a
 * single request in a helper that blocks until the answer arrives. The tests cover the info built
 * from a good profile, bursts of requests, the error text for broken files, and the rules for base
 * URLs. Some tests change the environment or the profile midway, and their later expectations
 * depend on those changes, so the order of statements matters.
 */
#include "toolkit/loader/zrv_translate_model_info_retriever.h"

#include <stdlib.h>

#include <future>
#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/loader/zrv_model_server_settings.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/testing/app_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorPtr;

// Has the length of a SHA-256 in hexadecimal, but the retriever only passes it on, so no package
// needs to match it.
constexpr char kHash[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

class RetrieverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash has to vanish: a URL with two slashes after the host would fail the
    // comparisons below.
    env_.SetEnvironmentVariable(kZRVModelServerEdgeURLEnvironment, "https://edge.invalid/");
    env_.SetEnvironmentVariable(kZRVModelServerOriginURLEnvironment, "https://origin.invalid");
  }

  struct Answer {
    ZRVRemoteModelInfoPtr info;
    ErrorPtr error;
    bool on_callback_queue = false;
  };

  // Makes one request on a fresh retriever and waits for its answer, so profile and environment
  // are read anew at each call. The remote model is null because the retriever ignores it.
  Answer Retrieve(const std::string& model_name = "de_en") {
    auto retriever = std::make_shared<ZRVTranslateModelInfoRetriever>(
        model_name, "translate:" + model_name + ":_zip", nullptr);
    auto queue = platform::CreateSerialQueue("test.retriever.callback");
    std::promise<Answer> answer;
    // Capturing the locals by reference works because the function does not return before the
    // answer has been set.
    retriever->retrieveModelInfo(nullptr, queue, [&](ZRVRemoteModelInfoPtr info, ErrorPtr error) {
      answer.set_value(Answer{info, error, queue->isCurrent()});
    });
    // The future may be taken after the callback has run: a promise keeps a value set earlier.
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  tools::ScopedAppEnvironment env_{"retriever_test"};
  const fs::path root_ = env_.root();
  std::shared_ptr<platform::UserDefaults> defaults_ = env_.defaults();
};

TEST_F(RetrieverTest, ProfileBecomesTheModelInfo) {
  tools::ModelProfileWriter writer;
  writer.AddPackage("de_en", 3, kHash, 201).AddPackage("en_iw", 7, kHash, std::nullopt);
  // The revision 4.0 must come out as r4, and the extra member OTHER must not disturb the lookup.
  writer.SetProfile("en_fr", {{"RV", 4.0}, {"HASH", kHash}, {"SZ", 10}, {"OTHER", "x"}});
  ASSERT_TRUE(writer.WriteIntoBundle(root_ / "bundle").ok());

  Answer a = Retrieve("de_en");
  EXPECT_TRUE(a.on_callback_queue);
  ASSERT_EQ(a.error, nullptr);
  ASSERT_NE(a.info, nullptr);
  EXPECT_EQ(a.info->name(), "translate:de_en:_zip");
  EXPECT_EQ(a.info->downloadURL(),
            "https://edge.invalid/modeldl/translate/offline/v5/high/r3/de_en.zip");
  EXPECT_EQ(a.info->fallbackDownloadURL(),
            "https://origin.invalid/translate/offline/v5/high/r3/de_en.zip");
  EXPECT_EQ(a.info->sha256Hash(), kHash);
  EXPECT_EQ(a.info->size(), 201);
  EXPECT_EQ(a.info->requestHeaders(),
            (ZRVRemoteModelInfo::Dictionary{{"User-Agent", "TRANSLATE_RUV5_TEST_1"}}));

  Answer iw = Retrieve("en_iw");
  ASSERT_NE(iw.info, nullptr);
  // A package added without a size still gives an info, with the size unset.
  EXPECT_EQ(iw.info->size(), std::nullopt);
  EXPECT_EQ(iw.info->downloadURL(),
            "https://edge.invalid/modeldl/translate/offline/v5/high/r7/en_iw.zip");

  Answer fr = Retrieve("en_fr");
  ASSERT_NE(fr.info, nullptr);
  EXPECT_EQ(fr.info->fallbackDownloadURL(),
            "https://origin.invalid/translate/offline/v5/high/r4/en_fr.zip");

  // Without an origin address the edge serves both.
  ::unsetenv(kZRVModelServerOriginURLEnvironment);
  // Only the host changes: the fallback keeps the origin's path, without the edge's /modeldl
  // prefix.
  EXPECT_EQ(Retrieve("de_en").info->fallbackDownloadURL(),
            "https://edge.invalid/translate/offline/v5/high/r3/de_en.zip");

  // Without a server the package is still described, so that an installed
  // one is recognised offline; it just has nowhere to come from.
  ::unsetenv(kZRVModelServerEdgeURLEnvironment);
  Answer offline = Retrieve("de_en");
  ASSERT_EQ(offline.error, nullptr);
  ASSERT_NE(offline.info, nullptr);
  EXPECT_EQ(offline.info->sha256Hash(), kHash);
  EXPECT_EQ(offline.info->size(), 201);
  EXPECT_EQ(offline.info->downloadURL(), std::nullopt);
  EXPECT_EQ(offline.info->fallbackDownloadURL(), std::nullopt);
}

// Counts the retriever's events.
class CountingLogger : public ZRVUsageEventLogger {
 public:
  // Runs on the retriever's reading thread while the test runs on another, hence the lock.
  void logEvent(const std::string& name, const Fields&) override {
    std::lock_guard<std::mutex> lock(mu);
    ++events[name];
  }
  std::mutex mu;
  std::map<std::string, int> events;
};

// Sends 24 requests in a row, some of which may arrive while a reading is under way, and expects
// one answer and one event for each. It then rewrites the profile and expects the next request to
// see it.
TEST_F(RetrieverTest, ABurstOfRequestsIsAnsweredOnEachQueueAndLaterOnesReadAgain) {
  tools::ModelProfileWriter writer;
  writer.AddPackage("de_en", 3, kHash, 201);
  ASSERT_TRUE(writer.WriteIntoBundle(root_ / "bundle").ok());
  auto logger = std::make_shared<CountingLogger>();
  auto retriever =
      std::make_shared<ZRVTranslateModelInfoRetriever>("de_en", "translate:de_en:_zip", logger);
  constexpr int kRequests = 24;
  std::vector<std::shared_ptr<platform::DispatchQueue>> queues;
  // Sized up front, as the callbacks write to elements by index and a reallocation would move
  // them.
  std::vector<std::promise<Answer>> answers(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    // The callback holds its own queue: the vector grows while earlier
    // requests are answered.
    auto queue = platform::CreateSerialQueue("test.retriever.burst");
    queues.push_back(queue);
    retriever->retrieveModelInfo(nullptr, queue, [&answers, i, queue](ZRVRemoteModelInfoPtr info,
                                                                      ErrorPtr error) {
      answers[i].set_value(Answer{info, error, queue->isCurrent()});
    });
  }
  for (int i = 0; i < kRequests; ++i) {
    auto future = answers[i].get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Answer a = future.get();
    EXPECT_TRUE(a.on_callback_queue) << i;
    ASSERT_NE(a.info, nullptr) << i;
    EXPECT_EQ(a.info->size(), 201) << i;
  }
  {
    std::lock_guard<std::mutex> lock(logger->mu);
    // The retriever logs an event before it queues the matching callback, so the count is final
    // once the last answer is in.
    EXPECT_EQ(logger->events["model_info_retrieved"], kRequests);
  }

  // A request after the profile changed reads the new one.
  tools::ModelProfileWriter upgraded;
  // Revision 4 and size 305 replace 3 and 201, so the 305 expected below can only come from a new
  // reading.
  upgraded.AddPackage("de_en", 4, kHash, 305);
  ASSERT_TRUE(upgraded.WriteIntoBundle(root_ / "bundle").ok());
  std::promise<ZRVRemoteModelInfoPtr> later;
  retriever->retrieveModelInfo(nullptr, queues[0], [&](ZRVRemoteModelInfoPtr info, ErrorPtr) {
    later.set_value(info);
  });
  auto future = later.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const ZRVRemoteModelInfoPtr info = future.get();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->size(), 305);
}

// Works through profile files broken in different places and expects an internal error with the
// message of the first check that fails. An entry with neither revision nor hash reports the
// revision, which is checked first.
TEST_F(RetrieverTest, MissingOrMalformedProfilesAreInternalErrors) {
  const std::string no_profile =
      "Model profile was not found from JSON or JSON could not be parsed for model de_en.";
  const std::string no_revision = "Model revision was not found from JSON for model de_en.";
  const std::string no_hash = "Model hash was not found from JSON for model de_en.";
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no profile file at all
    std::string message;
  } cases[] = {
      {"revision as text", R"({"PKG_HIGH": {"de_en": {"RV": "3", "HASH": "ab", "SZ": 1}}})",
       no_revision},
      {"no hash", R"({"PKG_HIGH": {"de_en": {"RV": 3, "SZ": 1}}})", no_hash},
      {"hash as number", R"({"PKG_HIGH": {"de_en": {"RV": 3, "HASH": 5}}})", no_hash},
      {"empty hash", R"({"PKG_HIGH": {"de_en": {"RV": 3, "HASH": ""}}})", no_hash},
      {"no revision nor hash", R"({"PKG_HIGH": {"de_en": {}}})", no_revision},
      {"other model only", R"({"PKG_HIGH": {"en_fr": {"RV": 3, "HASH": "ab"}}})", no_profile},
      {"profile not an object", R"({"PKG_HIGH": {"de_en": [3]}})", no_profile},
      {"packages not an object", R"({"PKG_HIGH": []})", no_profile},
      {"top level array", R"([{"PKG_HIGH": {}}])", no_profile},
      {"not JSON", "PKG_HIGH de_en", no_profile},
      {"truncated JSON", R"({"PKG_HIGH": {"de_en": {"RV": 3, "HA)", no_profile},
      {"no file", std::nullopt, no_profile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's bundle must go, or the case without a file would still find a profile.
    fs::remove_all(root_ / "bundle" / "ZarvoTranslate_resource.bundle");
    if (c.file.has_value()) {
      ASSERT_TRUE(tools::ModelProfileWriter::WriteRawIntoBundle(root_ / "bundle", *c.file).ok());
    }
    Answer a = Retrieve();
    EXPECT_TRUE(a.on_callback_queue);
    EXPECT_EQ(a.info, nullptr);
    ASSERT_NE(a.error, nullptr);
    EXPECT_EQ(a.error->domain(), ZRVErrorDomain);
    EXPECT_EQ(a.error->code(), ZRVErrorCodeInternal);
    EXPECT_EQ(a.error->localizedDescription(), c.message);
  }

}

// Checks first which URLs are accepted and how they are trimmed, then the order in which an
// address is looked up.
TEST_F(RetrieverTest, ServerAddressSettings) {
  struct Case {
    const char* url;
    std::optional<std::string> normalized;
  } cases[] = {
      {"https://models.invalid/", "https://models.invalid"},
      {"https://models.invalid:8443/base//", "https://models.invalid:8443/base"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost/x", "http://localhost/x"},
      {"HTTP://[::1]:80", "HTTP://[::1]:80"},
      {"http://models.invalid", std::nullopt},
      {"http://127.0.0.1.models.invalid", std::nullopt},
      {"ftp://models.invalid", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://models.invalid/?q=1", std::nullopt},
      {"https://models.invalid/#f", std::nullopt},
      {"https://models.invalid/%2e%2e", std::nullopt},
      {"https://user@models.invalid", std::nullopt},
      {"https://models .invalid", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZRVModelServerSettings::normalizedBaseURL(c.url), c.normalized) << c.url;
  }

  // User defaults, overridden by the environment.
  ::unsetenv(kZRVModelServerEdgeURLEnvironment);
  ::unsetenv(kZRVModelServerOriginURLEnvironment);
  // With the variables from SetUp gone and nothing stored, neither address exists.
  EXPECT_EQ(ZRVModelServerSettings::edgeBaseURL(), std::nullopt);
  EXPECT_EQ(ZRVModelServerSettings::originBaseURL(), std::nullopt);
  defaults_->setString("https://stored.invalid/", kZRVModelServerEdgeURLKey);
  EXPECT_EQ(ZRVModelServerSettings::edgeBaseURL(), "https://stored.invalid");
  // No origin is stored yet, so the edge address stands in.
  EXPECT_EQ(ZRVModelServerSettings::originBaseURL(), "https://stored.invalid");
  defaults_->setString("https://origin.invalid", kZRVModelServerOriginURLKey);
  EXPECT_EQ(ZRVModelServerSettings::originBaseURL(), "https://origin.invalid");
  ::setenv(kZRVModelServerEdgeURLEnvironment, "https://env.invalid", 1);
  // The variable wins over the edge address that is still stored.
  EXPECT_EQ(ZRVModelServerSettings::edgeBaseURL(), "https://env.invalid");
  defaults_->setString("http://plain.invalid", kZRVModelServerOriginURLKey);
  // A refused origin gives none although the edge is valid; the edge stands in only for an unset
  // one.
  EXPECT_EQ(ZRVModelServerSettings::originBaseURL(), std::nullopt);
}

}  // namespace
