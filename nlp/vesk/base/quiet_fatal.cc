/*
 * Logs under the caller's file and line; the temporary LogMessage emits when destroyed, before the
 * flush and exit.
 */
#include "nlp/vesk/base/quiet_fatal.h"

#include <glog/logging.h>

#include <cstdlib>

namespace vesk_base {

void QuietFatal(const char* file, int line, const std::string& message) {
  google::LogMessage(file, line, google::GLOG_ERROR).stream() << message;
  google::FlushLogFiles(google::GLOG_INFO);
  std::exit(1);
}

}  // namespace vesk_base
