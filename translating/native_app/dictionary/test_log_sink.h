// Records the log lines written while it is installed (tests only).
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEST_LOG_SINK_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEST_LOG_SINK_H_

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace translating {
namespace native_app {
namespace mergeddict {

class TestLogSink : public google::LogSink {
 public:
  TestLogSink() { google::AddLogSink(this); }
  ~TestLogSink() override { google::RemoveLogSink(this); }

  using google::LogSink::send;
  void send(google::LogSeverity severity, const char*, const char*, int, const std::tm*,
            const char* message, size_t message_len) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(severity, std::string(message, message_len));
  }

  // Whether a line of `severity` reads exactly `text`.
  bool Contains(google::LogSeverity severity, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& line : lines_) {
      if (line.first == severity && line.second == text) return true;
    }
    return false;
  }

  // The lines of `severity`, in order.
  std::vector<std::string> Lines(google::LogSeverity severity) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      if (line.first == severity) out.push_back(line.second);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<google::LogSeverity, std::string>> lines_;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEST_LOG_SINK_H_
