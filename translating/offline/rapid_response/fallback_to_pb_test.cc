/*
 * Checks how fallback rule files are accepted or refused and which sentences the resulting sets
 * match. The helpers make rule messages, serialize them and pass the bytes to Create, so these
 * tests go through parsing as well as matching. The matching tests are tables with one expected
 * answer per rule set, and a failure prints the sentence concerned.
 */
#include "translating/offline/rapid_response/fallback_to_pb.h"

#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testing/log_capture.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"

namespace translating {
namespace offline {
namespace {

// Rule-file builders.
FallbackToPBRule Words(int n) {
  FallbackToPBRule rule;
  rule.set_max_src_words(n);
  return rule;
}
FallbackToPBRule Pattern(const std::string& pattern, bool exact) {
  FallbackToPBRule rule;
  rule.mutable_sub_str_match()->set_source_pattern(pattern);
  rule.mutable_sub_str_match()->set_exact_match(exact);
  return rule;
}
std::string File(const std::vector<FallbackToPBRule>& rules) {
  FallbackToPBRules file;
  for (const FallbackToPBRule& rule : rules) *file.add_rules() = rule;
  return file.SerializeAsString();
}
// Returns null after recording a failure when Create refuses the file. EXPECT is used because the
// fatal ASSERT macros need a function returning void.
std::unique_ptr<FallbackToPB> Build(const std::vector<FallbackToPBRule>& rules) {
  absl::StatusOr<std::unique_ptr<FallbackToPB>> set = FallbackToPB::Create(File(rules));
  EXPECT_TRUE(set.ok()) << set.status();
  return set.ok() ? *std::move(set) : nullptr;
}

TEST(FallbackToPBTest, BuildsTheRuleKinds) {
  // The kinds are interleaved and the largest word count stands between smaller ones, so keeping
  // just the first or the last count would fail the check for 5.
  const auto set = Build({Pattern("a b", true), Words(3), Pattern("c", false), Words(5),
                          Pattern("d", true), Words(2)});
  ASSERT_NE(set, nullptr);
  EXPECT_THAT(set->exact_patterns(), testing::ElementsAre("a b", "d"));
  EXPECT_THAT(set->substring_patterns(), testing::ElementsAre("c"));
  EXPECT_EQ(set->max_src_words(), 5);
}

TEST(FallbackToPBTest, WordCountRule) {
  const auto three = Build({Words(3)});
  // Four and five words tell the two sets apart: they exceed the limit of 3 but not 5, which shows
  // that the larger limit applies.
  const auto three_and_five = Build({Words(3), Words(5)});
  struct Case {
    const char* sentence;
    bool three;
    bool three_and_five;
  };
  const Case cases[] = {
      {"one two three", true, true},
      {"one   two  three", true, true},        // a run of spaces counts once
      {"  one two three  ", true, true},       // so do leading and trailing ones
      {"one\ttwo\tthree\tfour", true, true},   // only the space separates words
      {"one\ntwo three four", true, true},
      {"", true, true},                        // no words
      {"one two three four", false, true},
      {"one two three four five", false, true},
      {"one two three four five six", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(three->Match(c.sentence), c.three) << c.sentence;
    EXPECT_EQ(three_and_five->Match(c.sentence), c.three_and_five) << c.sentence;
  }
}

TEST(FallbackToPBTest, PatternsMeetTheNormalizedSentence) {
  const auto exact = Build({Pattern("good morning", true)});
  const auto substring = Build({Pattern("good morning", false)});
  const auto unnormalized = Build({Pattern("Good Morning", false)});
  // Combines two kinds of rule, so a sentence over the word limit must still reach the pattern
  // check.
  const auto words_then_pattern = Build({Words(1), Pattern("good", false)});
  struct Case {
    const char* sentence;
    bool exact, substring, unnormalized, words_then_pattern;
  };
  const Case cases[] = {
      {"good morning", true, true, false, true},
      {"Good Morning", true, true, false, true},  // case folded before comparing
      {"good morning to you", false, true, false, true},
      {"a very good morning", false, true, false, true},
      {"good evening", false, false, false, true},
      {"Good", false, false, false, true},         // one word
      {"bad evening", false, false, false, false},
  };
  for (const Case& c : cases) {
    // An exact pattern must equal the whole normalized sentence, so "good morning to you" matches
    // only as a substring.
    EXPECT_EQ(exact->Match(c.sentence), c.exact) << c.sentence;
    EXPECT_EQ(substring->Match(c.sentence), c.substring) << c.sentence;
    // A pattern in a form that normalization changes never matches.
    EXPECT_EQ(unnormalized->Match(c.sentence), c.unnormalized) << c.sentence;
    // "good evening" has two words, over the limit of 1, and matches through "good"; "bad evening"
    // meets neither rule.
    EXPECT_EQ(words_then_pattern->Match(c.sentence), c.words_then_pattern) << c.sentence;
  }
}

TEST(FallbackToPBTest, RulesWithNothingSetAreSkippedWithOneWarning) {
  // Must exist before Build, because the warning is logged while the set is being built.
  tools::LogCapture log;
  const auto set = Build({FallbackToPBRule(), FallbackToPBRule(), FallbackToPBRule()});
  ASSERT_NE(set, nullptr);
  // ElementsAre with one entry demands exactly one warning, although three rules are unset.
  EXPECT_THAT(log.Texts(google::GLOG_WARNING), testing::ElementsAre("Rule not set."));
  // The empty sentence would satisfy any word limit, so false here shows that unset rules left no
  // limit behind.
  EXPECT_FALSE(set->Match(""));
  EXPECT_FALSE(set->Match("anything at all"));
}

TEST(FallbackToPBTest, InvalidFilesBuildNoRuleSet) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The truncated entry keeps the leading length fields but loses the bytes they announce. Two
  // entries put a valid rule before the invalid one, to show that a single bad rule refuses the
  // whole file.
  const Case cases[] = {
      {"not a rule list", "\xFF\xFF\xFF"},
      {"truncated", File({Pattern("abc", false)}).substr(0, 4)},
      // rules { sub_str_match { source_pattern: "\xFF" } }
      {"pattern that is not UTF-8", std::string("\x0A\x05\x0A\x03\x0A\x01\xFF", 7)},
      {"empty pattern", File({Words(2), Pattern("", true)})},
      {"word count 0", File({Words(0)})},
      {"negative word count", File({Pattern("x", false), Words(-4)})},
  };
  for (const Case& c : cases) {
    const absl::StatusOr<std::unique_ptr<FallbackToPB>> set = FallbackToPB::Create(c.bytes);
    EXPECT_EQ(set.status().code(), absl::StatusCode::kInvalidArgument) << c.what;
  }
}

TEST(FallbackToPBTest, EmptyFileIsAnEmptyRuleSet) {
  // Zero bytes are a valid serialized message with no fields, so this must succeed and not count
  // as a parse failure.
  const absl::StatusOr<std::unique_ptr<FallbackToPB>> set = FallbackToPB::Create("");
  ASSERT_TRUE(set.ok());
  // Zero words would be within a limit of 0, so Match has to treat 0 as having no word rule.
  EXPECT_FALSE((*set)->Match(""));
}

}  // namespace
}  // namespace offline
}  // namespace translating
