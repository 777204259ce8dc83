// Records the log lines written while it is installed (tests only).

#ifndef TOOLS_LM_IMAGE_LOG_CAPTURE_H_
#define TOOLS_LM_IMAGE_LOG_CAPTURE_H_

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tools {
namespace lm_image {

// Collects glog messages in memory from construction to destruction, so that a test can ask what
// was logged. glog calls send, possibly from several threads, which appends severity and text to
// lines_; the query methods read the same vector, and mu_ guards each access. Registration holds a
// plain pointer to this object, so the destructor has to end it.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }

  using google::LogSink::send;
  void send(google::LogSeverity severity, const char*, const char*, int, const std::tm*,
            const char* message, size_t message_len) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The text is delimited by its length, so exactly that many bytes are copied instead of
    // reading up to a terminator.
    lines_.emplace_back(severity, std::string(message, message_len));
  }

  // Whether a line of `severity` reads exactly `text`.
  bool Has(google::LogSeverity severity, const std::string& text) const {
    // Lines takes mu_ itself; locking it here as well would deadlock, because std::mutex is not
    // recursive.
    for (const std::string& line : Lines(severity)) {
      if (line == text) return true;
    }
    return false;
  }

  // Whether a line of any severity contains `text`.
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& line : lines_) {
      if (line.second.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> Lines(google::LogSeverity severity) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      if (line.first == severity) out.push_back(line.second);
    }
    return out;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<google::LogSeverity, std::string>> lines_;
};

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_LOG_CAPTURE_H_
