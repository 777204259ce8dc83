/*
 * Checks the conversions between UTF-8, UTF-32, UnicodeText and ICU strings, then the search for
 * and repair of unpaired surrogates, against UTF-16 units and bytes written out by hand. Units
 * builds ICU strings unit by unit, so ill-formed input can be given exactly. The surrogate cases
 * use a table of start positions, an in-place repair and two calls that must abort.
 */
#include "i18n/utils/icu_string_conversions.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_utils {
namespace {

// The list's own length is passed, so a zero unit does not end the string, and surrogates go in
// unchecked. ICU copies the units, so the result outlives the local vector.
icu::UnicodeString Units(std::initializer_list<char16_t> units) {
  const std::vector<char16_t> v(units);
  return icu::UnicodeString(v.data(), static_cast<int32_t>(v.size()));
}

TEST(UnicodeStringFromUTF8Test, ConvertsAndReplacesIllFormedBytes) {
  // a, e-acute, a CJK character and an emoji.
  const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  // The emoji U+1F600 takes two units: 0x1F600 - 0x10000 is 0xF600, whose upper bits 0x3D give
  // 0xD83D and lower ten bits 0x200 give 0xDE00.
  const icu::UnicodeString expected =
      Units({u'a', 0x00E9, 0x4E2D, 0xD83D, 0xDE00});
  EXPECT_EQ(UnicodeStringFromStringPiece(utf8), expected);
  EXPECT_EQ(UnicodeStringFromUTF8(utf8.data(), static_cast<int>(utf8.size())),
            expected);

  // Ill-formed bytes become U+FFFD; a cut-off character at the given end
  // is not completed from the bytes after it.
  EXPECT_EQ(UnicodeStringFromStringPiece("a\xFF" "b"),
            Units({u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(UnicodeStringFromUTF8("\xC3\xA9", 1), Units({0xFFFD}));
  // Embedded NUL is kept.
  EXPECT_EQ(UnicodeStringFromStringPiece(absl::string_view("a\0b", 3)),
            Units({u'a', 0, u'b'}));

  // Null is refused even with a positive length, and -1 does not mean zero-terminated as it does
  // in many ICU calls.
  EXPECT_TRUE(UnicodeStringFromUTF8(nullptr, 5).isEmpty());
  EXPECT_TRUE(UnicodeStringFromUTF8("abc", -1).isEmpty());
  EXPECT_TRUE(UnicodeStringFromStringPiece("").isEmpty());
}

TEST(UTF32ConversionTest, RoundTripsAndReplaces) {
  const std::u32string utf32 = U"a\u00E9\U0001F600";
  const icu::UnicodeString string = UnicodeStringFromUTF32(utf32);
  EXPECT_EQ(string, Units({u'a', 0x00E9, 0xD83D, 0xDE00}));
  EXPECT_EQ(UTF32FromUnicodeString(string), utf32);

  // 0x110000 is one past the last code point, so it is appended by a cast instead of written as an
  // escape.
  std::u32string bad;
  bad.push_back(U'a');
  bad.push_back(static_cast<char32_t>(0x110000));
  EXPECT_EQ(UnicodeStringFromUTF32(bad), Units({u'a', 0xFFFD}));

  // An unpaired surrogate is one code point, converted to U+FFFD.
  const std::u32string from_lone =
      UTF32FromUnicodeString(Units({u'x', 0xD800, u'y'}));
  EXPECT_EQ(from_lone, U"x\uFFFDy");
  EXPECT_TRUE(UTF32FromUnicodeString(icu::UnicodeString()).empty());
  EXPECT_TRUE(UnicodeStringFromUTF32(U"").isEmpty());
}

TEST(StringFromUnicodeStringTest, Utf8OfIcuString) {
  EXPECT_EQ(StringFromUnicodeString(Units({u'a', 0x00E9, 0xD83D, 0xDE00})),
            "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(StringFromUnicodeString(Units({u'a', 0xDC00})),
            "a\xEF\xBF\xBD");
  EXPECT_EQ(StringFromUnicodeString(icu::UnicodeString()), "");
}

TEST(UnicodeTextConversionTest, BothWays) {
  UnicodeText text;
  text.CopyUTF8("a\xC3\xA9\xF0\x9F\x98\x80", 7);
  EXPECT_EQ(UnicodeStringFromUnicodeText(text),
            Units({u'a', 0x00E9, 0xD83D, 0xDE00}));
  EXPECT_TRUE(UnicodeStringFromUnicodeText(UnicodeText()).isEmpty());

  const UnicodeText back =
      UnicodeTextFromUnicodeString(Units({u'a', 0x00E9, 0xD83D, 0xDE00}));
  EXPECT_EQ(std::string(back.utf8_data(), back.utf8_length()),
            "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_TRUE(UnicodeTextFromUnicodeString(icu::UnicodeString()).empty());
}

// Characters that are not interchange-valid become spaces; an unpaired
// surrogate becomes U+FFFD.
TEST(UnicodeTextConversionTest, SanitisesThroughUnicodeText) {
  const UnicodeText bell = UnicodeTextFromUnicodeString(Units({u'a', 0x0007,
                                                               u'b'}));
  EXPECT_EQ(std::string(bell.utf8_data(), bell.utf8_length()), "a b");
  // U+FFFD is itself interchange-valid, so it stays and does not become a space.
  const UnicodeText lone = UnicodeTextFromUnicodeString(Units({0xD800}));
  EXPECT_EQ(std::string(lone.utf8_data(), lone.utf8_length()),
            "\xEF\xBF\xBD");
}

// `expected` is an index from the beginning of the string, not a count from `start`: {0xD800,
// 0xD800, 0xDC00} from 1 gives 3, since units 1 and 2 are a whole pair.
struct SpanCase {
  std::vector<char16_t> units;
  int start;
  int expected;
};

TEST(StructuralValidityTest, SpanStructurallyValid) {
  const SpanCase kCases[] = {
      {{0x0041, 0xD800, 0x0042}, 0, 1},
      {{0x0041, 0xD83D, 0xDE00}, 0, 3},
      {{0xDC00}, 0, 0},
      {{0x0041, 0xD800}, 0, 1},          // lead at the end
      {{0xD800, 0xD800, 0xDC00}, 0, 0},  // lead followed by a pair
      {{0xD800, 0xD800, 0xDC00}, 1, 3},
      {{0xD83D, 0xDE00, 0xDE00}, 0, 2},
      {{0x0041, 0x0042}, -4, 2},
      {{0x0041, 0xDC00}, 9, 2},
      {{}, 0, 0},
  };
  for (const SpanCase& c : kCases) {
    const icu::UnicodeString s(c.units.data(),
                               static_cast<int32_t>(c.units.size()));
    EXPECT_EQ(SpanStructurallyValid(s, c.start), c.expected)
        << "case with " << c.units.size() << " units, start " << c.start;
  }
  EXPECT_TRUE(IsStructurallyValid(Units({0x0041, 0xD83D, 0xDE00})));
  EXPECT_FALSE(IsStructurallyValid(Units({0xDE00, 0xD83D})));
  EXPECT_TRUE(IsStructurallyValid(icu::UnicodeString()));
}

TEST(StructuralValidityTest, CoerceReplacesEveryUnpairedUnit) {
  icu::UnicodeString s = Units({0x0041, 0xDC00});
  CoerceToStructurallyValid(&s, 0xFFFD);
  EXPECT_EQ(s, Units({0x0041, 0xFFFD}));

  // Units 1 and 2 form a pair and stay. Unit 0 has no lead before it, unit 3 is followed by
  // another lead, unit 4 by a letter and unit 6 by nothing, so four units are replaced and the
  // length stays 7.
  s = Units({0xDE00, 0xD83D, 0xDE00, 0xD800, 0xD800, u'x', 0xDBFF});
  CoerceToStructurallyValid(&s, u'?');
  EXPECT_EQ(s, Units({u'?', 0xD83D, 0xDE00, u'?', u'?', u'x', u'?'}));
  EXPECT_TRUE(IsStructurallyValid(s));
}

// A replacement above U+FFFF would need two units for one, and a surrogate would leave the string
// ill-formed. EXPECT_DEATH runs the call in a child process, so `s` still holds its lone trail for
// the second check.
TEST(StructuralValidityDeathTest, ReplacementMustBeNonSurrogateBmp) {
  icu::UnicodeString s = Units({0xDC00});
  EXPECT_DEATH(CoerceToStructurallyValid(&s, 0x1F600),
               "replace_char must be a non-surrogate BMP code point");
  EXPECT_DEATH(CoerceToStructurallyValid(&s, 0xD800),
               "U_IS_BMP\\(replace_char\\) && !U_IS_SURROGATE\\(replace_char\\)");
}

}  // namespace
}  // namespace i18n_utils
