#include "translating/offline/rapid_response/substring_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"

namespace translating {
namespace offline {
namespace {

// The patterns back to back in one buffer, as the rule set keeps them.
struct Patterns {
  explicit Patterns(const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
      spans.push_back({static_cast<uint32_t>(buffer.size()), static_cast<uint32_t>(pattern.size())});
      buffer += pattern;
    }
  }
  std::string buffer;
  std::vector<SubstringMatcher::Span> spans;
};

// The answer of one scan of the text per pattern.
bool ScanPerPattern(const std::vector<std::string>& patterns, const std::string& text) {
  for (const std::string& pattern : patterns) {
    if (text.find(pattern) != std::string::npos) return true;
  }
  return false;
}

// Budgets: the whole trie, and cuts down to one level.
constexpr size_t kBudgets[] = {1 << 20, 90, 0};

TEST(SubstringMatcherTest, AnswersAsAScanPerPattern) {
  struct Case {
    std::vector<std::string> patterns;
    const char* text;
    bool contains;
  };
  const Case cases[] = {
      {{"good morning"}, "a very good morning to you", true},
      {{"good morning"}, "good mornin", false},
      {{"good morning"}, "good evening", false},
      {{"he", "she", "his", "hers"}, "ushers", true},
      {{"she", "hers"}, "ush", false},
      {{"abcd", "bce"}, "abce", true},    // found only through a failure link
      {{"abcd", "bc"}, "xabcx", true},    // a shorter pattern inside a longer one's path
      {{"aab"}, "aaab", true},            // the walk falls back within a run
      {{"abab"}, "abaabab", true},
      {{"abab"}, "abaaba", false},
      {{"a", "ab", "abc"}, "xxa", true},  // patterns starting with another
      {{"ab", "ab"}, "ab", true},         // a pattern twice
      {{"x"}, "", false},
      {{"\xC3\xB1", "\xE4\xB8\xAD"}, "ma\xC3\xB1" "ana", true},  // bytes of UTF-8 text
      {{"\xC3\xB1"}, "\xC3\xB2\xB1", false},
      {{std::string("a\0b", 3)}, "a", false},
      {{"\xFF\xFE"}, "x\xFF\xFEy", true},
      {{"word counts"}, "the word count", false},
  };
  for (const Case& c : cases) {
    const Patterns patterns(c.patterns);
    ASSERT_EQ(ScanPerPattern(c.patterns, c.text), c.contains) << c.text;
    for (size_t budget : kBudgets) {
      const SubstringMatcher matcher(patterns.buffer, patterns.spans, budget);
      EXPECT_EQ(matcher.ContainsAny(c.text), c.contains)
          << "patterns " << absl::StrJoin(c.patterns, "|") << ", text " << c.text << ", budget "
          << budget << ", depth " << matcher.depth();
    }
  }
}

// Random pattern sets over a small alphabet, so that patterns share
// prefixes and suffixes and texts meet them often, against a scan per
// pattern, with the whole trie and with cuts.
TEST(SubstringMatcherTest, RandomSetsAnswerAsAScanPerPattern) {
  std::mt19937 random(31);
  auto word = [&](size_t longest) {
    std::string text(std::uniform_int_distribution<size_t>(1, longest)(random), 'a');
    for (char& c : text) c = static_cast<char>('a' + random() % 3);
    return text;
  };
  int contained = 0;
  int checked = 0;
  for (int set = 0; set < 300; ++set) {
    std::vector<std::string> list;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) list.push_back(word(7));
    const Patterns patterns(list);
    std::vector<SubstringMatcher> matchers;
    for (size_t budget : kBudgets) matchers.emplace_back(patterns.buffer, patterns.spans, budget);
    for (int t = 0; t < 20; ++t) {
      const std::string text = word(16);
      const bool expected = ScanPerPattern(list, text);
      contained += expected;
      ++checked;
      for (const SubstringMatcher& matcher : matchers) {
        ASSERT_EQ(matcher.ContainsAny(text), expected)
            << "patterns " << absl::StrJoin(list, "|") << ", text " << text << ", depth "
            << matcher.depth();
      }
    }
  }
  // Both answers are well represented.
  EXPECT_GT(contained, checked / 5);
  EXPECT_LT(contained, checked * 4 / 5);
}

TEST(SubstringMatcherTest, BudgetCutsTheTrie) {
  const Patterns patterns({"abcdefgh", "abcdxyz", "qrstuvw"});
  const SubstringMatcher whole(patterns.buffer, patterns.spans, 1 << 20);
  EXPECT_EQ(whole.depth(), 8u);
  EXPECT_EQ(whole.nodes(), 1u + 8 + 3 + 7);
  const SubstringMatcher cut(patterns.buffer, patterns.spans, 9 * 9);
  EXPECT_EQ(cut.depth(), 4u);
  EXPECT_EQ(cut.nodes(), 1u + 4 + 4);
  for (const SubstringMatcher* matcher : {&whole, &cut}) {
    EXPECT_TRUE(matcher->ContainsAny("xxabcdefghxx"));
    EXPECT_TRUE(matcher->ContainsAny("abcdxyz"));
    EXPECT_FALSE(matcher->ContainsAny("abcdefg"));
    EXPECT_FALSE(matcher->ContainsAny("abcdxy"));
    EXPECT_TRUE(matcher->ContainsAny("qrsqrstuvw"));
  }
}

TEST(SubstringMatcherTest, PatternsInByteOrder) {
  const Patterns patterns({"b", "ab", "a", "ab"});
  const SubstringMatcher matcher(patterns.buffer, patterns.spans, 0);
  EXPECT_THAT(matcher.patterns(), testing::ElementsAre("a", "ab", "ab", "b"));
  const SubstringMatcher empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.ContainsAny("anything"));
}

}  // namespace
}  // namespace offline
}  // namespace translating
