#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp {
namespace upp2 {
namespace {

using ::testing::ElementsAreArray;

struct SplitCase {
  const char* text;
  bool no_newline;
  std::vector<std::string> words;
};

TEST(UTF8WhitespaceDelimiterTest, SplitsIntoRunsOfNonWhitespace) {
  const SplitCase cases[] = {
      {"", false, {}},
      {"   \t ", false, {}},
      {"one", false, {"one"}},
      {"  one  two\tthree ", false, {"one", "two", "three"}},
      {"a\nb\r\nc", false, {"a", "b", "c"}},
      {"a\nb\r\nc", true, {"a\nb", "\nc"}},
      {"\n", true, {"\n"}},
      // Ideographic space and em space are white space; the no-break
      // joiner U+2060 is not.
      {"日本\u3000語\u2003x\u2060y", false, {"日本", "語", "x\u2060y"}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> words = absl::StrSplit(
        c.text, UTF8WhitespaceDelimiter(c.no_newline), absl::SkipEmpty());
    EXPECT_THAT(words, ElementsAreArray(c.words))
        << "'" << c.text << "' no_newline=" << c.no_newline;
  }
}

TEST(UTF8WhitespaceDelimiterTest, FindReturnsOneCharacterOrEmptyViewAtEnd) {
  const absl::string_view text = "ab\u3000 c";
  const UTF8WhitespaceDelimiter delimiter;
  // From the start: the first white-space character after the word.
  absl::string_view found = delimiter.Find(text, 0);
  EXPECT_EQ(found, "\u3000");
  EXPECT_EQ(found.data(), text.data() + 2);
  // Inside a run: the character at the position.
  found = delimiter.Find(text, 5);
  EXPECT_EQ(found, " ");
  EXPECT_EQ(found.data(), text.data() + 5);
  // No more white space: an empty view at the end of the text.
  found = delimiter.Find(text, 6);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(found.data(), text.data() + text.size());
}

TEST(UTF8WhitespaceDelimiterTest, NoNewlineSetDiffersOnlyInLineFeed) {
  const i18n_utils::UnicodeSet* without = WhitespaceNoNewline();
  EXPECT_FALSE(without->HoldsFor(0x0A));
  for (int c : {0x09, 0x0D, 0x20, 0x3000, 0x2028}) {
    EXPECT_EQ(without->HoldsFor(c), i18n_utils::Whitespace()->HoldsFor(c))
        << std::hex << c;
  }
}

}  // namespace
}  // namespace upp2
}  // namespace nlp
