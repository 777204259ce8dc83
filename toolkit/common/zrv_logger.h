// Logging of the toolkit's API layer. Every line carries a syslog level, a
// category and a message code; the toolkit's own lines use the category
// "[Zarvo]" and codes "I-ZRV%06ld", numbered per component in blocks of its
// own (see the ZRVLogCode constants).
#ifndef TOOLKIT_COMMON_ZRV_LOGGER_H_
#define TOOLKIT_COMMON_ZRV_LOGGER_H_

#include <string>

#include "absl/strings/str_format.h"

// Syslog severities, passed through unchanged.
enum ZRVLogLevel : int {
  ZRVLogLevelError = 3,
  ZRVLogLevelWarning = 4,
  ZRVLogLevelNotice = 5,
  ZRVLogLevelInfo = 6,
  ZRVLogLevelDebug = 7,
};

// First message code of each component's block.
enum ZRVLogCode : long {
  ZRVLogCodeModelPreferences = 3000,
  ZRVLogCodeModelDownloader = 4000,
  ZRVLogCodeRemoteConfig = 8000,
  ZRVLogCodeUsageStatistics = 15000,
  ZRVLogCodeFileManager = 16000,
  ZRVLogCodeTranslator = 21000,
  ZRVLogCodeTranslateModelLoader = 22000,
};

// The category of the toolkit's own log lines.
inline constexpr char kZRVLogCategory[] = "[Zarvo]";
// The subsystem under which the toolkit logs.
inline constexpr char kZRVLogSubsystem[] = "com.norvale.zarvo";

// "I-ZRV" and the code in six decimal digits with leading zeros.
std::string ZRVMessageCode(long code);

// The basic logging call: one line "<subsystem><category>[<message code>] <message>"
// at `level`. Errors and warnings go to the log at their severity,
// notices and informational lines at info, debug lines only with verbose
// logging (level 1) switched on.
void ZRVLogBasic(int level, const std::string& subsystem, const std::string& category,
                 const std::string& message_code, const std::string& message);

// Logs `message` at `level` under the toolkit's category with the message code
// of `code`.
void ZRVLogMessage(int level, long code, const std::string& message);

// Formatted form: ZRVLog(ZRVLogLevelWarning, 16000, "Failed to ... %s", path).
template <typename... Args>
void ZRVLog(int level, long code, const absl::FormatSpec<Args...>& format,
            const Args&... args) {
  ZRVLogMessage(level, code, absl::StrFormat(format, args...));
}

#endif  // TOOLKIT_COMMON_ZRV_LOGGER_H_
