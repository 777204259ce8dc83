/*
 * Builds one text line from subsystem, category, code and message, and picks the glog severity
 * that fits its syslog level.
 */
#include "toolkit/common/zrv_logger.h"

#include <glog/logging.h>

// Code 3000 gives "I-ZRV003000".
std::string ZRVMessageCode(long code) { return absl::StrFormat("I-ZRV%06ld", code); }

void ZRVLogBasic(int level, const std::string& subsystem, const std::string& category,
                 const std::string& message_code, const std::string& message) {
  const std::string line = subsystem + category + "[" + message_code + "] " + message;
  // Lower numbers are more severe, so levels 0 to 2 land here too.
  if (level <= ZRVLogLevelError) {
    LOG(ERROR) << line;
  } else if (level == ZRVLogLevelWarning) {
    LOG(WARNING) << line;
  } else if (level < ZRVLogLevelDebug) {
    LOG(INFO) << line;
  } else {
    VLOG(1) << line;
  }
}

void ZRVLogMessage(int level, long code, const std::string& message) {
  ZRVLogBasic(level, kZRVLogSubsystem, kZRVLogCategory, ZRVMessageCode(code), message);
}
