/*
 * Exercises the HTTP fetcher over real sockets, mostly against loopback servers that the tests
 * start themselves. A test registers handlers, builds a request for the server's URL, runs it
 * through Fetch, and then checks the returned Result, the fetcher's state, the files on disk or
 * what the server recorded. Handlers run on the server's threads, so counters, flags and logs they
 * share with a test body are atomic or guarded by a mutex. Callback queue, destination, limits and
 * retry settings are applied before the fetch begins. Failures are told apart by error domain:
 * failing statuses have one, while refused URLs, timeouts and oversized bodies share the transport
 * domain.
 */
#include "platform/http/http_fetcher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tools/testing/files.h"
#include "tools/testing/loopback_http_server.h"
#include "tools/testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Leaves method, headers and body at their defaults; the tests pair it with GET handlers and so
// rely on GET being the default method.
URLRequest Get(std::string url) {
  URLRequest request;
  request.URL = std::move(url);
  return request;
}

// What the completion handler received. Success is judged by a null error, not by data: a
// successful fetch into a destination file has no data either.
struct Result {
  std::optional<std::string> data;
  ErrorPtr error;
  // Has to be recorded inside the handler, because the queue is no longer current once the test's
  // own thread looks.
  bool on_callback_queue = false;
};

// Runs `fetcher` to its completion on a serial callback queue.
Result Fetch(const std::shared_ptr<HTTPFetcher>& fetcher) {
  auto queue = CreateSerialQueue("test.http.callbacks");
  fetcher->setCallbackQueue(queue);
  std::promise<Result> done;
  // The handler uses done and queue by reference, which is sound only because this function does
  // not return before the handler has run. A promise takes one value, so a second call of the
  // handler would throw.
  fetcher->beginFetchWithCompletionHandler([&](std::optional<std::string> data, ErrorPtr error) {
    done.set_value(Result{std::move(data), std::move(error), queue->isCurrent()});
  });
  auto f = done.get_future();
  // A wait beyond 20 seconds is recorded as a failure but does not return, so get() below still
  // blocks until the handler has delivered its result.
  EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return f.get();
}

TEST(HTTPFetcherTest, FetchesABodyAndSendsHeadersAndBody) {
  tools::LoopbackHttpServer server;
  // Joins header and body in one reply, so the single comparison with "k1:payload" shows that both
  // arrived.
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
  // The server sends "ETag"; this pins that the lower-case spelling finds it.
  EXPECT_EQ(fetcher->responseHeaders()["etag"], "abc");
  // Fetch returns as soon as the handler fulfils the promise, so the fetcher must have left the
  // fetching state before it calls the handler.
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
  // The body of a failing reply travels inside the error, under this key, and the data argument
  // stays empty.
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
  // 3,145,745 bytes: enough to arrive in many pieces, and an odd length, so it is no multiple of a
  // power-of-two buffer and the last piece is a partial one.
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
  // Nothing here creates "sub", so the fetcher has to make the missing parent directory.
  fs::path dest = dir.path() / "sub" / "model.zip";
  fetcher->setDestinationFileURL(dest);
  int64_t last_total = 0, expected = 0, sum = 0;
  // The first argument is the increment since the previous call and the second the running total.
  // Summing the increments must therefore give the same number as the last total, and both must
  // equal the announced length.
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
  // The one entry is model.zip from the first transfer. Counting entries catches a leftover
  // partial file whatever its name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "sub"), fs::directory_iterator()), 1);
}

TEST(HTTPFetcherTest, RetriesOnlyWhenEnabledAndWithinTheMaximumInterval) {
  tools::LoopbackHttpServer server;
  std::atomic<int> hits{0};
  server.server().Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
    // The counter spans both fetches of this test. The fetch without retry uses hit 1; the
    // retrying one gets 503 on hit 2 and "ok" on hit 3, so one retry is enough and the final count
    // is 3.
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
    // Longer than the 1 s request timeout below, and shorter than the 3 s pause at the end of the
    // test. Changing one of these times means checking the others.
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
  // The list holds copies of the shared pointers, so the loop still configures and starts the same
  // two fetchers.
  for (auto& f : {stopped, other}) {
    f->setCallbackQueue(CreateSerialQueue("test.stop"));
    f->beginFetchWithCompletionHandler([&](std::optional<std::string>, ErrorPtr) { ++completions; });
  }
  // Beginning a fetch does not wait for the reply, and the stalled handler keeps this one in
  // progress while it is checked and stopped.
  EXPECT_TRUE(stopped->isFetching());
  stopped->stopFetching();
  EXPECT_FALSE(stopped->isFetching());
  // Here one fetcher is already stopped and the other still running; the call has to cope with the
  // first and stop the second.
  service->stopAllFetchers();
  EXPECT_FALSE(other->isFetching());
  // Outlasts the 2.5 s stall, so replies would have come by now. Reading the counter earlier would
  // give 0 even if stopping had no effect.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_EQ(completions, 0);
}

TEST(HTTPFetcherTest, RedirectsKeepTheRequestsHeadersOnlyWithinItsOrigin) {
  // Both servers are on the same host and differ only in port, which is enough to make them
  // different origins.
  tools::LoopbackHttpServer origin, other;
  std::vector<std::string> seen_keys;
  std::mutex mu;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> l(mu);
    // A header that was not sent reads as an empty string, so a dropped key shows up as
    // "/target=,GET".
    seen_keys.push_back(req.path + "=" + req.get_header_value("X-Key") + "," + req.method);
    res.set_content("body of " + req.path, "text/plain");
  };
  origin.server().Get("/same", [&](const httplib::Request&, httplib::Response& res) {
    // A relative target, which the fetcher must resolve against the URL it requested.
    res.set_redirect("/target");
  });
  origin.server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
    // Status 303 turns the POST into a GET, and "/target" is registered for GET only, so a
    // repeated POST would not reach the recorder.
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
  // The order is fixed because the first Fetch has completed before the second begins: same origin
  // with the key, then other origin without it.
  EXPECT_EQ(seen_keys, (std::vector<std::string>{"/target=secret,GET", "/target=,GET"}));
}

TEST(HTTPFetcherTest, RedirectTargetsFollowTheTransportRuleAndBodiesStayWithTheirOrigin) {
  tools::LoopbackHttpServer origin, other;
  std::mutex mu;
  std::vector<std::string> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> l(mu);
    // One line per request, such as "POST /target key=secret body=payload"; a missing header or
    // body leaves nothing after its equals sign.
    seen.push_back(req.method + " " + req.path + " key=" + req.get_header_value("X-Key") +
                   " body=" + req.body);
    res.set_content("reached", "text/plain");
  };
  for (auto* server : {&origin, &other}) {
    // Both servers accept both methods, so a POST forwarded against the rule would be recorded
    // rather than hidden behind a 404.
    server->server().Get("/target", record);
    server->server().Post("/target", record);
  }
  // "/to?status=S&url=U" redirects with status S to U.
  auto redirect = [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("url"), std::stoi(req.get_param_value("status")));
  };
  origin.server().Get("/to", redirect);
  origin.server().Post("/to", redirect);

  // The table is built at run time because its targets contain the ports of this run's servers.
  struct Case {
    const char* name;
    const char* method;
    const char* body;
    int status;
    std::string target;
    // Expected: the error code (0: success) and what the target saw.
    int64_t code;
    // Empty for refused redirects: the target must not be contacted at all, not merely have its
    // reply discarded.
    std::vector<std::string> seen;
  } cases[] = {
      {"307 within the origin keeps method, body and headers", "POST", "payload", 307,
       origin.url("/target"), 0, {"POST /target key=secret body=payload"}},
      {"307 POST to another origin is refused", "POST", "payload", 307, other.url("/target"),
       kHTTPRefusedURLErrorCode, {}},
      {"308 POST to another origin is refused", "POST", "payload", 308, other.url("/target"),
       kHTTPRefusedURLErrorCode, {}},
      {"307 GET to another origin drops the headers", "GET", "", 307, other.url("/target"), 0,
       {"GET /target key= body="}},
      {"302 POST to another origin becomes a GET without body or headers", "POST", "payload",
       302, other.url("/target"), 0, {"GET /target key= body="}},
      {"plain http to another machine is refused", "GET", "", 302,
       "http://192.0.2.1/model.zip", kHTTPRefusedURLErrorCode, {}},
      {"other schemes are refused", "GET", "", 302, "file:///etc/passwd",
       kHTTPRefusedURLErrorCode, {}},
  };
  auto service = HTTPFetcherService::Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The lock is released before the fetch. Held any longer, it would block the recording
      // handler, and the reply that Fetch waits for would never come.
      std::lock_guard<std::mutex> l(mu);
      seen.clear();
    }
    httplib::Params params{{"status", std::to_string(c.status)}, {"url", c.target}};
    // The target URL is encoded as a query parameter here and decoded again by get_param_value in
    // the redirect handler.
    URLRequest request{origin.url("/to?" + httplib::detail::params_to_query_str(params)),
                       c.method, {{"X-Key", "secret"}}, c.body};
    Result r = Fetch(service->fetcherWithRequest(request));
    if (c.code == 0) {
      EXPECT_EQ(r.error, nullptr);
      EXPECT_EQ(r.data, "reached");
    } else {
      ASSERT_NE(r.error, nullptr);
      EXPECT_EQ(r.error->domain(), kHTTPTransportErrorDomain);
      EXPECT_EQ(r.error->code(), c.code);
      EXPECT_FALSE(r.data.has_value());
    }
    std::lock_guard<std::mutex> l(mu);
    // For the targets outside the two servers this list would be empty in any case; there the
    // refused-URL code above is the real evidence.
    EXPECT_EQ(seen, c.seen);
  }

  // The request's own URL is held to the same rule.
  Result direct = Fetch(service->fetcherWithRequest(Get("http://192.0.2.1/model.zip")));
  ASSERT_NE(direct.error, nullptr);
  EXPECT_EQ(direct.error->code(), kHTTPRefusedURLErrorCode);
  EXPECT_EQ(direct.error->localizedDescription(),
            "The request failed: only https, or plain http to this machine, may be used.");
}

// A server that sends `chunk` for as long as the client reads.
void ServeEndlessBody(tools::LoopbackHttpServer& server, const std::string& path) {
  // Chunked replies announce no length, so a client can only enforce a limit by counting bytes as
  // they arrive. The provider is called again while it returns true, and a failed write, once the
  // client has gone, ends it.
  server.server().Get(path, [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, 'e');
      return sink.write(chunk.data(), chunk.size());
    });
  });
}

TEST(HTTPFetcherTest, BodiesAreCutOffAtTheirLimitWhileTheyArrive) {
  tools::LoopbackHttpServer server;
  ServeEndlessBody(server, "/endless");
  // Announces far more than it sends.
  server.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    // Announces 2^50 bytes, so here, unlike with the endless body, the excess is already visible
    // in the headers. The shift needs a 64-bit operand.
    res.set_content_provider(uint64_t{1} << 50, "application/zip",
                             [](size_t, size_t, httplib::DataSink& sink) {
                               static const std::string chunk(1024, 'h');
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  server.server().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1000, 'x'), "text/plain");
  });
  tools::TempDir dir("http_test");
  // The endless and huge bodies run against 1 MiB (1,048,576 bytes), in memory and to a file. The
  // 1000-byte body probes the boundary: a limit of 1000 accepts it and 999 does not, so the limit
  // is inclusive.
  struct Case {
    const char* path;
    bool to_file;
    uint64_t limit;
    bool success;
  } cases[] = {
      {"/endless", false, 1 << 20, false}, {"/endless", true, 1 << 20, false},
      {"/huge", false, 1 << 20, false},    {"/huge", true, 1 << 20, false},
      {"/exact", false, 1000, true},       {"/exact", true, 1000, true},
      {"/exact", false, 999, false},       {"/exact", true, 999, false},
  };
  auto service = HTTPFetcherService::Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.to_file ? " to a file, limit " : " in memory, limit ") +
                 std::to_string(c.limit));
    auto fetcher = service->fetcherWithRequest(Get(server.url(c.path)));
    fetcher->setMaximumBodyLength(c.limit);
    fs::path dest = dir.path() / "body";
    if (c.to_file) fetcher->setDestinationFileURL(dest);
    Result r = Fetch(fetcher);
    if (c.success) {
      EXPECT_EQ(r.error, nullptr);
      EXPECT_EQ(c.to_file ? tools::ReadFile(dest) : r.data.value_or(""), std::string(1000, 'x'));
      // The cases share one directory and one destination name, so a success must clean up or the
      // emptiness check of a later failing case would not hold.
      fs::remove(dest);
      continue;
    }
    ASSERT_NE(r.error, nullptr);
    EXPECT_EQ(r.error->domain(), kHTTPTransportErrorDomain);
    EXPECT_EQ(r.error->code(), kHTTPBodyTooLargeErrorCode);
    // The message names the limit, not the number of bytes received.
    EXPECT_EQ(r.error->localizedDescription(), "The request failed: the response is longer than " +
                                                   std::to_string(c.limit) + " bytes.");
    EXPECT_FALSE(r.data.has_value());
    EXPECT_TRUE(fs::is_empty(dir.path()));  // nothing kept, no partial file
  }
}

TEST(HTTPFetcherTest, BodiesKeptInMemoryHaveALimitByDefault) {
  tools::LoopbackHttpServer server;
  ServeEndlessBody(server, "/endless");
  auto service = HTTPFetcherService::Create();
  // No maximum is set here, so the built-in one applies: 67,108,864 bytes is 64 MiB, or 1024 of
  // the 64 KiB chunks, and the data after that must end the fetch.
  Result r = Fetch(service->fetcherWithRequest(Get(server.url("/endless"))));
  ASSERT_NE(r.error, nullptr);
  EXPECT_EQ(r.error->code(), kHTTPBodyTooLargeErrorCode);
  EXPECT_EQ(r.error->localizedDescription(),
            "The request failed: the response is longer than 67108864 bytes.");
}

TEST(HTTPFetcherTest, StalePartialFilesAreRemovedButNotThoseBeingWritten) {
  tools::LoopbackHttpServer server;
  std::promise<void> release;
  // Holds the handler back until the test fulfils the promise, which keeps the fetch unfinished
  // while the directory is swept.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> waiting{false};
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    waiting = true;
    released.wait();
    res.set_content("complete", "application/zip");
  });
  tools::TempDir dir("http_test");
  // Left by killed transfers, and files that only look alike.
  for (const char* name : {"model.zip.part-Ab3dE9", "other.zip.part-000000", "model.zip",
                           "notes.part-", "model.zip.part"}) {
    // Only the first two names have ".part-" followed by six letters or digits, and only they may
    // go. The others lack the suffix, the hyphen or the characters after it.
    tools::WriteFile(dir.path() / name, "left");
  }
  // One that another process is still writing: it holds the lock.
  tools::WriteFile(dir.path() / "busy.zip.part-XyZ123", "busy");
  // A flock lock belongs to this open of the file, so another open conflicts with it even within
  // one process. That lets the test play the other process, and a read-only descriptor is enough.
  int busy = ::open((dir.path() / "busy.zip.part-XyZ123").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  // And one that a fetch of this process is writing.
  auto service = HTTPFetcherService::Create();
  auto fetcher = service->fetcherWithRequest(Get(server.url("/slow")));
  fetcher->setDestinationFileURL(dir.path() / "live.zip");
  auto queue = CreateSerialQueue("test.http.callbacks");
  fetcher->setCallbackQueue(queue);
  std::promise<Result> done;
  // Started by hand because Fetch would block until completion, which cannot come before release
  // is fulfilled further down.
  fetcher->beginFetchWithCompletionHandler([&](std::optional<std::string> data, ErrorPtr error) {
    done.set_value(Result{std::move(data), std::move(error), true});
  });
  // Waits up to 4000 times 5 ms, or 20 s, for the request to reach the server. The partial file
  // must exist by then, though no body has been sent, since the count below looks for it.
  for (int i = 0; i < 4000 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(waiting);

  HTTPFetcher::removeStalePartialFilesInDirectory(dir.path());
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  // Seven files before the sweep: five left over, the locked one and the live partial. The two
  // stale ones go, and five remain.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.count("model.zip"), 1u);
  EXPECT_EQ(names.count("notes.part-"), 1u);
  EXPECT_EQ(names.count("model.zip.part"), 1u);
  EXPECT_EQ(names.count("busy.zip.part-XyZ123"), 1u);
  // The ending of the live partial's name is not known here, so it is matched by prefix; rfind
  // with position 0 matches only at the start.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("live.zip.part-", 0) == 0; }),
            1);

  // Lets the handler answer. The fetch must still end with a complete live.zip, which shows the
  // sweep did not disturb the file being written.
  release.set_value();
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(f.get().error, nullptr);
  EXPECT_EQ(tools::ReadFile(dir.path() / "live.zip"), "complete");
  ::close(busy);
  // Closing the descriptor dropped the lock, so the file spared by the first sweep now counts as
  // stale. The lock alone had protected it.
  HTTPFetcher::removeStalePartialFilesInDirectory(dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / "busy.zip.part-XyZ123"));
}

TEST(URLSessionConfigurationTest, BackgroundConfigurationsKeepTheirIdentifier) {
  // The dots and the underscore in the identifier must come back unchanged.
  auto c = URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier("a.b.session_config");
  EXPECT_TRUE(c.isBackground);
  EXPECT_EQ(c.identifier, "a.b.session_config");
  EXPECT_FALSE(URLSessionConfiguration::defaultSessionConfiguration().isBackground);
}

}  // namespace
}  // namespace platform
