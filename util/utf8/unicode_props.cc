/*
 * Answers class and script questions about code points and UTF-8 text. Each class is a
 * table-driven property that is built on first use and then shared, and the public functions are
 * thin wrappers that bound the length and pass the work on. First-character tests decode strictly
 * before they ask the property, so ill-formed bytes are judged as U+FFFD, whereas spans hand the
 * raw bytes to the property's scan. Script lookups decode the first character and ask ICU. No
 * set-up call is needed, as the first use of a class creates it.
 */
#include "util/utf8/unicode_props.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include <unicode/uscript.h>
#include <unicode/uversion.h>

#include "util/utf8/unicode_props_tables.h"

namespace t = unicode_props_tables;

namespace {

// ---------------------------------------------------------------------------
// Helpers over bounded text.

// A view's length as the int the span functions take.
int ClampedLength(absl::string_view text) {
  // A longer view is cut to its first INT_MAX bytes. Casting a size of 2^31 directly would
  // typically give a negative int, which the span helpers take for an empty text.
  return static_cast<int>(
      std::min<size_t>(text.size(), static_cast<size_t>(INT_MAX)));
}

// Strictly decodes the first character of text[0, len). Returns its length
// (0 for an empty text) and sets *well_formed.
int DecodeFirst(const char* text, int len, char32* cp, bool* well_formed) {
  // The code point is set here as well, because FirstCodePoint returns it without looking at the
  // length.
  if (text == nullptr || len <= 0) {
    *cp = UniLib::kReplacementChar;
    *well_formed = false;
    return 0;
  }
  // U+FFFD is both a real character and the mark of an error, so the code point alone cannot
  // decide. EF BF BD has length 3 and matches, hence well-formed. A length of 3 is not enough
  // either, since F0 9F 98 cut before its last byte is also three bytes. The length test comes
  // first so that the comparison never reads beyond what was decoded.
  const int n = UniLib::DecodeStrict(text, std::min(len, 4), cp);
  *well_formed = *cp != UniLib::kReplacementChar ||
                 (n == 3 && std::memcmp(text, "\xEF\xBF\xBD", 3) == 0);
  return n;
}

// Tests the first character of the text with the class's property machine.
// An empty text is no member; an ill-formed or cut-off first character is
// tested as U+FFFD. Only the bytes of the first character are read.
bool HoldsForFirst(const UTF8StateTableProperty& property, const char* text,
                   int len) {
  char32 cp;
  bool well_formed;
  const int n = DecodeFirst(text, len, &cp, &well_formed);
  if (n == 0) return false;
  // The property machine gives 0 for ill-formed bytes whatever the class holds. Asking for the
  // code point instead lets a class that contains U+FFFD accept them.
  if (!well_formed) return property.HoldsFor(UniLib::kReplacementChar);
  return property.HasGenericProperty(absl::string_view(text, n));
}

bool HoldsForFirst(const UTF8StateTableProperty& property,
                   absl::string_view text) {
  return HoldsForFirst(property, text.data(), ClampedLength(text));
}

// The zero-terminated forms read at most one character, never past the NUL.
int TerminatedLength(const char* text) {
  // Four bytes are the longest UTF-8 character. For E2 82 and a NUL the result is 2, so the
  // decoder sees a cut-off character and does not touch the NUL.
  return text == nullptr ? 0 : static_cast<int>(strnlen(text, 4));
}

int SpanOf(const UTF8StateTableProperty& property, const char* text,
           int len) {
  // A default-constructed view has null data, so this guard also serves the string_view forms. A
  // negative length counts as empty.
  if (text == nullptr || len <= 0) return 0;
  return property.Span(text, len);
}

int SpanNotOf(const UTF8StateTableProperty& property, const char* text,
              int len) {
  if (text == nullptr || len <= 0) return 0;
  return property.SpanNot(text, len);
}

// Builds a class object once; it is never freed.
#define DEFINE_CLASS(name, prop, scan, scan_not)                       \
  const UTF8StateTableProperty& UnicodeProps::name() {                 \
    static const UTF8StateTableProperty* const property =            \
        new UTF8StateTableProperty(prop, scan, scan_not);              \
    return *property;                                                  \
  }

// Tables without a class of their own.
const UTF8StateTableProperty& PhraseDelimiter() {
  // Initialization of a function-local static is thread-safe and happens once. As the object is
  // never destroyed, it can still be used while other statics are torn down at exit. There is no
  // scan-not machine, so SpanNot on it would take the strict default of the base.
  static const UTF8StateTableProperty* const property =
      new UTF8StateTableProperty(&t::kPhraseDelimiterProperty,
                                 &t::kPhraseDelimiterScan, nullptr);
  return *property;
}

const UTF8StateTableProperty& WhitespaceLook() {
  static const UTF8StateTableProperty* const property =
      new UTF8StateTableProperty(&t::kWhitespaceLookProperty,
                                 &t::kWhitespaceLookScan, nullptr);
  return *property;
}

#if U_ICU_VERSION_MAJOR_NUM < 74
// Unicode 15.1 assigned CJK Unified Ideographs Extension I (script Han);
// ICU releases before 74 follow Unicode 15.0 and report them as Unknown.
constexpr int kExtensionIFirst = 0x2EBF0;
// Inclusive, as the comparison in GetScriptNum expects: 0x2EBF0 to 0x2EE5D are 622 characters.
constexpr int kExtensionILast = 0x2EE5D;
#endif

}  // namespace

// ---------------------------------------------------------------------------
// The classes.

DEFINE_CLASS(Whitespace, &t::kWhitespaceProperty, &t::kWhitespaceScan,
             &t::kWhitespaceScanNot)
DEFINE_CLASS(HorizWhitespace, &t::kHorizWhitespaceProperty,
             &t::kHorizWhitespaceScan, &t::kHorizWhitespaceScanNot)
DEFINE_CLASS(CJKLetter, &t::kCJKLetterProperty, &t::kCJKLetterScan,
             &t::kCJKLetterScanNot)
DEFINE_CLASS(ChineseLetter, &t::kChineseLetterProperty,
             &t::kChineseLetterScan, &t::kChineseLetterScanNot)
DEFINE_CLASS(JapaneseLetter, &t::kJapaneseLetterProperty,
             &t::kJapaneseLetterScan, &t::kJapaneseLetterScanNot)
DEFINE_CLASS(KoreanLetter, &t::kKoreanLetterProperty, &t::kKoreanLetterScan,
             &t::kKoreanLetterScanNot)
DEFINE_CLASS(KoreanSyllable, &t::kKoreanSyllableProperty,
             &t::kKoreanSyllableScan, &t::kKoreanSyllableScanNot)
DEFINE_CLASS(ThaiLetter, &t::kThaiLetterProperty, &t::kThaiLetterScan,
             static_cast<const UTF8StateMachineObj*>(nullptr))
DEFINE_CLASS(Letter, &t::kLetterProperty, &t::kLetterScan,
             &t::kLetterScanNot)
DEFINE_CLASS(Upper, &t::kUpperProperty, &t::kUpperScan,
             static_cast<const UTF8StateMachineObj*>(nullptr))
DEFINE_CLASS(Lower, &t::kLowerProperty, &t::kLowerScan,
             static_cast<const UTF8StateMachineObj*>(nullptr))
DEFINE_CLASS(Title, &t::kTitleProperty, &t::kTitleScan,
             static_cast<const UTF8StateMachineObj*>(nullptr))

#undef DEFINE_CLASS

// ---------------------------------------------------------------------------
// Whitespace.

bool UnicodeProps::IsWhitespace(int c) {
  // A shortcut for the commonest case that skips the table. It must agree with the class table,
  // because the span functions consult only the table.
  if (c == ' ') return true;
  return Whitespace().HoldsFor(c);
}

bool UnicodeProps::IsUTF8Whitespace(absl::string_view text) {
  // The emptiness check has to come first, since text[0] is not valid on an empty view.
  if (!text.empty() && text[0] == ' ') return true;
  return HoldsForFirst(Whitespace(), text);
}

bool UnicodeProps::IsUTF8Whitespace(const char* text) {
  // An empty string is fine here: text[0] is then the NUL, and the length of 0 below gives false.
  if (text != nullptr && text[0] == ' ') return true;
  return HoldsForFirst(Whitespace(), text, TerminatedLength(text));
}

int UnicodeProps::SpanUTF8Whitespace(const char* text, int len) {
  return SpanOf(Whitespace(), text, len);
}

int UnicodeProps::SpanUTF8Whitespace(absl::string_view text) {
  return SpanOf(Whitespace(), text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotWhitespace(const char* text, int len) {
  return SpanNotOf(Whitespace(), text, len);
}

int UnicodeProps::SpanUTF8NotWhitespace(absl::string_view text) {
  return SpanNotOf(Whitespace(), text.data(), ClampedLength(text));
}

bool UnicodeProps::IsHorizWhitespace(int c) {
  return HorizWhitespace().HoldsFor(c);
}

bool UnicodeProps::IsUTF8HorizWhitespace(absl::string_view text) {
  return HoldsForFirst(HorizWhitespace(), text);
}

int UnicodeProps::SpanUTF8HorizWhitespace(const char* text, int len) {
  return SpanOf(HorizWhitespace(), text, len);
}

int UnicodeProps::SpanUTF8HorizWhitespace(absl::string_view text) {
  return SpanOf(HorizWhitespace(), text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotHorizWhitespace(const char* text, int len) {
  return SpanNotOf(HorizWhitespace(), text, len);
}

// ---------------------------------------------------------------------------
// CJK letters.

bool UnicodeProps::IsCJKLetter(int c) {
  // Negative values are turned away here too, while the classes without this test pass them to the
  // table, which treats them as U+FFFD.
  if (c < 0x80) return false;
  return CJKLetter().HoldsFor(c);
}

bool UnicodeProps::IsUTF8CJKLetter(absl::string_view text) {
  // The cast is needed where char is signed: E4 would otherwise be -28, count as below 0x80, and
  // no CJK letter would ever be found.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) {
    return false;
  }
  return HoldsForFirst(CJKLetter(), text);
}

int UnicodeProps::SpanUTF8CJKLetter(const char* text, int len) {
  return SpanOf(CJKLetter(), text, len);
}

int UnicodeProps::SpanUTF8CJKLetter(absl::string_view text) {
  return SpanOf(CJKLetter(), text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotCJKLetter(const char* text, int len) {
  return SpanNotOf(CJKLetter(), text, len);
}

// The per-language letter classes share one shape.
#define DEFINE_LETTER_FUNCTIONS(name)                                    \
  bool UnicodeProps::Is##name(int c) { return name().HoldsFor(c); }     \
  bool UnicodeProps::IsUTF8##name(absl::string_view text) {             \
    return HoldsForFirst(name(), text);                                  \
  }                                                                      \
  int UnicodeProps::SpanUTF8##name(const char* text, int len) {          \
    return SpanOf(name(), text, len);                                    \
  }                                                                      \
  int UnicodeProps::SpanUTF8##name(absl::string_view text) {             \
    return SpanOf(name(), text.data(), ClampedLength(text));             \
  }                                                                      \
  int UnicodeProps::SpanUTF8Not##name(const char* text, int len) {       \
    return SpanNotOf(name(), text, len);                                 \
  }

// Each use defines five members and needs a class accessor of the same name. ChineseLetter, for
// example, yields IsChineseLetter, IsUTF8ChineseLetter, two forms of SpanUTF8ChineseLetter and
// SpanUTF8NotChineseLetter.
DEFINE_LETTER_FUNCTIONS(ChineseLetter)
DEFINE_LETTER_FUNCTIONS(JapaneseLetter)
DEFINE_LETTER_FUNCTIONS(KoreanLetter)
DEFINE_LETTER_FUNCTIONS(KoreanSyllable)
DEFINE_LETTER_FUNCTIONS(Letter)

#undef DEFINE_LETTER_FUNCTIONS

// ---------------------------------------------------------------------------
// Case.

#define DEFINE_CASE_FUNCTIONS(name)                                      \
  bool UnicodeProps::Is##name(int c) { return name().HoldsFor(c); }     \
  bool UnicodeProps::IsUTF8##name(absl::string_view text) {             \
    return HoldsForFirst(name(), text);                                  \
  }                                                                      \
  int UnicodeProps::SpanUTF8##name(const char* text, int len) {          \
    return SpanOf(name(), text, len);                                    \
  }                                                                      \
  int UnicodeProps::SpanUTF8##name(absl::string_view text) {             \
    return SpanOf(name(), text.data(), ClampedLength(text));             \
  }

DEFINE_CASE_FUNCTIONS(Upper)
DEFINE_CASE_FUNCTIONS(Lower)
DEFINE_CASE_FUNCTIONS(Title)

#undef DEFINE_CASE_FUNCTIONS

bool UnicodeProps::IsUTF8Lower(const char* text) {
  // Null and the empty string both have length 0 here and give false.
  return HoldsForFirst(Lower(), text, TerminatedLength(text));
}

// ---------------------------------------------------------------------------
// Tables without a class.

bool UnicodeProps::IsUTF8PhraseDelimiter(absl::string_view text) {
  if (text.empty()) return false;
  // Unsigned, so that lead bytes compare as 0x80 and above. The double quote is the only ASCII
  // character accepted; a comma returns false without a table lookup, and only other first bytes
  // reach the table.
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (first == '"') return true;
  if (first < 0x80) return false;
  return HoldsForFirst(PhraseDelimiter(), text);
}

int UnicodeProps::SpanUTF8WhitespaceLook(const char* text, int len) {
  return SpanOf(WhitespaceLook(), text, len);
}

int UnicodeProps::SpanUTF8WhitespaceLook(absl::string_view text) {
  return SpanOf(WhitespaceLook(), text.data(), ClampedLength(text));
}

// ---------------------------------------------------------------------------
// Scripts.

UnicodeScript UnicodeProps::GetScriptNum(int c) {
  // Negative values, surrogates and anything else UniLib does not take as a valid code point end
  // here and never reach ICU.
  if (!UniLib::IsValidCodepoint(c)) return UScript_Common;
#if U_ICU_VERSION_MAJOR_NUM < 74
  // This must precede the ICU call, which would report these characters as Unknown: 0x2EC00, for
  // instance, lies in the range and gives Han.
  if (c >= kExtensionIFirst && c <= kExtensionILast) return UScript_Han;
#endif
  // ICU functions return at once when handed a code that already signals failure, so it has to
  // start as U_ZERO_ERROR.
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode code = uscript_getScript(static_cast<UChar32>(c), &error);
  return UnicodeScriptFromIcuScriptCode(static_cast<int>(code));
}

UnicodeScript UnicodeProps::GetUTF8ScriptNum(absl::string_view text) {
  // An empty text or an ill-formed start decodes to U+FFFD, whose script is Common.
  return GetScriptNum(static_cast<int>(FirstCodePoint(text)));
}

// ---------------------------------------------------------------------------
// Code points.

char32 FirstCodePoint(absl::string_view text) {
  char32 cp;
  bool well_formed;
  // The length and the flag are not needed, so a caller cannot tell a real U+FFFD from an empty or
  // ill-formed text.
  DecodeFirst(text.data(), ClampedLength(text), &cp, &well_formed);
  return cp;
}

// Walks the text twice: first over the characters to skip, then over those to keep. For a, U+20AC,
// b with start 1 and count 1, the skip ends at byte 1 and the second loop adds 3, giving bytes 1
// to 4. The result points into the caller's text and must not outlive it.
absl::string_view SubstringByCodePoints(absl::string_view text, int start,
                                        int count) {
  const char* p = text.data();
  const size_t size = text.size();
  size_t pos = 0;
  char32 cp;
  for (int i = 0; i < start && pos < size; ++i) {
    // The window of at most four bytes keeps the cast to int in range even for a text larger than
    // INT_MAX.
    pos += UniLib::DecodeStrict(p + pos,
                                static_cast<int>(std::min<size_t>(size - pos, 4)),
                                &cp);
  }
  // If the text ends during the skip, this equals size and the result is empty. A negative start
  // skips nothing.
  const size_t begin = pos;
  // A count beyond the remaining characters takes the rest of the text; zero or a negative count
  // gives an empty view.
  for (int i = 0; i < count && pos < size; ++i) {
    pos += UniLib::DecodeStrict(p + pos,
                                static_cast<int>(std::min<size_t>(size - pos, 4)),
                                &cp);
  }
  return absl::string_view(p + begin, pos - begin);
}
