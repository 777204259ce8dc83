// Logging of the small-model framework.
//
// Every message is one line on standard error:
//   "[<SEVERITY>] brellm : <file>:<line>: <message>\n"
// where <file> is the source file name without its directories. A FATAL
// message ends the process with exit status 1 once it is written.
//
// Use through the macros:
//   BRELL_LOG(ERROR) << "Unable to get TaskSpec";
//   BRELL_CHECK(x) << "explanation";   // FATAL when x is false
//   BRELL_CHECK_EQ(a, b), _NE, _LT, _LE, _GT, _GE
// Checks are for broken invariants of the program only, never for what a
// model file or a caller's text can cause.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_INTERNAL_LOGGING_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_INTERNAL_LOGGING_H_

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

// Writes "[%s] %s : %s\n" (severity name, tag, text) to standard error and
// flushes it. Severity names outside 0..3 print as "UNKNOWN".
void LowLevelLogging(LogSeverity severity, const std::string& tag,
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
