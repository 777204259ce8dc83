// UTF8StringUtils: character-wise operations on UTF-8 byte strings:
// delimiters for absl::StrSplit (fixed character counts, runs of a
// property, whitespace, any of a set of characters), a one-character step
// with a fixed rule for broken sequences, first-character script tests and
// whitespace stripping, trimming and collapsing.
//
// Ill-formed input is never fatal: the whitespace operations log an error
// (with the text's length, never its bytes) and read each byte of an
// ill-formed sequence as a space; ReplacePropertySequences returns such text
// unchanged; the property delimiter ends the split there.

#ifndef I18N_UTF8_UTF8_STRING_UTILS_H_
#define I18N_UTF8_UTF8_STRING_UTILS_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"
#include "util/utf8/unicode_property.h"

namespace UTF8StringUtils {

// Moves `*cursor` over one character and lowers `*remaining` by as much;
// does nothing when nothing remains. A well-formed character is passed
// whole; an ill-formed sequence as its longest well-formed beginning, at
// least one byte.
void AdvanceOneChar(const char** cursor, int* remaining);

// Whether the first character is a Chinese, Japanese or Korean letter. The
// character must lie whole within the `len` bytes; empty text gives false.
bool IsFirstCharChinese(const char* text, int len);
bool IsFirstCharJapanese(const char* text, int len);
bool IsFirstCharKorean(const char* text, int len);

// Splits into pieces of `length` characters (the last one shorter).
// `length` must be positive (failed check otherwise).
class FixedUTF8Length {
 public:
  explicit FixedUTF8Length(int length);
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  int length_;
};

// Splits at each maximal run of characters that have the property. The
// property is not owned and must outlive the delimiter.
class UnicodePropertyDelimiter {
 public:
  explicit UnicodePropertyDelimiter(const UnicodeProperty& property)
      : property_(&property) {}
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  const UnicodeProperty* property_;
};

// Splits at each run of Unicode whitespace.
class UTF8WhitespaceDelimiter : public UnicodePropertyDelimiter {
 public:
  UTF8WhitespaceDelimiter();
};

// Splits at each single character whose bytes occur in `characters`.
class AnyOfUTF8Delimiter {
 public:
  explicit AnyOfUTF8Delimiter(absl::string_view characters)
      : characters_(characters) {}
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  std::string characters_;
};

// Writes the text without its whitespace characters, followed by a zero
// byte, into `destination` (at least len + 1 bytes, not the source: failed
// check otherwise). Returns the number of bytes written before the zero.
int StripUTF8Whitespace(const char* text, int len, char* destination);
// The same as a new string, cut at the first zero byte.
std::string StripUTF8Whitespace(absl::string_view text);

// Without leading and trailing whitespace.
std::string TrimUTF8Whitespace(const char* text, int len);
std::string TrimUTF8Whitespace(absl::string_view text);

// Without the leading and trailing runs of characters that have the
// property.
std::string TrimPropertySequences(absl::string_view text,
                                  const UnicodeProperty& property);
// The same as a view into `text`, for well-formed text.
absl::string_view TrimPropertySequencesFast(absl::string_view text,
                                            const UnicodeProperty& property);

// In place: removes leading and trailing whitespace and replaces each inner
// whitespace run by one ASCII space. `s` must not be null (failed check).
void RemoveExtraUTF8Whitespace(std::string* s);

// Number of leading characters the two texts share.
int CommonUTF8PrefixLength(absl::string_view a, absl::string_view b);

// Replaces each maximal run of characters that have the property by
// `replacement`; ill-formed text is returned unchanged.
std::string ReplacePropertySequences(absl::string_view text,
                                     const UnicodeProperty& property,
                                     absl::string_view replacement);

}  // namespace UTF8StringUtils

#endif  // I18N_UTF8_UTF8_STRING_UTILS_H_
