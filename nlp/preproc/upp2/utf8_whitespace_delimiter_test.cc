#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/utf8/unilib.h"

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

// The delimiter as it first stood: it measured the whole white-space run at
// `pos` only to learn whether the run was empty, which made a split over a
// long run quadratic. Its answers are the reference.
absl::string_view RunScanningFind(absl::string_view text, size_t pos,
                                  bool no_newline) {
  const i18n_utils::UnicodeSet* whitespace =
      no_newline ? WhitespaceNoNewline() : i18n_utils::Whitespace();
  pos = std::min(pos, text.size());
  const char* rest = text.data() + pos;
  const int rest_length = static_cast<int>(text.size() - pos);
  size_t start = pos;
  if (whitespace->Span(rest, rest_length) == 0) {
    start += whitespace->SpanNot(rest, rest_length);
  }
  if (start >= text.size()) return text.substr(text.size(), 0);
  const int length = std::min<size_t>(
      UniLib::LeadByteLength(static_cast<unsigned char>(text[start])),
      text.size() - start);
  return text.substr(start, length);
}

TEST(UTF8WhitespaceDelimiterTest, FindAnswersAsTheRunScanningFormAtEveryPosition) {
  const std::string texts[] = {
      "",
      " ",
      "a",
      "  a\t\tb  ",
      "\xC2\xA0\xC2\xA0x\xC2\xA0",           // no-break spaces
      "\xE3\x80\x80\xE3\x80\x80",             // ideographic spaces
      "a\nb\r\n\n c\n",
      "\xC2",                                  // a no-break space cut short
      "x \xC2",
      "\xC2 y",                                // a lone lead byte, then a space
      "\xFF\x80 \xE3\x80",                    // stray bytes, a cut ideographic space
      "\xF0\x9F\x98\x80 \xE2\x80\x83z",      // an emoji, an em space
      "\xE2\x81\xA0 \xE2\x80\xA8\x0B\x0C\x85",  // joiner, line separator, controls
  };
  for (const std::string& text : texts) {
    for (bool no_newline : {false, true}) {
      const UTF8WhitespaceDelimiter delimiter(no_newline);
      for (size_t pos = 0; pos <= text.size() + 1; ++pos) {
        const absl::string_view expected = RunScanningFind(text, pos, no_newline);
        const absl::string_view found = delimiter.Find(text, pos);
        EXPECT_EQ(found.data(), expected.data())
            << "'" << text << "' pos " << pos << " no_newline " << no_newline;
        EXPECT_EQ(found.size(), expected.size())
            << "'" << text << "' pos " << pos << " no_newline " << no_newline;
      }
    }
  }
}

// Ten megabytes of mixed white space with a word every megabyte: a split
// that rescanned the run at each character would run for hours, far past
// the suite's per-test time limit.
TEST(UTF8WhitespaceDelimiterTest, SplitsLongWhitespaceRunsInLinearTime) {
  const std::string units[] = {"\xC2\xA0", " ", "\t", "\xE3\x80\x80", "\n",
                               "\r\n"};
  std::string text;
  std::vector<std::string> words;
  for (size_t i = 0; text.size() < (size_t{10} << 20); ++i) {
    text += units[i % 6];
    if (i % 300000 == 299999) {
      words.push_back(absl::StrCat("w", i));
      text += words.back();
    }
  }
  const std::vector<std::string> pieces =
      absl::StrSplit(text, UTF8WhitespaceDelimiter(), absl::SkipEmpty());
  EXPECT_THAT(pieces, ElementsAreArray(words));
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
