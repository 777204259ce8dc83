#include "util/utf8/unilib.h"

#include <cstdint>
#include <cstring>

namespace UniLib {
namespace {

constexpr uint64_t kEachByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// True when all 8 bytes at p lie in 0x20..0x7E (printable ASCII): none has
// its high bit set, none reaches 0x7F when 1 is added, and none borrows
// when 0x20 is taken away.
inline bool EightPrintableAscii(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  const uint64_t above = (w + kEachByte) | w;
  const uint64_t below = (w - 0x20 * kEachByte) & ~w;
  return ((above | below) & kHighBits) == 0;
}

// Decodes one character strictly. Returns the bytes consumed (>= 1 when
// len >= 1); *ok tells whether they form a well-formed character.
inline int DecodeOne(const unsigned char* p, int len, char32* cp, bool* ok) {
  *ok = false;
  *cp = kReplacementChar;
  if (len <= 0) return 0;
  const unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    *ok = true;
    return 1;
  }
  int need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32 value;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;  // stray continuation byte, C0, C1, F5..FF
  }
  int i = 1;
  for (; i <= need; ++i) {
    if (i >= len) return i;  // cut off by the end: maximal subpart so far
    const unsigned char b = p[i];
    const unsigned char bl = (i == 1) ? lo : 0x80;
    const unsigned char bh = (i == 1) ? hi : 0xBF;
    if (b < bl || b > bh) return i;
    value = (value << 6) | (b & 0x3F);
  }
  *cp = value;
  *ok = true;
  return i;
}

}  // namespace

bool IsInterchangeValid(char32 c) {
  if (c < 0) return false;
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
  if (c <= 0x7E) return true;
  if (c < 0xA0) return false;
  if (c < 0xD800) return true;
  if (c < 0xE000) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  if (c > 0x10FFFF) return false;
  return (c & 0xFFFE) != 0xFFFE;
}

int DecodeStrict(const char* p, int len, char32* cp) {
  bool ok;
  char32 value;
  const int n =
      DecodeOne(reinterpret_cast<const unsigned char*>(p), len, &value, &ok);
  if (cp != nullptr) *cp = value;
  return n;
}

int DecodeStrictBackward(const char* p, int len, char32* cp) {
  if (cp != nullptr) *cp = kReplacementChar;
  if (len <= 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  const int end = len;
  // Every byte that is not a continuation byte starts a segment of the
  // forward decoding; look back over at most three continuation bytes.
  int start = end - 1;
  int back = 0;
  while (start > 0 && back < 3 && (s[start] & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  if ((s[start] & 0xC0) == 0x80) {
    // Only continuation bytes: the last one stands alone.
    return 1;
  }
  bool ok;
  char32 value;
  const int n = DecodeOne(s + start, end - start, &value, &ok);
  if (start + n == end) {
    if (cp != nullptr) *cp = value;
    return n;
  }
  // The segment starting at `start` ends earlier; the continuation bytes
  // after it are single ill-formed bytes.
  return 1;
}

bool IsStructurallyValid(absl::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  int len = static_cast<int>(text.size());
  while (len > 0) {
    if (*p < 0x80) {
      ++p;
      --len;
      continue;
    }
    bool ok;
    char32 cp;
    const int n = DecodeOne(p, len, &cp, &ok);
    if (!ok) return false;
    p += n;
    len -= n;
  }
  return true;
}

int SpanInterchangeValid(const char* p, int len) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  int i = 0;
  while (i < len) {
    while (len - i >= 8 && EightPrintableAscii(s + i)) i += 8;
    if (i >= len) break;
    const unsigned char c = s[i];
    if (c >= 0x20 && c <= 0x7E) {
      ++i;
      continue;
    }
    bool ok;
    char32 cp;
    const int n = DecodeOne(s + i, len - i, &cp, &ok);
    if (!ok || !IsInterchangeValid(cp)) return i;
    i += n;
  }
  return len < 0 ? 0 : len;
}

int EncodeUTF8Char(char32 c, char* buf) {
  if (c < 0) return 0;
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c <= 0x10FFFF) {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
  }
  return 0;
}

}  // namespace UniLib
