// Character-level operations on UTF-8 byte strings.
//
// Two ways of stepping occur, and each operation says which it uses:
//  - lead-byte stepping: a character's length comes from its first byte
//    (below 0xC0: 1, so a stray continuation byte is a character of one
//    byte; 0xC0 to 0xDF: 2; 0xE0 to 0xEF: 3; from 0xF0: 4), nothing is
//    validated, and a character cut off by the end of the input ends there:
//    no step ever passes the end of the input;
//  - text stepping: the bytes go through UnicodeText, which keeps
//    interchange-valid text and replaces each invalid character by a space
//    (logging a rate-limited warning that carries no text).
//
// ASCII classes are those of the C locale for bytes below 0x80; no byte of
// 0x80 or above belongs to any.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_STRING_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_STRING_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace string_utils {

// For NUL-terminated text: p plus the lead-byte length of its character,
// stopping early at a zero byte inside the character (never past the
// terminator).
const char* AdvanceOneUTF8Character(const char* p);
// For NUL-terminated text: lead-byte steps over n characters (n <= 0 moves
// nothing), stopping at a zero byte.
const char* AdvanceUTF8Characters(const char* p, int n);
// Lead-byte steps over n characters while p < end; never beyond end.
const char* SafeAdvanceUTF8Characters(const char* p, int n, const char* end);

// Text stepping: the characters in reverse order.
std::string ReverseUTF8String(absl::string_view s);
// Lead-byte stepping: appends one string (or view into s) per character;
// returns the number appended.
int SplitToUTF8Chars(absl::string_view s, std::vector<std::string>* chars);
int SplitToUTF8Chars(absl::string_view s, std::vector<absl::string_view>* chars);
// Text stepping: clears `points` and appends each code point; returns the
// count.
int SplitToUnicodePoints(absl::string_view s, std::vector<int>* points);

// Appends characters [start, end) of s to `out`: false when start < 0,
// start >= end, or s has fewer than `end` characters (counted by text
// stepping). The bytes are found by lead-byte steps bounded by the end of s.
bool GetUTF8Substring(absl::string_view s, int start, int end, std::string* out);
// The same into a new string, empty on failure.
std::string GetUTF8Substring(absl::string_view s, int start, int end);
// Lead-byte stepping within s: `count` characters from character `start`
// (count < 0: to the end); count 0, or a start beyond the end, gives an
// empty view.
absl::string_view UTF8Substring(absl::string_view s, int start, int count);
absl::string_view UTF8Prefix(absl::string_view s, int n);
absl::string_view UTF8Suffix(absl::string_view s, int start);

// Text stepping: the number of code points.
int UTF8StrLen(absl::string_view s);
// Text stepping: the number of code points that are not variation
// selectors (U+180B to U+180F, U+FE00 to U+FE0F, U+E0100 to U+E01EF).
int UTF8StrLenIgnoreVS(absl::string_view s);

// Text stepping: some code point above U+FFFF.
bool ContainNonBmpUnicodes(absl::string_view s);
// The UTF-8 of the code point (1 to 4 bytes); one that is not
// interchange-valid gives a single space and a warning.
std::string Char32ToUtf8String(int32_t codepoint);
// "U+4E2D" (or "u+4e2d", or bare hex) to the UTF-8 of that code point: the
// first "U+" and then the first "u+" are removed and the rest read as
// hexadecimal; text that is not a hexadecimal number gives "".
std::string UnicodeStringToUtf8String(absl::string_view s);
// Text stepping: the first code point, 0 for an empty s.
int Utf8StringToChar32(absl::string_view s);

// Removes every `first_tag`, turns every `second_tag` into a space, then trims
// ASCII whitespace at both ends.
void StripWordSeparatorTags(absl::string_view first_tag, absl::string_view second_tag,
                            std::string* s);

bool IsAllAsciiChar(absl::string_view s);  // true for ""
bool IsAllPunct(absl::string_view s);      // true for ""
bool IsAllDigit(absl::string_view s);      // true for ""
bool HasDigit(absl::string_view s);
bool IsAllAlpha(absl::string_view s);                   // true for ""
bool IsAllAlphaNum(absl::string_view s);                // true for ""
bool ContainsOnlyAlphaNumOrSpace(absl::string_view s);  // false for ""
// False unless s is non-empty, well-formed UTF-8; then whether some
// character's first byte is an ASCII letter or digit.
bool ContainsAlphaNum(absl::string_view s);
// Whether one of the characters is a Chinese letter.
bool HasChineseChar(absl::string_view s);

// Text stepping: the first and the last code point, re-encoded; "" for an
// empty string.
std::string GetFirstUTF8Char(const std::string& s);
std::string GetLastUTF8Char(const std::string& s);

// Whether some run of identical consecutive characters has at least `count`
// members; for an empty s, whether count <= 0.
bool ContainRepeatedUtf8Characters(absl::string_view s, int count);

}  // namespace string_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_STRING_UTILS_H_
