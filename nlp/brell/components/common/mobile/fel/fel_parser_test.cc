/*
 * Checks the parser through the tree it builds, the tree's text form and the log. The Parse helper
 * runs a fresh FELParser with standard error captured, because the messages appear only there, and
 * hands success back through ok. The tests go from equal trees over feature lists and parameters
 * to texts that must fail.
 */
#include "nlp/brell/components/common/mobile/fel/fel_parser.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::HasSubstr;

// Parses `text`; returns the log.
std::string Parse(const std::string& text, FeatureExtractorDescriptor* result,
                  bool* ok) {
  // gtest allows one capture of standard error at a time, so each call collects its own before
  // returning.
  testing::internal::CaptureStderr();
  *ok = FELParser().Parse(text, result);
  return testing::internal::GetCapturedStderr();
}

TEST(FelParserTest, DotsAndBlocksBuildTheSameTree) {
  for (const char* text : {"input(0).token.word-byte(-1)",
                           "input(0) { token { word-byte(-1) } }",
                           "# a comment\n  input(0) .\ntoken.word-byte(-1)"}) {
    FeatureExtractorDescriptor d;
    bool ok;
    Parse(text, &d, &ok);
    ASSERT_TRUE(ok) << text;
    ASSERT_EQ(d.feature_size(), 1);
    const FeatureFunctionDescriptor& input = d.feature(0);
    EXPECT_EQ(input.type(), "input");
    EXPECT_EQ(input.argument(), 0);
    ASSERT_EQ(input.feature_size(), 1);
    const FeatureFunctionDescriptor& token = input.feature(0);
    EXPECT_EQ(token.type(), "token");
    ASSERT_EQ(token.feature_size(), 1);
    EXPECT_EQ(token.feature(0).type(), "word-byte");
    EXPECT_EQ(token.feature(0).argument(), -1);
    // An argument of 0 is left out of the text form, so input(0) prints as plain input while -1 is
    // kept.
    EXPECT_EQ(d.DebugString(), "input.token.word-byte(-1)\n");
  }
}

// The dot binds tighter than the white space between features, so the third feature stands alone,
// without an offset or a child.
TEST(FelParserTest, SegmenterDescriptionGivesFourFeatures) {
  FeatureExtractorDescriptor d;
  bool ok;
  Parse("offset(-2).char-bigram offset(-1).char-bigram char-bigram "
        "offset(1).char-bigram",
        &d, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(d.feature_size(), 4);
  EXPECT_EQ(d.feature(0).type(), "offset");
  EXPECT_EQ(d.feature(0).argument(), -2);
  ASSERT_EQ(d.feature(0).feature_size(), 1);
  EXPECT_EQ(d.feature(0).feature(0).type(), "char-bigram");
  EXPECT_EQ(d.feature(2).type(), "char-bigram");
  EXPECT_EQ(d.feature(2).feature_size(), 0);
}

TEST(FelParserTest, ParametersNamesAndTheirTextForm) {
  FeatureExtractorDescriptor d;
  bool ok;
  Parse("hashed-char-ngrams(size=2,id_dim=500) offset(1):next "
        "f(010, x=1.5, s=\"a b\") x-y/z a { b c }",
        &d, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(d.feature_size(), 5);
  const FeatureFunctionDescriptor& ngrams = d.feature(0);
  ASSERT_EQ(ngrams.parameter_size(), 2);
  EXPECT_EQ(ngrams.parameter(0).name(), "size");
  EXPECT_EQ(ngrams.parameter(0).value(), "2");
  EXPECT_EQ(ngrams.parameter(1).name(), "id_dim");
  EXPECT_EQ(ngrams.parameter(1).value(), "500");
  EXPECT_EQ(d.feature(1).name(), "next");
  // 010 in the text is octal, hence 8 here and in the printed form.
  EXPECT_EQ(d.feature(2).argument(), 8);
  EXPECT_EQ(d.feature(2).parameter(0).value(), "1.5");
  EXPECT_EQ(d.feature(2).parameter(1).value(), "a b");
  EXPECT_EQ(d.feature(3).type(), "x-y/z");
  // The printed form differs from the source: values gain quotes, the feature name "next" is not
  // shown, and two children are printed in braces.
  EXPECT_EQ(d.DebugString(),
            "hashed-char-ngrams(size=\"2\",id_dim=\"500\")\n"
            "offset(1)\n"
            "f(8,x=\"1.5\",s=\"a b\")\n"
            "x-y/z\n"
            "a { b c } \n");
}

TEST(FelParserTest, ErrorsNameLinePositionAndText) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case kCases[] = {
      {"a = b", "Error in feature model, line 1, position 3: Invalid syntax: "
                "feature expected\n    a = <--HERE"},
      {"f(08)", "line 1, position 3: Unable to parse number\n    f(08 <--HERE"},
      {"f(1.5)", "Unable to parse number"},
      {"f()", "Syntax error in parameter list"},
      {"f(x 1)", "= expected"},
      {"f(x=)", "Parameter value expected"},
      {"f(1", ") expected"},
      {"f:(", "Feature name expected"},
      {"a.\n  (b)", "line 2, position 3: Feature type name expected\n      ( <--HERE"},
      {"a { b", "Feature type name expected"},
      {"\xC3\xA9t\xC3\xA9", "Feature type name expected"},
      {"f(s=\"open", "Unterminated string"},
  };
  for (const Case& c : kCases) {
    FeatureExtractorDescriptor d;
    // Starts as true, so only the parser's own result can satisfy the check below.
    bool ok = true;
    const std::string log = Parse(c.text, &d, &ok);
    EXPECT_FALSE(ok) << c.text;
    EXPECT_THAT(log, HasSubstr(c.message)) << c.text;
  }
  FeatureExtractorDescriptor d;
  bool ok;
  const std::string log = Parse("f(s=\"open", &d, &ok);
  // A missing text gives npos, the largest value, so the comparison also fails if "Unsafe char
  // read" was never logged.
  EXPECT_LT(log.find("Unsafe char read"), log.find("Unterminated string"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
