// Logging of the small-model framework, carried by the project's log (glog)
// like every other line of the engine.
//
// Every message is one line of the log at its severity, from the caller's
// file and line, whose text is the tag and the message:
//   "brellm : <message>"
// INFO, WARNING and ERROR go to glog's severities of those names; a FATAL
// message is written at ERROR as "brellm : fatal: <message>" and then ends
// the process with exit status 1 (glog's own FATAL would abort instead).
//
// Use through the macros:
//   BRELL_LOG(ERROR) << "Unable to get TaskSpec";
//   BRELL_VLOG(1) << "No tag-map: no tagger";  // glog's VLOG, same text form
//   BRELL_CHECK(x) << "explanation";   // FATAL when x is false
//   BRELL_CHECK_EQ(a, b), _NE, _LT, _LE, _GT, _GE
// Checks are for broken invariants of the program only, never for what a
// model file or a caller's text can cause. A normal condition (a model
// without an optional part) is logged with BRELL_VLOG, never as an error.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_INTERNAL_LOGGING_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_INTERNAL_LOGGING_H_

#include <glog/logging.h>

#include <sstream>
#include <string>

namespace nlp_brell {
namespace mobile {
namespace internal_logging {

enum LogSeverity {
  FATAL = 0,
  ERROR = 1,
  WARNING = 2,
  INFO = 3,
  // Reported as ERROR; never ends the process. The feature-description
  // parameter parsers use it for values they replace by a default.
  NONFATAL_ERROR = 4,
};

// The tag of every line.
inline constexpr char kTag[] = "brellm";

// Writes one line "<tag> : <message>" to the log at `severity`, as from
// `file_name` and `line_number`; NONFATAL_ERROR and any value outside 0..4
// are written at ERROR, FATAL as described above (without ending the
// process: LogMessage does that).
void LowLevelLogging(LogSeverity severity, const char* file_name,
                     int line_number, const std::string& tag,
                     const std::string& message);

// Collects one message; writes it when destroyed.
class LogMessage {
 public:
  LogMessage(LogSeverity severity, const char* file_name, int line_number);
  ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  LogSeverity severity_;
  const char* file_name_;
  int line_number_;
  std::ostringstream stream_;
};

// Swallows a stream expression; lets a check compile to nothing on success.
class NullStream {
 public:
  template <typename T>
  NullStream& operator<<(const T&) {
    return *this;
  }
};

// Turns "stream << ..." into a void expression for the ?: of the checks.
struct Voidify {
  void operator&(std::ostream&) {}
};

}  // namespace internal_logging
}  // namespace mobile
}  // namespace nlp_brell

#define BRELL_LOG(severity)                                             \
  ::nlp_brell::mobile::internal_logging::LogMessage(                    \
      ::nlp_brell::mobile::internal_logging::severity, __FILE__, __LINE__) \
      .stream()

#define BRELL_VLOG(level)                                                \
  VLOG(level) << ::nlp_brell::mobile::internal_logging::kTag << " : "

#define BRELL_CHECK(condition)                                   \
  (condition) ? (void)0                                          \
              : ::nlp_brell::mobile::internal_logging::Voidify() & \
                    BRELL_LOG(FATAL) << "check failed: \"" #condition

#define BRELL_CHECK_OP(op, a, b)                                       \
  ((a)op(b)) ? (void)0                                                 \
             : ::nlp_brell::mobile::internal_logging::Voidify() &      \
                   BRELL_LOG(FATAL) << "check failed: \"(" #a ") " #op \
                                       " (" #b ")"
#define BRELL_CHECK_EQ(a, b) BRELL_CHECK_OP(==, a, b)
#define BRELL_CHECK_NE(a, b) BRELL_CHECK_OP(!=, a, b)
#define BRELL_CHECK_LT(a, b) BRELL_CHECK_OP(<, a, b)
#define BRELL_CHECK_LE(a, b) BRELL_CHECK_OP(<=, a, b)
#define BRELL_CHECK_GT(a, b) BRELL_CHECK_OP(>, a, b)
#define BRELL_CHECK_GE(a, b) BRELL_CHECK_OP(>=, a, b)

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_INTERNAL_LOGGING_H_
