/*
 * Decodes and encodes UTF-8, classifies text by script and converts kana, width and case.
 * SplitFirstChar32 is the strict decoder beneath the iterator, the script tests and the case
 * changes, which all stop at an invalid sequence. OneCharLen looks only at the lead byte; the
 * functions that step with it carry on through malformed text. Kana and width conversions go to
 * the shared rule tables, and the full conversions chain two of them.
 */
#include "i18n/cjk/ja/i18n_ikuro/base/util.h"

#include <algorithm>
#include <cstdlib>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "i18n/cjk/ja/i18n_ikuro/base/japanese_util_rule.h"

namespace i18n_ikuro {
namespace {

bool InRange(char32 c, char32 lo, char32 hi) { return lo <= c && c <= hi; }

// Marks that take the script of the character before them.
bool IsSoundMarkOrProlonged(char32 c) {
  return InRange(c, 0x3099, 0x309C) || c == 0x30FB || c == 0x30FC;
}

}  // namespace

// Decodes the first code point at once, so Get is valid as soon as Done is false; an empty text is
// done from the start.
ConstChar32Iterator::ConstChar32Iterator(absl::string_view text) : rest_(text) { Next(); }

void ConstChar32Iterator::Next() {
  if (done_) return;
  absl::string_view rest;
  if (!Util::SplitFirstChar32(rest_, &current_, &rest)) {
    done_ = true;
    return;
  }
  rest_ = rest;
}

// The lead byte gives the length and the top bits, and each continuation byte adds six more. For
// あ, E3 81 82: 0x3, then 0xC1, then 0x3042. The outputs are cleared first, so every early return
// leaves 0 and an empty rest.
bool Util::SplitFirstChar32(absl::string_view text, char32* first, absl::string_view* rest) {
  *first = 0;
  *rest = absl::string_view();
  if (text.empty()) return false;
  const uint8_t lead = static_cast<uint8_t>(text[0]);
  if (lead < 0x80) {
    *first = lead;
    *rest = text.substr(1);
    return true;
  }
  size_t length;
  char32 value, min_value, max_value;
  // A continuation byte cannot start a character.
  if (lead < 0xC0) {
    return false;
  } else if (lead < 0xE0) {
    length = 2, value = lead & 0x1F, min_value = 0x80, max_value = 0x7FF;
  } else if (lead < 0xF0) {
    length = 3, value = lead & 0x0F, min_value = 0x800, max_value = 0xFFFF;
  } else if (lead < 0xF8) {
    length = 4, value = lead & 0x07, min_value = 0x10000, max_value = 0x1FFFFF;
  } else if (lead < 0xFC) {
    length = 5, value = lead & 0x03, min_value = 0x200000, max_value = 0x3FFFFFF;
  } else if (lead < 0xFE) {
    length = 6, value = lead & 0x01, min_value = 0x4000000, max_value = 0x7FFFFFFF;
  } else {
    return false;
  }
  if (text.size() < length) return false;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80 || byte > 0xBF) return false;
    value = (value << 6) | (byte & 0x3F);
  }
  // Rejects overlong forms: C1 81 would decode to 0x41, below the minimum of 0x80 for two bytes.
  if (value < min_value || value > max_value) return false;
  *first = value;
  *rest = text.substr(length);
  return true;
}

// Steps back over the continuation bytes to a lead byte and decodes from there. Only the last
// character is checked, so the returned rest may still contain invalid bytes.
bool Util::SplitLastChar32(absl::string_view text, absl::string_view* rest, char32* last) {
  *rest = absl::string_view();
  *last = 0;
  size_t pos = text.size();
  while (pos > 0) {
    const uint8_t byte = static_cast<uint8_t>(text[pos - 1]);
    if (byte < 0x80 || byte > 0xBF) break;
    --pos;
  }
  if (pos == 0) return false;
  --pos;
  char32 c;
  absl::string_view after;
  // The decoded character must reach the end exactly. In "a" followed by a stray 0x80, decoding
  // starts at "a" and leaves one byte over, so the call fails.
  if (!SplitFirstChar32(text.substr(pos), &c, &after) || !after.empty()) return false;
  *rest = text.substr(0, pos);
  *last = c;
  return true;
}

// A NUL byte decodes to 0 with a length of 1, so only the length tells it from a failure.
char32 Util::UTF8ToUCS4(const char* begin, const char* end, size_t* mblen) {
  char32 c;
  absl::string_view rest;
  const absl::string_view text(begin, end > begin ? end - begin : 0);
  if (!SplitFirstChar32(text, &c, &rest)) {
    *mblen = 0;
    return 0;
  }
  *mblen = text.size() - rest.size();
  return c;
}

size_t Util::UCS4ToUTF8(char32 c, char* output) {
  size_t length;
  if (c == 0) {
    length = 0;
  } else if (c < 0x80) {
    output[0] = static_cast<char>(c);
    length = 1;
  } else {
    uint8_t lead;
    if (c <= 0x7FF) {
      length = 2, lead = 0xC0;
    } else if (c <= 0xFFFF) {
      length = 3, lead = 0xE0;
    } else if (c <= 0x1FFFFF) {
      length = 4, lead = 0xF0;
    } else if (c <= 0x3FFFFFF) {
      length = 5, lead = 0xF8;
    } else {
      length = 6, lead = 0xFC;
    }
    // Fills the continuation bytes from the back, six bits at a time, leaving the top bits in c
    // for the lead byte. U+3042 gives 0x82, then 0x81, then 0xE0 | 0x3 = 0xE3.
    for (size_t i = length - 1; i > 0; --i) {
      output[i] = static_cast<char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    // Three bytes give the mask 0x0F. With six bytes, 30 bits have been shifted out and two of the
    // 32 remain, hence the separate mask.
    const uint8_t payload_mask = length == 6 ? 0x03 : (0x7F >> length);
    output[0] = static_cast<char>(lead | (c & payload_mask));
  }
  output[length] = '\0';
  return length;
}

void Util::UCS4ToUTF8(char32 c, std::string* output) {
  output->clear();
  UCS4ToUTF8Append(c, output);
}

void Util::UCS4ToUTF8Append(char32 c, std::string* output) {
  // Six bytes at most, plus the NUL.
  char buffer[7];
  const size_t length = UCS4ToUTF8(c, buffer);
  output->append(buffer, length);
}

// Indexed by the high four bits of the byte. A stray continuation byte counts as 1, so callers
// always move forward. The announced length may run past the end of the text, so callers that
// slice by it clamp it first.
size_t Util::OneCharLen(const char* src) {
  static constexpr uint8_t kUTF8LenTbl[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};
  return kUTF8LenTbl[static_cast<uint8_t>(*src) >> 4];
}

// Counts by lead bytes without validating; a character cut off at the end still counts as one.
size_t Util::CharsLen(const char* src, size_t length) {
  const char* const end = src + length;
  size_t count = 0;
  while (src < end) {
    src += OneCharLen(src);
    ++count;
  }
  return count;
}

// Sound marks U+3099 to U+309C count as hiragana here and U+30FC as katakana. The overload for
// texts corrects for their neighbours.
Util::ScriptType Util::GetScriptType(char32 c) {
  if (InRange(c, '0', '9') || InRange(c, 0xFF10, 0xFF19)) return SCRIPT_NUMBER;
  if (InRange(c, 0xFF41, 0xFF5A) || InRange(c, 0xFF21, 0xFF3A) || InRange(c, 'A', 'Z') ||
      InRange(c, 'a', 'z')) {
    return SCRIPT_ALPHABET;
  }
  if (InRange(c, 0x3400, 0x4DBF) || InRange(c, 0x4E00, 0x9FFF) || InRange(c, 0xF900, 0xFAFF) ||
      InRange(c, 0x20000, 0x2A6DF) || InRange(c, 0x2A700, 0x2B81F) ||
      InRange(c, 0x2F800, 0x2FA1F) || c == 0x3005) {
    return SCRIPT_KANJI;
  }
  if (c == 0x1B001 || InRange(c, 0x3041, 0x309F)) return SCRIPT_HIRAGANA;
  if (InRange(c, 0x30A1, 0x30FF) || InRange(c, 0x31F0, 0x31FF) || c == 0x1B000 ||
      InRange(c, 0xFF65, 0xFF9F)) {
    return SCRIPT_KATAKANA;
  }
  if (InRange(c, 0x2700, 0x27BF) || InRange(c, 0x2300, 0x23F3) || InRange(c, 0x1F100, 0x1F64F) ||
      InRange(c, 0x1F000, 0x1F0FF) || InRange(c, 0x1F200, 0x1F2FF) ||
      InRange(c, 0x1F680, 0x1F6FF) || InRange(c, 0x1F700, 0x1F77F) || c == 0x26CE ||
      InRange(c, 0xFE000, 0xFEEA0)) {
    return SCRIPT_EMOJI;
  }
  return SCRIPT_UNKNOWN;
}

// Gives the one script shared by the whole text, or SCRIPT_UNKNOWN when scripts mix. "かー" is
// hiragana and "カー" katakana, because the mark takes the script before it. After a kanji the mark
// keeps its own type, so that mix is unknown.
Util::ScriptType Util::GetScriptType(absl::string_view text) {
  ScriptType result = SCRIPT_TYPE_COUNT;
  bool first = true;
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32 c = it.Get();
    ScriptType type = GetScriptType(c);
    if (IsSoundMarkOrProlonged(c) &&
        (result == SCRIPT_KATAKANA || result == SCRIPT_HIRAGANA || result == SCRIPT_TYPE_COUNT)) {
      type = result;
    }
    if (!first && result == SCRIPT_NUMBER) {
      // Points are skipped only once a digit has been seen: "3.14" is a number, ".5" is not.
      if (c == 0x002E || c == 0xFF0E) continue;  // a decimal point
      if (type != SCRIPT_NUMBER) return SCRIPT_UNKNOWN;
    } else if (!first && type != result) {
      return SCRIPT_UNKNOWN;
    }
    result = type;
    first = false;
  }
  // Still unset for an empty text or one made only of marks.
  return result == SCRIPT_TYPE_COUNT ? SCRIPT_UNKNOWN : result;
}

// An empty text passes for any type.
bool Util::IsScriptType(absl::string_view text, ScriptType type) {
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32 c = it.Get();
    if (GetScriptType(c) == type) continue;
    // U+30FC is katakana by itself but common in hiragana words, so "らーめん" passes as hiragana.
    if (c == 0x30FC && type == SCRIPT_HIRAGANA) continue;
    return false;
  }
  return true;
}

// Has no exception for U+30FC, so "らーめん" does contain katakana by this test.
bool Util::ContainsScriptType(absl::string_view text, ScriptType type) {
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    if (GetScriptType(it.Get()) == type) return true;
  }
  return false;
}

// This and the other single-table conversions need an input that does not view the output, because
// Convert clears the output first.
void Util::HiraganaToKatakana(absl::string_view input, std::string* output) {
  japanese_util_rule::hiragana_to_katakana().Convert(input, output);
}

void Util::KatakanaToHiragana(absl::string_view input, std::string* output) {
  japanese_util_rule::katakana_to_hiragana().Convert(input, output);
}

void Util::NormalizeVoicedSoundMark(absl::string_view input, std::string* output) {
  japanese_util_rule::normalize_voiced_sound().Convert(input, output);
}

void Util::HalfWidthAsciiToFullWidthAscii(absl::string_view input, std::string* output) {
  japanese_util_rule::halfwidthascii_to_fullwidthascii().Convert(input, output);
}

void Util::FullWidthAsciiToHalfWidthAscii(absl::string_view input, std::string* output) {
  japanese_util_rule::fullwidthascii_to_halfwidthascii().Convert(input, output);
}

void Util::FullWidthKatakanaToHalfWidthKatakana(absl::string_view input, std::string* output) {
  japanese_util_rule::fullwidthkatakana_to_halfwidthkatakana().Convert(input, output);
}

void Util::HalfWidthKatakanaToFullWidthKatakana(absl::string_view input, std::string* output) {
  japanese_util_rule::halfwidthkatakana_to_fullwidthkatakana().Convert(input, output);
}

// The intermediate string is needed because Convert cannot rewrite in place. ASCII goes first, and
// its results are not keys of the katakana table: "Ａガ" becomes "Aガ", then "Aｶﾞ".
void Util::FullWidthToHalfWidth(absl::string_view input, std::string* output) {
  std::string ascii;
  FullWidthAsciiToHalfWidthAscii(input, &ascii);
  FullWidthKatakanaToHalfWidthKatakana(ascii, output);
}

void Util::HalfWidthToFullWidth(absl::string_view input, std::string* output) {
  std::string ascii;
  HalfWidthAsciiToFullWidthAscii(input, &ascii);
  HalfWidthKatakanaToFullWidthKatakana(ascii, output);
}

bool Util::IsLowerAscii(absl::string_view text) {
  for (char c : text) {
    // Bytes of multi-byte characters fail this test whether char is signed or not, so full-width
    // letters do not count.
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

bool Util::IsUpperAscii(absl::string_view text) {
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

namespace {

// Replaces the code points in [lo, hi] and [full_lo, full_hi] by the code
// point `delta` away, up to the first invalid sequence. The replaced ranges
// keep their UTF-8 length, so the text is rewritten in place.
void ShiftCase(std::string* str, char32 lo, char32 hi, char32 full_lo, char32 full_hi, int delta) {
  size_t pos = 0;
  while (pos < str->size()) {
    char32 c;
    absl::string_view rest;
    // Taken anew on each pass, since the replacement below modifies the string it views.
    const absl::string_view text(*str);
    if (!Util::SplitFirstChar32(text.substr(pos), &c, &rest)) return;
    const size_t length = text.size() - pos - rest.size();
    if (InRange(c, lo, hi) || InRange(c, full_lo, full_hi)) {
      char buffer[7];
      // A negative delta wraps in unsigned arithmetic and still lands on the right value: 0x61 -
      // 32 = 0x41.
      const size_t new_length = Util::UCS4ToUTF8(c + delta, buffer);
      if (new_length != length) return;  // never happens for these ranges
      str->replace(pos, length, buffer, new_length);
    }
    pos += length;
  }
}

}  // namespace

void Util::LowerString(std::string* str) { ShiftCase(str, 'A', 'Z', 0xFF21, 0xFF3A, 32); }

void Util::UpperString(std::string* str) { ShiftCase(str, 'a', 'z', 0xFF41, 0xFF5A, -32); }

// Upper-cases the first character and lower-cases all the others, so "aBC" becomes "Abc".
// Full-width letters change too.
void Util::CapitalizeString(std::string* str) {
  if (str->empty()) return;
  const size_t first_length = std::min(OneCharLen(str->data()), str->size());
  std::string first = str->substr(0, first_length);
  std::string rest = str->substr(first_length);
  UpperString(&first);
  LowerString(&rest);
  *str = first + rest;
}

// Appends to the output without clearing it, unlike SplitCSV. Each byte lands in some element, so
// joining the new elements gives back the text.
void Util::SplitStringToUtf8Chars(absl::string_view text, std::vector<std::string>* output) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t length = std::min(OneCharLen(text.data() + pos), text.size() - pos);
    output->emplace_back(text.substr(pos, length));
    pos += length;
  }
}

// Splits one record at its commas. The text a, "b,c" x, gives three fields: a, then b,c, then an
// empty one. Blanks before a field are dropped, but those after an unquoted field are kept. An
// empty text gives no fields.
void Util::SplitCSV(absl::string_view text, std::vector<std::string>* output) {
  output->clear();
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    while (pos < n && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::string field;
    if (pos < n && text[pos] == '"') {
      ++pos;
      while (pos < n) {
        if (text[pos] == '"') {
          // A doubled quote inside a quoted field stands for one quote character.
          if (pos + 1 < n && text[pos + 1] == '"') {
            field.push_back('"');
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        field.push_back(text[pos++]);
      }
      while (pos < n && text[pos] != ',') ++pos;  // dropped after the closing quote
    } else {
      const size_t end = std::min(text.find(',', pos), n);
      field.assign(text.data() + pos, end - pos);
      pos = end;
    }
    output->push_back(std::move(field));
    if (pos < n) {
      ++pos;  // the comma
      // A comma at the very end opens one more, empty field, which the loop would not reach.
      if (pos == n) output->emplace_back();
    }
  }
}

void Util::StripWhiteSpaces(absl::string_view text, std::string* output) {
  *output = std::string(absl::StripAsciiWhitespace(text));
}

std::string Util::Escape(absl::string_view text) {
  std::string output;
  Escape(text, &output);
  return output;
}

void Util::Escape(absl::string_view text, std::string* output) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  output->clear();
  for (char c : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 even for bytes above 0x7F. A
    // line feed becomes \x0A.
    const uint8_t byte = static_cast<uint8_t>(c);
    output->append("\\x");
    output->push_back(kHex[byte >> 4]);
    output->push_back(kHex[byte & 0xF]);
  }
}

// Removes the whole run of trailing returns and line feeds, and tells whether there were any.
bool Util::ChopReturns(std::string* line) {
  const size_t old_size = line->size();
  while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
  return line->size() != old_size;
}

// The product is computed in double, so it cannot overflow an int, and the divisor exceeds the
// largest draw, so the result stays below n. For n = 6 the largest draw gives just under 6, cut to
// 5.
int Util::Random(int n) { return static_cast<int>(1.0 * n * std::rand() / (RAND_MAX + 1.0)); }

void Util::SetRandomSeed(uint32_t seed) { std::srand(seed); }

void Util::GetRandomSequence(char* buffer, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // Scaled to 0 to 255, so the buffer may contain zero bytes and gets no terminator.
    buffer[i] = static_cast<char>(static_cast<int>(256.0 * std::rand() / (RAND_MAX + 1.0)));
  }
}

bool NumberUtil::IsArabicNumber(absl::string_view text) {
  if (text.empty()) return false;
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32 c = it.Get();
    if (!InRange(c, '0', '9') && !InRange(c, 0xFF10, 0xFF19)) return false;
  }
  return true;
}

bool NumberUtil::IsDecimalInteger(absl::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Out-of-range text such as "2147483648" also gives 0, so callers cannot tell a failure from a
// real zero.
int32_t NumberUtil::SimpleAtoi(absl::string_view text) {
  int32_t value;
  return absl::SimpleAtoi(text, &value) ? value : 0;
}

}  // namespace i18n_ikuro
