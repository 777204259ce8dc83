#include "nlp/postproc/internal/postproc_utilities.h"

#include "gtest/gtest.h"

namespace nlp {
namespace {

TEST(PostprocUtilitiesTest, IsPunctuation) {
  struct Case {
    const char* s;
    bool expected;
  };
  const Case kCases[] = {
      {",", true},         {"=", true},        {"\xD8\x8C", true},
      {"\xE3\x80\x82", true}, {" , ", true},   {" - ", true},
      {" \xD8\x8C ", true},   {" \xE3\x80\x81 ", true},
      {"\xC2\xAB", true},  // « by the quote class
      {"(", true},         {"a", false},       {",,", false},
      {"", false},         {"#", false},       {"--", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PostprocUtilities::IsPunctuation(c.s), c.expected) << c.s;
  }
}

TEST(PostprocUtilitiesTest, StartsWithLowerCase) {
  struct Case {
    const char* s;
    bool expected;
  };
  const Case kCases[] = {
      {"  (hello", true},
      {"Hello", false},
      {"\xE1\x83\x90\xE1\x83\x91", false},  // Georgian
      {"?!.", false},
      {"", false},
      {"\xC2\xBF" "Qu\xC3\xA9", false},  // ¿ is no ASCII punctuation
      {"\xC3\xA9t\xC3\xA9", true},
      {"1 apple", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PostprocUtilities::StartsWithLowerCase(c.s), c.expected) << c.s;
  }
  EXPECT_FALSE(PostprocUtilities::IsGeorgian(nullptr));
  EXPECT_FALSE(PostprocUtilities::IsGeorgian(""));
  EXPECT_TRUE(PostprocUtilities::IsGeorgian("\xE2\xB4\x80"));  // U+2D00
  EXPECT_TRUE(PostprocUtilities::IsDefaultSeparator(" "));
  EXPECT_FALSE(PostprocUtilities::IsDefaultSeparator("  "));
  EXPECT_EQ(PostprocUtilities::GetDefaultSeparator(), " ");
}

}  // namespace
}  // namespace nlp
