/*
 * Checks the light token's byte ranges for each way of making one, and the cutting of a text at
 * spaces. Lengths are counted in bytes, so cases with two-byte letters are among them.
 */
#include "nlp/preproc/upp2/token/token.h"

#include <vector>

#include "gtest/gtest.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

TEST(LightTokenTest, ConstructorsFillTheRange) {
  const Token empty;
  EXPECT_EQ(empty.text, "");
  EXPECT_FALSE(empty.is_fixed);
  EXPECT_EQ(empty.GetBegin(), 0);
  EXPECT_EQ(empty.GetEnd(), 0);

  const Token text("h\xC3\xA9");  // three bytes
  EXPECT_FALSE(text.is_fixed);
  EXPECT_EQ(text.GetEnd(), 3);

  const Token fixed("ab", true);
  EXPECT_TRUE(fixed.is_fixed);
  EXPECT_EQ(fixed.GetBegin(), 0);
  EXPECT_EQ(fixed.GetEnd(), 2);

  // The end is derived from the begin and the length: 7 + 2 = 9.
  const Token shifted("ab", false, 7);
  EXPECT_EQ(shifted.GetBegin(), 7);
  EXPECT_EQ(shifted.GetEnd(), 9);

  const Token given("ab", true, 4, 10);  // stored unchanged
  EXPECT_EQ(given.GetBegin(), 4);
  EXPECT_EQ(given.GetEnd(), 10);

  // A typed pointer selects the constructor that takes a text.
  const char* absent = nullptr;
  const Token from_null(absent);
  EXPECT_EQ(from_null.text, "");
  EXPECT_EQ(from_null.GetEnd(), 0);
}

TEST(LightTokenTest, TextToTokensCutsAtSpacesOnly) {
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } kCases[] = {
      {"", {}},
      {"   ", {}},
      {"a  b", {"a", "b"}},
      {" a\tb c\n", {"a\tb", "c\n"}},
      {"\xC3\xA9t\xC3\xA9 x", {"\xC3\xA9t\xC3\xA9", "x"}},
  };
  for (const auto& c : kCases) {
    // The token already in the vector shows that pieces are appended, not written over it.
    std::vector<Token> tokens = {Token("kept")};
    TextToTokens(c.text, &tokens);
    // This has to stop the test on failure, because the loop below indexes tokens by the expected
    // count.
    ASSERT_EQ(tokens.size(), c.pieces.size() + 1) << c.text;
    EXPECT_EQ(tokens[0].text, "kept");
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Token& token = tokens[i + 1];
      EXPECT_EQ(token.text, c.pieces[i]);
      EXPECT_FALSE(token.is_fixed);
      // Positions within the text are not recorded.
      EXPECT_EQ(token.GetBegin(), 0);
      EXPECT_EQ(token.GetEnd(), static_cast<int>(c.pieces[i].size()));
    }
  }
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
