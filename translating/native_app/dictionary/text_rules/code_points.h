// Reading a UTF-8 text a code point at a time, as the span finder and the
// rules for names do.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_CODE_POINTS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_CODE_POINTS_H_

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The code point at `at` (U+FFFD for a malformed sequence); `next` is set
// past it.
inline UChar32 CodePointAt(absl::string_view text, size_t at, size_t* next) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT_OR_FFFD(text.data(), i, static_cast<int32_t>(text.size()), c);
  *next = static_cast<size_t>(i);
  return c;
}

// The code point before `at`, or U_SENTINEL at the start.
inline UChar32 CodePointBefore(absl::string_view text, size_t at) {
  if (at == 0) return U_SENTINEL;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(text.data(), 0, i, c);
  return c;
}

// A letter, digit, mark or "_": a character of a word. ASCII, most of what
// the span finder reads, is answered without a look-up.
inline bool IsWordChar(UChar32 c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_';
  }
  return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_CODE_POINTS_H_
