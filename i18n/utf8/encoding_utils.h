// EncodingUtils: stateless helpers over UTF-8 byte strings: stepping,
// counting, decoding and encoding, Latin-1 / UCS-2 / Windows-1252
// conversions, ASCII tests, truncation and clipping, a few fixed character
// tests and display widths.
//
// Each function reads ill-formed UTF-8 by one of three rules, named in its
// comment:
//  - lead-byte stepping: a character is as long as its first byte announces
//    (1 for 00..BF, 2 for C0..DF, 3 for E0..EF, 4 for F0..FF), nothing is
//    validated and stepping never fails;
//  - the lenient decoder (DecodeUTF8Char): accepts the three-byte forms of
//    surrogates; a failure is U+FFFD with length 1 (ill-formed) or 0
//    (the bounded form ran out of bytes). A real U+FFFD in the text comes
//    back with length 3;
//  - strict well-formedness (IsUTF8String): the Unicode Standard's UTF-8.
//
// Functions that take a length or an end pointer never read past it.
// Zero-terminated forms never read past the terminating zero byte.

#ifndef I18N_UTF8_ENCODING_UTILS_H_
#define I18N_UTF8_ENCODING_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "util/utf8/unilib.h"

namespace EncodingUtils {

// Windows-1252: the code points of the bytes 0x80..0x9F. The five bytes the
// code page leaves undefined map to the same-numbered code points.
extern const char32 kMicrosoft1252ToUcs2[32];

// ---------------------------------------------------------------------------
// Stepping and counting (lead-byte stepping unless stated).

// `p` plus the lead-byte length of the byte at `p`.
const char* AdvanceOneUTF8Character(const char* p);

// Steps `n` characters through zero-terminated text, stopping at the zero
// byte; a character whose announced bytes include the zero byte ends there.
const char* AdvanceUTF8Characters(const char* p, int n);

// Moves back one byte and then over continuation bytes, never before
// `start`. Returns `position` when it already is `start`.
const char* BackUpOneUTF8Character(const char* start, const char* position);

// Number of bytes that are not continuation bytes.
int UTF8StrLen(absl::string_view text);
int UTF8StrLen(const absl::Cord& text);

// Number of characters the bounded lenient decoder reads before the first
// ill-formed or truncated sequence, the first zero byte or the end.
int UTF8StrLen(const char* text, int len);

// ---------------------------------------------------------------------------
// Decoding and encoding.

// Lenient decoder over zero-terminated text: reads at most four bytes and
// never passes a zero byte. Returns the byte length (1 on failure).
int DecodeUTF8Char(const char* in, char32* out);

// Lenient decoder over at most `len` bytes. Returns the byte length: 1 for
// an ill-formed sequence, 0 when the bytes run out (both with U+FFFD).
int DecodeUTF8Char(const char* in, int len, char32* out);

// True when a (code point, length) result of DecodeUTF8Char is a character
// rather than a failure.
inline bool IsDecodeSuccess(char32 c, int length) {
  return c != UniLib::kReplacementChar || length == 3;
}

// Decodes a whole text: one code point per character, one U+FFFD per byte
// of each ill-formed or truncated sequence not absorbed by a character.
// Zero bytes decode as code point 0. A negative length decodes nothing.
void DecodeUTF8(const char* text, int len, std::vector<char32>* out);
void DecodeUTF8(absl::string_view text, std::vector<char32>* out);
std::vector<char32> DecodeUTF8(absl::string_view text);

// Writes the UTF-8 form of `c` (1 to 4 bytes) into `buf`, which holds at
// least 4 bytes. Surrogates, negative values and values above U+10FFFF are
// written as U+FFFD. Returns the byte count.
int EncodeAsUTF8Char(char32 c, char* buf);

std::string EncodeAsUTF8(const char32* codepoints, int count);
std::string EncodeAsUTF8(absl::Span<const char32> codepoints);

// ---------------------------------------------------------------------------
// Legacy encodings.

// A valid Latin-1 byte (09, 0A, 0C, 0D, 20..7E, A0..FF) as its code point;
// any other byte as U+FFFD. `buf` holds at least 4 bytes. Returns the count.
int Latin1CharToUTF8Char(unsigned char c, char* buf);

std::string EncodeLatin1AsUTF8(const char* text, int len);
std::string EncodeLatin1AsUTF8(absl::string_view text);

// A UCS-2 unit; 0x80..0x9F are read as Windows-1252 bytes first, surrogate
// units become U+FFFD. `buf` holds at least 4 bytes. Returns the count.
int UCS2CharToUTF8Char(uint16_t c, char* buf);

// Decodes one character (bounded lenient decoder). Returns 0 and leaves
// *out alone when it is ill-formed, truncated or above U+FFFF; otherwise
// stores it and returns its byte length.
int UTF8CharToUCS2Char(const char* text, int len, uint16_t* out);

// True when the `len` bytes are exactly one character (lenient decoder)
// that is a valid Latin-1 byte; stores that byte.
bool UTF8ToLatin1(const char* text, int len, char* out);

// ---------------------------------------------------------------------------
// Validity and ASCII tests.

// Well-formed UTF-8.
bool IsUTF8String(const char* text, int len);

// Every byte below 0x80 (true for length 0). A negative length or a null
// pointer with a non-zero length is a programming error (failed check).
bool IsASCII7BIT(const char* text, int text_len);

// At least one byte below 0x80 and one at or above it. Same checks as
// IsASCII7BIT.
bool HasBothASCIIAndNonASCIIChars(const char* text, int len);

// Reads the character at `begin` (bounded lenient decoder over end - begin
// bytes). False with *len 0 when begin is not before end; false with *len 1
// for an ill-formed or truncated sequence; true with its length otherwise.
bool IsBeginWithUTF8Char(const char* begin, const char* end, int* len);

// Like IsBeginWithUTF8Char, also giving the code point (0 on failure).
bool GetUnicodeForUTF8Char(const char* begin, const char* end, int* len,
                           char32* codepoint);

// Whether the text ends in an incomplete character; *count is the number of
// bytes after the last complete one (stray continuation bytes after a
// complete character count as well).
bool IsTruncatedUTF8(const char* begin, const char* end, int* count);

// ---------------------------------------------------------------------------
// Truncation, clipping and markup.

// Keeps the first `n` characters (lead-byte stepping, stopping at a zero
// byte). Returns false and leaves the string alone when it has fewer than n
// bytes or when the n characters reach or pass its end.
bool TruncateUTF8String(std::string* s, int n);

// Clips zero-terminated text in place to at most `n` bytes, ending in "..."
// at a character boundary or before whitespace; characters that are not
// interchange-valid (and ill-formed bytes) become "?" first. Returns the new
// length; text of at most n bytes is left unchanged.
int ClipUTF8String(char* buffer, int n);
int ClipUTF8String(std::string* s, int n);

// Copies ASCII bytes and writes every other character as "&#<decimal>;".
// Ill-formed bytes are read as spaces.
void ConvertToHtmlEntityDetectCopyASCII(const char* text, int len,
                                        std::string* out);

// ---------------------------------------------------------------------------
// Character tests. The UTF-8 forms hold only when the `len` bytes are
// exactly one well-formed character (len 1 to 4) that is in the set.

bool IsQuote(char32 c);
bool IsUTF8Quote(const char* text, int len);
bool IsHyphen(char32 c);
bool IsUTF8Hyphen(const char* text, int len);
bool IsSoftHyphen(char32 c);
bool IsUTF8SoftHyphen(const char* text, int len);
bool IsApostrophe(char32 c);
bool IsUTF8Apostrophe(const char* text, int len);
bool IsIgnore(char32 c);
bool IsUTF8Ignore(const char* text, int len);
bool IsUTF8Whitespace(const char* text, int len);

// Whether the text holds a CJK letter before its end; an ill-formed
// sequence counts as well.
bool HasCJKChars(const char* text, int len);
// Whether the text holds a Thai letter (ill-formed bytes are no letters).
bool HasThaiChars(const char* text, int len);

// Whether the first (last) character is a well-formed CJK letter that lies
// within the `len` bytes.
bool IsFirstLetterCJK(const char* text, int len);
bool IsLastLetterCJK(const char* text, int len);

// ---------------------------------------------------------------------------
// Display widths.

// 1 or 2 columns.
int UnicodeCharWidth(char32 c);

// Sum of the widths of the characters read by the bounded lenient decoder,
// stopping before the first ill-formed or truncated sequence. A negative
// length is a programming error (failed check).
int UTF8StrWidth(const char* text, int len);
int UTF8StrWidth(const char* text);  // zero-terminated

// Steps over characters of zero-terminated text while their widths fit the
// budget; stops at a zero byte or an ill-formed sequence. Null stays null.
const char* AdvanceUTF8Width(const char* text, int width);

}  // namespace EncodingUtils

#endif  // I18N_UTF8_ENCODING_UTILS_H_
