// A log sink for tests: records every line logged while it is installed, from
// any thread, so that a test can assert what was logged.
#ifndef TOOLS_TESTING_LOG_CAPTURE_H_
#define TOOLS_TESTING_LOG_CAPTURE_H_

#include <glog/logging.h>

#include <cstddef>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

namespace tools {

class LogCapture : public google::LogSink {
 public:
  struct Line {
    google::LogSeverity severity;
    std::string text;  // the message, without the log prefix
  };

  // Installs the sink; the destructor removes it.
  LogCapture();
  ~LogCapture() override;

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line, in the order it was logged.
  std::vector<Line> Lines() const;
  // The texts of the lines of `severity`, in order.
  std::vector<std::string> Texts(google::LogSeverity severity) const;
  // Whether a line of `severity` reads exactly `text`.
  bool Contains(google::LogSeverity severity, const std::string& text) const;
  // The lines whose text contains `fragment`, in order.
  std::vector<Line> LinesContaining(const std::string& fragment) const;
  // How many lines of `severity` contain `fragment`.
  int Count(google::LogSeverity severity, const std::string& fragment) const;
  // Forgets the lines recorded so far.
  void Clear();

  using google::LogSink::send;
  void send(google::LogSeverity severity, const char* full_filename, const char* base_filename,
            int line, const google::LogMessageTime& time, const char* message,
            size_t message_len) override;

 private:
  // Taken under glog's own lock. An abseil mutex tells the thread sanitizer
  // when it is destroyed, so a mutex made later at its address (a test's
  // locals reuse the stack) does not inherit its lock order; std::mutex
  // does not.
  mutable absl::Mutex mu_;
  std::vector<Line> lines_ ABSL_GUARDED_BY(mu_);
};

// Sets glog's verbose level (FLAGS_v) while it lives; verbose lines reach
// a LogCapture then. Not for tests that run threads of their own logging
// concurrently with its construction or destruction.
class ScopedVerbosity {
 public:
  explicit ScopedVerbosity(int level) : saved_(FLAGS_v) { FLAGS_v = level; }
  ~ScopedVerbosity() { FLAGS_v = saved_; }

  ScopedVerbosity(const ScopedVerbosity&) = delete;
  ScopedVerbosity& operator=(const ScopedVerbosity&) = delete;

 private:
  int saved_;
};

}  // namespace tools

#endif  // TOOLS_TESTING_LOG_CAPTURE_H_
