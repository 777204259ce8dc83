/*
 * Recognises term letters, changes case, converts between half-width and full-width forms, and
 * compares or fingerprints UTF-8 text without regard to case. The overloads are mostly thin layers
 * over a few workers that decode a character, look up its properties in UnicodeProps and leave the
 * mapping to utf8_conversion. Whole-text upper- and lower-casing first passes through WellFormed,
 * so broken bytes reach the conversion as spaces, while the width conversions copy such bytes
 * through. Calls share only the ja_normalize flag and a lookup table built on first use.
 */
#include "i18n/utf8/letter_case.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "absl/flags/flag.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/utf8_conversion.h"
#include "util/hash/hash.h"
#include "util/utf8/unicode_props.h"

// Read again on every lower-casing call that goes through ToLowerNormalized. UTF8CompareIgnoreCase
// and UTF8FingerprintIgnoreCase take other conversions and do not consult it here.
ABSL_FLAG(bool, ja_normalize, true,
          "Lower-casing also turns half-width katakana into full width.");

namespace {

// Plain char may be signed, in which case 0xE2 would be negative and pass a test such as b < 0x80.
inline unsigned char Byte(const char* p) {
  return static_cast<unsigned char>(*p);
}

// Goes by the lead byte alone. The bytes it announces may not be there, so callers compare the
// result with what is left.
inline int LeadLength(const char* p) { return UniLib::LeadByteLength(Byte(p)); }

inline bool IsAsciiDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// ASCII term letters: digits, letters, '+' and '_'.
bool IsAsciiTermLetter(unsigned char b) {
  return IsAsciiDigit(b) || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
         b == '+' || b == '_';
}

void AppendCodepoint(char32 c, std::string* out) {
  char buf[4];
  out->append(buf, EncodingUtils::EncodeAsUTF8Char(c, buf));
}

// The text, or a copy with each ill-formed byte replaced by a space (logged
// with its length only). `storage` holds the copy.
absl::string_view WellFormed(absl::string_view text, std::string* storage) {
  // The result points into the caller's text or into `storage`, so both have to outlive it. Valid
  // text is not copied. One space for one byte keeps the length, so positions in the copy match
  // those in the original.
  if (UniLib::IsStructurallyValid(text)) return text;
  LOG(ERROR) << "Invalid UTF-8: [" << text.size() << " bytes]";
  *storage = utf8_conversion::CoercedCopy(text, ' ');
  return *storage;
}

absl::string_view View(const char* text, int len) {
  // A negative length must be caught here: converted to size_t it would become a huge view.
  if (text == nullptr || len <= 0) return absl::string_view();
  return absl::string_view(text, len);
}

// Strictly decodes a character known to be well-formed.
char32 DecodeWellFormed(absl::string_view ch) {
  // The return value is ignored, so this gives a meaningful code point only under the stated
  // precondition.
  char32 c;
  UniLib::DecodeStrict(ch.data(), static_cast<int>(ch.size()), &c);
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Term letters.

bool IsNorvaleLetter(char32 c) {
  // char32 is signed, so the lower bound matters: -191 would pass c <= 0x7F and be cut to the byte
  // 0x41, the letter A.
  if (c >= 0 && c <= 0x7F) return IsAsciiTermLetter(static_cast<unsigned char>(c));
  return UnicodeProps::IsLetter(c);
}

bool IsNorvaleLetter(char32 c, bool* is_cjk) {
  *is_cjk = UnicodeProps::IsCJKLetter(c);
  // A CJK letter is accepted on that property alone, without asking IsLetter as the one-argument
  // form does.
  if (*is_cjk) return true;
  return IsNorvaleNonCJKCharacter(c);
}

bool IsNorvaleCJKCharacter(char32 c) { return UnicodeProps::IsCJKLetter(c); }

bool IsNorvaleNonCJKCharacter(char32 c) {
  if (c >= 0 && c <= 0x7F) return IsAsciiTermLetter(static_cast<unsigned char>(c));
  if (UnicodeProps::IsCJKLetter(c)) return false;
  return UnicodeProps::IsLetter(c);
}

// The other IsNorvaleUTF8Letter overloads end up here. *codepoint and *length are written on every
// path, false results included, and *length is 0 only when there is no input.
// LeadingNorvaleUTF8Term relies on that to step over characters that are not letters.
bool IsNorvaleUTF8Letter(const char* begin, const char* end, char32* codepoint,
                         int* length, bool* is_cjk) {
  if (is_cjk != nullptr) *is_cjk = false;
  if (begin == nullptr || begin >= end) {
    *codepoint = UniLib::kReplacementChar;
    *length = 0;
    return false;
  }
  const unsigned char b = Byte(begin);
  if (b < 0x80) {
    *codepoint = b;
    *length = 1;
    return IsAsciiTermLetter(b);
  }
  // No character is longer than four bytes, and capping the distance before the cast keeps a very
  // long range from overflowing int.
  const int avail = static_cast<int>(std::min<ptrdiff_t>(end - begin, 4));
  char32 c;
  const int n = EncodingUtils::DecodeUTF8Char(begin, avail, &c);
  // The code point alone cannot show failure: the bounded decoder also returns U+FFFD for a
  // genuine EF BF BD, with length 3, against 0 or 1 for a fault.
  if (EncodingUtils::IsDecodeSuccess(c, n)) {
    *codepoint = c;
    *length = n;
    // The CJK property is looked up only for callers that want it. For the others a CJK character
    // is judged by IsLetter like the rest.
    if (is_cjk != nullptr && UnicodeProps::IsCJKLetter(c)) {
      *is_cjk = true;
      return true;
    }
    return UnicodeProps::IsLetter(c);
  }
  // Skip the whole broken sequence.
  int skip = 1;
  while (begin + skip < end && UniLib::IsTrailByte(begin[skip])) ++skip;
  *codepoint = UniLib::kReplacementChar;
  *length = skip;
  // For E2 82 41 the skip is 2, so the next call starts at 41; a run of stray trail bytes is
  // passed in one step.
  return false;
}

bool IsNorvaleUTF8Letter(const char* begin, const char* end, char32* codepoint,
                         int* length) {
  return IsNorvaleUTF8Letter(begin, end, codepoint, length, nullptr);
}

bool IsNorvaleUTF8Letter(const char* begin, const char* end, int* length) {
  char32 c;
  return IsNorvaleUTF8Letter(begin, end, &c, length, nullptr);
}

bool IsNorvaleUTF8Letter(const char* begin, const char* end, bool* is_cjk,
                         int* length) {
  char32 c;
  return IsNorvaleUTF8Letter(begin, end, &c, length, is_cjk);
}

bool IsNorvaleUTF8Letter(const char* text) {
  if (text == nullptr) return false;
  char32 c;
  int length;
  // An empty string makes begin equal to end, which the worker answers with false.
  return IsNorvaleUTF8Letter(text, text + strlen(text), &c, &length, nullptr);
}

bool IsNorvaleUTF8Letter(const char* text, bool* is_cjk) {
  if (text == nullptr) {
    // Written even for null text, so the caller need not preset it.
    if (is_cjk != nullptr) *is_cjk = false;
    return false;
  }
  char32 c;
  int length;
  return IsNorvaleUTF8Letter(text, text + strlen(text), &c, &length, is_cjk);
}

namespace {
// The code point of the character at begin for the known-length tests:
// U+FFFD when it is ill-formed or does not end before `end`.
char32 KnownLengthCodepoint(const char* begin, const char* end) {
  if (begin == nullptr || begin >= end) return UniLib::kReplacementChar;
  char32 c;
  EncodingUtils::DecodeUTF8Char(
      begin, static_cast<int>(std::min<ptrdiff_t>(end - begin, 4)), &c);
  return c;
}
}  // namespace

bool IsNorvaleUTF8LetterKnownLength(const char* begin, const char* end) {
  return IsNorvaleLetter(KnownLengthCodepoint(begin, end));
}

bool IsNorvaleUTF8LetterKnownLength(const char* begin, const char* end,
                                    bool* is_cjk) {
  const char32 c = KnownLengthCodepoint(begin, end);
  *is_cjk = UnicodeProps::IsCJKLetter(c);
  if (*is_cjk) return true;
  return IsNorvaleLetter(c);
}

// Finds the first run of term letters in two passes: one skips to the first digit or letter, the
// other extends the run. The result counts bytes from the start of text, skipped ones included:
// "--ab c" returns 4 with *term set to "ab". *term points into text. Without a term the result is
// 0 and *term is not touched.
int LeadingNorvaleUTF8Term(absl::string_view text, absl::string_view* term) {
  const char* const start = text.data();
  const char* const end = start + text.size();
  const char* p = start;
  int length = 0;
  while (p < end) {
    // Digits are term letters anyway, so this test, like the one in the second loop, only spares
    // them the longer call.
    if (IsAsciiDigit(Byte(p))) break;
    if (IsNorvaleUTF8Letter(p, end, &length)) break;
    // length was set by the failed test as well, so a broken sequence is skipped whole.
    p += length;
  }
  if (p >= end) return 0;
  const char* const term_start = p;
  while (p < end) {
    if (IsAsciiDigit(Byte(p))) {
      ++p;
      continue;
    }
    if (!IsNorvaleUTF8Letter(p, end, &length)) break;
    p += length;
  }
  *term = absl::string_view(term_start, p - term_start);
  return static_cast<int>(p - start);
}

// ---------------------------------------------------------------------------
// Upper-casing.

void UTF8ToUpper(const char* text, int len, std::string* out) {
  // Must live until ToUpper returns, as the view being converted may point into it.
  std::string storage;
  utf8_conversion::ToUpper(WellFormed(View(text, len), &storage), out);
}

std::string UTF8ToUpper(const char* text, int len) {
  std::string out;
  UTF8ToUpper(text, len, &out);
  return out;
}

std::string UTF8UpperString(absl::string_view text) {
  std::string out;
  UTF8ToUpper(text.data(), static_cast<int>(text.size()), &out);
  return out;
}

void UTF8UpperString(std::string* s) {
  // The input is a view of *s itself, so the result is built apart and swapped in at the end.
  std::string out;
  UTF8ToUpper(s->data(), static_cast<int>(s->size()), &out);
  s->swap(out);
}

// ---------------------------------------------------------------------------
// One character.

void UTF8CharConvertCase(const char* src, char* dst, int src_len,
                         int dst_capacity, int* consumed, int* written,
                         Direction direction) {
  *consumed = 0;
  *written = 0;
  // Both counts are already 0 here, so a caller that loops has to treat consumed == 0 as a reason
  // to stop, or it will not move on.
  if (src == nullptr || dst == nullptr || src_len < 1 || dst_capacity < 1) {
    return;
  }
  const int n = LeadLength(src);
  // The size test has to come first: with E2 and src_len 2, n is 3 and the view would reach one
  // byte past the input. Such a cut-off character takes the invalid path below.
  if (src_len >= n && UniLib::IsStructurallyValid(absl::string_view(src, n))) {
    std::string converted;
    if (direction == Direction::kUpper) {
      utf8_conversion::ToUpper(absl::string_view(src, n), &converted);
    } else {
      utf8_conversion::ToLowerNormalized(absl::string_view(src, n),
                                         absl::GetFlag(FLAGS_ja_normalize),
                                         &converted, nullptr);
    }
    // Checked before copying, because a case mapping can need more bytes than its source. When it
    // does not fit, dst is untouched and both counts remain 0.
    if (static_cast<int>(converted.size()) > dst_capacity) {
      LOG(ERROR) << "Converted character of " << converted.size()
                 << " bytes does not fit in " << dst_capacity << " bytes";
      return;
    }
    std::memcpy(dst, converted.data(), converted.size());
    *consumed = n;
    *written = static_cast<int>(converted.size());
    return;
  }
  LOG(ERROR) << "Invalid UTF-8: [" << src_len << " bytes]";
  // One byte is used up and one space written, so the next call resumes at the following byte: a
  // lone E2 82 takes two calls and gives two spaces. The capacity of at least 1 was checked on
  // entry.
  dst[0] = ' ';
  *consumed = 1;
  *written = 1;
}

void UTF8CharToUpper(const char* src, char* dst, int src_len,
                     int dst_capacity, int* consumed, int* written) {
  UTF8CharConvertCase(src, dst, src_len, dst_capacity, consumed, written,
                      Direction::kUpper);
}

void UTF8CharToLower(const char* src, char* dst, int src_len,
                     int dst_capacity, int* consumed, int* written) {
  UTF8CharConvertCase(src, dst, src_len, dst_capacity, consumed, written,
                      Direction::kLower);
}

void UTF8CharToLower(const unsigned char* src, unsigned char* dst,
                     int src_len, int dst_capacity, int* consumed,
                     int* written) {
  UTF8CharConvertCase(reinterpret_cast<const char*>(src),
                      reinterpret_cast<char*>(dst), src_len, dst_capacity,
                      consumed, written, Direction::kLower);
}

void UTF8CharToLower(const char* src, char* dst, int src_len, int* consumed,
                     int* written) {
  // The capacity is taken to be 4, so dst needs room for four bytes however short src is.
  UTF8CharToLower(src, dst, src_len, 4, consumed, written);
}

void UTF8CharToLower(const unsigned char* src, unsigned char* dst,
                     int src_len, int* consumed, int* written) {
  UTF8CharToLower(src, dst, src_len, 4, consumed, written);
}

void UTF8UpperFirstChar(std::string* s) {
  if (s->empty()) return;
  char buf[4];
  int consumed, written;
  UTF8CharToUpper(s->data(), buf, static_cast<int>(s->size()), sizeof(buf),
                  &consumed, &written);
  // replace() allows the capital to have another byte length than the original. An ill-formed
  // first byte comes back as one space and is overwritten with it, while consumed == 0 leaves the
  // string alone.
  if (consumed > 0) s->replace(0, consumed, buf, written);
}

// ---------------------------------------------------------------------------
// Lower-casing.

namespace util_utf8_deprecated {

// The whole-text lower-casing functions come down to this one; offsets may be null, which is what
// the forms without offsets pass. `storage` has to stay in scope until the conversion has finished
// reading the view.
void UTF8ToLower(const char* text, int len, std::string* out,
                 std::vector<int>* offsets) {
  std::string storage;
  utf8_conversion::ToLowerNormalized(WellFormed(View(text, len), &storage),
                                     absl::GetFlag(FLAGS_ja_normalize), out,
                                     offsets);
}

void UTF8LowerString(std::string* s, std::vector<int>* offsets) {
  std::string out;
  UTF8ToLower(s->data(), static_cast<int>(s->size()), &out, offsets);
  s->swap(out);
}

absl::Status UTF8LowerString(char* text, int in_len, int* out_len,
                             std::vector<int>* offsets) {
  std::string s;
  UTF8ToLower(text, in_len, &s, offsets);
  *out_len = static_cast<int>(s.size());
  // *out_len is set before this test, so on failure the caller learns the size needed while text
  // keeps its old contents. The max() makes a negative in_len count as an empty buffer.
  if (static_cast<int64_t>(s.size()) > std::max(in_len, 0)) {
    return absl::OutOfRangeError(
        "lower-cased text is longer than its buffer");
  }
  // The empty case is skipped because text may be null then, and memcpy must not be given a null
  // pointer even for zero bytes.
  if (!s.empty()) std::memcpy(text, s.data(), s.size());
  return absl::OkStatus();
}

}  // namespace util_utf8_deprecated

void UTF8ToLower(const char* text, int len, std::string* out) {
  util_utf8_deprecated::UTF8ToLower(text, len, out, nullptr);
}

std::string UTF8ToLower(const char* text, int len) {
  std::string out;
  UTF8ToLower(text, len, &out);
  return out;
}

std::string UTF8LowerString(absl::string_view text) {
  std::string out;
  UTF8ToLower(text.data(), static_cast<int>(text.size()), &out);
  return out;
}

void UTF8LowerString(std::string* s) {
  util_utf8_deprecated::UTF8LowerString(s, nullptr);
}

absl::Status UTF8ToLower(const char* text, int len, char* dst, int capacity,
                         int* written) {
  std::string s;
  UTF8ToLower(text, len, &s);
  *written = static_cast<int>(s.size());
  // No terminator is written, so a result of exactly `capacity` bytes fits. As in the in-place
  // form, *written already holds the full size and dst gets no partial text on failure.
  if (static_cast<int64_t>(s.size()) > std::max(capacity, 0)) {
    return absl::OutOfRangeError("lower-cased text is longer than its buffer");
  }
  if (!s.empty()) std::memcpy(dst, s.data(), s.size());
  return absl::OkStatus();
}

// ---------------------------------------------------------------------------
// First-character tests.

namespace {

// Decodes the first character (lenient). Returns its length, 0 when there
// is none or it is ill-formed or cut off.
int FirstCharacter(const char* text, char32* c) {
  // The terminator needs its own test: the unbounded decoder would decode it as U+0000 with length
  // 1, and an empty string would seem to have a first character.
  if (text == nullptr || *text == '\0') return 0;
  const int n = EncodingUtils::DecodeUTF8Char(text, c);
  return EncodingUtils::IsDecodeSuccess(*c, n) ? n : 0;
}

int FirstCharacter(const char* text, int len, char32* c) {
  if (text == nullptr || len <= 0) return 0;
  const int n = EncodingUtils::DecodeUTF8Char(text, std::min(len, 4), c);
  return EncodingUtils::IsDecodeSuccess(*c, n) ? n : 0;
}

}  // namespace

bool UTF8IsFirstCharUpper(const char* text) {
  char32 c;
  // c is uninitialised until a character has been decoded, so the length test has to stay on the
  // left.
  return FirstCharacter(text, &c) > 0 && UnicodeProps::IsUpper(c);
}

bool UTF8IsFirstCharUpper(const char* text, int len) {
  char32 c;
  return FirstCharacter(text, len, &c) > 0 && UnicodeProps::IsUpper(c);
}

bool UTF8IsFirstCharTitlecase(const char* text) {
  char32 c;
  return FirstCharacter(text, &c) > 0 && UnicodeProps::IsTitle(c);
}

bool UTF8IsFirstCharTitlecase(const char* text, int len) {
  char32 c;
  return FirstCharacter(text, len, &c) > 0 && UnicodeProps::IsTitle(c);
}

bool UTF8IsFirstCharLower(const char* text) {
  char32 c;
  const int n = FirstCharacter(text, &c);
  // The lower-case test takes the bytes of the character rather than its code point, so n is
  // needed to cut them out.
  return n > 0 && UnicodeProps::IsUTF8Lower(absl::string_view(text, n));
}

bool UTF8IsFirstCharLower(const char* text, int len) {
  char32 c;
  const int n = FirstCharacter(text, len, &c);
  return n > 0 && UnicodeProps::IsUTF8Lower(absl::string_view(text, n));
}

int UTF8FirstLetterNumBytes(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  return LeadLength(text);
}

int UTF8FirstLetterNumBytes(const char* text, int len) {
  if (text == nullptr || len <= 0) return 0;
  // The answer can exceed len: E2 with len 1 still gives 3. Compare the two before reading that
  // many bytes.
  return LeadLength(text);
}

// Returns the index where the last character starts, or -1 if the text does not end in a complete
// one. For a C3 A9 with len 3 the walk goes from 2 back to 1.
int PreviousUTF8CharInBuffer(const char* text, int len) {
  if (text == nullptr || len <= 0) return -1;
  int i = len - 1;
  while (i >= 0 && UniLib::IsTrailByte(text[i])) --i;
  if (i < 0) return -1;
  // The character has to end exactly at len. For a E2 82 the sum is 1 + 3, not 3, and for C3 A9 A9
  // it is 0 + 2, so both give -1.
  return i + LeadLength(text + i) == len ? i : -1;
}

// ---------------------------------------------------------------------------
// Capitalisation.

namespace {

enum class CaseKind { kLower, kUpper, kTitle, kUncased };

// The first matching test wins. Digits, spaces and CJK characters are among those that end up as
// kUncased.
CaseKind Classify(absl::string_view ch) {
  if (UnicodeProps::IsUTF8Lower(ch)) return CaseKind::kLower;
  if (UnicodeProps::IsUTF8Upper(ch)) return CaseKind::kUpper;
  if (UnicodeProps::IsUTF8Title(ch)) return CaseKind::kTitle;
  return CaseKind::kUncased;
}

// Walks a well-formed text by character.
class CharWalker {
 public:
  explicit CharWalker(absl::string_view text) : text_(text) {}
  bool Next(CaseKind* kind) {
    if (pos_ >= text_.size()) return false;
    // Clamped so that pos_ cannot pass the end when a lead byte announces more bytes than remain.
    const size_t n = std::min<size_t>(LeadLength(text_.data() + pos_),
                                      text_.size() - pos_);
    *kind = Classify(text_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // The next cased character.
  bool NextCased(CaseKind* kind) {
    // On a false return *kind may hold kUncased or be unset, so callers read it only after true.
    while (Next(kind)) {
      if (*kind != CaseKind::kUncased) return true;
    }
    return false;
  }

 private:
  absl::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

// Sums up the case pattern as a number: 0 for all lower ("hello"), 1 for all upper ("HELLO", also
// a lone "A"), 2 for an initial capital ("Hello"), 3 for mixed ("hEllo", "HELlo") and 4 when no
// character has case ("123"). The first two cased characters settle the candidate, and the rest
// can only turn it into 3.
int GetCapitalizationFromUTF8String(const char* text, int len) {
  absl::string_view view = View(text, len);
  // Declared outside the branch because view may point into it until the function returns.
  std::string repaired;
  if (!UniLib::IsStructurallyValid(view)) {
    LOG_EVERY_T(ERROR, 60)
        << "GetCapitalizationFromUTF8String: ill-formed UTF-8 encountered";
    repaired = utf8_conversion::CoercedCopy(view, ' ');
    view = repaired;
  }
  CharWalker walker(view);
  CaseKind kind;
  if (!walker.NextCased(&kind)) return 4;
  const bool first_lower = kind == CaseKind::kLower;
  if (!walker.NextCased(&kind)) return first_lower ? 0 : 1;
  bool second_upper;
  // A titlecase character in second place counts as upper, so after a lower-case first one the
  // text is already mixed.
  if (kind == CaseKind::kUpper || kind == CaseKind::kTitle) {
    if (first_lower) return 3;
    second_upper = true;
  } else {
    second_upper = false;
  }
  // From the third cased character on, each has to agree with the second. Uncased and titlecase
  // characters match neither test and pass without effect.
  while (walker.Next(&kind)) {
    if (kind == CaseKind::kUpper && !second_upper) return 3;
    if (kind == CaseKind::kLower && second_upper) return 3;
  }
  if (second_upper) return 1;
  return first_lower ? 0 : 2;
}

// ---------------------------------------------------------------------------
// Width conversions.

namespace {

// The code point of a half-width form encoded as EF BD A1..BF or
// EF BE 80..9F at p (3 bytes available), or 0.
char32 HalfWidthFormAt(const char* p) {
  if (Byte(p) != 0xEF) return 0;
  const unsigned char b1 = Byte(p + 1);
  const unsigned char b2 = Byte(p + 2);
  // The low six bits of the last byte carry the value: for EF BD B1, 0xB1 & 0x3F is 0x31, giving
  // U+FF71. This branch covers U+FF61 to U+FF7F and the next one U+FF80 to U+FF9F.
  if (b1 == 0xBD && b2 >= 0xA1 && b2 <= 0xBF) return 0xFF40 + (b2 & 0x3F);
  if (b1 == 0xBE && b2 >= 0x80 && b2 <= 0x9F) return 0xFF80 + (b2 & 0x3F);
  return 0;
}

// Half-width forms of full-width katakana and Japanese punctuation: one or
// two code points (the second a sound mark), or {0, 0}.
using HalfWidthForm = std::pair<char32, char32>;

// Builds the inverse mapping by running the forward conversions over every half-width form, so the
// two directions stay in step. The table is created once, on first use, and is deliberately never
// freed, so no destructor runs at exit.
const std::array<HalfWidthForm, 0x100>& FullToHalfKatakana() {
  // Indexed by c - 0x3000 for c in U+3000..U+30FF.
  static const std::array<HalfWidthForm, 0x100>* const table = [] {
    auto* t = new std::array<HalfWidthForm, 0x100>();
    t->fill(HalfWidthForm(0, 0));
    for (char32 half = 0xFF61; half <= 0xFF9F; ++half) {
      // U+FF76 converts to U+30AB, so entry 0xAB becomes {0xFF76, 0}. Together with the mark
      // U+FF9E it composes to U+30AC, and entry 0xAC becomes {0xFF76, 0xFF9E}. Each result has to
      // lie in U+3000 to U+30FF, or the index leaves the array.
      const char32 full = utf8_conversion::HalfWidthKatakanaToFullWidth(half);
      (*t)[full - 0x3000] = HalfWidthForm(half, 0);
      for (char32 mark : {0xFF9E, 0xFF9F}) {
        const char32 composed =
            utf8_conversion::ComposeHalfWidthKatakana(half, mark);
        if (composed != 0) (*t)[composed - 0x3000] = HalfWidthForm(half, mark);
      }
    }
    (*t)[0x3099 - 0x3000] = HalfWidthForm(0xFF9E, 0);  // combining marks
    (*t)[0x309A - 0x3000] = HalfWidthForm(0xFF9F, 0);
    (*t)[0x30F7 - 0x3000] = HalfWidthForm(0xFF9C, 0xFF9E);  // ヷ
    (*t)[0x30FA - 0x3000] = HalfWidthForm(0xFF66, 0xFF9E);  // ヺ
    // The four entries above are set after the loop, so they win over whatever it stored there.
    return t;
  }();
  return *table;
}

// Maps each well-formed character through map(c, out) (which returns
// whether it wrote something); other characters and ill-formed bytes are
// copied.
template <typename Map>
void ConvertEach(absl::string_view text, std::string* out, Map map) {
  // Cleared before text is read, so text must not point into *out.
  out->clear();
  out->reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    // ASCII is copied without calling map, so a map sees only code points from 0x80 up.
    if (b < 0x80) {
      out->push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    char32 c;
    const int n = UniLib::DecodeStrict(
        text.data() + pos,
        static_cast<int>(std::min<size_t>(text.size() - pos, 4)), &c);
    const absl::string_view ch = text.substr(pos, n);
    // The decoder reports a fault as U+FFFD, so only the bytes EF BF BD show that the character
    // was really in the text.
    const bool ok = c != UniLib::kReplacementChar || ch == "\xEF\xBF\xBD";
    // A map that returns false must have written nothing, because the original bytes are appended
    // after it.
    if (!ok || !map(c, out)) out->append(ch.data(), ch.size());
    pos += n;
  }
}

}  // namespace

void UTF8HalfWidthKatakanaToFullWidth(absl::string_view text,
                                      std::string* out) {
  out->clear();
  out->reserve(text.size());
  const char* p = text.data();
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // The half-width forms handled here are three bytes long and start with EF. Any other byte is
    // copied as it stands, which carries multi-byte characters and broken bytes through unchanged.
    if (size - i < 3 || Byte(p + i) != 0xEF) {
      out->push_back(p[i]);
      ++i;
      continue;
    }
    const char32 c = HalfWidthFormAt(p + i);
    if (c == 0) {
      out->append(p + i, 3);
      i += 3;
      continue;
    }
    // The pair has to be tried before the single form, or the sound mark would be converted on its
    // own. U+FF76 followed by U+FF9E becomes U+30AC, six bytes turning into three; a mark that
    // does not compose is left for the next round.
    if (size - i >= 6) {
      const char32 mark = HalfWidthFormAt(p + i + 3);
      if (mark == 0xFF9E || mark == 0xFF9F) {
        const char32 composed =
            utf8_conversion::ComposeHalfWidthKatakana(c, mark);
        if (composed != 0) {
          AppendCodepoint(composed, out);
          i += 6;
          continue;
        }
      }
    }
    AppendCodepoint(utf8_conversion::HalfWidthKatakanaToFullWidth(c), out);
    i += 3;
  }
}

void UTF8FullWidthKatakanaToHalfWidth(absl::string_view text,
                                      std::string* out) {
  const auto& table = FullToHalfKatakana();
  ConvertEach(text, out, [&table](char32 c, std::string* o) {
    // This range keeps the index below within the 0x100 entries.
    if (c < 0x3000 || c > 0x30FF) return false;
    const HalfWidthForm& form = table[c - 0x3000];
    if (form.first == 0) return false;
    AppendCodepoint(form.first, o);
    // A composed character splits in two: U+30AC, three bytes, becomes U+FF76 and U+FF9E, six
    // bytes.
    if (form.second != 0) AppendCodepoint(form.second, o);
    return true;
  });
}

void UTF8FullWidthASCIIToHalfWidth(absl::string_view text, bool html,
                                   std::string* out) {
  const bool plain_text = !html;
  ConvertEach(text, out, [plain_text](char32 c, std::string* o) {
    // The ideographic space lies outside the block shifted below, so it needs its own case.
    if (c == 0x3000) {
      o->push_back(' ');
      return true;
    }
    if (c < 0xFF01 || c > 0xFF5E) return false;
    // The block runs parallel to ASCII at a fixed distance: 0xFF21 - 0xFEE0 is 0x41, the letter A.
    const char ascii = static_cast<char>(c - 0xFEE0);
    // In HTML these five would turn into markup once narrowed, so they stay full width. strchr
    // would also match a zero byte, but ascii is at least 0x21 here.
    if (!plain_text && std::strchr("<>&\"'", ascii) != nullptr) return false;
    o->push_back(ascii);
    return true;
  });
}

// Rewrites the string in place with a read and a write index. Each step writes one byte and reads
// one or three, so w never passes r and no unread byte is overwritten.
void UTF8FullWidthAlphaNumToHalfWidth(std::string* s) {
  char* const data = &(*s)[0];
  const size_t size = s->size();
  size_t r = 0;
  size_t w = 0;
  while (r < size) {
    if (size - r >= 3 && Byte(data + r) == 0xEF) {
      char32 c;
      const int n = UniLib::DecodeStrict(data + r, 3, &c);
      // Only a complete, well-formed three-byte character is considered; with anything else the
      // byte is copied below.
      if (n == 3) {
        char ascii = 0;
        if (c >= 0xFF10 && c <= 0xFF19) ascii = static_cast<char>(c - 0xFF10 + '0');
        if (c >= 0xFF21 && c <= 0xFF3A) ascii = static_cast<char>(c - 0xFF21 + 'A');
        if (c >= 0xFF41 && c <= 0xFF5A) ascii = static_cast<char>(c - 0xFF41 + 'a');
        if (ascii != 0) {
          data[w++] = ascii;
          r += 3;
          continue;
        }
      }
    }
    // Copying a longer character byte by byte is harmless, since a trail byte is never EF and
    // cannot start a false match.
    data[w++] = data[r++];
  }
  // w is at most the old size, so this only cuts off the leftover tail.
  s->resize(w);
}

// ---------------------------------------------------------------------------
// Case-insensitive comparison and fingerprints.

bool UTF8IgnoreCaseComparator::ConsumeOneUTF8Character() {
  if (remaining_ <= 0) return false;
  const int n = LeadLength(cursor_);
  // A cut-off last character ends the walk just as the end of the text does.
  if (remaining_ < n) return false;
  const absl::string_view ch(cursor_, n);
  lower_ = cursor_;
  lower_length_ = n;
  // Characters already in lower case and ill-formed ones are compared by their original bytes. The
  // structural check also meets the precondition of DecodeWellFormed.
  if (!UnicodeProps::IsUTF8Lower(ch) && UniLib::IsStructurallyValid(ch)) {
    const char32 lower = utf8_conversion::SimpleLower(DecodeWellFormed(ch));
    lower_length_ = UniLib::EncodeUTF8Char(lower, buffer_);
    lower_ = buffer_;
  }
  cursor_ += n;
  remaining_ -= n;
  return true;
}

int UTF8IgnoreCaseComparator::CompareLowerCharacter(
    const UTF8IgnoreCaseComparator& other) const {
  // Shorter encodings hold smaller code points in UTF-8, so for well-formed characters length
  // first and bytes second gives code point order: C3 A9 sorts before E2 82 AC. Both sides must
  // have consumed a character successfully.
  if (lower_length_ != other.lower_length_) {
    return lower_length_ - other.lower_length_;
  }
  return std::memcmp(lower_, other.lower_, lower_length_);
}

int UTF8CompareIgnoreCase(absl::string_view a, absl::string_view b) {
  UTF8IgnoreCaseComparator left(a);
  UTF8IgnoreCaseComparator right(b);
  while (true) {
    // Both sides advance before either result is tested, which keeps them on the same character
    // position. If one runs out first it sorts lower, so "ab" against "abc" gives -1.
    const bool has_left = left.ConsumeOneUTF8Character();
    const bool has_right = right.ConsumeOneUTF8Character();
    if (!has_left || !has_right) {
      if (!has_left && !has_right) return 0;
      return has_left ? 1 : -1;
    }
    const int result = left.CompareLowerCharacter(right);
    if (result != 0) return result;
  }
}

uint64_t UTF8FingerprintIgnoreCase(const char* text, unsigned len) {
  std::string lower;
  // Uses plain ToLower, without the katakana step or the WellFormed repair. Fingerprints depend on
  // the exact bytes produced, so switching the conversion would stop new values from matching
  // stored ones. Null text counts as empty whatever len says.
  utf8_conversion::ToLower(
      text == nullptr ? absl::string_view() : absl::string_view(text, len),
      &lower);
  return FingerprintInterleavedImplementation(lower.data(), lower.size());
}

uint64_t UTF8FingerprintIgnoreCase(absl::string_view text) {
  return UTF8FingerprintIgnoreCase(text.data(),
                                   static_cast<unsigned>(text.size()));
}
