// Text functions of the Japanese reader and its tokenizer: UTF-8 by code
// point, script classes, kana and width conversions through the rule tables
// of japanese_util_rule.h, case and number tests and a few string helpers.
//
// UTF-8 here is lenient on purpose: sequences of 1 to 6 bytes decode as long
// as every continuation byte is 0x80 to 0xBF and the value is not overlong,
// so surrogates and values above U+10FFFF pass. Decoding stops at the first
// sequence that breaks these rules.
//
// Everything is reentrant except Random, SetRandomSeed and
// GetRandomSequence, which share the C library's generator.
#ifndef I18N_CJK_JA_I18N_IKURO_BASE_UTIL_H_
#define I18N_CJK_JA_I18N_IKURO_BASE_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_ikuro {

using char32 = uint32_t;

// Walks the code points of a text; ends at the end of the text or at the
// first invalid sequence, which is not delivered.
class ConstChar32Iterator {
 public:
  explicit ConstChar32Iterator(absl::string_view text);

  char32 Get() const { return current_; }
  void Next();
  bool Done() const { return done_; }

 private:
  absl::string_view rest_;
  char32 current_ = 0;
  bool done_ = false;
};

class Util {
 public:
  enum ScriptType {
    SCRIPT_UNKNOWN = 0,
    SCRIPT_KATAKANA = 1,
    SCRIPT_HIRAGANA = 2,
    SCRIPT_KANJI = 3,
    SCRIPT_NUMBER = 4,
    SCRIPT_ALPHABET = 5,
    SCRIPT_EMOJI = 6,
    SCRIPT_TYPE_COUNT = 7,  // also "no character seen yet"
  };

  // UTF-8. On failure the out code point is 0 and the rest empty.
  static bool SplitFirstChar32(absl::string_view text, char32* first, absl::string_view* rest);
  static bool SplitLastChar32(absl::string_view text, absl::string_view* rest, char32* last);
  // The code point at [begin, end) and its byte length; 0 and 0 on failure.
  static char32 UTF8ToUCS4(const char* begin, const char* end, size_t* mblen);
  // Writes the bytes and a NUL into `output` (at least 7 bytes); 0 gives an
  // empty string.
  static size_t UCS4ToUTF8(char32 c, char* output);
  static void UCS4ToUTF8(char32 c, std::string* output);
  static void UCS4ToUTF8Append(char32 c, std::string* output);
  // Byte length announced by a lead byte (1 to 4).
  static size_t OneCharLen(const char* src);
  static size_t CharsLen(const char* src, size_t length);
  static size_t CharsLen(absl::string_view text) { return CharsLen(text.data(), text.size()); }

  // Script types.
  static ScriptType GetScriptType(char32 c);
  static ScriptType GetScriptType(absl::string_view text);
  static bool IsScriptType(absl::string_view text, ScriptType type);
  static bool ContainsScriptType(absl::string_view text, ScriptType type);

  // Rule conversions; each replaces `output`.
  static void HiraganaToKatakana(absl::string_view input, std::string* output);
  static void KatakanaToHiragana(absl::string_view input, std::string* output);
  static void NormalizeVoicedSoundMark(absl::string_view input, std::string* output);
  static void HalfWidthAsciiToFullWidthAscii(absl::string_view input, std::string* output);
  static void FullWidthAsciiToHalfWidthAscii(absl::string_view input, std::string* output);
  static void FullWidthKatakanaToHalfWidthKatakana(absl::string_view input, std::string* output);
  static void HalfWidthKatakanaToFullWidthKatakana(absl::string_view input, std::string* output);
  static void FullWidthToHalfWidth(absl::string_view input, std::string* output);
  static void HalfWidthToFullWidth(absl::string_view input, std::string* output);

  // True when every byte is an ASCII lower (upper) case letter; true for "".
  static bool IsLowerAscii(absl::string_view text);
  static bool IsUpperAscii(absl::string_view text);

  static void LowerString(std::string* str);
  static void UpperString(std::string* str);
  static void CapitalizeString(std::string* str);
  static void SplitStringToUtf8Chars(absl::string_view text, std::vector<std::string>* output);
  static void SplitCSV(absl::string_view text, std::vector<std::string>* output);
  static void StripWhiteSpaces(absl::string_view text, std::string* output);
  static std::string Escape(absl::string_view text);
  static void Escape(absl::string_view text, std::string* output);
  static bool ChopReturns(std::string* line);

  // A value in 0 to n - 1 from the C library's generator (not thread-safe;
  // no writer of the project uses it).
  static int Random(int n);
  static void SetRandomSeed(uint32_t seed);
  static void GetRandomSequence(char* buffer, size_t length);
};

class NumberUtil {
 public:
  // Non-empty and every code point an ASCII or full-width digit (up to the
  // first invalid sequence).
  static bool IsArabicNumber(absl::string_view text);
  // Non-empty and every byte an ASCII digit.
  static bool IsDecimalInteger(absl::string_view text);
  // The text as a decimal 32-bit integer; 0 when it does not parse.
  static int32_t SimpleAtoi(absl::string_view text);
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_BASE_UTIL_H_
