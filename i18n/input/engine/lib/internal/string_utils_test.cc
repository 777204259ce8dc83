/*
 * Pins down how the string helpers treat UTF-8 at its edges: stray and cut-off bytes, embedded
 * zero bytes, empty input and counts past the end. Most tests walk a table of cases, each holding
 * an input and its expected results, and print or trace the failing one. Two shared constants
 * supply well-formed text, while malformed strings are spelled out byte by byte. The same kind of
 * bad input gives different results in different tests, because lead-byte stepping keeps the raw
 * bytes and text stepping turns them into spaces.
 */
#include "i18n/input/engine/lib/internal/string_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace i18n_input {
namespace engine {
namespace string_utils {
namespace {

using ::testing::ElementsAre;

// U+4E2D U+6587 U+5B57, and 'a' U+00E9 U+4E2D U+1F600.
const std::string kZhongWenZi = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97";
// One character of each encoded length, 1 to 4 bytes, so a wrong step for any length shifts every
// later character.
const std::string kMixed = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";

TEST(StringUtilsTest, SplitToUTF8Chars) {
  // The element already present must survive: this function appends, and its result counts only
  // the new pieces, 4 here although the vector ends with 5.
  std::vector<std::string> chars = {"kept"};
  EXPECT_EQ(SplitToUTF8Chars(kMixed, &chars), 4);
  EXPECT_THAT(chars, ElementsAre("kept", "a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"));

  struct Case {
    std::string s;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"\x80", {"\x80"}},                // a lone continuation byte
      {"a\xE4\xB8", {"a", "\xE4\xB8"}},  // cut off by the end
      {"\xF0", {"\xF0"}},
      {std::string("a\0b", 3), {"a", std::string(1, '\0'), "b"}},
  };
  for (const Case& c : cases) {
    // The views point into c.s, which outlives them in the table; they are copied into strings
    // below so that the contents are compared, not the addresses.
    std::vector<absl::string_view> views;
    EXPECT_EQ(SplitToUTF8Chars(c.s, &views), static_cast<int>(c.pieces.size()));
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.pieces);
  }
}

TEST(StringUtilsTest, Substrings) {
  struct Case {
    std::string s;
    int start;
    int count;
    std::string expected;
  };
  const Case cases[] = {
      {kZhongWenZi, 1, 1, "\xE6\x96\x87"},
      {kZhongWenZi, 2, -1, "\xE5\xAD\x97"},
      {kZhongWenZi, 0, 0, ""},
      {kZhongWenZi, 0, 2, "\xE4\xB8\xAD\xE6\x96\x87"},
      {kZhongWenZi, 1, 10, "\xE6\x96\x87\xE5\xAD\x97"},
      {"ab", 5, 1, ""},
      {"a\xF0", 1, 1, "\xF0"},  // a lead byte at the end steps no further
      {"a\xE4\xB8", 0, -1, "a\xE4\xB8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.count);
    const absl::string_view view = UTF8Substring(c.s, c.start, c.count);
    EXPECT_EQ(std::string(view), c.expected);
    // For count 0 only emptiness is promised, not where the view points, so the bounds are checked
    // for the other counts alone.
    if (c.count != 0) {
      EXPECT_GE(view.data(), c.s.data());
      EXPECT_LE(view.data() + view.size(), c.s.data() + c.s.size());
    }
  }
  EXPECT_EQ(UTF8Suffix(kZhongWenZi, 2), "\xE5\xAD\x97");
  EXPECT_TRUE(UTF8Prefix(kZhongWenZi, 0).empty());
  // A named string gives both sides of the comparison the same buffer. Start 5 runs out after two
  // characters, so the empty view sits at the end of the string, at offset 2.
  const std::string ab = "ab";
  EXPECT_EQ(UTF8Substring(ab, 5, 1).data(), ab.data() + 2);

  // The initial "x" shows that success appends and that the three failing calls below leave the
  // output as it was.
  std::string out = "x";
  EXPECT_TRUE(GetUTF8Substring("abc", 1, 3, &out));
  EXPECT_EQ(out, "xbc");
  EXPECT_FALSE(GetUTF8Substring("abc", 1, 4, &out));
  EXPECT_FALSE(GetUTF8Substring("abc", -1, 2, &out));
  EXPECT_FALSE(GetUTF8Substring("abc", 2, 2, &out));
  EXPECT_EQ(out, "xbc");
  EXPECT_EQ(GetUTF8Substring(kZhongWenZi, 1, 3), "\xE6\x96\x87\xE5\xAD\x97");
  EXPECT_EQ(GetUTF8Substring(kZhongWenZi, 1, 4), "");
  // Invalid bytes count as one character each, but the lead-byte steps that
  // find the bytes never pass the end of the string.
  const std::string cut = "a\xE4\xB8";
  // Text stepping counts three characters, so end 3 is accepted. Lead-byte stepping then passes
  // "a", and its next step wants three bytes at 0xE4 but is held to the two that remain; the last
  // step has nowhere to go.
  EXPECT_EQ(GetUTF8Substring(cut, 1, 3), "\xE4\xB8");
  EXPECT_EQ(GetUTF8Substring(std::string("a\0bc", 4), 0, 3), "a");  // stops at a zero byte
}

TEST(StringUtilsTest, AdvancingNeverPassesTheEnd) {
  const char* zh = kZhongWenZi.c_str();
  EXPECT_EQ(AdvanceOneUTF8Character(zh), zh + 3);
  EXPECT_EQ(AdvanceUTF8Characters(zh, 2), zh + 6);
  // The two nines differ: nine characters are asked for, but the text has three of 3 bytes each,
  // so the pointer stops on the terminator at byte 9.
  EXPECT_EQ(AdvanceUTF8Characters(zh, 9), zh + 9);
  EXPECT_EQ(AdvanceUTF8Characters(zh, -1), zh);
  const char* cut = "\xE4\xB8";  // a character cut off before the terminator
  EXPECT_EQ(AdvanceOneUTF8Character(cut), cut + 2);
  EXPECT_EQ(AdvanceUTF8Characters(cut, 3), cut + 2);
  // 0xF0 announces four bytes but only two are left, so the second step must be clipped to the end
  // and the remaining three must not move.
  const std::string four = "a\xF0\x9F";
  const char* end = four.data() + four.size();
  EXPECT_EQ(SafeAdvanceUTF8Characters(four.data(), 1, end), four.data() + 1);
  EXPECT_EQ(SafeAdvanceUTF8Characters(four.data(), 5, end), end);
}

TEST(StringUtilsTest, TextSteppingReplacesInvalidCharacters) {
  EXPECT_EQ(ReverseUTF8String("ab\xE4\xB8\xAD"),
            "\xE4\xB8\xAD"
            "ba");
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, "bc"
  // would become part of the escape.
  EXPECT_EQ(ReverseUTF8String("a\xFF"
                              "bc"),
            "cb a");
  EXPECT_EQ(ReverseUTF8String(""), "");

  // The 7 must vanish: unlike SplitToUTF8Chars, this function clears its output first.
  std::vector<int> points = {7};
  EXPECT_EQ(SplitToUnicodePoints(kMixed, &points), 4);
  EXPECT_THAT(points, ElementsAre(0x61, 0xE9, 0x4E2D, 0x1F600));
  EXPECT_EQ(SplitToUnicodePoints("a\xFF", &points), 2);
  EXPECT_THAT(points, ElementsAre(0x61, 0x20));

  EXPECT_TRUE(ContainNonBmpUnicodes(kMixed));
  EXPECT_FALSE(ContainNonBmpUnicodes(kZhongWenZi));
  // The lead byte belongs to a character above U+FFFF, but the sequence is incomplete, so text
  // stepping sees only replacement spaces.
  EXPECT_FALSE(ContainNonBmpUnicodes("\xF0\x9F"));

  EXPECT_EQ(Utf8StringToChar32(""), 0);
  EXPECT_EQ(Utf8StringToChar32(kZhongWenZi), 0x4E2D);
  EXPECT_EQ(Utf8StringToChar32("\xFF"), 0x20);
  EXPECT_EQ(GetFirstUTF8Char(kMixed), "a");
  EXPECT_EQ(GetLastUTF8Char(kMixed), "\xF0\x9F\x98\x80");
  EXPECT_EQ(GetFirstUTF8Char(""), "");
  EXPECT_EQ(GetLastUTF8Char(""), "");
}

TEST(StringUtilsTest, LengthsWithAndWithoutVariationSelectors) {
  struct Case {
    std::string text;
    int length;
    int without_selectors;
  };
  // The selector rows touch both ends of the first two ranges, U+180B and U+180F, U+FE00 and
  // U+FE0F. U+180A and U+FE10 lie one step outside, so an off-by-one bound would change their
  // count.
  const Case cases[] = {
      {"", 0, 0},
      {kMixed, 4, 4},
      {"a\xEF\xB8\x8F", 2, 1},                     // U+FE0F
      {"\xE2\x9D\xA4\xEF\xB8\x80", 2, 1},         // U+2764 U+FE00
      {"\xE1\xA0\xA0\xE1\xA0\x8B\xE1\xA0\x8F", 3, 1},  // U+1820 U+180B U+180F
      {"\xE8\xBE\xBB\xF3\xA0\x84\x80", 2, 1},    // U+8FBB U+E0100
      {"\xE1\xA0\x8A\xEF\xB8\x90", 2, 2},         // U+180A U+FE10: not selectors
      {"a\xFF", 2, 2},                              // the invalid byte counts as one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF8StrLen(c.text), c.length) << c.text;
    EXPECT_EQ(UTF8StrLenIgnoreVS(c.text), c.without_selectors) << c.text;
  }
}

TEST(StringUtilsTest, CodePointsToUtf8) {
  struct Case {
    int32_t codepoint;
    std::string utf8;
  };
  // The last four are a surrogate, a value above U+10FFFF, a negative number and a noncharacter.
  // U+FFFE could be encoded in three bytes, yet it is not interchange-valid and so also gives a
  // space.
  for (const Case& c : {Case{0x41, "A"}, Case{0xE9, "\xC3\xA9"}, Case{0x4E2D, "\xE4\xB8\xAD"},
                        Case{0x1F600, "\xF0\x9F\x98\x80"}, Case{0xD800, " "}, Case{0x110000, " "},
                        Case{-1, " "}, Case{0xFFFE, " "}}) {
    EXPECT_EQ(Char32ToUtf8String(c.codepoint), c.utf8) << c.codepoint;
  }
  struct Named {
    const char* text;
    std::string utf8;
  };
  // Bare digits are read as hexadecimal: "41" is 0x41, "A", not decimal 41.
  for (const Named& c :
       {Named{"U+4E2D", "\xE4\xB8\xAD"}, Named{"u+4e2d", "\xE4\xB8\xAD"}, Named{"41", "A"},
        Named{"U+1F600", "\xF0\x9F\x98\x80"}, Named{"U+zz", ""}, Named{"", ""}}) {
    EXPECT_EQ(UnicodeStringToUtf8String(c.text), c.utf8) << c.text;
  }
}

TEST(StringUtilsTest, StripWordSeparatorTags) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Trimming comes last, so spaces made from tags at the ends go too: "_ab|c_" becomes "_abc_",
  // then " abc ", then "abc".
  for (const Case& c :
       {Case{"_ab|c_", "abc"}, Case{"a_b", "a b"}, Case{" |a| ", "a"}, Case{"", ""}}) {
    std::string s = c.in;
    StripWordSeparatorTags("|", "_", &s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(StringUtilsTest, AsciiClasses) {
  struct Case {
    std::string s;
    bool ascii, punct, digit, has_digit, alpha, alnum, alnum_or_space, contains_alnum;
  };
  // Where the classes part: "a\xFF" has a letter, but ContainsAlphaNum rejects malformed text
  // before looking, whereas HasDigit finds the "1" after a two-byte character by bytes alone.
  const Case cases[] = {
      {"", true, true, true, false, true, true, false, false},
      {"abc", true, false, false, false, true, true, true, true},
      {"a1 b", true, false, false, true, false, false, true, true},
      {"123", true, false, true, true, false, true, true, true},
      {"!?.", true, true, false, false, false, false, false, false},
      {"\t\n\v\f\r ", true, false, false, false, false, false, true, false},
      {"\xC3\xA9"
       "1",
       false, false, false, true, false, false, false, true},
      {"\xE4\xB8\xAD", false, false, false, false, false, false, false, false},
      {"a\xFF", false, false, false, false, false, false, false, false},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(IsAllAsciiChar(c.s), c.ascii);
    EXPECT_EQ(IsAllPunct(c.s), c.punct);
    EXPECT_EQ(IsAllDigit(c.s), c.digit);
    EXPECT_EQ(HasDigit(c.s), c.has_digit);
    EXPECT_EQ(IsAllAlpha(c.s), c.alpha);
    EXPECT_EQ(IsAllAlphaNum(c.s), c.alnum);
    EXPECT_EQ(ContainsOnlyAlphaNumOrSpace(c.s), c.alnum_or_space);
    EXPECT_EQ(ContainsAlphaNum(c.s), c.contains_alnum);
  }
}

TEST(StringUtilsTest, CharacterRunsAndChineseLetters) {
  EXPECT_TRUE(HasChineseChar("ab\xE4\xB8\xAD"));
  EXPECT_FALSE(HasChineseChar("abc"));
  EXPECT_FALSE(HasChineseChar("\xE4\xB8"));  // cut off: read no further

  struct Case {
    std::string s;
    int count;
    bool repeated;
  };
  // Only neighbours count, so "aba" has no run of 2, and a run longer than asked still passes. The
  // row built on kZhongWenZi doubles its last character, so the run is found only if whole
  // characters are compared up to the end.
  const Case cases[] = {
      {"aab", 2, true},
      {"aba", 2, false},
      {"abbb", 3, true},
      {"abbb", 4, false},
      {"a", 1, true},
      {"a", 0, true},
      {"", 0, true},
      {"", 1, false},
      {kZhongWenZi + "\xE5\xAD\x97", 2, true},
      {"\xE4\xB8\xAD\xE4\xB8", 2, false},  // a cut-off copy is another character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainRepeatedUtf8Characters(c.s, c.count), c.repeated) << c.s << " " << c.count;
  }
}

}  // namespace
}  // namespace string_utils
}  // namespace engine
}  // namespace i18n_input
