// Small UTF-8 and code-point predicates shared by UnicodeText and the
// Unicode property classes.
//
// Decoding rules used here:
//  - "strict": the Unicode Standard's well-formedness rule with one U+FFFD
//    per maximal ill-formed subpart; surrogates, overlongs, C0, C1, F5..FF
//    and values above U+10FFFF are ill-formed. Never reads past the length.
//  - "lead-byte length": the byte count a lead byte announces without any
//    validation: 1 for 00..BF, 2 for C0..DF, 3 for E0..EF, 4 for F0..FF.

#ifndef UTIL_UTF8_UNILIB_H_
#define UTIL_UTF8_UNILIB_H_

#include <cstdint>

#include "absl/strings/string_view.h"

typedef int32_t char32;

namespace UniLib {

constexpr char32 kReplacementChar = 0xFFFD;

// True for continuation bytes 0x80..0xBF.
inline bool IsTrailByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte count announced by a lead byte (no validation).
inline int LeadByteLength(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

// Decodes the character at `p` by the lead-byte rule, without validation:
// an ASCII byte is itself, a stray continuation byte (80..BF) reads as
// U+FFFD, and any other lead byte combines the low bits of the
// LeadByteLength(p[0]) - 1 bytes after it. Reads exactly that many bytes.
inline char32 DecodeByLeadByte(const char* p) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  const unsigned char c = s[0];
  if (c < 0x80) return c;
  if (c < 0xC0) return kReplacementChar;
  if (c < 0xE0) return ((c & 0x1F) << 6) | (s[1] & 0x3F);
  if (c < 0xF0) {
    return ((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  }
  return ((c & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) |
         (s[3] & 0x3F);
}

// 0..U+D7FF or U+E000..U+10FFFF.
inline bool IsValidCodepoint(char32 c) {
  return (c >= 0 && c < 0xD800) || (c >= 0xE000 && c <= 0x10FFFF);
}

// The interchange-valid code points: tab, LF, FF, CR, U+0020..U+007E,
// U+00A0..U+D7FF, U+E000..U+FDCF and U+FDF0..U+10FFFF without the
// non-characters U+nFFFE and U+nFFFF.
bool IsInterchangeValid(char32 c);

// Strictly decodes the character at the start of `p` (at most `len` bytes).
// Returns the number of bytes consumed (0 only when len <= 0) and stores the
// code point, or U+FFFD for a maximal ill-formed subpart, in *cp.
int DecodeStrict(const char* p, int len, char32* cp);

// Strictly decodes the character that ends at `p + len` (going backward over
// at most `len` bytes). Returns the bytes consumed (0 only when len <= 0).
// Gives the same character boundaries as forward strict decoding.
int DecodeStrictBackward(const char* p, int len, char32* cp);

// Well-formed UTF-8 (RFC 3629).
bool IsStructurallyValid(absl::string_view text);

// Length of the longest prefix of well-formed UTF-8 whose code points are
// all interchange-valid.
int SpanInterchangeValid(const char* p, int len);

inline bool IsInterchangeValid(const char* p, int len) {
  return SpanInterchangeValid(p, len) == len;
}

// Encodes a valid code point (surrogates included, in their three-byte
// form) into buf; returns the byte count, or 0 for negative values and
// values above U+10FFFF.
int EncodeUTF8Char(char32 c, char* buf);

}  // namespace UniLib

#endif  // UTIL_UTF8_UNILIB_H_
