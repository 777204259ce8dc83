/*
 * Steps over, decodes, encodes, measures and shortens UTF-8 text with free functions whose only
 * shared state is a handful of character sets built on first use. DecodeLenient is the core:
 * IsDecodeSuccess judges its code point and length, and since a failure may have length 0, loops
 * guard against adding it as it is. Stepping functions take LeadLength at its word and validate
 * nothing, while tests that need well-formed text ask UniLib first. Clipping and entity conversion
 * repair bad text through utf8_conversion before they walk it.
 */
#include "i18n/utf8/encoding_utils.h"

#include <algorithm>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "glog/logging.h"
#include "i18n/utf8/utf8_conversion.h"
#include "util/utf8/unicode_property.h"
#include "util/utf8/unicode_props.h"

namespace EncodingUtils {

// Indexed by the byte minus 0x80: byte 0x93 is entry 19 and gives U+201C.
const char32 kMicrosoft1252ToUcs2[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

namespace {

// Plain char may be signed, in which case 0xC3 would be negative and pass a test for being below
// 0x80.
inline unsigned char Byte(const char* p) {
  return static_cast<unsigned char>(*p);
}

inline int LeadLength(const char* p) { return UniLib::LeadByteLength(Byte(p)); }

// The lenient decoder. `bounded` selects the form with length tests; the
// unbounded form reads at most four bytes and stops at the first byte that
// breaks a rule, so it never passes a zero byte.
int DecodeLenient(const char* in, int len, bool bounded, char32* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
  *out = UniLib::kReplacementChar;
  // U+FFFD is already stored, so each failing return below only has to choose its length.
  if (bounded && len < 1) return 0;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  // Tested before the kind of byte is known, so a stray 0x80 as the last byte gives 0, while the
  // same byte followed by more text gives 1.
  if (bounded && len == 1) return 0;
  const unsigned char b1 = s[1];
  // Each byte is checked before the next one is read. A zero byte is no continuation byte, which
  // is what stops the unbounded form at the end of the text.
  if (!UniLib::IsTrailByte(b1)) return 1;
  if (b0 < 0xC0) return 1;
  if (b0 < 0xE0) {
    const char32 value = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
    // Rejects overlong forms: C1 81 works out as 0x41, which has to be written as one byte.
    if (value < 0x80) return 1;
    *out = value;
    return 2;
  }
  // Comes after the test of the second byte, so E2 41 is ill-formed (1) but E2 82 has merely run
  // out (0).
  if (bounded && len < 3) return 0;
  const unsigned char b2 = s[2];
  if (!UniLib::IsTrailByte(b2)) return 1;
  if (b0 < 0xF0) {
    // E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
    const char32 value =
        ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    if (value < 0x800) return 1;
    *out = value;  // surrogates included
    return 3;
  }
  if (bounded && len < 4) return 0;
  if (b0 > 0xF7) return 1;
  const unsigned char b3 = s[3];
  if (!UniLib::IsTrailByte(b3)) return 1;
  const char32 value = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) |
                       ((b2 & 0x3F) << 6) | (b3 & 0x3F);
  // Rejects overlong forms and values past the Unicode range: F4 90 80 80 works out as 0x110000.
  if (value < 0x10000 || value > 0x10FFFF) return 1;
  *out = value;
  return 4;
}

// The five enumerated sets, built once and never freed.
const EnumeratedUnicodeProperty& MakeSet(const char32* codepoints, int count) {
  return *new EnumeratedUnicodeProperty(codepoints, count);
}

// This and the four functions below share one pattern. The static is initialised on the first
// call, once even if threads race, and it is a reference to a heap object, so no destructor runs
// at exit and late callers still find the set.
const EnumeratedUnicodeProperty& QuoteProperty() {
  static constexpr char32 kQuotes[] = {
      0x0022, 0x02BA, 0x030E, 0x2018, 0x2019, 0x201A, 0x201B,
      0x201C, 0x201D, 0x201E, 0x201F, 0x2033, 0x2035, 0x275D,
      0x275E, 0x301D, 0x301E, 0x301F, 0xFF02};
  static const EnumeratedUnicodeProperty& property =
      MakeSet(kQuotes, sizeof(kQuotes) / sizeof(kQuotes[0]));
  return property;
}

const EnumeratedUnicodeProperty& HyphenProperty() {
  static constexpr char32 kHyphens[] = {0x002D, 0x2010, 0x2011,
                                        0x2012, 0x2013, 0x2014};
  static const EnumeratedUnicodeProperty& property =
      MakeSet(kHyphens, sizeof(kHyphens) / sizeof(kHyphens[0]));
  return property;
}

const EnumeratedUnicodeProperty& SoftHyphenProperty() {
  static constexpr char32 kSoftHyphens[] = {0x00AD, 0x1806};
  static const EnumeratedUnicodeProperty& property =
      MakeSet(kSoftHyphens, sizeof(kSoftHyphens) / sizeof(kSoftHyphens[0]));
  return property;
}

// U+2019 is in the quote set too, so one character can pass both tests; U+0027 is an apostrophe
// only.
const EnumeratedUnicodeProperty& ApostropheProperty() {
  static constexpr char32 kApostrophes[] = {0x0027, 0x2019};
  static const EnumeratedUnicodeProperty& property =
      MakeSet(kApostrophes, sizeof(kApostrophes) / sizeof(kApostrophes[0]));
  return property;
}

// The two soft hyphens plus the zero width non-joiner and joiner.
const EnumeratedUnicodeProperty& IgnoreProperty() {
  static constexpr char32 kIgnore[] = {0x00AD, 0x1806, 0x200C, 0x200D};
  static const EnumeratedUnicodeProperty& property =
      MakeSet(kIgnore, sizeof(kIgnore) / sizeof(kIgnore[0]));
  return property;
}

// Exactly one well-formed character of 1 to 4 bytes.
bool IsSingleCharacter(const char* text, int len) {
  if (text == nullptr || len < 1 || len > 4) return false;
  // Validity alone would accept "ab" as two good bytes; requiring the first byte to announce
  // exactly len makes it one character.
  if (LeadLength(text) != len) return false;
  return UniLib::IsStructurallyValid(absl::string_view(text, len));
}

bool HoldsForSingle(const UnicodeProperty& property, const char* text,
                    int len) {
  if (!IsSingleCharacter(text, len)) return false;
  char32 c;
  // The result needs no check because the text has just been validated.
  UniLib::DecodeStrict(text, len, &c);
  return property.HoldsFor(static_cast<int>(c));
}

// Length of the complete-character prefix of text[0, len).
int CompletePrefix(const char* text, int len) {
  if (len <= 0) return 0;
  if (Byte(text + len - 1) < 0x80) return len;
  int i = len - 1;
  while (i >= 0 && UniLib::IsTrailByte(text[i])) --i;
  // Nothing but continuation bytes: no character starts here.
  if (i < 0) return 0;
  const int e = i + LeadLength(text + i);
  return e > len ? i : e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Stepping and counting.

const char* AdvanceOneUTF8Character(const char* p) {
  // Reads only the byte at p, so the result may point past the text when its last character is cut
  // off.
  return p + LeadLength(p);
}

const char* AdvanceUTF8Characters(const char* p, int n) {
  for (int i = 0; i < n && *p != '\0'; ++i) {
    const int length = LeadLength(p);
    // The loop test has shown this byte to be non-zero, so it can be passed without another look.
    ++p;
    // Never step over the terminating zero byte of a cut-off character.
    for (int k = 1; k < length && *p != '\0'; ++k) ++p;
  }
  return p;
}

const char* BackUpOneUTF8Character(const char* start, const char* position) {
  if (position <= start) return position;
  const char* p = position - 1;
  while (p > start && UniLib::IsTrailByte(*p)) --p;
  return p;
}

int UTF8StrLen(absl::string_view text) {
  int count = 0;
  for (char c : text) {
    if (!UniLib::IsTrailByte(c)) ++count;
  }
  return count;
}

int UTF8StrLen(const absl::Cord& text) {
  int count = 0;
  // A character split across two chunks is still counted once, since only its first byte counts;
  // the chunks need no joining.
  for (absl::string_view chunk : text.Chunks()) count += UTF8StrLen(chunk);
  return count;
}

int UTF8StrLen(const char* text, int len) {
  int count = 0;
  int pos = 0;
  while (pos < len) {
    if (text[pos] == '\0') break;
    char32 c;
    const int n = DecodeLenient(text + pos, len - pos, true, &c);
    // Past this test n is 1 to 4, so the loop always moves on; a cut-off character at the end has
    // n 0 and stops the count.
    if (!IsDecodeSuccess(c, n)) break;
    pos += n;
    ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Decoding and encoding.

int DecodeUTF8Char(const char* in, char32* out) {
  // The 4 is not used as a limit, because the unbounded form skips the length tests.
  return DecodeLenient(in, 4, false, out);
}

int DecodeUTF8Char(const char* in, int len, char32* out) {
  return DecodeLenient(in, len, true, out);
}

void DecodeUTF8(const char* text, int len, std::vector<char32>* out) {
  out->clear();
  if (len <= 0) return;
  // Each pass consumes at least one byte and adds one code point, so len entries are enough.
  out->reserve(len);
  int pos = 0;
  while (pos < len) {
    char32 c;
    const int n = DecodeLenient(text + pos, len - pos, true, &c);
    out->push_back(c);
    // A failure moves by 1, not by n, because n may be 0 and the loop would never end. E2 82 41
    // therefore gives U+FFFD, U+FFFD, U+0041.
    pos += IsDecodeSuccess(c, n) ? n : 1;
  }
}

void DecodeUTF8(absl::string_view text, std::vector<char32>* out) {
  DecodeUTF8(text.data(), static_cast<int>(text.size()), out);
}

std::vector<char32> DecodeUTF8(absl::string_view text) {
  std::vector<char32> out;
  DecodeUTF8(text, &out);
  return out;
}

int EncodeAsUTF8Char(char32 c, char* buf) {
  if (!UniLib::IsValidCodepoint(c)) c = UniLib::kReplacementChar;
  return UniLib::EncodeUTF8Char(c, buf);
}

std::string EncodeAsUTF8(const char32* codepoints, int count) {
  std::string out;
  if (count <= 0) return out;
  // A lower bound, as each code point takes at least one byte; longer text makes the string grow.
  out.reserve(count);
  char buf[4];
  for (int i = 0; i < count; ++i) {
    // The argument that fills buf is fully evaluated before append reads from it.
    out.append(buf, EncodeAsUTF8Char(codepoints[i], buf));
  }
  return out;
}

std::string EncodeAsUTF8(absl::Span<const char32> codepoints) {
  return EncodeAsUTF8(codepoints.data(), static_cast<int>(codepoints.size()));
}

// ---------------------------------------------------------------------------
// Legacy encodings.

namespace {
// Both directions use this test, so a control byte such as 0x0B or 0x85 becomes U+FFFD on the way
// in and is refused by UTF8ToLatin1 on the way out.
bool IsValidLatin1(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D ||
         (c >= 0x20 && c <= 0x7E) || c >= 0xA0;
}
}  // namespace

int Latin1CharToUTF8Char(unsigned char c, char* buf) {
  return EncodeAsUTF8Char(IsValidLatin1(c) ? c : UniLib::kReplacementChar,
                          buf);
}

std::string EncodeLatin1AsUTF8(const char* text, int len) {
  std::string out;
  if (len <= 0) return out;
  out.reserve(len);
  char buf[4];
  for (int i = 0; i < len; ++i) {
    out.append(buf, Latin1CharToUTF8Char(Byte(text + i), buf));
  }
  return out;
}

std::string EncodeLatin1AsUTF8(absl::string_view text) {
  return EncodeLatin1AsUTF8(text.data(), static_cast<int>(text.size()));
}

int UCS2CharToUTF8Char(uint16_t c, char* buf) {
  char32 cp = c;
  // 0x80 turns into U+20AC and is written as three bytes, E2 82 AC. Units are taken one at a time,
  // so the two halves of a surrogate pair are not joined but give U+FFFD each.
  if (c >= 0x80 && c <= 0x9F) cp = kMicrosoft1252ToUcs2[c - 0x80];
  return EncodeAsUTF8Char(cp, buf);
}

int UTF8CharToUCS2Char(const char* text, int len, uint16_t* out) {
  char32 c;
  const int n = DecodeLenient(text, len, true, &c);
  // The decoder accepts surrogate forms, so ED A0 80 is stored as 0xD800.
  if (!IsDecodeSuccess(c, n) || c > 0xFFFF) return 0;
  *out = static_cast<uint16_t>(c);
  return n;
}

bool UTF8ToLatin1(const char* text, int len, char* out) {
  char32 c;
  const int n = DecodeLenient(text, len, true, &c);
  // The range test has to come before the casts to one byte, or U+0141 would pass as 0x41.
  // Comparing n with len refuses any bytes after the character.
  if (!IsDecodeSuccess(c, n) || n != len || c >= 256) return false;
  if (!IsValidLatin1(static_cast<unsigned char>(c))) return false;
  *out = static_cast<char>(c);
  return true;
}

// ---------------------------------------------------------------------------
// Validity and ASCII tests.

bool IsUTF8String(const char* text, int len) {
  // Also keeps a negative length from turning into a huge size in the string_view below.
  if (len <= 0) return true;
  return UniLib::IsStructurallyValid(absl::string_view(text, len));
}

bool IsASCII7BIT(const char* text, int text_len) {
  CHECK(text_len >= 0);
  if (text_len != 0) {
    CHECK(text != nullptr);
  }
  for (int i = 0; i < text_len; ++i) {
    if (Byte(text + i) >= 0x80) return false;
  }
  return true;
}

bool HasBothASCIIAndNonASCIIChars(const char* text, int len) {
  CHECK(len >= 0);
  if (len != 0) {
    CHECK(text != nullptr);
  }
  bool ascii = false;
  bool non_ascii = false;
  for (int i = 0; i < len; ++i) {
    if (Byte(text + i) < 0x80) {
      ascii = true;
    } else {
      non_ascii = true;
    }
    if (ascii && non_ascii) return true;
  }
  return false;
}

bool IsBeginWithUTF8Char(const char* begin, const char* end, int* len) {
  char32 c;
  return GetUnicodeForUTF8Char(begin, end, len, &c);
}

bool GetUnicodeForUTF8Char(const char* begin, const char* end, int* len,
                           char32* codepoint) {
  *codepoint = 0;
  if (begin >= end) {
    *len = 0;
    return false;
  }
  // Clamped to 4 before the cast, so a distance too large for an int cannot overflow; no character
  // is longer than that.
  const int avail = static_cast<int>(std::min<ptrdiff_t>(end - begin, 4));
  char32 c;
  const int n = DecodeLenient(begin, avail, true, &c);
  // A truncated sequence has n 0 here but is reported as 1, so a caller that adds *len still moves
  // on.
  if (!IsDecodeSuccess(c, n)) {
    *len = 1;
    return false;
  }
  *len = n;
  *codepoint = c;
  return true;
}

bool IsTruncatedUTF8(const char* begin, const char* end, int* count) {
  // An end before begin counts as empty text. For 61 E2 82 the complete prefix is 1, so *count
  // becomes 2.
  const int len = end > begin ? static_cast<int>(end - begin) : 0;
  *count = len - CompletePrefix(begin, len);
  return *count > 0;
}

// ---------------------------------------------------------------------------
// Truncation, clipping and markup.

bool TruncateUTF8String(std::string* s, int n) {
  const size_t size = s->size();
  // The sign is tested first because the cast would make a negative n huge. Each character takes
  // at least one byte, so fewer than n bytes cannot hold n characters.
  if (n < 0 || size < static_cast<size_t>(n)) return false;
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    if (pos >= size || (*s)[pos] == '\0') break;
    pos += LeadLength(s->data() + pos);
  }
  // A cut-off last character can push pos past the size, where erase would throw. With "añb" (4
  // bytes), n = 2 reaches 3 and leaves "añ", while n = 3 reaches 4 and returns false.
  if (pos >= size) return false;
  s->erase(pos);
  return true;
}

// Looks only at the last stretch of the allowed bytes for a place to cut. "hello world again" with
// n = 14 has its limit at 11 and starts at 2; the walk stops at the blank at 5 and gives
// "hello...", 8 bytes.
int ClipUTF8String(char* buffer, int n) {
  const int len = static_cast<int>(strlen(buffer));
  if (len <= n) return len;
  if (n <= 0) return 0;
  // The dots alone would fill this room, so the result is empty.
  if (n <= 3) {
    buffer[0] = '\0';
    return 0;
  }
  utf8_conversion::CoerceToInterchangeValid(buffer, len, '?');
  // After coercion the text is well-formed, so lead-byte stepping stays on
  // character boundaries.
  char* const limit = buffer + n - 3;
  // Starts at most 9 bytes before the limit, then moves back to a lead byte, so the walk is short
  // however long the text is.
  char* p = n < 12 ? buffer : buffer + n - 12;
  while (p > buffer && UniLib::IsTrailByte(*p)) --p;
  while (true) {
    const int length = LeadLength(p);
    // Tested before the whitespace check, so p never passes the limit and the three dots always
    // fit.
    if (p + length > limit) break;
    if (UnicodeProps::IsUTF8Whitespace(absl::string_view(p, length))) break;
    p += length;
  }
  // No text would stand before the dots, for example when n is 4 and the first character takes
  // three bytes.
  if (p == buffer) {
    buffer[0] = '\0';
    return 0;
  }
  // Four bytes: the dots and the terminating zero. That zero lands at index n at the latest, which
  // is inside the buffer because the text was longer than n.
  std::memcpy(p, "...", 4);
  return static_cast<int>(p - buffer) + 3;
}

int ClipUTF8String(std::string* s, int n) {
  // Gives the in-place form its terminating zero; the resize below drops it again. Since that form
  // measures with strlen, a string with a zero byte inside ends there.
  s->push_back('\0');
  const int length = ClipUTF8String(&(*s)[0], n);
  s->resize(length);
  return length;
}

void ConvertToHtmlEntityDetectCopyASCII(const char* text, int len,
                                        std::string* out) {
  out->clear();
  if (len <= 0) return;
  absl::string_view input(text, len);
  // Declared outside the branch because input may point into it until the loop is done.
  std::string repaired;
  if (!UniLib::IsStructurallyValid(input)) {
    repaired = utf8_conversion::CoercedCopy(input, ' ');
    input = repaired;
  }
  out->reserve(len);
  size_t pos = 0;
  while (pos < input.size()) {
    const unsigned char b = static_cast<unsigned char>(input[pos]);
    if (b < 0x80) {
      out->push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    char32 c;
    const int n = DecodeLenient(input.data() + pos,
                                static_cast<int>(input.size() - pos), true, &c);
    // The number is written in decimal, so "é" becomes "&#233;".
    absl::StrAppend(out, "&#", c, ";");
    pos += n > 0 ? n : 1;
  }
}

// ---------------------------------------------------------------------------
// Character tests.

bool IsQuote(char32 c) { return QuoteProperty().HoldsFor(c); }
bool IsUTF8Quote(const char* text, int len) {
  return HoldsForSingle(QuoteProperty(), text, len);
}
bool IsHyphen(char32 c) { return HyphenProperty().HoldsFor(c); }
bool IsUTF8Hyphen(const char* text, int len) {
  return HoldsForSingle(HyphenProperty(), text, len);
}
bool IsSoftHyphen(char32 c) { return SoftHyphenProperty().HoldsFor(c); }
bool IsUTF8SoftHyphen(const char* text, int len) {
  return HoldsForSingle(SoftHyphenProperty(), text, len);
}
bool IsApostrophe(char32 c) { return ApostropheProperty().HoldsFor(c); }
bool IsUTF8Apostrophe(const char* text, int len) {
  return HoldsForSingle(ApostropheProperty(), text, len);
}
bool IsIgnore(char32 c) { return IgnoreProperty().HoldsFor(c); }
bool IsUTF8Ignore(const char* text, int len) {
  return HoldsForSingle(IgnoreProperty(), text, len);
}
bool IsUTF8Whitespace(const char* text, int len) {
  return HoldsForSingle(UnicodeProps::Whitespace(), text, len);
}

bool HasCJKChars(const char* text, int len) {
  if (text == nullptr || len <= 0) return false;
  // SpanNot gives the length of the leading part without such a letter; anything short of len
  // means that it stopped earlier.
  return UnicodeProps::CJKLetter().SpanNot(text, len) < len;
}

bool HasThaiChars(const char* text, int len) {
  if (text == nullptr || len <= 0) return false;
  return UnicodeProps::ThaiLetter().SpanNot(text, len) < len;
}

bool IsFirstLetterCJK(const char* text, int len) {
  if (text == nullptr || len <= 0) return false;
  // Limited to len so that nothing past the text is read; a character cut off this way then fails
  // the validity test.
  const int m = std::min(LeadLength(text), len);
  const absl::string_view first(text, m);
  if (!UniLib::IsStructurallyValid(first)) return false;
  return UnicodeProps::IsUTF8CJKLetter(first);
}

bool IsLastLetterCJK(const char* text, int len) {
  if (text == nullptr || len <= 0) return false;
  // len is positive, so this moves back at least one byte and the length passed on is at least 1.
  const char* last = BackUpOneUTF8Character(text, text + len);
  return IsFirstLetterCJK(last, static_cast<int>(text + len - last));
}

// ---------------------------------------------------------------------------
// Display widths.

int UnicodeCharWidth(char32 c) {
  if (c < 0x04FA) return 1;
  if (c == 0x05BE) return 1;
  if (c >= 0x05D0 && c <= 0x05EA) return 1;
  if (c >= 0x05F3 && c <= 0x05F4) return 1;
  if (c >= 0x0600 && c <= 0x06FF) return 1;
  if (c >= 0x0750 && c <= 0x077F) return 1;
  if (c >= 0x0E00 && c <= 0x0E7F) return 1;
  if (c >= 0x1E00 && c <= 0x20AF) return 1;
  if (c >= 0x2100 && c <= 0x213A) return 1;
  if (c >= 0xFB50 && c <= 0xFDFF) return 1;
  if (c >= 0xFE70 && c <= 0xFEFF) return 1;
  if (c >= 0xFF61 && c <= 0xFFDC) return 1;
  return 2;
}

int UTF8StrWidth(const char* text, int len) {
  CHECK(len >= 0);
  int width = 0;
  int pos = 0;
  while (pos < len) {
    char32 c;
    const int n = DecodeLenient(text + pos, len - pos, true, &c);
    // A real U+FFFD has length 3, passes, and adds 2 columns; only a failed read ends the sum.
    if (!IsDecodeSuccess(c, n)) break;
    width += UnicodeCharWidth(c);
    pos += n;
  }
  return width;
}

int UTF8StrWidth(const char* text) {
  if (text == nullptr) return 0;
  return UTF8StrWidth(text, static_cast<int>(strlen(text)));
}

const char* AdvanceUTF8Width(const char* text, int width) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  while (width > 0 && *p != '\0') {
    char32 c;
    const int n = DecodeLenient(p, 4, false, &c);
    if (!IsDecodeSuccess(c, n)) break;
    const int w = UnicodeCharWidth(c);
    // A wide character that does not fit ends the walk and the rest of the budget goes unused:
    // width 3 over "中中" stops after the first character, 3 bytes in.
    if (w > width) break;
    width -= w;
    p += n;
  }
  return p;
}

}  // namespace EncodingUtils
