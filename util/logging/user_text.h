// The user's text in log lines.
//
// What a user translates is theirs: a log line at INFO or above, or at a
// verbose level below kUserTextVerbosity, never carries it, nor any piece of
// it (sentences, tokens, words, tags, translations). Such a line says what
// happened with sizes and counts. A dump that a developer needs in order to
// see the text itself is logged with VLOG_USER_TEXT, at a level switched on
// only by hand (--v=5 or GLOG_v=5).
#ifndef UTIL_LOGGING_USER_TEXT_H_
#define UTIL_LOGGING_USER_TEXT_H_

#include <glog/logging.h>

namespace util_logging {

// The lowest verbose level whose lines may carry the user's text.
inline constexpr int kUserTextVerbosity = 5;

}  // namespace util_logging

#define VLOG_USER_TEXT VLOG(::util_logging::kUserTextVerbosity)
#define VLOG_USER_TEXT_IS_ON VLOG_IS_ON(::util_logging::kUserTextVerbosity)

#endif  // UTIL_LOGGING_USER_TEXT_H_
