// A log sink for tests: records the lines logged while it is installed.
#ifndef TOOLKIT_COMMON_ZRV_TEST_LOG_SINK_H_
#define TOOLKIT_COMMON_ZRV_TEST_LOG_SINK_H_

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

// Collects glog output in memory. The constructor and destructor register and remove the sink,
// glog calls send for messages in between, and tests read copies of the collected lines. One mutex
// guards the list, because messages can come from several threads.
class ZRVTestLogSink : public google::LogSink {
 public:
  struct Line {
    google::LogSeverity severity;
    std::string text;
  };

  ZRVTestLogSink() { google::AddLogSink(this); }
  ~ZRVTestLogSink() override { google::RemoveLogSink(this); }

  using google::LogSink::send;
  void send(google::LogSeverity severity, const char*, const char*, int, const std::tm*,
            const char* message, size_t message_len) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The text is bounded by message_len, not by a terminator.
    lines_.push_back({severity, std::string(message, message_len)});
  }

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

  // The lines that contain `fragment`.
  std::vector<Line> linesContaining(const std::string& fragment) const {
    std::vector<Line> out;
    // lines() locks mu_ itself, so this method must not hold it.
    for (const Line& line : lines()) {
      if (line.text.find(fragment) != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Line> lines_;
};

#endif  // TOOLKIT_COMMON_ZRV_TEST_LOG_SINK_H_
