/*
 * Parses numbers, splits text into views and finds a cut point that keeps UTF-8 characters whole.
 * Both number parsers let the C library read a prefix and then use OnlyWhitespaces to refuse
 * anything but blanks behind it.
 */
#include "nlp/brell/components/common/mobile/lite_strings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace nlp_brell {
namespace mobile {

bool OnlyWhitespaces(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    // Where char is signed, bytes from 0x80 up are negative, and passing them to isspace is
    // undefined.
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

bool LiteAtoi(const char* text, int* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  // strtol never clears errno, so an old ERANGE would reject a good number.
  errno = 0;
  const long parsed = std::strtol(text, &end, 0);
  if (end == text) return false;
  // With a 64-bit long, 2147483648 parses without ERANGE and only the comparison refuses it.
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  if (!OnlyWhitespaces(end)) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool LiteAtof(const char* text, float* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  *value = std::strtof(text, &end);
  if (end == text) return false;
  return OnlyWhitespaces(end);
}

std::vector<StringPiece> LiteStrSplit(StringPiece text, char delimiter) {
  std::vector<StringPiece> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == delimiter) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

namespace utils {

const char* GetSafeEndOfUtf8String(const char* text, size_t length) {
  static constexpr int kLengths[16] = {1, 1, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 2, 2, 3, 4};
  const char* end = text + length;
  const char* p = text;
  while (p < end && *p != '\0') {
    const int n = kLengths[static_cast<unsigned char>(*p) >> 4];
    // For "a\xE4\xB8" with length 3, the lead byte needs 3 bytes but 2 remain, so the result is
    // text + 1.
    if (n > end - p) break;
    p += n;
  }
  return p;
}

}  // namespace utils
}  // namespace mobile
}  // namespace nlp_brell
