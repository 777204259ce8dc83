// Test support of the remote-configuration tests: a loopback HTTP server and a
// fixture with a private data root, defaults, main bundle and service settings.
#ifndef TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_TEST_UTIL_H_
#define TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_TEST_UTIL_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "toolkit/remote_config/zrv_remote_config_project.h"
#include "toolkit/remote_config/zrv_remote_config_utils.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/files.h"
#include "tools/testing/loopback_http_server.h"

namespace zrv_test {

namespace fs = std::filesystem;

// An HTTP server on 127.0.0.1 for the duration of a test; it records every
// request it answers.
class LoopbackServer {
 public:
  LoopbackServer()
      : http_([this](httplib::Server& server) {
          // Recorded (with its body) before the response goes out, so a
          // client that has its answer finds its request recorded.
          server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(req);
          });
        }) {}
  httplib::Server& server() { return http_.server(); }
  std::string url(const std::string& path) const { return http_.url(path); }
  std::vector<httplib::Request> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  std::mutex mu_;
  std::vector<httplib::Request> requests_;
  // Last, so that it stops before the records go.
  tools::LoopbackHttpServer http_;
};

inline constexpr char kProjectNumber[] = "123456789012";
inline constexpr char kAppCode[] = "0123456789abcdef012345";
inline constexpr char kAPIKey[] = "test-api-key-9f8e7d";
inline constexpr char kBundleIdentifier[] = "com.norvale.translation.test";

class RemoteConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.WriteBundleInfo(std::string("{\"CFBundleIdentifier\": \"") + kBundleIdentifier +
                         "\", \"CFBundleVersion\": \"42\"}");
    env_.SetEnvironmentVariable(ZRVRemoteConfigInstallationsURLEnv, server_.url("/v1"));
    env_.SetEnvironmentVariable(ZRVRemoteConfigServerURLEnv, server_.url("/v1"));
    env_.SetEnvironmentVariable(ZRVRemoteConfigProjectNumberEnv, kProjectNumber);
    env_.SetEnvironmentVariable(ZRVRemoteConfigAppCodeEnv, kAppCode);
    env_.SetEnvironmentVariable(ZRVRemoteConfigAPIKeyEnv, kAPIKey);
  }

  static unsigned FileMode(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  // Runs the main loop until `done` holds (at most 20 seconds).
  static bool WaitFor(const std::function<bool()>& done) {
    return platform::RunMainLoopUntil(done, std::chrono::seconds(20));
  }

  // A fixed "now" for the clients.
  ZRVClock Clock() {
    return [this] { return now_.load(); };
  }

  tools::ScopedAppEnvironment env_{"zrv_remote_config"};  // undone last
  LoopbackServer server_;
  const fs::path root_ = env_.root();
  std::shared_ptr<platform::UserDefaults> defaults_ = env_.defaults();
  std::atomic<ZRVDate> now_{ZRVDateWithTimeIntervalSinceReferenceDate(800000000.0)};
};

}  // namespace zrv_test

#endif  // TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_TEST_UTIL_H_
