// Logging of the programs a person runs on the command line (the app host,
// the tools the README names).
//
// They log to standard error, which a person at a terminal reads with the
// program's answers: by default only warnings and errors show, so a normal
// run writes nothing there. glog's environment variables ask for more:
//   GLOG_minloglevel   the lowest severity shown (0 INFO, 1 WARNING,
//                      2 ERROR), taken as given;
//   GLOG_v, GLOG_vmodule  verbose lines (written at INFO severity), so with
//                      either set the INFO lines show too unless
//                      GLOG_minloglevel says otherwise.
// Which verbose level may carry the user's text: user_text.h.
#ifndef UTIL_LOGGING_COMMAND_LINE_H_
#define UTIL_LOGGING_COMMAND_LINE_H_

#include <ostream>
#include <string>

#include "absl/strings/string_view.h"

namespace util_logging {

// Starts glog for the program `argv0` as above. Once per process, before
// the first log line.
void InitCommandLineLogging(const char* argv0);

// A text the program was given (an argument or a line of standard input) as
// well-formed UTF-8: a byte that is not UTF-8 (each maximal ill-formed
// subpart of the strict decoding, util/utf8/unilib.h) becomes U+FFFD, and
// `warnings` (standard error) is told so in one
// line, "PROGRAM: warning: WHERE is not valid UTF-8: N byte sequence(s)
// replaced by U+FFFD", which names where the text came from ("argument 2",
// "line 5 of standard input"), never the text. A well-formed text comes back
// as it is, with nothing said.
std::string WellFormedText(absl::string_view program, absl::string_view where,
                           absl::string_view text, std::ostream& warnings);

}  // namespace util_logging

#endif  // UTIL_LOGGING_COMMAND_LINE_H_
