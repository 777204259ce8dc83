// Letter and case functions over UTF-8 text: term letters (the characters a
// term is made of) and CJK letters, the leading term of a text, the
// capitalisation class of a word, upper- and lower-casing, first-character
// case tests, half-width / full-width conversions and case-insensitive
// comparison and fingerprinting.
//
// Case mapping is character by character by the Unicode simple case
// mappings; the byte length of a text may change. Lower-casing also folds
// full-width ASCII letters and digits and, under --ja_normalize (default
// true), half-width katakana.
//
// Ill-formed input never fails: it is read as spaces, U+FFFD or a
// non-letter as each function states, and logged with its length only.

#ifndef I18N_UTF8_LETTER_CASE_H_
#define I18N_UTF8_LETTER_CASE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "util/utf8/unilib.h"

ABSL_DECLARE_FLAG(bool, ja_normalize);

// ---------------------------------------------------------------------------
// Term letters: ASCII digits and letters, '+' and '_', and every other
// character of the Letter class.

bool IsNorvaleLetter(char32 c);
// Sets *is_cjk; true for a CJK letter, otherwise IsNorvaleNonCJKCharacter.
bool IsNorvaleLetter(char32 c, bool* is_cjk);
bool IsNorvaleCJKCharacter(char32 c);
// A term letter that is not a CJK letter.
bool IsNorvaleNonCJKCharacter(char32 c);

// Reads the character at `begin` (at most end - begin bytes) and tells
// whether it is a term letter. An ill-formed or cut-off character gives
// false, U+FFFD and the length of the broken sequence (1 plus the
// continuation bytes that follow, before end), so stepping by *length skips
// it. Nothing is read when begin is not before end (false, length 0). With
// `is_cjk` (may be null) a CJK letter sets it and answers true.
bool IsNorvaleUTF8Letter(const char* begin, const char* end, char32* codepoint,
                         int* length, bool* is_cjk);
bool IsNorvaleUTF8Letter(const char* begin, const char* end, char32* codepoint,
                         int* length);
bool IsNorvaleUTF8Letter(const char* begin, const char* end, int* length);
bool IsNorvaleUTF8Letter(const char* begin, const char* end, bool* is_cjk,
                         int* length);
bool IsNorvaleUTF8Letter(const char* text);  // zero-terminated
bool IsNorvaleUTF8Letter(const char* text, bool* is_cjk);

// For callers that know a whole character starts at `begin`: whether it is
// a term letter (an ill-formed start is no letter). Reads nothing at or
// after `end`.
bool IsNorvaleUTF8LetterKnownLength(const char* begin, const char* end);
bool IsNorvaleUTF8LetterKnownLength(const char* begin, const char* end,
                                    bool* is_cjk);

// Finds the first term of the text: sets *term and returns the byte offset
// of its end, or returns 0 (term untouched) when there is none.
int LeadingNorvaleUTF8Term(absl::string_view text, absl::string_view* term);

// ---------------------------------------------------------------------------
// Case conversion.

enum class Direction { kUpper, kLower };

// Upper-casing. Ill-formed bytes become spaces first.
std::string UTF8ToUpper(const char* text, int len);
void UTF8ToUpper(const char* text, int len, std::string* out);
std::string UTF8UpperString(absl::string_view text);
void UTF8UpperString(std::string* s);

// Converts the first character of src[0, src_len) into dst (capacity
// bytes): upwards, or downwards with lower-casing's normalisation. A
// character that is cut off or ill-formed is written as one space
// (consumed = written = 1). Nothing happens (0, 0) when src_len or capacity
// is below 1, or when the converted character would not fit.
void UTF8CharConvertCase(const char* src, char* dst, int src_len,
                         int dst_capacity, int* consumed, int* written,
                         Direction direction);
void UTF8CharToUpper(const char* src, char* dst, int src_len,
                     int dst_capacity, int* consumed, int* written);
void UTF8CharToLower(const char* src, char* dst, int src_len,
                     int dst_capacity, int* consumed, int* written);
void UTF8CharToLower(const unsigned char* src, unsigned char* dst,
                     int src_len, int dst_capacity, int* consumed,
                     int* written);
// With a destination of 4 bytes.
void UTF8CharToLower(const char* src, char* dst, int src_len, int* consumed,
                     int* written);
void UTF8CharToLower(const unsigned char* src, unsigned char* dst,
                     int src_len, int* consumed, int* written);

// Upper-cases the first character of the string in place.
void UTF8UpperFirstChar(std::string* s);

// Lower-casing with normalisation. Ill-formed bytes become spaces first.
std::string UTF8ToLower(const char* text, int len);
void UTF8ToLower(const char* text, int len, std::string* out);
std::string UTF8LowerString(absl::string_view text);
void UTF8LowerString(std::string* s);
// Into a caller's buffer: fails with OUT_OF_RANGE (dst untouched,
// *written = the length needed) when the result is longer than capacity.
absl::Status UTF8ToLower(const char* text, int len, char* dst, int capacity,
                         int* written);

namespace util_utf8_deprecated {

// The lower-casing forms above, with an optional map from output bytes to
// input offsets (one entry per output byte, then one holding the input
// length; offsets refer to the input as given).
void UTF8ToLower(const char* text, int len, std::string* out,
                 std::vector<int>* offsets);
void UTF8LowerString(std::string* s, std::vector<int>* offsets);

// In place over a buffer of in_len bytes. Lower-casing can lengthen text
// (U+023A becomes U+2C65); when the result does not fit in in_len bytes the
// buffer is left unchanged, *out_len is the length needed and the status is
// OUT_OF_RANGE.
absl::Status UTF8LowerString(char* text, int in_len, int* out_len,
                             std::vector<int>* offsets = nullptr);

}  // namespace util_utf8_deprecated

// ---------------------------------------------------------------------------
// First-character tests.

// Zero-terminated forms read at most the first character.
bool UTF8IsFirstCharUpper(const char* text);
bool UTF8IsFirstCharUpper(const char* text, int len);
bool UTF8IsFirstCharTitlecase(const char* text);
bool UTF8IsFirstCharTitlecase(const char* text, int len);
bool UTF8IsFirstCharLower(const char* text);
bool UTF8IsFirstCharLower(const char* text, int len);

// The lead-byte length of the first character (0 for an empty text); the
// bounded form may answer more than len.
int UTF8FirstLetterNumBytes(const char* text);
int UTF8FirstLetterNumBytes(const char* text, int len);

// Index of the start of the last character when it ends exactly at len,
// otherwise -1.
int PreviousUTF8CharInBuffer(const char* text, int len);

// ---------------------------------------------------------------------------
// Capitalisation, width and comparison.

// 0 lower case, 1 upper case, 2 capitalised, 3 mixed, 4 no cased character.
int GetCapitalizationFromUTF8String(const char* text, int len);

// Half-width katakana (U+FF61..U+FF9F) to full width, composing a letter
// and a following sound mark into the voiced or semi-voiced letter.
void UTF8HalfWidthKatakanaToFullWidth(absl::string_view text,
                                      std::string* out);
// Full-width katakana and the Japanese punctuation of the half-width block
// to half width; voiced and semi-voiced letters become the letter and a
// sound mark.
void UTF8FullWidthKatakanaToHalfWidth(absl::string_view text,
                                      std::string* out);
// Full-width ASCII forms (U+FF01..U+FF5E) and the ideographic space to
// ASCII. With `html` true the characters that carry meaning in markup
// (< > & " ') stay full-width, so the conversion never creates markup.
void UTF8FullWidthASCIIToHalfWidth(absl::string_view text, bool html,
                                   std::string* out);
// Full-width letters and digits to ASCII, in place.
void UTF8FullWidthAlphaNumToHalfWidth(std::string* s);

// Walks a text character by character in lower case.
class UTF8IgnoreCaseComparator {
 public:
  explicit UTF8IgnoreCaseComparator(absl::string_view text)
      : cursor_(text.data()), remaining_(static_cast<int>(text.size())) {}
  // The current character may point into the object's own buffer.
  UTF8IgnoreCaseComparator(const UTF8IgnoreCaseComparator&) = delete;
  UTF8IgnoreCaseComparator& operator=(const UTF8IgnoreCaseComparator&) =
      delete;

  // Moves to the next character; false when none is left whole.
  bool ConsumeOneUTF8Character();
  // Compares the current lower-case characters: the length difference, or
  // the byte comparison when the lengths agree.
  int CompareLowerCharacter(const UTF8IgnoreCaseComparator& other) const;

 private:
  const char* cursor_;
  int remaining_;
  const char* lower_ = nullptr;
  int lower_length_ = 0;
  char buffer_[4];
};

// Negative, zero or positive, comparing the texts as lower case.
int UTF8CompareIgnoreCase(absl::string_view a, absl::string_view b);

// The interleaved fingerprint of the plainly lower-cased text.
uint64_t UTF8FingerprintIgnoreCase(const char* text, unsigned len);
uint64_t UTF8FingerprintIgnoreCase(absl::string_view text);

#endif  // I18N_UTF8_LETTER_CASE_H_
