/*
 * Collects glog messages in a list guarded by a mutex. glog calls send for each message while the
 * sink is registered, and the query methods filter the copy that Lines returns. They therefore
 * hold no lock while comparing, and must not take mu_ around Lines, since the mutex is not
 * reentrant.
 */
#include "tools/testing/log_capture.h"

namespace tools {

LogCapture::LogCapture() { google::AddLogSink(this); }

LogCapture::~LogCapture() { google::RemoveLogSink(this); }

void LogCapture::send(google::LogSeverity severity, const char*, const char*, int,
                      const google::LogMessageTime&, const char* message, size_t message_len) {
  absl::MutexLock lock(&mu_);
  // The text is bounded by message_len, so no terminating zero is relied on.
  lines_.push_back({severity, std::string(message, message_len)});
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  absl::MutexLock lock(&mu_);
  return lines_;
}

std::vector<std::string> LogCapture::Texts(google::LogSeverity severity) const {
  std::vector<std::string> out;
  // The loop keeps the returned copy alive to its end, so lines logged meanwhile do not disturb
  // it.
  for (const Line& line : Lines()) {
    if (line.severity == severity) out.push_back(line.text);
  }
  return out;
}

bool LogCapture::Contains(google::LogSeverity severity, const std::string& text) const {
  for (const Line& line : Lines()) {
    if (line.severity == severity && line.text == text) return true;
  }
  return false;
}

std::vector<LogCapture::Line> LogCapture::LinesContaining(const std::string& fragment) const {
  std::vector<Line> out;
  for (const Line& line : Lines()) {
    if (line.text.find(fragment) != std::string::npos) out.push_back(line);
  }
  return out;
}

int LogCapture::Count(google::LogSeverity severity, const std::string& fragment) const {
  int count = 0;
  for (const Line& line : Lines()) {
    // An empty fragment is found in every text, so it counts all lines of the severity.
    if (line.severity == severity && line.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

void LogCapture::Clear() {
  absl::MutexLock lock(&mu_);
  lines_.clear();
}

}  // namespace tools
