/*
 * A severity and a streamed text become one glog line here. LogMessage gathers the text in its
 * stream while the caller's expression runs, and its destructor passes the finished text to
 * LowLevelLogging, which picks the glog level and writes the line.
 */
#include "nlp/brell/components/common/mobile/internal_logging.h"

#include <cstdlib>

namespace nlp_brell {
namespace mobile {
namespace internal_logging {

void LowLevelLogging(LogSeverity severity, const char* file_name,
                     int line_number, const std::string& tag,
                     const std::string& message) {
  google::LogSeverity level = google::GLOG_ERROR;
  const char* mark = "";
  switch (severity) {
    case INFO:
      level = google::GLOG_INFO;
      break;
    case WARNING:
      level = google::GLOG_WARNING;
      break;
    case FATAL:
      mark = "fatal: ";
      break;
    default:
      break;
  }
  google::LogMessage(file_name, line_number, level).stream()
      << tag << " : " << mark << message;
}

LogMessage::LogMessage(LogSeverity severity, const char* file_name,
                       int line_number)
    : severity_(severity), file_name_(file_name), line_number_(line_number) {}

LogMessage::~LogMessage() {
  LowLevelLogging(severity_, file_name_, line_number_, kTag, stream_.str());
  if (severity_ == FATAL) {
    // std::exit does not unwind the stack and glog may still hold lines in buffers, so flushing
    // from INFO upwards gets the fatal line and those before it into the log files.
    google::FlushLogFiles(google::GLOG_INFO);
    std::exit(1);
  }
}

}  // namespace internal_logging
}  // namespace mobile
}  // namespace nlp_brell
