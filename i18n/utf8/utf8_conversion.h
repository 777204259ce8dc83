// The UTF-8 conversion layer under the letter, case and string utilities:
// coercion of ill-formed bytes to an ASCII character, and case mapping of
// UTF-8 text by the Unicode simple case mappings (ICU), with the optional
// width and katakana normalisation of lower-casing.
//
// Well-formed means the Unicode Standard's UTF-8 (shortest forms, no
// surrogates, nothing above U+10FFFF, nothing cut off). Coercion replaces
// every byte at which no well-formed character starts, one byte at a time,
// so the length never changes.

#ifndef I18N_UTF8_UTF8_CONVERSION_H_
#define I18N_UTF8_UTF8_CONVERSION_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "util/utf8/unilib.h"

namespace utf8_conversion {

// Replaces, in place, every byte of each ill-formed sequence by
// `replacement`. Returns the number of bytes replaced.
int CoerceToStructurallyValid(char* text, int len, char replacement);

// A copy of `text` with every byte of each ill-formed sequence replaced.
std::string CoercedCopy(absl::string_view text, char replacement);

// Replaces, in place, every byte of each character that is not
// interchange-valid, and every byte of each ill-formed sequence, by
// `replacement`. Returns the number of bytes replaced.
int CoerceToInterchangeValid(char* text, int len, char replacement);

// Case mapping, character by character and without context rules. The text
// should be well-formed; an ill-formed byte is copied unchanged.
//
// Upper-casing: each character becomes its simple uppercase mapping.
void ToUpper(absl::string_view text, std::string* out);

// Plain lower-casing: each character becomes its simple lowercase mapping.
void ToLower(absl::string_view text, std::string* out);

// Lower-casing with normalisation: plain lower-casing, and the full-width
// digits and letters (U+FF10..U+FF19, U+FF21..U+FF3A, U+FF41..U+FF5A)
// become ASCII digits and lower-case letters. With `ja_normalize`, the
// half-width forms U+FF65..U+FF9F also become full-width katakana; a letter
// followed by a half-width sound mark becomes the voiced or semi-voiced
// letter where one exists, otherwise the mark becomes the combining U+3099
// or U+309A.
//
// When `offsets` is given, it receives one entry per output byte (the byte
// offset in `text` of the character that produced it) and a last entry
// holding text.size().
void ToLowerNormalized(absl::string_view text, bool ja_normalize,
                       std::string* out, std::vector<int>* offsets);

// Simple case mappings of one code point.
char32 SimpleUpper(char32 c);
char32 SimpleLower(char32 c);

// Half-width katakana letters and marks U+FF61..U+FF9F: their full-width
// counterparts (the sound marks U+FF9E and U+FF9F map to the spacing marks
// U+309B and U+309C). 0 outside that range.
char32 HalfWidthKatakanaToFullWidth(char32 c);

// The voiced (mark U+FF9E) or semi-voiced (mark U+FF9F) full-width letter
// of the half-width letter `c`, or 0 when there is none.
char32 ComposeHalfWidthKatakana(char32 c, char32 mark);

}  // namespace utf8_conversion

#endif  // I18N_UTF8_UTF8_CONVERSION_H_
