/*
 * Steps through, counts, cuts and classifies UTF-8 text. Two ways of reading a string stand side
 * by side: Step and its users go by lead bytes over the raw input without checking it, while
 * TextOf gives a UnicodeText that is corrected where the input is not valid. For malformed input
 * the two can disagree on where characters lie and how many there are. Tests built on EveryByte
 * look at single bytes and know only ASCII classes.
 */
#include "i18n/input/engine/lib/internal/string_utils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_replace.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unicode_text.h"
#include "util/utf8/unilib.h"

namespace i18n_input {
namespace engine {
namespace string_utils {
namespace {

// One lead-byte step from p (< end), never beyond end.
const char* Step(const char* p, const char* end) {
  const ptrdiff_t length = UniLib::LeadByteLength(static_cast<unsigned char>(*p));
  // Clamping matters for a character cut off at the end: a lead byte that announces 3 bytes with
  // only 1 left moves by 1.
  return p + std::min(length, end - p);
}

// Lead-byte steps over n characters within [p, end); with `stop_at_zero`,
// also stops at a zero byte where a character would start.
const char* StepOver(const char* p, int n, const char* end, bool stop_at_zero) {
  for (int i = 0; i < n && p < end; ++i) {
    if (stop_at_zero && *p == '\0') break;
    p = Step(p, end);
  }
  return p;
}

int ClampedLength(absl::string_view s) {
  return static_cast<int>(std::min<size_t>(s.size(), INT32_MAX));
}

// The text of s: its own bytes when interchange-valid, else a corrected copy.
UnicodeText TextOf(absl::string_view s) {
  UnicodeText text;
  // The text may point into s rather than own its bytes, so s has to outlive the result.
  text.PointToUTF8(s.data(), ClampedLength(s));
  return text;
}

std::string Utf8Of(const UnicodeText& text) {
  return std::string(text.utf8_data(), text.utf8_length());
}

std::string Reencoded(char32 codepoint) {
  UnicodeText text;
  text.push_back(codepoint);
  return Utf8Of(text);
}

// Whether every byte of s is in the class (true for an empty s).
template <typename Class>
bool EveryByte(absl::string_view s, Class in_class) {
  return std::all_of(s.begin(), s.end(),
                     [&in_class](char c) { return in_class(static_cast<unsigned char>(c)); });
}

// Adds to `chars` without clearing it, so the count returned is that of the new pieces, not the
// vector's size. The pieces cover s without gaps. With string_view pieces they point into s and
// are valid only as long as its bytes are.
template <typename Piece>
int Split(absl::string_view s, std::vector<Piece>* chars) {
  int count = 0;
  const char* end = s.data() + s.size();
  for (const char* p = s.data(); p < end; ++count) {
    const char* next = Step(p, end);
    chars->emplace_back(p, next - p);
    p = next;
  }
  return count;
}

}  // namespace

// Needs a zero-terminated string. A zero inside the announced length ends the step, so a cut-off
// character cannot carry p past the terminator: for bytes E4 BD 00 the length is 3, but p + 2 is
// returned. The first byte is not tested, so p must not already be at the terminator;
// AdvanceUTF8Characters checks that before each step.
const char* AdvanceOneUTF8Character(const char* p) {
  const int length = UniLib::LeadByteLength(static_cast<unsigned char>(*p));
  for (int i = 1; i < length; ++i) {
    if (p[i] == '\0') return p + i;
  }
  return p + length;
}

const char* AdvanceUTF8Characters(const char* p, int n) {
  for (int i = 0; i < n && *p != '\0'; ++i) p = AdvanceOneUTF8Character(p);
  return p;
}

const char* SafeAdvanceUTF8Characters(const char* p, int n, const char* end) {
  return StepOver(p, n, end, /*stop_at_zero=*/false);
}

std::string ReverseUTF8String(absl::string_view s) {
  const UnicodeText text = TextOf(s);
  std::string reversed;
  reversed.reserve(text.utf8_length());
  // The iterator is moved back before it is read, since end() refers to no character. Reversal is
  // by code point, so a combining mark ends up ahead of its base letter.
  for (auto it = text.end(); it != text.begin();) {
    --it;
    reversed.append(it.utf8_data(), it.utf8_length());
  }
  return reversed;
}

int SplitToUTF8Chars(absl::string_view s, std::vector<std::string>* chars) {
  return Split(s, chars);
}

int SplitToUTF8Chars(absl::string_view s, std::vector<absl::string_view>* chars) {
  return Split(s, chars);
}

int SplitToUnicodePoints(absl::string_view s, std::vector<int>* points) {
  // Unlike SplitToUTF8Chars, this replaces what the vector held.
  points->clear();
  for (char32 codepoint : TextOf(s)) points->push_back(codepoint);
  return static_cast<int>(points->size());
}

// Takes characters [start, end), so "abcd" with 1 and 3 appends "bc". An empty or negative range,
// or an end beyond the text, gives false with `out` untouched. The length check counts zero bytes
// as characters but the stepping stops at them, so "a", zero, "b" with 0 and 3 returns true and
// appends only "a".
bool GetUTF8Substring(absl::string_view s, int start, int end, std::string* out) {
  if (start < 0 || start >= end) return false;
  if (TextOf(s).size() < end) return false;
  const char* last = s.data() + s.size();
  const char* first = StepOver(s.data(), start, last, /*stop_at_zero=*/true);
  const char* stop = StepOver(first, end - start, last, /*stop_at_zero=*/true);
  out->append(first, stop - first);
  return true;
}

std::string GetUTF8Substring(absl::string_view s, int start, int end) {
  std::string out;
  if (!GetUTF8Substring(s, start, end, &out)) out.clear();
  return out;
}

absl::string_view UTF8Substring(absl::string_view s, int start, int count) {
  if (count == 0) return absl::string_view();
  const char* end = s.data() + s.size();
  const char* first = SafeAdvanceUTF8Characters(s.data(), start, end);
  // A negative count means up to the end: s cannot hold more characters than bytes, so its byte
  // length is always enough steps. A start past the end gives an empty view at the end of s.
  const int n = count < 0 ? ClampedLength(s) : count;
  const char* last = SafeAdvanceUTF8Characters(first, n, end);
  return absl::string_view(first, last - first);
}

absl::string_view UTF8Prefix(absl::string_view s, int n) { return UTF8Substring(s, 0, n); }

absl::string_view UTF8Suffix(absl::string_view s, int start) { return UTF8Substring(s, start, -1); }

int UTF8StrLen(absl::string_view s) {
  const UnicodeText text = TextOf(s);
  return static_cast<int>(std::distance(text.begin(), text.end()));
}

int UTF8StrLenIgnoreVS(absl::string_view s) {
  const UnicodeText text = TextOf(s);
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char32 c) {
    // Characters in these ranges add nothing to the count: a base character followed by U+FE0F
    // counts as 1 here and as 2 in UTF8StrLen.
    const bool selector = (c >= 0x180B && c <= 0x180F) || (c >= 0xFE00 && c <= 0xFE0F) ||
                          (c >= 0xE0100 && c <= 0xE01EF);
    return !selector;
  }));
}

bool ContainNonBmpUnicodes(absl::string_view s) {
  const UnicodeText text = TextOf(s);
  return std::any_of(text.begin(), text.end(), [](char32 c) { return c > 0xFFFF; });
}

std::string Char32ToUtf8String(int32_t codepoint) { return Reencoded(codepoint); }

std::string UnicodeStringToUtf8String(absl::string_view s) {
  std::string hex(s);
  // Each prefix is erased once, at its first place in the string, because the hex parser would
  // refuse it. "U+4E00" becomes "4E00", is read as 0x4E00 and comes back as the three bytes E4 B8
  // 80; text that is not hex gives an empty string.
  for (const char* prefix : {"U+", "u+"}) {
    const size_t at = hex.find(prefix);
    if (at != std::string::npos) hex.erase(at, 2);
  }
  uint32_t value = 0;
  if (!absl::SimpleHexAtoi(hex, &value)) return std::string();
  return Char32ToUtf8String(static_cast<int32_t>(value));
}

int Utf8StringToChar32(absl::string_view s) {
  // An empty text has no first character to read. The 0 returned is the same as for a string that
  // starts with a zero byte.
  if (s.empty()) return 0;
  return *TextOf(s).begin();
}

void StripWordSeparatorTags(absl::string_view first_tag, absl::string_view second_tag,
                            std::string* s) {
  // The whitespace is stripped last because the second tag may leave a space at either end. With
  // tags "[" and "]", "[ab][cd]" becomes "ab]cd]", then "ab cd " and finally "ab cd".
  absl::StrReplaceAll({{first_tag, ""}}, s);
  absl::StrReplaceAll({{second_tag, " "}}, s);
  absl::StripAsciiWhitespace(s);
}

bool IsAllAsciiChar(absl::string_view s) { return EveryByte(s, absl::ascii_isascii); }
bool IsAllPunct(absl::string_view s) { return EveryByte(s, absl::ascii_ispunct); }
// Bytes of 0x80 and above are in no ASCII class, so full-width digits, for example, do not count
// as digits.
bool IsAllDigit(absl::string_view s) { return EveryByte(s, absl::ascii_isdigit); }
bool HasDigit(absl::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return absl::ascii_isdigit(c); });
}
bool IsAllAlpha(absl::string_view s) { return EveryByte(s, absl::ascii_isalpha); }
bool IsAllAlphaNum(absl::string_view s) { return EveryByte(s, absl::ascii_isalnum); }

bool ContainsOnlyAlphaNumOrSpace(absl::string_view s) {
  // EveryByte is true for an empty string, hence the separate test that makes this one false.
  return !s.empty() && EveryByte(s, [](unsigned char c) {
    return absl::ascii_isalnum(c) || absl::ascii_isspace(c);
  });
}

bool ContainsAlphaNum(absl::string_view s) {
  // On valid text each step lands on the start of a character, so testing that one byte is enough.
  // Malformed text gives false even when it holds letters, as "a" followed by the byte FF does.
  if (s.empty() || !UniLib::IsStructurallyValid(s)) return false;
  const char* end = s.data() + s.size();
  for (const char* p = s.data(); p < end; p = Step(p, end)) {
    if (absl::ascii_isalnum(*p)) return true;
  }
  return false;
}

bool HasChineseChar(absl::string_view s) {
  std::vector<absl::string_view> chars;
  SplitToUTF8Chars(s, &chars);
  return std::any_of(chars.begin(), chars.end(),
                     [](absl::string_view c) { return UnicodeProps::IsUTF8ChineseLetter(c); });
}

std::string GetFirstUTF8Char(const std::string& s) {
  if (s.empty()) return std::string();
  // Decoding and encoding again means a malformed first character comes back in its corrected
  // form, not as the raw bytes.
  return Reencoded(*TextOf(s).begin());
}

std::string GetLastUTF8Char(const std::string& s) {
  if (s.empty()) return std::string();
  const UnicodeText text = TextOf(s);
  return Reencoded(*--text.end());
}

bool ContainRepeatedUtf8Characters(absl::string_view s, int count) {
  std::vector<absl::string_view> chars;
  SplitToUTF8Chars(s, &chars);
  // Without characters there is no run, so only a count of 0 or less is met; the loop below relies
  // on at least one piece for its starting run of 1.
  if (chars.empty()) return count <= 0;
  int run = 1;
  if (run >= count) return true;
  for (size_t i = 1; i < chars.size(); ++i) {
    // Only neighbours are compared, by their bytes, and a change starts the run again at 1. For
    // "abbb" and count 3 the runs are 1, 1, 2, 3 and the answer is true at the last character;
    // "abab" with count 2 gives false.
    run = chars[i] == chars[i - 1] ? run + 1 : 1;
    if (run >= count) return true;
  }
  return false;
}

}  // namespace string_utils
}  // namespace engine
}  // namespace i18n_input
