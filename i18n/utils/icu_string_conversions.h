// Conversions between the engine's text forms (UTF-8 bytes, UTF-32 strings,
// UnicodeText) and ICU's UTF-16 icu::UnicodeString, and the test and repair
// of unpaired surrogates in ICU strings.
//
// Conversion problems are not reported: ICU substitutes U+FFFD for
// ill-formed input, and UnicodeTextFromUnicodeString sanitises through
// UnicodeText. No conversion reads past the length it is given.

#ifndef I18N_UTILS_ICU_STRING_CONVERSIONS_H_
#define I18N_UTILS_ICU_STRING_CONVERSIONS_H_

#include <string>

#include <unicode/unistr.h>

#include "absl/strings/string_view.h"
#include "util/utf8/unicode_text.h"

namespace i18n_utils {

// UTF-8 to UTF-16; ill-formed sequences become U+FFFD. A null pointer or a
// negative length gives the empty string.
icu::UnicodeString UnicodeStringFromUTF8(const char* bytes, int n);
icu::UnicodeString UnicodeStringFromStringPiece(absl::string_view text);

// UTF-32 to UTF-16; values that are not code points become U+FFFD.
icu::UnicodeString UnicodeStringFromUTF32(const std::u32string& text);

// The text's bytes by ICU's lenient UTF-8 conversion (the text is
// interchange-valid UTF-8).
icu::UnicodeString UnicodeStringFromUnicodeText(const UnicodeText& text);

// UTF-8 bytes of an ICU string; unpaired surrogates become U+FFFD.
std::string StringFromUnicodeString(const icu::UnicodeString& string);

// UTF-32 of an ICU string, one value per code point; unpaired surrogates
// become U+FFFD.
std::u32string UTF32FromUnicodeString(const icu::UnicodeString& string);

// A UnicodeText of an ICU string; characters that are not
// interchange-valid become spaces (with UnicodeText's warning).
UnicodeText UnicodeTextFromUnicodeString(const icu::UnicodeString& string);

// Index of the first unpaired surrogate unit at or after `start` (a trail
// surrogate on its own, or a lead surrogate not followed by a trail
// surrogate), or the length when there is none. A negative start is read as
// 0, one past the end as the length.
int SpanStructurallyValid(const icu::UnicodeString& string, int start = 0);

// No unpaired surrogates.
bool IsStructurallyValid(const icu::UnicodeString& string);

// Replaces every unpaired surrogate unit, in place, by `replace_char`, which
// must be a BMP code point that is not a surrogate (checked).
void CoerceToStructurallyValid(icu::UnicodeString* string,
                               UChar32 replace_char);

}  // namespace i18n_utils

#endif  // I18N_UTILS_ICU_STRING_CONVERSIONS_H_
