/*
 * Converts between ICU's UTF-16 strings and UTF-8 or UTF-32 text, and finds or replaces unpaired
 * surrogates. The conversions report no errors: empty input, and sizes they cannot handle in the
 * UnicodeText functions, give an empty result. SpanStructurallyValid does the surrogate scan on
 * which the validity test and the in-place repair are built.
 */
#include "i18n/utils/icu_string_conversions.h"

#include <glog/logging.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include <unicode/bytestream.h>
#include <unicode/stringpiece.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace i18n_utils {
namespace {

// ICU measures strings in int32_t.
int32_t ClampedLength(size_t size) {
  // A plain cast could turn a huge size negative; clamping cuts the text to its first INT32_MAX
  // elements instead.
  return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
}

}  // namespace

icu::UnicodeString UnicodeStringFromUTF8(const char* bytes, int n) {
  if (bytes == nullptr || n <= 0) return icu::UnicodeString();
  return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes, n));
}

icu::UnicodeString UnicodeStringFromStringPiece(absl::string_view text) {
  if (text.empty()) return icu::UnicodeString();
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), ClampedLength(text.size())));
}

icu::UnicodeString UnicodeStringFromUTF32(const std::u32string& text) {
  if (text.empty()) return icu::UnicodeString();
  return icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()),
      ClampedLength(text.size()));
}

icu::UnicodeString UnicodeStringFromUnicodeText(const UnicodeText& text) {
  const int32_t length = text.utf8_length();
  // INT32_MAX is refused because the capacity below, length + 1, would overflow.
  if (length <= 0 || length == INT32_MAX) return icu::UnicodeString();
  // UTF-8 never needs more UTF-16 units than bytes.
  icu::UnicodeString result;
  const int32_t capacity = length + 1;
  char16_t* buffer = result.getBuffer(capacity);
  if (buffer == nullptr) return icu::UnicodeString();
  int32_t written = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8Lenient(buffer, capacity, &written, text.utf8_data(), length,
                       &error);
  // No early return here: after getBuffer the string stays unusable until releaseBuffer is called,
  // so a failure releases it with length 0.
  if (U_FAILURE(error)) written = 0;
  // The lower clamp matters because releaseBuffer takes -1 as a request to search for a
  // terminator.
  result.releaseBuffer(std::min(std::max(written, 0), capacity));
  return result;
}

std::string StringFromUnicodeString(const icu::UnicodeString& string) {
  std::string result;
  // Three bytes per unit is the upper bound: a surrogate pair is two units but only four bytes.
  result.reserve(static_cast<size_t>(string.length()) * 3);
  string.toUTF8String(result);
  return result;
}

std::u32string UTF32FromUnicodeString(const icu::UnicodeString& string) {
  if (string.isEmpty()) return std::u32string();
  const int32_t count = string.countChar32();
  // countChar32 counts a pair as one and an unpaired surrogate as one, which matches the number of
  // elements toUTF32 writes.
  std::u32string result(static_cast<size_t>(count), U'\0');
  UErrorCode error = U_ZERO_ERROR;
  string.toUTF32(reinterpret_cast<UChar32*>(&result[0]), count, error);
  return result;
}

UnicodeText UnicodeTextFromUnicodeString(const icu::UnicodeString& string) {
  UnicodeText text;
  // Multiplied in 64 bits, since three times a long string's length can exceed an int.
  const int64_t capacity64 = static_cast<int64_t>(string.length()) * 3;
  if (capacity64 == 0 || capacity64 > INT_MAX) return text;
  const int capacity = static_cast<int>(capacity64);
  std::unique_ptr<char[]> buffer(new char[capacity]);
  icu::CheckedArrayByteSink sink(buffer.get(), capacity);
  // Unpaired surrogates become U+FFFD (three bytes, as many as they would
  // take), so the buffer is always large enough.
  string.toUTF8(sink);
  const int length = sink.NumberOfBytesWritten();
  // The buffer's ownership passes to the text, so it must not be freed here.
  text.TakeOwnershipOfUTF8(buffer.release(), length, capacity);
  return text;
}

// Returns the index of the first unpaired surrogate at or after start, or the length if there is
// none: for 'a', 0xD800, 'b' it gives 1. A start on the second half of a pair is reported as
// unpaired.
int SpanStructurallyValid(const icu::UnicodeString& string, int start) {
  const int32_t length = string.length();
  int32_t i = std::max(start, 0);
  while (i < length) {
    const char16_t unit = string.charAt(i);
    if (U16_IS_TRAIL(unit)) return i;
    if (U16_IS_LEAD(unit)) {
      if (i + 1 >= length || !U16_IS_TRAIL(string.charAt(i + 1))) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return length;
}

bool IsStructurallyValid(const icu::UnicodeString& string) {
  return SpanStructurallyValid(string, 0) == string.length();
}

void CoerceToStructurallyValid(icu::UnicodeString* string,
                               UChar32 replace_char) {
  // A BMP character fills exactly one unit, so the length read below stays right; a surrogate
  // would leave the string invalid.
  CHECK(U_IS_BMP(replace_char) && !U_IS_SURROGATE(replace_char))
      << "replace_char must be a non-surrogate BMP code point";
  CHECK(string != nullptr) << "string";
  const int32_t length = string->length();
  int32_t i = SpanStructurallyValid(*string, 0);
  while (i < length) {
    string->setCharAt(i, static_cast<char16_t>(replace_char));
    // Resumes just after the replaced unit, as everything before it is already valid, so the
    // repair takes one pass.
    i = SpanStructurallyValid(*string, i + 1);
  }
}

}  // namespace i18n_utils
