// The report of corrupt compiled-in conversion data: prints
// "FATAL ERROR: assertion error in <file> line <n>: <text>" to the standard
// error stream and aborts.
#ifndef I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_ASSERT_H_
#define I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_ASSERT_H_

#include <cstdio>
#include <cstdlib>

#define C2C_ASSERT(condition, text)                                        \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "FATAL ERROR: assertion error in %s line %d: %s\n", \
                   __FILE__, __LINE__, text);                              \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

#endif  // I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_ASSERT_H_
