#include "platform/http/http_fetcher.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tools/testing/files.h"
#include "tools/testing/loopback_http_server.h"
#include "tools/testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

URLRequest Get(std::string url) {
  URLRequest request;
  request.URL = std::move(url);
  return request;
}

struct Result {
  std::optional<std::string> data;
  ErrorPtr error;
  bool on_callback_queue = false;
};

// Runs `fetcher` to its completion on a serial callback queue.
Result Fetch(const std::shared_ptr<HTTPFetcher>& fetcher) {
  auto queue = CreateSerialQueue("test.http.callbacks");
  fetcher->setCallbackQueue(queue);
  std::promise<Result> done;
  fetcher->beginFetchWithCompletionHandler([&](std::optional<std::string> data, ErrorPtr error) {
    done.set_value(Result{std::move(data), std::move(error), queue->isCurrent()});
  });
  auto f = done.get_future();
  EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return f.get();
}

TEST(HTTPFetcherTest, FetchesABodyAndSendsHeadersAndBody) {
  tools::LoopbackHttpServer server;
  server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("X-Key") + ":" + req.body, "text/plain");
    res.set_header("ETag", "abc");
  });
  auto service = HTTPFetcherService::Create();
  URLRequest request{server.url("/echo"), "POST", {{"X-Key", "k1"}}, "payload"};
  auto fetcher = service->fetcherWithRequest(request);
  Result r = Fetch(fetcher);
  EXPECT_EQ(r.error, nullptr);
  EXPECT_EQ(r.data, "k1:payload");
  EXPECT_TRUE(r.on_callback_queue);
  EXPECT_EQ(fetcher->statusCode(), 200);
  EXPECT_EQ(fetcher->responseHeaders()["etag"], "abc");
  EXPECT_FALSE(fetcher->isFetching());
}

TEST(HTTPFetcherTest, FailingStatusesAreErrorsOfTheStatusDomain) {
  tools::LoopbackHttpServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nope", "text/plain");
  });
  auto service = HTTPFetcherService::Create();
  Result r = Fetch(service->fetcherWithRequest(Get(server.url("/missing"))));
  ASSERT_NE(r.error, nullptr);
  EXPECT_EQ(r.error->domain(), kHTTPStatusErrorDomain);
  EXPECT_EQ(r.error->code(), 404);
  EXPECT_EQ(*r.error->stringForKey(kHTTPErrorBodyKey), "nope");
  EXPECT_FALSE(r.data.has_value());
}

TEST(HTTPFetcherTest, TransportFailuresAreNotStatusErrors) {
  // A port nobody listens on: bind one, then close it.
  int port;
  {
    tools::LoopbackHttpServer server;
    port = std::stoi(server.url("").substr(std::string("http://127.0.0.1:").size()));
  }
  auto service = HTTPFetcherService::Create();
  Result r = Fetch(service->fetcherWithRequest(Get("http://127.0.0.1:" + std::to_string(port) + "/x")));
  ASSERT_NE(r.error, nullptr);
  EXPECT_EQ(r.error->domain(), kHTTPTransportErrorDomain);

  // Schemes other than http and https are refused.
  Result file = Fetch(service->fetcherWithRequest(Get("file:///etc/passwd")));
  ASSERT_NE(file.error, nullptr);
  EXPECT_EQ(file.error->domain(), kHTTPTransportErrorDomain);
  EXPECT_FALSE(file.data.has_value());
}

TEST(HTTPFetcherTest, BodyGoesToTheDestinationFileWithProgress) {
  tools::LoopbackHttpServer server;
  const std::string big(3 * 1024 * 1024 + 17, 'z');
  server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/zip");
  });
  server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
  });
  tools::TempDir dir("http_test");
  auto service = HTTPFetcherService::Create();
  auto fetcher = service->fetcherWithRequest(Get(server.url("/big")));
  fs::path dest = dir.path() / "sub" / "model.zip";
  fetcher->setDestinationFileURL(dest);
  int64_t last_total = 0, expected = 0, sum = 0;
  fetcher->setDownloadProgressBlock([&](int64_t written, int64_t total, int64_t exp) {
    sum += written;
    last_total = total;
    expected = exp;
  });
  Result r = Fetch(fetcher);
  EXPECT_EQ(r.error, nullptr);
  EXPECT_FALSE(r.data.has_value());
  EXPECT_EQ(tools::ReadFile(dest), big);
  EXPECT_EQ(last_total, static_cast<int64_t>(big.size()));
  EXPECT_EQ(sum, static_cast<int64_t>(big.size()));
  EXPECT_EQ(expected, static_cast<int64_t>(big.size()));

  // A failed transfer leaves neither the destination nor a partial file.
  auto failing = service->fetcherWithRequest(Get(server.url("/gone")));
  fs::path dest2 = dir.path() / "sub" / "other.zip";
  failing->setDestinationFileURL(dest2);
  EXPECT_NE(Fetch(failing).error, nullptr);
  EXPECT_FALSE(fs::exists(dest2));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "sub"), fs::directory_iterator()), 1);
}

TEST(HTTPFetcherTest, RetriesOnlyWhenEnabledAndWithinTheMaximumInterval) {
  tools::LoopbackHttpServer server;
  std::atomic<int> hits{0};
  server.server().Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
    if (++hits <= 2) {
      res.status = 503;
    } else {
      res.set_content("ok", "text/plain");
    }
  });
  auto service = HTTPFetcherService::Create();
  Result no_retry = Fetch(service->fetcherWithRequest(Get(server.url("/flaky"))));
  ASSERT_NE(no_retry.error, nullptr);
  EXPECT_EQ(no_retry.error->code(), 503);
  EXPECT_EQ(hits, 1);

  auto retrying = service->fetcherWithRequest(Get(server.url("/flaky")));
  retrying->setRetryEnabled(true);
  retrying->setMaxRetryInterval(2);  // waits of 1 s and 2 s
  Result r = Fetch(retrying);
  EXPECT_EQ(r.error, nullptr);
  EXPECT_EQ(r.data, "ok");
  EXPECT_EQ(hits, 3);
}

TEST(HTTPFetcherTest, AStalledServerTimesOutAndAStoppedFetchNeverCompletes) {
  tools::LoopbackHttpServer server;
  server.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content("late", "text/plain");
  });
  auto service = HTTPFetcherService::Create();
  auto timed = service->fetcherWithRequest(Get(server.url("/stall")));
  URLSessionConfiguration config = URLSessionConfiguration::defaultSessionConfiguration();
  config.timeoutIntervalForRequest = 1;
  timed->setConfiguration(config);
  Result r = Fetch(timed);
  ASSERT_NE(r.error, nullptr);
  EXPECT_EQ(r.error->domain(), kHTTPTransportErrorDomain);

  std::atomic<int> completions{0};
  auto stopped = service->fetcherWithRequest(Get(server.url("/stall")));
  auto other = service->fetcherWithRequest(Get(server.url("/stall")));
  for (auto& f : {stopped, other}) {
    f->setCallbackQueue(CreateSerialQueue("test.stop"));
    f->beginFetchWithCompletionHandler([&](std::optional<std::string>, ErrorPtr) { ++completions; });
  }
  EXPECT_TRUE(stopped->isFetching());
  stopped->stopFetching();
  EXPECT_FALSE(stopped->isFetching());
  service->stopAllFetchers();
  EXPECT_FALSE(other->isFetching());
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_EQ(completions, 0);
}

TEST(HTTPFetcherTest, RedirectsKeepTheRequestsHeadersOnlyWithinItsOrigin) {
  tools::LoopbackHttpServer origin, other;
  std::vector<std::string> seen_keys;
  std::mutex mu;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> l(mu);
    seen_keys.push_back(req.path + "=" + req.get_header_value("X-Key") + "," + req.method);
    res.set_content("body of " + req.path, "text/plain");
  };
  origin.server().Get("/same", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target");
  });
  origin.server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.url("/target"), 303);
  });
  origin.server().Get("/target", record);
  other.server().Get("/target", record);

  auto service = HTTPFetcherService::Create();
  URLRequest same = Get(origin.url("/same"));
  same.allHTTPHeaderFields["X-Key"] = "secret";
  Result r = Fetch(service->fetcherWithRequest(same));
  EXPECT_EQ(r.error, nullptr);
  EXPECT_EQ(r.data, "body of /target");

  URLRequest away{origin.url("/away"), "POST", {{"X-Key", "secret"}}, "payload"};
  Result r2 = Fetch(service->fetcherWithRequest(away));
  EXPECT_EQ(r2.error, nullptr);
  EXPECT_EQ(r2.data, "body of /target");
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(seen_keys, (std::vector<std::string>{"/target=secret,GET", "/target=,GET"}));
}

TEST(URLSessionConfigurationTest, BackgroundConfigurationsKeepTheirIdentifier) {
  auto c = URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier("a.b.session_config");
  EXPECT_TRUE(c.isBackground);
  EXPECT_EQ(c.identifier, "a.b.session_config");
  EXPECT_FALSE(URLSessionConfiguration::defaultSessionConfiguration().isBackground);
}

}  // namespace
}  // namespace platform
