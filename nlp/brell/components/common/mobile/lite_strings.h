// Small text utilities of the small-model framework: number parsing,
// splitting and appending.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_LITE_STRINGS_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_LITE_STRINGS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace nlp_brell {
namespace mobile {

// A view of bytes owned elsewhere.
using StringPiece = absl::string_view;

// True when every byte is C-locale white space (space, \t, \n, \v, \f, \r);
// true for the empty text, false for null.
bool OnlyWhitespaces(const char* text);

// strtol in base 0 (sign, leading blanks, "0x" hexadecimal, leading-0
// octal). Succeeds when something was consumed, the value fits int32 and only
// white space follows; `value` is written only on success. False for null.
bool LiteAtoi(const char* text, int* value);
inline bool LiteAtoi(const std::string& text, int* value) {
  return LiteAtoi(text.c_str(), value);
}

// strtof; `value` receives strtof's result before the checks (something
// consumed, only white space after). False for null.
bool LiteAtof(const char* text, float* value);
inline bool LiteAtof(const std::string& text, float* value) {
  return LiteAtof(text.c_str(), value);
}

// Cuts `text` at every `delimiter` byte: one more piece than there are
// delimiters, empty pieces included; the empty text gives no piece. The
// pieces view `text`.
std::vector<StringPiece> LiteStrSplit(StringPiece text, char delimiter);

// Appends each piece to `out` in order.
inline void LiteStrAppend(std::string* out) { (void)out; }
template <typename First, typename... Rest>
void LiteStrAppend(std::string* out, const First& first,
                   const Rest&... rest) {
  out->append(StringPiece(first).data(), StringPiece(first).size());
  LiteStrAppend(out, rest...);
}

namespace utils {

// The end of the last whole UTF-8 character within text[0, length): walks
// by lead bytes (the character length from the lead byte's high four bits;
// a continuation byte met as a lead byte counts as one byte) and stops at
// `length`, at a zero byte, or before a character that would run past the
// limit.
const char* GetSafeEndOfUtf8String(const char* text, size_t length);

}  // namespace utils
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_LITE_STRINGS_H_
