// Test support of the remote-configuration tests: a loopback HTTP server and a
// fixture with a private data root, defaults, main bundle and service settings.
#ifndef TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_TEST_UTIL_H_
#define TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_TEST_UTIL_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "toolkit/remote_config/zrv_remote_config_project.h"
#include "toolkit/remote_config/zrv_remote_config_utils.h"

namespace zrv_test {

namespace fs = std::filesystem;

// An HTTP server on 127.0.0.1 for the duration of a test; it records every
// request it answers.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Recorded (with its body) before the response goes out, so a client
    // that has its answer finds its request recorded.
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<httplib::Request> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<httplib::Request> requests_;
};

inline constexpr char kProjectNumber[] = "123456789012";
inline constexpr char kAppCode[] = "0123456789abcdef012345";
inline constexpr char kAPIKey[] = "test-api-key-9f8e7d";
inline constexpr char kBundleIdentifier[] = "com.norvale.translation.test";

class RemoteConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zrv_remote_config_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("TRANSLATION_APP_DATA", (root_ / "data").c_str(), 1);
    defaults_ = std::make_shared<platform::UserDefaults>(root_ / "defaults.json");
    platform::UserDefaults::setStandardUserDefaults(defaults_);
    WriteFile(root_ / "bundle" / "Info.json",
              std::string("{\"CFBundleIdentifier\": \"") + kBundleIdentifier +
                  "\", \"CFBundleVersion\": \"42\"}");
    platform::Bundle::setMainBundlePath(root_ / "bundle");
    setenv(ZRVRemoteConfigInstallationsURLEnv, server_.url("/v1").c_str(), 1);
    setenv(ZRVRemoteConfigServerURLEnv, server_.url("/v1").c_str(), 1);
    setenv(ZRVRemoteConfigProjectNumberEnv, kProjectNumber, 1);
    setenv(ZRVRemoteConfigAppCodeEnv, kAppCode, 1);
    setenv(ZRVRemoteConfigAPIKeyEnv, kAPIKey, 1);
  }

  void TearDown() override {
    for (const char* env : {ZRVRemoteConfigInstallationsURLEnv, ZRVRemoteConfigServerURLEnv,
                            ZRVRemoteConfigProjectNumberEnv, ZRVRemoteConfigAppCodeEnv,
                            ZRVRemoteConfigAPIKeyEnv, "TRANSLATION_APP_DATA"}) {
      unsetenv(env);
    }
    platform::Bundle::setMainBundlePath({});
    platform::UserDefaults::setStandardUserDefaults(nullptr);
    fs::remove_all(root_);
  }

  static void WriteFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }

  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

  LoopbackServer server_;
  fs::path root_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::atomic<ZRVDate> now_{ZRVDateWithTimeIntervalSinceReferenceDate(800000000.0)};
};

}  // namespace zrv_test

#endif  // TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_TEST_UTIL_H_
