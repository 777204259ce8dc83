// The quiet end of the process for a few consistency checks of the search
// on its own per-sentence data: the message is logged as an error and the
// process exits with status 1, without a crash report.
#ifndef NLP_VESK_BASE_QUIET_FATAL_H_
#define NLP_VESK_BASE_QUIET_FATAL_H_

#include <string>

namespace vesk_base {

[[noreturn]] void QuietFatal(const char* file, int line, const std::string& message);

}  // namespace vesk_base

#define VESK_QUIET_CHECK(condition, message)                                          \
  do {                                                                                \
    if (!(condition)) {                                                               \
      ::vesk_base::QuietFatal(__FILE__, __LINE__,                                     \
                              std::string("Check failed: " #condition " ") + (message)); \
    }                                                                                 \
  } while (false)

#endif  // NLP_VESK_BASE_QUIET_FATAL_H_
