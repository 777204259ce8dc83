#include "nlp/brell/components/common/mobile/internal_logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nlp_brell {
namespace mobile {
namespace internal_logging {
namespace {

const char* SeverityName(LogSeverity severity) {
  switch (severity) {
    case FATAL:
      return "FATAL";
    case ERROR:
      return "ERROR";
    case WARNING:
      return "WARNING";
    case INFO:
      return "INFO";
    default:
      return "UNKNOWN";
  }
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

}  // namespace

void LowLevelLogging(LogSeverity severity, const std::string& tag,
                     const std::string& message) {
  std::fprintf(stderr, "[%s] %s : %s\n", SeverityName(severity), tag.c_str(),
               message.c_str());
  std::fflush(stderr);
}

LogMessage::LogMessage(LogSeverity severity, const char* file_name,
                       int line_number)
    : severity_(severity) {
  stream_ << BaseName(file_name) << ":" << line_number << ": ";
}

LogMessage::~LogMessage() {
  LogSeverity severity = severity_ == NONFATAL_ERROR ? ERROR : severity_;
  LowLevelLogging(severity, "brellm", stream_.str());
  if (severity == FATAL) std::exit(1);
}

}  // namespace internal_logging
}  // namespace mobile
}  // namespace nlp_brell
