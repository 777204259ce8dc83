#include "util/utf8/unilib.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "absl/base/config.h"

namespace UniLib {
namespace {

constexpr uint64_t kEachByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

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

// The 8 (4) bytes at p as a little-endian number: byte 0 is the lowest.
inline uint64_t Load64LittleEndian(const unsigned char* p) {
#if defined(ABSL_IS_LITTLE_ENDIAN)
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
#else
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
#endif
}

inline uint32_t Load32LittleEndian(const unsigned char* p) {
#if defined(ABSL_IS_LITTLE_ENDIAN)
  uint32_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
#else
  return p[0] | (p[1] << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
#endif
}

// Whole words of the most frequent text. `w` holds the 8 bytes at a
// character boundary (byte 0 lowest). When they are printable ASCII
// (0x20..0x7E) and two-byte characters led by C3..DF, returns how many of
// them are known to be interchange-valid: 8, or 7 when the last byte leads a
// character that goes on. Otherwise (controls, other forms, anything
// ill-formed) 0, and the caller goes one character at a time.
//
// Every byte is classified at once through its top bits, each moved to bit
// 7 of its own byte: continuation bytes are 10xxxxxx, two-byte leads
// 110xxxxx, longer leads 111xxxxx. The ASCII bytes are checked with the
// other bytes raised to 0x40..0x7F first, so that no carry or borrow crosses
// into a neighbour.
inline int SimpleWordLength(uint64_t w) {
  const uint64_t high = w & kHighBits;
  if (high == 0) {
    const uint64_t above = w + kEachByte;
    const uint64_t below = (w - 0x20 * kEachByte) & ~w;
    return ((above | below) & kHighBits) == 0 ? 8 : 0;
  }
  const uint64_t bit6 = (w << 1) & kHighBits;
  const uint64_t bit5 = (w << 2) & kHighBits;
  const uint64_t trails = high & ~bit6;
  const uint64_t leads2 = high & bit6 & ~bit5;
  const uint64_t longer = high & bit6 & bit5;
  const uint64_t ascii = ~w & kHighBits;
  const uint64_t raised = (w & ~kHighBits) | (high >> 1);
  const uint64_t bad_ascii =
      ((raised + kEachByte) | ((raised - 0x20 * kEachByte) & ~raised)) & ascii;
  // Leads C0..C2 (overlong forms, and C1 controls after C2) have their low
  // five bits below 3.
  const uint64_t low_leads = leads2 & ~(((w & 0x1F * kEachByte) + 0x7D * kEachByte) & kHighBits);
  if ((longer | bad_ascii | low_leads) != 0 || trails != (leads2 << 8)) return 0;
  return 8 - static_cast<int>(leads2 >> 63);
}

// The length of the character at p when it is a three-byte one that needs
// no more than its continuation bytes and the range of its second byte
// checked: led by E0..EE (most of the BMP: CJK, Thai and the Indic scripts
// included). 0 otherwise. Reads 4 bytes, so that the test is one load.
inline int CommonThreeByteLength(const unsigned char* p) {
  const uint32_t w = Load32LittleEndian(p);
  // Lead E0..EF with two continuation bytes.
  if ((w & 0xC0C0F0) != 0x8080E0) return 0;
  // The lead's low four bits in 1..12 or 14: any continuation bytes.
  const uint32_t lead = w & 0xF;
  if (((0x5FFE >> lead) & 1) != 0) return 3;
  // E0 with a second byte A0..BF (no overlong form), ED with one 80..9F
  // (no surrogate).
  const uint32_t second = (w >> 8) & 0xE0;
  return (lead == 0x0 && second == 0xA0) || (lead == 0xD && second == 0x80)
             ? 3
             : 0;
}

// True for a continuation byte 0x80..0xBF.
inline bool Trail(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed, interchange-valid character of two to four
// bytes at p (at most `rest` bytes), or 0 when there is none. The lead byte
// decides which second bytes are allowed (no overlong forms, surrogates or
// values above U+10FFFF) and where the excluded code points can lie: C1
// controls only after C2, U+FDD0..U+FDEF and U+FFFE/U+FFFF only after EF,
// the other non-characters U+nFFFE/U+nFFFF only in four-byte forms.
inline int InterchangeValidLength(const unsigned char* p, std::ptrdiff_t rest) {
  const unsigned char c = p[0];
  if (c < 0xC2) return 0;  // continuation byte or overlong C0/C1
  if (c < 0xE0) {
    if (rest < 2) return 0;
    const unsigned char b1 = p[1];
    return (c == 0xC2 ? b1 >= 0xA0 && b1 <= 0xBF : Trail(b1)) ? 2 : 0;
  }
  if (c < 0xF0) {
    if (rest < 3) return 0;
    const unsigned char b1 = p[1];
    const unsigned char b2 = p[2];
    if (!Trail(b1) || !Trail(b2)) return 0;
    if (c != 0xE0 && c < 0xED) return 3;  // most of the BMP, CJK included
    if (c == 0xE0) return b1 >= 0xA0 ? 3 : 0;
    if (c == 0xED) return b1 <= 0x9F ? 3 : 0;
    if (c == 0xEF) {
      const char32 cp = 0xF000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
      return (cp >= 0xFDD0 && cp <= 0xFDEF) || cp >= 0xFFFE ? 0 : 3;
    }
    return 3;
  }
  if (c > 0xF4 || rest < 4) return 0;
  const unsigned char b1 = p[1];
  const unsigned char b2 = p[2];
  const unsigned char b3 = p[3];
  if (!Trail(b1) || !Trail(b2) || !Trail(b3)) return 0;
  if (c == 0xF0 && b1 < 0x90) return 0;
  if (c == 0xF4 && b1 > 0x8F) return 0;
  // U+nFFFE and U+nFFFF: the low 16 bits are all ones but the last.
  if ((b1 & 0x0F) == 0x0F && b2 == 0xBF && b3 >= 0xBE) return 0;
  return 4;
}

// The length of the well-formed character of two to four bytes at p (at
// most `rest` bytes), or 0 when there is none: DecodeOne's rule without
// the code point.
inline int WellFormedLength(const unsigned char* p, std::ptrdiff_t rest) {
  const unsigned char c = p[0];
  if (c < 0xC2) return 0;  // continuation byte or overlong C0/C1
  if (c < 0xE0) return rest >= 2 && Trail(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (rest < 3 || !Trail(p[1]) || !Trail(p[2])) return 0;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
    return 3;
  }
  if (c > 0xF4 || rest < 4 || !Trail(p[1]) || !Trail(p[2]) || !Trail(p[3])) {
    return 0;
  }
  if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
  return 4;
}

// The length of the interchange-valid character at p (at most `rest`
// bytes), or 0 when there is none.
inline int CharLength(const unsigned char* p, std::ptrdiff_t rest) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    return (c >= 0x20 && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D ? 1
                                                                                         : 0;
  }
  return InterchangeValidLength(p, rest);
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
    // Runs of ASCII eight bytes at a time.
    if (len >= 8 && (Load64LittleEndian(p) & kHighBits) == 0) {
      p += 8;
      len -= 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      --len;
      continue;
    }
    const int n = WellFormedLength(p, len);
    if (n == 0) return false;
    p += n;
    len -= n;
  }
  return true;
}

int SpanInterchangeValid(const char* p, int len) {
  if (len <= 0) return 0;
  const unsigned char* const s = reinterpret_cast<const unsigned char*>(p);
  const unsigned char* const end = s + len;
  const unsigned char* q = s;
  while (end - q >= 8) {
    const int simple = SimpleWordLength(Load64LittleEndian(q));
    if (simple != 0) {
      q += simple;
      continue;
    }
    const int n = CharLength(q, end - q);
    if (n == 0) return static_cast<int>(q - s);
    q += n;
    // Runs of three-byte characters go on here, without the word test.
    while (end - q >= 4 && CommonThreeByteLength(q) != 0) q += 3;
  }
  while (q < end) {
    const int n = CharLength(q, end - q);
    if (n == 0) break;
    q += n;
  }
  return static_cast<int>(q - s);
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
