/*
 * Checks character-class membership, start-of-text tests, spans, script lookup and code-point
 * substrings against three kinds of evidence: hand-picked cases, ICU's own data, and a slow
 * reference scanner. The class list from AllClasses drives both the exhaustive size count and the
 * random comparison, where ReferenceSpans recomputes spans from HoldsFor and strict decoding. Much
 * of the input is deliberately ill-formed UTF-8, since the point is where a scan stops and how a
 * broken sequence is classified. Byte strings are written as hex escapes, so the expected span
 * lengths are byte counts, not character counts.
 */
#include "util/utf8/unicode_props.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "absl/strings/escaping.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/utf8/unicode_script.h"

namespace {

// Encodes one code point into at most four bytes, the longest UTF-8 form. The buffer gets no
// terminator here, so the string is built from the returned length: 0x22 gives one byte, 0x201C
// gives three.
std::string Utf8(char32 c) {
  char buf[4];
  const int n = UniLib::EncodeUTF8Char(c, buf);
  return std::string(buf, n);
}

// ---------------------------------------------------------------------------
// Membership of single code points.

struct NamedClass {
  const char* name;
  // Holds the accessor rather than the property, so building the list touches no property; the
  // tests call get() when they need one.
  std::function<const UTF8StateTableProperty&()> get;
  int count;  // members over U+0000..U+10FFFF
};

// The order matters: CompiledScansMatchReference pairs this list by index with its has_scan_not
// flags. A row added or moved here needs the same change there, or the wrong class is tested for
// SpanNot.
std::vector<NamedClass> AllClasses() {
  return {
      {"Whitespace", UnicodeProps::Whitespace, 25},
      {"HorizWhitespace", UnicodeProps::HorizWhitespace, 18},
      {"ChineseLetter", UnicodeProps::ChineseLetter, 98779},
      {"JapaneseLetter", UnicodeProps::JapaneseLetter, 583},
      {"KoreanLetter", UnicodeProps::KoreanLetter, 11677},
      {"KoreanSyllable", UnicodeProps::KoreanSyllable, 11172},
      {"CJKLetter", UnicodeProps::CJKLetter, 111038},
      {"ThaiLetter", UnicodeProps::ThaiLetter, 73},
      {"Letter", UnicodeProps::Letter, 141023},
      {"Upper", UnicodeProps::Upper, 1831},
      {"Lower", UnicodeProps::Lower, 2233},
      {"Title", UnicodeProps::Title, 31},
  };
}

TEST(UnicodePropsTest, ClassSizes) {
  for (const NamedClass& c : AllClasses()) {
    const UTF8StateTableProperty& property = c.get();
    int members = 0;
    // The counter is an int and the bound is inclusive, so U+10FFFF itself is tested. The
    // surrogate range is walked too and must add nothing.
    for (int cp = 0; cp <= 0x10FFFF; ++cp) {
      if (property.HoldsFor(cp)) ++members;
    }
    // A count cannot tell which code points are members: losing one and gaining another leaves it
    // unchanged. The point cases and the ICU comparison cover that side.
    EXPECT_EQ(members, c.count) << c.name;
    // Values that are no code points are in no class.
    for (int cp : {-1, 0xD800, 0xDFFF, 0x110000, 0x7FFFFFFF}) {
      // The argument is a signed int, so -1 and 0x7FFFFFFF reach HoldsFor as they are and must be
      // answered with false, not used as a table position.
      EXPECT_FALSE(property.HoldsFor(cp)) << c.name << " " << cp;
    }
  }
}

struct PointCase {
  const char* what;
  // Plain function pointer taking an int, so one table can mix tests of different classes; `what`
  // only labels failures.
  bool (*test)(int);
  int cp;
  bool expected;
};

// Many rows sit on the edge of a range, to catch off-by-one table errors: 0x2EE5D is a letter and
// 0x2EE5E is not, 0x30FB is outside the Japanese class and 0x30FC inside. U+01C4 and U+01C5
// separate upper case from title case, which are disjoint categories.
TEST(UnicodePropsTest, CodePointTests) {
  const PointCase cases[] = {
      {"IsWhitespace", UnicodeProps::IsWhitespace, 0x0020, true},
      {"IsWhitespace", UnicodeProps::IsWhitespace, 0x0085, true},
      {"IsWhitespace", UnicodeProps::IsWhitespace, 0x3000, true},
      {"IsWhitespace", UnicodeProps::IsWhitespace, 0x180E, false},
      {"IsWhitespace", UnicodeProps::IsWhitespace, 0x200B, false},
      {"IsHorizWhitespace", UnicodeProps::IsHorizWhitespace, 0x000A, false},
      {"IsHorizWhitespace", UnicodeProps::IsHorizWhitespace, 0x2029, false},
      {"IsHorizWhitespace", UnicodeProps::IsHorizWhitespace, 0x0009, true},
      {"IsHorizWhitespace", UnicodeProps::IsHorizWhitespace, 0x202F, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x0030, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x002B, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x005F, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x0301, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x200D, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x1F23B, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x0021, false},
      {"IsLetter", UnicodeProps::IsLetter, 0x2E80, false},
      // CJK Unified Ideographs Extension I (Unicode 15.1).
      {"IsLetter", UnicodeProps::IsLetter, 0x2EBF0, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x2EE5D, true},
      {"IsLetter", UnicodeProps::IsLetter, 0x2EE5E, false},
      {"IsChineseLetter", UnicodeProps::IsChineseLetter, 0x3007, true},
      {"IsChineseLetter", UnicodeProps::IsChineseLetter, 0x2EBF0, true},
      {"IsChineseLetter", UnicodeProps::IsChineseLetter, 0x2E80, false},
      {"IsChineseLetter", UnicodeProps::IsChineseLetter, 0x3006, false},
      {"IsJapaneseLetter", UnicodeProps::IsJapaneseLetter, 0x30FB, false},
      {"IsJapaneseLetter", UnicodeProps::IsJapaneseLetter, 0x30FC, true},
      {"IsJapaneseLetter", UnicodeProps::IsJapaneseLetter, 0x3005, true},
      {"IsKoreanLetter", UnicodeProps::IsKoreanLetter, 0x302E, true},
      {"IsKoreanLetter", UnicodeProps::IsKoreanLetter, 0xFFBF, false},
      {"IsKoreanSyllable", UnicodeProps::IsKoreanSyllable, 0xAC00, true},
      {"IsKoreanSyllable", UnicodeProps::IsKoreanSyllable, 0x1100, false},
      {"IsCJKLetter", UnicodeProps::IsCJKLetter, 0x0041, false},
      {"IsCJKLetter", UnicodeProps::IsCJKLetter, 0x3005, true},
      {"IsCJKLetter", UnicodeProps::IsCJKLetter, 0x1B167, true},
      {"IsUpper", UnicodeProps::IsUpper, 'A', true},
      {"IsUpper", UnicodeProps::IsUpper, 0x01C5, false},
      {"IsLower", UnicodeProps::IsLower, 0x00DF, true},
      {"IsLower", UnicodeProps::IsLower, 'A', false},
      {"IsTitle", UnicodeProps::IsTitle, 0x01C5, true},
      {"IsTitle", UnicodeProps::IsTitle, 0x1FFC, true},
      {"IsTitle", UnicodeProps::IsTitle, 0x01C4, false},
  };
  for (const PointCase& c : cases) {
    // std::hex comes after the label and stays in force for the rest of the message, so cp prints
    // in hexadecimal.
    EXPECT_EQ(c.test(c.cp), c.expected) << c.what << std::hex << " U+" << c.cp;
  }
}

// The classes taken from the general categories agree with ICU's data for
// every code point ICU knows; Unicode 15.1's Extension I is added to Letter.
TEST(UnicodePropsTest, CategoryClassesMatchIcu) {
  // Code points outside the L, M and N categories that Letter holds all the same. Without this
  // list they would show up as mismatches against ICU's categories.
  const char32 extras[] = {0x002B, 0x005F, 0x200C, 0x200D, 0x309B, 0x309C,
                           0x30A0, 0x32FF, 0xFF06, 0xFF0B, 0xFF3F, 0x1F19B,
                           0x1F19E, 0x1F19F, 0x1F1A5, 0x1F23B};
  const auto is_extra = [&](int cp) {
    return std::find(std::begin(extras), std::end(extras), cp) !=
           std::end(extras);
  };
  int mismatches = 0;
  // Stops after about ten mismatches so that a broken table does not flood the log. The limit is
  // tested once per code point, and one code point can add up to five, so the total may pass ten.
  for (int cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
    const uint32_t mask = U_GET_GC_MASK(cp);
    bool letter = (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 ||
                  is_extra(cp) || (cp >= 0x2EBF0 && cp <= 0x2EE5D);
    // Pairs of actual and expected answers. A failure message gives the row index: 0 letter, 1
    // upper, 2 lower, 3 title, 4 whitespace.
    const bool checks[][2] = {
        {UnicodeProps::IsLetter(cp), letter},
        {UnicodeProps::IsUpper(cp), (mask & U_GC_LU_MASK) != 0},
        {UnicodeProps::IsLower(cp), (mask & U_GC_LL_MASK) != 0},
        {UnicodeProps::IsTitle(cp), (mask & U_GC_LT_MASK) != 0},
        {UnicodeProps::IsWhitespace(cp), u_isUWhiteSpace(cp) != 0},
    };
    // The bound must equal the number of rows in checks; a row added there is not compared until
    // this is raised.
    for (int i = 0; i < 5; ++i) {
      if (checks[i][0] != checks[i][1]) {
        ADD_FAILURE() << "check " << i << " differs at U+" << std::hex << cp;
        ++mismatches;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Start-of-text tests.

TEST(UnicodePropsTest, StartOfTextTestsReadOnlyTheFirstCharacter) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\xADa" would
  // be one oversized escape, not the byte AD and an 'a'. The pair of calls shows that a Han
  // character counts in first position and is ignored in second.
  EXPECT_TRUE(UnicodeProps::IsUTF8ChineseLetter("\xE4\xB8\xAD" "a"));
  EXPECT_FALSE(UnicodeProps::IsUTF8ChineseLetter("a\xE4\xB8\xAD"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Letter("\xF0\xAE\xAF\xB0"));  // U+2EBF0
  EXPECT_TRUE(UnicodeProps::IsUTF8Whitespace(" x"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Whitespace("\xE3\x80\x80"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Whitespace(absl::string_view("\t")));
  // A default view has a null data pointer and length zero, so the answer has to come from the
  // length before any byte is read.
  EXPECT_FALSE(UnicodeProps::IsUTF8Whitespace(absl::string_view()));
  EXPECT_FALSE(UnicodeProps::IsUTF8Whitespace(""));
  EXPECT_FALSE(UnicodeProps::IsUTF8Whitespace(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(UnicodeProps::IsUTF8HorizWhitespace("\xC2\xA0"));
  EXPECT_FALSE(UnicodeProps::IsUTF8HorizWhitespace("\n"));
  // The text is U+00C9, 't', U+00E9: the lower-case characters after the first do not affect the
  // result.
  EXPECT_TRUE(UnicodeProps::IsUTF8Upper("\xC3\x89t\xC3\xA9"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Lower("\xC3\xA9"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Title("\xC7\x85"));
  EXPECT_FALSE(UnicodeProps::IsUTF8CJKLetter("A"));
  EXPECT_TRUE(UnicodeProps::IsUTF8KoreanSyllable("\xED\x95\x9C"));
  EXPECT_FALSE(UnicodeProps::IsUTF8JapaneseLetter("\xE3\x83\xBB"));
  EXPECT_TRUE(UnicodeProps::IsUTF8JapaneseLetter("\xE3\x83\xBC"));
}

// An ill-formed or cut-off first character is read as U+FFFD, which is in no
// class, and no byte past the view (or the terminating NUL) is read.
TEST(UnicodePropsTest, StartOfTextTestsOnIllFormedText) {
  const std::string han = "\xE4\xB8\xAD";  // U+4E2D
  const std::vector<std::string> ill_formed = {
      "\xE4\xB8",                  // truncated
      "\xE4\xB8" "A",              // missing continuation byte
      "\xED\xA0\x80",              // surrogate U+D800
      "\xED\xBF\xBF",              // surrogate U+DFFF
      "\xC1\x81",                  // overlong 'A'
      "\xE0\x80\x80",              // overlong U+0000
      "\xF0\x82\x82\xAC",          // overlong U+20AC
      "\xF4\x90\x80\x80",          // above U+10FFFF
      "\x80", "\xBF", "\xC0\x80", "\xF5\x80\x80\x80", "\xF8", "\xFE", "\xFF",
  };
  using Test = bool (*)(absl::string_view);
  // The element type selects the string_view overload of these names, which also have a
  // zero-terminated form. The index printed on failure is the position in this array.
  const Test tests[] = {
      UnicodeProps::IsUTF8Whitespace,    UnicodeProps::IsUTF8HorizWhitespace,
      UnicodeProps::IsUTF8CJKLetter,     UnicodeProps::IsUTF8ChineseLetter,
      UnicodeProps::IsUTF8JapaneseLetter, UnicodeProps::IsUTF8KoreanLetter,
      UnicodeProps::IsUTF8KoreanSyllable, UnicodeProps::IsUTF8Letter,
      UnicodeProps::IsUTF8Upper,         UnicodeProps::IsUTF8Lower,
      UnicodeProps::IsUTF8Title,         UnicodeProps::IsUTF8PhraseDelimiter,
  };
  for (const std::string& bytes : ill_formed) {
    for (size_t i = 0; i < sizeof(tests) / sizeof(tests[0]); ++i) {
      EXPECT_FALSE(tests[i](bytes)) << "test " << i << " bytes "
                                    << absl::CHexEscape(bytes);
    }
  }
  // A member cut off by the end of the view is not read past the view.
  const std::string buffer = han + han;
  // The buffer holds the same character twice, so the byte after a two-byte view is the AD that
  // would complete U+4E2D. A test that read past the view would therefore answer true and fail
  // here.
  EXPECT_TRUE(UnicodeProps::IsUTF8ChineseLetter(absl::string_view(buffer)));
  EXPECT_FALSE(
      UnicodeProps::IsUTF8ChineseLetter(absl::string_view(buffer.data(), 2)));
  EXPECT_FALSE(
      UnicodeProps::IsUTF8Letter(absl::string_view(buffer.data(), 1)));
  // The zero-terminated forms stop at the NUL.
  EXPECT_FALSE(UnicodeProps::IsUTF8Lower("\xC3"));
  // The terminating NUL stands where the third byte of a three-byte form should be, so the
  // character is incomplete. Adding A1, as in the next call, completes U+1EA1.
  EXPECT_FALSE(UnicodeProps::IsUTF8Lower("\xE1\xBA"));
  EXPECT_TRUE(UnicodeProps::IsUTF8Lower("\xE1\xBA\xA1"));  // U+1EA1
  EXPECT_FALSE(UnicodeProps::IsUTF8Lower(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(UnicodeProps::IsUTF8Whitespace("\xE3\x80"));
}

TEST(UnicodePropsTest, PhraseDelimiters) {
  // The appended "x" shows that only the first character has to be a delimiter, not the whole
  // text.
  for (char32 c : {0x22, 0x2BA, 0x30E, 0x201C, 0x201D, 0x201E, 0x201F, 0x2033,
                   0x275D, 0x275E, 0x301D, 0x301E, 0x301F, 0xFF02}) {
    EXPECT_TRUE(UnicodeProps::IsUTF8PhraseDelimiter(Utf8(c) + "x")) << c;
  }
  // Near misses: single quotes and the backquote, plus direct neighbours of members, such as
  // 0x2034 after 0x2033 and 0x301C before 0x301D.
  for (char32 c : {0x27, 0x60, 0x2018, 0x2019, 0x2034, 0x301C, 0xFF07}) {
    EXPECT_FALSE(UnicodeProps::IsUTF8PhraseDelimiter(Utf8(c))) << c;
  }
  EXPECT_FALSE(UnicodeProps::IsUTF8PhraseDelimiter(""));
  // E2 80 is the start of several members, for example U+201C (E2 80 9C), but a prefix alone must
  // not match.
  EXPECT_FALSE(UnicodeProps::IsUTF8PhraseDelimiter("\xE2\x80"));
}

// ---------------------------------------------------------------------------
// Spans.

TEST(UnicodePropsTest, SpansStopAtIllFormedAndCutOffSequences) {
  const std::string han = "\xE4\xB8\xAD";
  const std::string thai = "\xE0\xB8\x81";  // U+0E01
  struct Case {
    const char* what;
    // The signature picks the pointer-and-length overload, so texts are measured by size and not
    // by a terminator.
    int (*span)(const char*, int);
    std::string text;
    int expected;
  };
  // Expected values are byte offsets. "ab1_+c !" gives 6 because digits, '_' and '+' count as
  // letters and the space does not. A surrogate form ends a member run, yet the not-CJK scan walks
  // over it: ED A0 80 and 'x' make 4 bytes before the Han character. Other ill-formed bytes stop
  // the not-scans listed here as well. The long whitespace-look row adds three single bytes and
  // four three-byte characters, 3 + 12 = 15.
  const Case cases[] = {
      {"letter run", UnicodeProps::SpanUTF8Letter, "ab1_+c !", 6},
      {"members then C0 80", UnicodeProps::SpanUTF8Letter, "ab\xC0\x80z", 2},
      {"cut-off member", UnicodeProps::SpanUTF8ChineseLetter, han + "\xE4\xB8",
       3},
      {"missing continuation", UnicodeProps::SpanUTF8ChineseLetter,
       han + "\xE4\xB8" "A", 3},
      {"surrogate ends run", UnicodeProps::SpanUTF8CJKLetter,
       han + "\xED\xA0\x80" + han, 3},
      {"overlong ends run", UnicodeProps::SpanUTF8Letter, "a\xE0\x80\xC1", 1},
      {"F5 ends run", UnicodeProps::SpanUTF8Whitespace, " \t\xF5 ", 2},
      {"FF ends run", UnicodeProps::SpanUTF8Upper, "AB\xFF", 2},
      {"above U+10FFFF", UnicodeProps::SpanUTF8Letter, "a\xF4\x90\x80\x80", 1},
      {"4-byte members", UnicodeProps::SpanUTF8ChineseLetter,
       "\xF0\xA0\x80\x80\xF0\xAE\xAF\xB0x", 8},
      {"not-letter stops at member", UnicodeProps::SpanUTF8NotLetter,
       " !?a", 3},
      {"not-CJK stops at lone 80", UnicodeProps::SpanUTF8NotCJKLetter,
       "\x80" + han, 0},
      {"not-CJK passes surrogate", UnicodeProps::SpanUTF8NotCJKLetter,
       "\xED\xA0\x80x" + han, 4},
      {"not-CJK stops before cut-off", UnicodeProps::SpanUTF8NotCJKLetter,
       "ab\xE4", 2},
      {"not-whitespace stops at F5", UnicodeProps::SpanUTF8NotWhitespace,
       "ab\xF5 ", 2},
      {"not-Korean", UnicodeProps::SpanUTF8NotKoreanLetter,
       "x\xE1\x84\x80", 1},
      {"not-horizontal stops at tab", UnicodeProps::SpanUTF8NotHorizWhitespace,
       "a\nb\tc", 3},
      {"whitespace look", UnicodeProps::SpanUTF8WhitespaceLook,
       "\t \x01\xE2\x80\x8B\xEE\x80\x80\xEF\xBF\xBE\xEF\xB7\x90" "a", 15},
      {"whitespace look stops at surrogate",
       UnicodeProps::SpanUTF8WhitespaceLook, " \xED\xA0\x80", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.span(c.text.data(), static_cast<int>(c.text.size())),
              c.expected)
        << c.what;
  }
  // Classes without a scan-not table read ill-formed bytes as U+FFFD, a
  // non-member, and go on.
  EXPECT_EQ(UnicodeProps::ThaiLetter().SpanNot(("\x80" + thai).data(), 4), 1);
  // 'a', C0 and 80 are passed one byte at a time, giving 3, and the scan halts at the member 'B'.
  EXPECT_EQ(UnicodeProps::Upper().SpanNot("a\xC0\x80" "B", 4), 3);
}

TEST(UnicodePropsTest, SpansRespectLengths) {
  const std::string text = "abc def";
  EXPECT_EQ(UnicodeProps::SpanUTF8Letter(text.data(), 2), 2);
  EXPECT_EQ(UnicodeProps::SpanUTF8Letter(text.data(), 0), 0);
  // A negative length is treated as empty rather than converted to a huge unsigned size.
  EXPECT_EQ(UnicodeProps::SpanUTF8Letter(text.data(), -3), 0);
  EXPECT_EQ(UnicodeProps::SpanUTF8Letter(nullptr, 0), 0);
  EXPECT_EQ(UnicodeProps::SpanUTF8NotWhitespace(text.data(), -1), 0);
  EXPECT_EQ(UnicodeProps::SpanUTF8Letter(absl::string_view(text)), 3);
  EXPECT_EQ(UnicodeProps::SpanUTF8Whitespace(absl::string_view()), 0);
  // A member cut by the length is not counted.
  const std::string han2 = "\xE4\xB8\xAD\xE6\x96\x87";
  // Five bytes hold one whole character and two bytes of the next, so the span ends at 3, on a
  // character boundary.
  EXPECT_EQ(UnicodeProps::SpanUTF8CJKLetter(han2.data(), 5), 3);
  EXPECT_EQ(UnicodeProps::SpanUTF8CJKLetter(absl::string_view(han2.data(), 4)),
            3);
}

// Reference spans, computed from the code-point tests and the strict
// decoding rule, agree with the compiled scans on random text mixing
// members, non-members and ill-formed sequences.
class ReferenceSpans {
 public:
  explicit ReferenceSpans(const UTF8StateTableProperty& p) : p_(p) {}

  // The compiled scans: stop at a non-member (or member, for `negate`), an
  // ill-formed or cut-off sequence; a surrogate form is a non-member.
  int Scan(const std::string& s, bool negate) const {
    size_t pos = 0;
    while (pos < s.size()) {
      // Must come before decoding. Strict decoding would report the surrogate form as ill-formed
      // and end the scan, while a negated scan has to step over all three bytes as one non-member.
      if (IsSurrogateForm(s, pos)) {
        if (!negate) break;
        pos += 3;
        continue;
      }
      char32 cp;
      const int n = UniLib::DecodeStrict(s.data() + pos,
                                         static_cast<int>(s.size() - pos), &cp);
      // DecodeStrict yields U+FFFD both for a broken sequence and for a real U+FFFD in the text,
      // so the bytes EF BF BD decide which it was. compare() clamps the count at the end of the
      // string, so a short tail simply compares unequal.
      const bool well_formed =
          cp != UniLib::kReplacementChar || s.compare(pos, 3, "\xEF\xBF\xBD") == 0;
      // One comparison serves both directions: with negate false the scan stops when HoldsFor is
      // false, with negate true it stops when HoldsFor is true. For the Letter class, "ab!" gives
      // 2 plain and 0 negated.
      if (!well_formed || p_.HoldsFor(static_cast<int>(cp)) == negate) break;
      pos += n;
    }
    return static_cast<int>(pos);
  }

 private:
  static bool IsSurrogateForm(const std::string& s, size_t pos) {
    // All three bytes must be present, so a cut-off ED A0 is left to the decoder as ill-formed.
    // The second byte tells surrogates from ordinary characters: ED A0 80 is U+D800, whereas ED 95
    // 9C is the Hangul syllable U+D55C. The casts are needed because plain char may be signed, and
    // then a comparison with 0xED could not succeed.
    return pos + 3 <= s.size() && static_cast<unsigned char>(s[pos]) == 0xED &&
           static_cast<unsigned char>(s[pos + 1]) >= 0xA0 &&
           static_cast<unsigned char>(s[pos + 1]) <= 0xBF &&
           UniLib::IsTrailByte(s[pos + 2]);
  }
  // Not owned: the property must outlive this object.
  const UTF8StateTableProperty& p_;
};

TEST(UnicodePropsTest, CompiledScansMatchReference) {
  // Pieces are joined without separators, so neighbours can fuse into new sequences: E4 B8
  // followed by 80 becomes U+4E00, a valid character. That yields boundary cases the list does not
  // spell out.
  const std::vector<std::string> pieces = {
      "a", "Z", "7", "_", "+", " ", "\t", "\n", "!", "\xC3\xA9", "\xC3\x89",
      "\xC7\x85", "\xCE\xA3", "\xCC\x81", "\xE2\x80\x83", "\xE3\x80\x80",
      "\xE4\xB8\xAD", "\xE3\x81\x82", "\xE3\x83\xBC", "\xED\x95\x9C",
      "\xE1\x84\x80", "\xE0\xB8\x81", "\xE0\xB9\x8F", "\xEF\xBD\xB6",
      "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80",
      "\xF0\xAE\xAF\xB0", "\xF0\x9B\x80\x80", "\xF3\xB0\x80\x80",
      // ill-formed
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE4\xB8", "\xE4", "\xF0\x9F",
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0", "\xE0\x9F\xBF",
      "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5", "\xF8\x88\x80\x80\x80",
      "\xFE", "\xFF"};
  // The fixed seed repeats the same texts from run to run, so a failure can be reproduced. The
  // distributions are implementation-defined, so another standard library may draw different
  // texts.
  std::mt19937 rng(20240515);
  // The bounds are inclusive, hence the size minus one.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  const auto classes = AllClasses();
  // Parallel to AllClasses(): false stands for ThaiLetter, Upper, Lower and Title, and a class
  // without a flag here would be indexed past the end.
  const std::vector<bool> has_scan_not = {true, true, true, true, true, true,
                                          true, false, true, false, false,
                                          false};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // Mostly members of one class, so that runs get long.
    const int n = length(rng);
    for (int i = 0; i < n; ++i) text += pieces[pick(rng)];
    for (size_t k = 0; k < classes.size(); ++k) {
      const UTF8StateTableProperty& p = classes[k].get();
      ReferenceSpans ref(p);
      const int len = static_cast<int>(text.size());
      // ASSERT leaves the test at the first disagreement, whose message carries the escaped text.
      ASSERT_EQ(p.Span(text.data(), len), ref.Scan(text, false))
          << classes[k].name << " " << absl::CHexEscape(text);
      // Without a scan-not table, SpanNot passes ill-formed bytes, while the reference stops at
      // them. For Upper and "a", C0, 80, "B" the two give 3 and 1, so comparing them would fail by
      // design.
      if (has_scan_not[k]) {
        ASSERT_EQ(p.SpanNot(text.data(), len), ref.Scan(text, true))
            << classes[k].name << " not " << absl::CHexEscape(text);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Scripts.

TEST(UnicodePropsTest, ScriptOfCodePoint) {
  const struct {
    int cp;
    UnicodeScript script;
  } cases[] = {
      {0x0041, UScript_Latin},    {0x0301, UScript_Inherited},
      {0x3042, UScript_Hiragana}, {0x30A2, UScript_Katakana},
      {0x4E2D, UScript_Han},      {0x2EBF0, UScript_Han},
      {0x0E01, UScript_Thai},     {0xAC00, UScript_Hangul},
      {0x0410, UScript_Cyrillic}, {0x1E900, UScript_Adlam},
      {0x11F00, UScript_Kawi},    {0x1E4D0, UScript_Nag_Mundari},
      {0x0031, UScript_Common},   {0x3000, UScript_Common},
      {0x0378, UScript_Common},   // unassigned: ICU's Unknown
      {0xD800, UScript_Common},   {0xDFFF, UScript_Common},
      {-1, UScript_Common},       {0x110000, UScript_Common},
  };
  for (const auto& c : cases) {
    // Unassigned code points, surrogates and out-of-range values share the answer Common with real
    // Common characters such as '1', so the result does not tell whether the input was valid.
    EXPECT_EQ(UnicodeProps::GetScriptNum(c.cp), c.script)
        << std::hex << "U+" << c.cp;
  }
  EXPECT_EQ(UnicodeProps::GetUTF8ScriptNum("\xE3\x82\xA2x"), UScript_Katakana);
  EXPECT_EQ(UnicodeProps::GetUTF8ScriptNum(""), UScript_Common);
  // D0 alone is a cut-off lead byte and falls back to Common; with 90 after it the pair decodes to
  // U+0410, which is Cyrillic.
  EXPECT_EQ(UnicodeProps::GetUTF8ScriptNum("\xD0"), UScript_Common);
  EXPECT_EQ(UnicodeProps::GetUTF8ScriptNum("\xD0\x90"), UScript_Cyrillic);
}

TEST(UnicodeScriptTest, NamesAndLookups) {
  EXPECT_STREQ(UnicodeScriptName(UScript_Common), "Common");
  EXPECT_STREQ(UnicodeScriptName(UScript_Han), "Han");
  EXPECT_STREQ(UnicodeScriptName(UScript_Canadian_Aboriginal),
               "Canadian_Aboriginal");
  EXPECT_STREQ(UnicodeScriptName(UScript_Nag_Mundari), "Nag_Mundari");
  for (const char* name : {"han", "Han", "HAN", "hAn"}) {
    EXPECT_EQ(UnicodeScriptFromName(name), UScript_Han) << name;
  }
  EXPECT_EQ(UnicodeScriptFromName("signwriting"), UScript_SignWriting);
  // Only the case is ignored. The match is on the whole long name, so the short code "Hani", a
  // trailing space and a trailing underscore all miss, and a miss is reported as
  // UScript_NUM_SCRIPTS.
  for (const char* name : {"", "Hani", "Klingon", "Han ", "Latin_"}) {
    EXPECT_EQ(UnicodeScriptFromName(name), UScript_NUM_SCRIPTS) << name;
  }
  // Every name leads back to its value.
  for (int s = 0; s < UScript_NUM_SCRIPTS; ++s) {
    // This also proves the names distinct apart from case: if two were equal, the map would keep
    // the first, and the later value would come back as the earlier one.
    EXPECT_EQ(UnicodeScriptFromName(UnicodeScriptName(s)),
              s);
  }
  // Bad arguments are logged and repaired rather than fatal.
  EXPECT_STREQ(UnicodeScriptName(UScript_NUM_SCRIPTS), "");
  EXPECT_STREQ(UnicodeScriptName(-1), "");
  EXPECT_EQ(UnicodeScriptFromName(nullptr), UScript_NUM_SCRIPTS);
}

TEST(UnicodeScriptTest, IcuScriptCodes) {
  // Each ICU code maps to the value of the same long name, or to Common.
  std::vector<bool> reached(UScript_NUM_SCRIPTS, false);
  for (int code = 0; code <= USCRIPT_NAG_MUNDARI; ++code) {
    const char* icu_name = uscript_getName(static_cast<UScriptCode>(code));
    // A null name has to stop the test here. UnicodeScriptFromName would turn it into
    // UScript_NUM_SCRIPTS, the expectation would become Common, and the gap could pass unnoticed.
    ASSERT_NE(icu_name, nullptr) << code;
    const UnicodeScript by_name = UnicodeScriptFromName(icu_name);
    const UnicodeScript expected =
        by_name == UScript_NUM_SCRIPTS ? UScript_Common : by_name;
    EXPECT_EQ(UnicodeScriptFromIcuScriptCode(code), expected)
        << code << " " << icu_name;
    // Marks the scripts that some ICU code leads to. The loop below then requires the mapping to
    // cover all of them, which the comparison by name alone would not show.
    reached[UnicodeScriptFromIcuScriptCode(code)] = true;
  }
  for (int s = 0; s < UScript_NUM_SCRIPTS; ++s) {
    EXPECT_TRUE(reached[s]) << UnicodeScriptName(s);
  }
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_INHERITED),
            UScript_Inherited);
  // ICU has codes that are not single scripts in this enumeration, such as combined or variant
  // forms; they map to Common, not to a related script like Katakana or Han.
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_KATAKANA_OR_HIRAGANA),
            UScript_Common);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_UNKNOWN), UScript_Common);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_SIMPLIFIED_HAN),
            UScript_Common);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(199), UScript_Nag_Mundari);
  // 200 is Arabic_Nastaliq, a variant without a script of its own.
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(200), UScript_Common);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(201), UScript_Common);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(-1), UScript_Common);
}

// ---------------------------------------------------------------------------
// Code points.

TEST(UnicodePropsTest, FirstCodePoint) {
  // U+FFFD is expected for empty text, for ill-formed text and for a genuine U+FFFD, so a caller
  // cannot tell these apart by the value. The NUL row passes its length explicitly, because a
  // string built from the bare literal would be empty and give U+FFFD instead of 0.
  const struct {
    std::string text;
    char32 expected;
  } cases[] = {
      {"", 0xFFFD},
      {"a", 'a'},
      {"\xC3\xA9z", 0xE9},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xEF\xBF\xBD", 0xFFFD},
      {"\xE2\x82", 0xFFFD},
      {"\xED\xA0\x80", 0xFFFD},
      {"\xC0\x80", 0xFFFD},
      {"\xF5\x80", 0xFFFD},
      {std::string("\0a", 2), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstCodePoint(c.text), c.expected) << absl::CHexEscape(c.text);
  }
}

TEST(UnicodePropsTest, SubstringByCodePoints) {
  // Four bytes but three characters, as E2 82 is a single cut-off sequence. A negative start
  // counts as 0 without shortening the count, so {-4, 1} gives "a"; a count past the end is
  // clamped, and a count of zero or less gives nothing.
  const std::string text = "a\xE2\x82" "b";  // a, <E2 82>, b
  const struct {
    int start, count;
    std::string expected;
  } cases[] = {
      {1, 1, "\xE2\x82"}, {0, 2, "a\xE2\x82"}, {-4, 1, "a"},
      {1, 10, "\xE2\x82" "b"}, {2, 1, "b"},    {1, 0, ""},
      {1, -1, ""},          {3, 1, ""},          {5, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(SubstringByCodePoints(text, c.start, c.count)),
              c.expected)
        << c.start << "," << c.count;
  }
  // Past the end, the result is the empty view at the end.
  const absl::string_view past = SubstringByCodePoints(text, 5, 1);
  // Compares pointers, not contents: the empty result must still point into the original text, at
  // offset 4.
  EXPECT_EQ(past.data(), text.data() + text.size());
  EXPECT_TRUE(SubstringByCodePoints(absl::string_view(), 0, 3).empty());
  // Each maximal ill-formed subpart is one character.
  EXPECT_EQ(std::string(SubstringByCodePoints("\xED\xA0\x80" "x", 3, 1)), "x");
  // The four-byte character is index 0, so index 1 starts at byte 4. In the surrogate case above,
  // ED, A0 and 80 count as three characters, which puts "x" at index 3.
  EXPECT_EQ(std::string(SubstringByCodePoints("\xF0\x9F\x98\x80\xE4\xB8\xAD",
                                              1, 1)),
            "\xE4\xB8\xAD");
}

}  // namespace
