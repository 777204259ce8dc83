/*
 * Checks the character classes in two ways: by sweeping the code points up to U+10FFFF and by
 * single examples. The sweep compares the size of the listed classes with fixed numbers, then
 * checks how the combined classes are built from the basic ones. The examples pin down particular
 * characters and the string forms, which accept one whole character. A member added to a basic
 * class therefore changes its size here and that of the combined classes containing it.
 */
#include "nlp/postproc/internal/char_classes.h"

#include <string>

#include "gtest/gtest.h"
#include "i18n/utf8/encoding_utils.h"

namespace nlp {
namespace {

// c is a by-value copy, so its address serves as an array of one code point; U+3002 gives the
// bytes E3 80 82.
std::string Utf8(char32 c) { return EncodingUtils::EncodeAsUTF8(&c, 1); }

using ClassTest = bool (*)(char32);

// Members of a class among all code points up to U+10FFFF.
int CountMembers(ClassTest test) {
  int count = 0;
  // The bool adds 0 or 1. The range includes the surrogates U+D800 to U+DFFF, so the class
  // functions must accept values that are no characters.
  for (char32 c = 0; c <= 0x10FFFF; ++c) count += test(c);
  return count;
}

TEST(CharClassesTest, TablesHaveTheirSizesAndRelations) {
  struct Table {
    // This pointer type selects the char32 overload where a class function also has a string form.
    ClassTest test;
    int size;
    const char* name;
  };
  const Table kTables[] = {
      {&CharClasses::IsPunctuation, 242, "punctuation"},
      {&CharClasses::IsDigit, 30, "digit"},
      {&CharClasses::IsOpenQuote, 23, "open quote"},
      {&CharClasses::IsCloseQuote, 20, "close quote"},
      {&CharClasses::IsEndSentencePunctuation, 39, "end sentence"},
      {&CharClasses::IsOpenExpressionPunctuation, 36, "open expression"},
      {&CharClasses::IsCloseExpressionPunctuation, 36, "close expression"},
      {&CharClasses::IsOpenPunctuation, 59, "open"},
      {&CharClasses::IsClosePunctuation, 56, "close"},
      {&CharClasses::IsLeadingSentencePunctuation, 61, "leading"},
      {&CharClasses::IsTrailingSentencePunctuation, 95, "trailing"},
  };
  // The sizes add up without overlap: 23 + 36 = 59 for open, 20 + 36 = 56 for close, 59 + 2 = 61
  // for leading, 56 + 39 = 95 for trailing.
  for (const Table& table : kTables) {
    EXPECT_EQ(CountMembers(table.test), table.size) << table.name;
  }

  // Equal sizes alone would miss one character swapped for another, so membership is compared as
  // well.
  for (char32 c = 0; c <= 0x10FFFF; ++c) {
    const bool open = CharClasses::IsOpenQuote(c) ||
                      CharClasses::IsOpenExpressionPunctuation(c);
    const bool close = CharClasses::IsCloseQuote(c) ||
                       CharClasses::IsCloseExpressionPunctuation(c);
    // ASSERT ends the test at the first mismatch; EXPECT could print a message for over a million
    // code points.
    ASSERT_EQ(CharClasses::IsOpenPunctuation(c), open) << c;
    ASSERT_EQ(CharClasses::IsClosePunctuation(c), close) << c;
    ASSERT_EQ(CharClasses::IsLeadingSentencePunctuation(c),
              open || c == 0xA1 || c == 0xBF)
        << c;
    ASSERT_EQ(CharClasses::IsTrailingSentencePunctuation(c),
              close || CharClasses::IsEndSentencePunctuation(c))
        << c;
    // Trailing punctuation needs no term here: it was just shown to be close or end-sentence
    // punctuation.
    if (open || close || CharClasses::IsEndSentencePunctuation(c) ||
        CharClasses::IsLeadingSentencePunctuation(c)) {
      ASSERT_TRUE(CharClasses::IsPunctuation(c)) << c;
    }
  }
}

TEST(CharClassesTest, AnswersForCodePointsAndSingleCharacters) {
  struct Case {
    ClassTest test;
    char32 c;
    bool expected;
    const char* what;
  };
  const Case kCases[] = {
      {&CharClasses::IsOpenQuote, '"', true, "open \""},
      {&CharClasses::IsCloseQuote, '"', true, "close \""},
      {&CharClasses::IsOpenQuote, '\'', true, "open '"},
      {&CharClasses::IsCloseQuote, '\'', true, "close '"},
      {&CharClasses::IsOpenQuote, 0x00AB, true, "open U+00AB"},
      {&CharClasses::IsCloseQuote, 0x00AB, true, "close U+00AB"},
      {&CharClasses::IsOpenQuote, 0x201E, true, "open U+201E"},
      {&CharClasses::IsCloseQuote, 0x201E, false, "close U+201E"},
      {&CharClasses::IsOpenQuote, 0x300C, true, "open U+300C"},
      {&CharClasses::IsCloseQuote, 0x300C, false, "close U+300C"},
      {&CharClasses::IsEndSentencePunctuation, 0x2026, true, "ellipsis"},
      {&CharClasses::IsEndSentencePunctuation, 0x3002, true, "U+3002"},
      {&CharClasses::IsEndSentencePunctuation, ',', false, "comma"},
      {&CharClasses::IsDigit, 0x0663, true, "Arabic-Indic three"},
      {&CharClasses::IsDigit, 0x06F3, true, "extended Arabic-Indic three"},
      {&CharClasses::IsDigit, 0x0969, false, "Devanagari three"},
      {&CharClasses::IsLatin, 0x00DF, true, "sharp s"},
      {&CharClasses::IsLatin, 0x01C6, true, "dz with caron"},
      {&CharClasses::IsLatin, 0x1EF9, true, "y with tilde"},
      {&CharClasses::IsLatin, '7', true, "ASCII digit"},
      {&CharClasses::IsLatin, '!', true, "ASCII punctuation"},
      {&CharClasses::IsLatin, 0x03A9, false, "omega"},
      {&CharClasses::IsStartSentencePunctuation, 0x00BF, true, "inverted ?"},
      {&CharClasses::IsStartSentencePunctuation, '?', false, "?"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.test(c.c), c.expected) << c.what;
  }

  // String forms: exactly one character.
  EXPECT_TRUE(CharClasses::IsEndSentencePunctuation(Utf8(0x3002)));
  EXPECT_TRUE(CharClasses::IsOpenQuote(absl::string_view("\xE3\x80\x8C")));
  EXPECT_FALSE(CharClasses::IsPunctuation(absl::string_view("")));
  EXPECT_FALSE(CharClasses::IsPunctuation(absl::string_view("..")));
  EXPECT_FALSE(CharClasses::IsEndSentencePunctuation(absl::string_view("..")));
  EXPECT_FALSE(CharClasses::IsLatin(absl::string_view("ab")));
  // A three-byte character cut after two bytes counts as no character.
  EXPECT_FALSE(CharClasses::IsPunctuation(absl::string_view("\xE3\x80")));
  EXPECT_TRUE(CharClasses::IsStartSentencePunctuation(Utf8(0x00A1)));
  EXPECT_TRUE(CharClasses::IsDigit(absl::string_view("7")));
}

}  // namespace
}  // namespace nlp
