// Records the glog lines written while it is installed, for tests that
// assert what was logged.
#ifndef TOOLS_TESTING_LOG_CAPTURE_H_
#define TOOLS_TESTING_LOG_CAPTURE_H_

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tools {

class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  using google::LogSink::send;
  void send(google::LogSeverity severity, const char*, const char*, int,
            const std::tm*, const char* message, size_t length) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(severity, std::string(message, length));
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

  // How many lines of `severity` contain `text`.
  int Count(google::LogSeverity severity, const std::string& text) const {
    int count = 0;
    for (const std::string& line : Lines(severity)) {
      if (line.find(text) != std::string::npos) ++count;
    }
    return count;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<google::LogSeverity, std::string>> lines_;
};

}  // namespace tools

#endif  // TOOLS_TESTING_LOG_CAPTURE_H_
