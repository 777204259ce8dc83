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

namespace util_logging {

// Starts glog for the program `argv0` as above. Once per process, before
// the first log line.
void InitCommandLineLogging(const char* argv0);

}  // namespace util_logging

#endif  // UTIL_LOGGING_COMMAND_LINE_H_
