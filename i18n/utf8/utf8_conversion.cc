/*
 * Repairs ill-formed UTF-8 in place and maps the case of UTF-8 text, one character at a time.
 * DecodeOne separates a real U+FFFD from a decoding failure for the structural coercion and the
 * mappings; the interchange coercion instead skips valid stretches by span. ToUpper and ToLower
 * pass a code point function to MapEach, while ToLowerNormalized has its own loop because it looks
 * one character ahead for sound marks and records source offsets. No state is kept between calls.
 */
#include "i18n/utf8/utf8_conversion.h"

#include <cstring>

#include <unicode/uchar.h>

namespace utf8_conversion {
namespace {

constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD";

// Strictly decodes the character at p (at most len bytes). Returns its
// length (>= 1 when len >= 1) and whether it is well-formed.
int DecodeOne(const char* p, int len, char32* cp, bool* ok) {
  // A failed decoding and a real U+FFFD both give kReplacementChar, so the value alone does not
  // settle it. Only the real one has the bytes EF BF BD; testing n == 3 first keeps memcmp inside
  // the text.
  const int n = UniLib::DecodeStrict(p, len, cp);
  *ok = *cp != UniLib::kReplacementChar ||
        (n == 3 && std::memcmp(p, kReplacementUTF8, 3) == 0);
  return n;
}

void AppendCodepoint(char32 c, std::string* out) {
  char buf[4];
  const int n = UniLib::EncodeUTF8Char(c, buf);
  out->append(buf, n);
}

// Walks the text by character and appends map(c) for each well-formed one;
// ill-formed bytes are copied.
template <typename Map>
void MapEach(absl::string_view text, Map map, std::string* out) {
  // The output is cleared before the text is read, so text must not point into *out. The reserved
  // size is only an estimate: upper-casing U+0131 turns two bytes into the single byte 'I'.
  out->clear();
  out->reserve(text.size());
  const char* p = text.data();
  int rest = static_cast<int>(text.size());
  while (rest > 0) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      out->push_back(static_cast<char>(map(b)));
      ++p;
      --rest;
      continue;
    }
    char32 c;
    bool ok;
    const int n = DecodeOne(p, rest, &c, &ok);
    if (ok) {
      AppendCodepoint(map(c), out);
    } else {
      out->append(p, n);
    }
    p += n;
    rest -= n;
  }
}

// Both full-width letter ranges land on lower case: U+FF22 gives 0xFF22 - 0xFF21 + 'a' = 'b', as
// does U+FF42.
char32 NormalizeFullWidthAlphaNum(char32 c) {
  if (c >= 0xFF10 && c <= 0xFF19) return c - 0xFF10 + '0';
  if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + 'a';
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0xFF41 + 'a';
  return c;
}

// Full-width counterparts of U+FF61..U+FF9F.
constexpr char32 kHalfToFullKatakana[0x3F] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1,  // FF61..FF67
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7,  // FF68..FF6E
    0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,  // FF6F..FF75
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7,  // FF76..FF7C
    0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6,  // FF7D..FF83
    0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF,  // FF84..FF8A
    0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0,  // FF8B..FF91
    0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA,  // FF92..FF98
    0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,  // FF99..FF9F
};

}  // namespace

int CoerceToStructurallyValid(char* text, int len, char replacement) {
  int replaced = 0;
  int pos = 0;
  while (pos < len) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32 c;
    bool ok;
    const int n = DecodeOne(text + pos, len - pos, &c, &ok);
    if (!ok) {
      // One byte is written per byte removed, so positions after the sequence stay put. The
      // replacement must be ASCII for the result to be well-formed.
      std::memset(text + pos, replacement, n);
      replaced += n;
    }
    pos += n;
  }
  return replaced;
}

std::string CoercedCopy(absl::string_view text, char replacement) {
  std::string copy(text);
  CoerceToStructurallyValid(&copy[0], static_cast<int>(copy.size()),
                            replacement);
  return copy;
}

int CoerceToInterchangeValid(char* text, int len, char replacement) {
  int replaced = 0;
  int pos = 0;
  while (pos < len) {
    // Skip what is valid in one pass; it stops at a character boundary of
    // the strict decoding, at a character to replace.
    pos += UniLib::SpanInterchangeValid(text + pos, len - pos);
    if (pos >= len) break;
    // The character here may be well-formed but not interchange-valid, such as U+FFFE, whose three
    // bytes are all replaced.
    const int n = UniLib::DecodeStrict(text + pos, len - pos, nullptr);
    std::memset(text + pos, replacement, n);
    replaced += n;
    pos += n;
  }
  return replaced;
}

char32 SimpleUpper(char32 c) {
  // Values that are not code points come back unchanged and never reach ICU. The mapping is one to
  // one, so U+00DF stays as it is rather than becoming "SS".
  if (!UniLib::IsValidCodepoint(c)) return c;
  return static_cast<char32>(u_toupper(static_cast<UChar32>(c)));
}

char32 SimpleLower(char32 c) {
  if (!UniLib::IsValidCodepoint(c)) return c;
  return static_cast<char32>(u_tolower(static_cast<UChar32>(c)));
}

void ToUpper(absl::string_view text, std::string* out) {
  MapEach(text, SimpleUpper, out);
}

void ToLower(absl::string_view text, std::string* out) {
  MapEach(text, SimpleLower, out);
}

char32 HalfWidthKatakanaToFullWidth(char32 c) {
  if (c < 0xFF61 || c > 0xFF9F) return 0;
  return kHalfToFullKatakana[c - 0xFF61];
}

// Relies on the code chart placing the voiced letter right after the plain one and the semi-voiced
// one after that: U+FF8A maps to U+30CF, giving U+30D0 or U+30D1. U+FF73 is a special case because
// its voiced form U+30F4 is not next to U+30A6.
char32 ComposeHalfWidthKatakana(char32 c, char32 mark) {
  if (mark == 0xFF9E) {
    if ((c >= 0xFF76 && c <= 0xFF84) || (c >= 0xFF8A && c <= 0xFF8E)) {
      return HalfWidthKatakanaToFullWidth(c) + 1;
    }
    if (c == 0xFF73) return 0x30F4;
  } else if (mark == 0xFF9F) {
    if (c >= 0xFF8A && c <= 0xFF8E) return HalfWidthKatakanaToFullWidth(c) + 2;
  }
  return 0;
}

void ToLowerNormalized(absl::string_view text, bool ja_normalize,
                       std::string* out, std::vector<int>* offsets) {
  out->clear();
  out->reserve(text.size());
  if (offsets != nullptr) {
    offsets->clear();
    offsets->reserve(text.size() + 1);
  }
  const char* const start = text.data();
  const int len = static_cast<int>(text.size());
  int pos = 0;
  auto note = [&](int from) {
    // Gives every byte appended since the last call the offset `from`, so it must run after each
    // append and before the next character. Half-width U+FF76 U+FF9E composes to three bytes and
    // yields offsets 0, 0, 0 and the final 6.
    if (offsets != nullptr) offsets->resize(out->size(), from);
  };
  while (pos < len) {
    const int from = pos;
    const unsigned char b = static_cast<unsigned char>(start[pos]);
    if (b < 0x80) {
      out->push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++pos;
      note(from);
      continue;
    }
    char32 c;
    bool ok;
    const int n = DecodeOne(start + pos, len - pos, &c, &ok);
    pos += n;
    if (!ok) {
      out->append(start + from, n);
      note(from);
      continue;
    }
    if (ja_normalize && c >= 0xFF65 && c <= 0xFF9F) {
      // A letter followed by a sound mark may compose.
      if (pos < len) {
        char32 mark;
        bool mark_ok;
        // This only peeks: pos moves past the mark when the pair composes. Otherwise the mark is
        // handled as a character of its own in the next round.
        const int m = DecodeOne(start + pos, len - pos, &mark, &mark_ok);
        if (mark_ok && (mark == 0xFF9E || mark == 0xFF9F)) {
          const char32 composed = ComposeHalfWidthKatakana(c, mark);
          if (composed != 0) {
            AppendCodepoint(composed, out);
            pos += m;
            note(from);
            continue;
          }
        }
      }
      // A mark that did not compose becomes a combining one here, not the spacing mark the table
      // would give.
      if (c == 0xFF9E) {
        c = 0x3099;
      } else if (c == 0xFF9F) {
        c = 0x309A;
      } else {
        c = HalfWidthKatakanaToFullWidth(c);
      }
      AppendCodepoint(c, out);
      note(from);
      continue;
    }
    AppendCodepoint(NormalizeFullWidthAlphaNum(SimpleLower(c)), out);
    note(from);
  }
  if (offsets != nullptr) offsets->push_back(len);
}

}  // namespace utf8_conversion
