/*
 * Checks rewriting of translated tokens by rules that pair a source text with a bad target text
 * and its replacement. The tests build a rule list in memory, serialize it and pass the bytes to
 * Create, so parsing and filtering run on the way to each rule set. ApplyRules then edits the
 * target tokens and their alignment together, with one alignment row per source token and one
 * column per target token. Both are changed in place, so a case that needs the original input
 * again has to work on a copy or build a fresh one.
 */
#include "translating/offline/rapid_response/nmt_rapid_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testing/log_capture.h"
#include "translating/offline/rapid_response/nmt_rapid_response.pb.h"

namespace translating {
namespace offline {
namespace {

using Alignment = std::vector<std::vector<float>>;
using Tokens = std::vector<std::string>;

// A spec that leaves out the threshold gets 0, with which a rule fires on matching texts alone,
// whatever the attention.
struct RuleSpec {
  std::string source;
  std::string bad;
  std::string good;
  float threshold = 0;
};

// Specs are written out unchecked, so empty texts and out-of-range thresholds reach Create, which
// has to judge them.
std::string File(const std::vector<RuleSpec>& rules) {
  NMTRapidResponseRules file;
  for (const RuleSpec& spec : rules) {
    NMTRapidResponseRule* rule = file.add_rules();
    rule->set_source(spec.source);
    rule->set_bad_target(spec.bad);
    rule->set_good_target(spec.good);
    rule->set_attention_threshold(spec.threshold);
  }
  return file.SerializeAsString();
}

// Returns null after recording a failure when Create refuses the file. ASSERT_TRUE cannot be used
// here because it returns void, so a caller has to check the pointer before using it.
std::unique_ptr<NMTRapidResponse> Rules(const std::vector<RuleSpec>& rules, bool skip_spaces) {
  absl::StatusOr<std::unique_ptr<NMTRapidResponse>> set =
      NMTRapidResponse::Create(File(rules), skip_spaces);
  EXPECT_TRUE(set.ok()) << set.status();
  return set.ok() ? *std::move(set) : nullptr;
}

// An alignment of `rows` x `columns` filled with `value`.
Alignment Filled(size_t rows, size_t columns, float value) {
  return Alignment(rows, std::vector<float>(columns, value));
}

TEST(NMTRapidResponseTest, IncompleteRulesAreSkippedWithTheirWarning) {
  tools::LogCapture log;
  auto set = Rules({{"", "b", "g"},
                    {"s", "", "g"},
                    {"s", "b", ""},
                    {"s", "b", "g", 1.5f},
                    {"s", "b", "g", 1.0f},
                    {"s", "b", "g", -2.0f},
                    {"s", "b", "g", 0.0f}},
                   true);
  ASSERT_NE(set, nullptr);
  // The kept rules are those with thresholds 1.0, -2.0 and 0.0: the upper limit is inclusive and a
  // negative value is accepted.
  EXPECT_EQ(set->size(), 3u);
  EXPECT_EQ(log.Texts(google::GLOG_WARNING),
            (std::vector<std::string>{"Rule ignored: source is empty.",
                                      "Rule ignored: bad target is empty.",
                                      "Rule ignored: good target is empty.",
                                      "Rule ignored: attent threshold is greater than 1.0."}));
}

TEST(NMTRapidResponseTest, FilesThatDoNotParseBuildNoRuleSet) {
  // Lengths are passed explicitly so that each string holds exactly the bytes meant. In the second
  // case the size byte announces nine bytes of rule, but only two follow.
  const std::string cases[] = {
      std::string("\x0a\x05\x0a\x03\xff\xfe\xfd", 7),  // a source that is not UTF-8
      std::string("\x0a\x09\x0a\x01", 4),              // a rule cut short
      std::string("\x0f", 1),                          // a bad wire type
  };
  for (const std::string& bytes : cases) {
    absl::StatusOr<std::unique_ptr<NMTRapidResponse>> set = NMTRapidResponse::Create(bytes, true);
    EXPECT_EQ(set.status().code(), absl::StatusCode::kInvalidArgument) << set.status();
  }
  // An empty file is a rule set without rules.
  auto empty = NMTRapidResponse::Create("", true);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->size(), 0u);
}

TEST(NMTRapidResponseTest, TextsMatchRunsOfWholeTokens) {
  struct Case {
    const char* what;
    bool skip_spaces;
    Tokens source;
    Tokens target;
    bool fires;
  };
  // With spaces skipped, "ne", "w", "york" matches because token boundaries need not fall where
  // the rule has its space. With spaces kept, "new", "york" fails, since no token supplies the
  // space. Either way a match has to end at a token's end, so "yorker" does not match.
  const Case cases[] = {
      {"words, spaces skipped", true, {"new", "york"}, {"neu", "york"}, true},
      {"words, spaces kept", false, {"new", "york"}, {"neu", "york"}, false},
      {"space token, spaces kept", false, {"new", " ", "york"}, {"neu", " ", "york"}, true},
      {"one token, spaces kept", false, {"new york"}, {"neu york"}, true},
      {"one token, spaces skipped", true, {"new york"}, {"neu york"}, true},
      {"prefix of a token", true, {"new", "yorker"}, {"neu", "york"}, false},
      {"split inside a word", true, {"ne", "w", "york"}, {"ne", "u", "york"}, true},
      {"empty token in the run", true, {"new", "", "york"}, {"neu", "", "york"}, true},
      {"upper case source is normalized", true, {"New", "York"}, {"neu", "york"}, true},
  };
  for (const Case& c : cases) {
    auto set = Rules({{"new york", "neu york", "new york"}}, c.skip_spaces);
    ASSERT_NE(set, nullptr);
    Tokens target = c.target;
    // Zero attention is enough here because the rule's threshold is 0, which leaves the texts
    // alone to decide.
    Alignment align = Filled(c.source.size(), target.size(), 0.0f);
    EXPECT_EQ(set->ApplyRules(c.source, &target, &align), c.fires) << c.what;
    if (c.fires) {
      EXPECT_EQ(target, Tokens{"new york"}) << c.what;
    } else {
      EXPECT_EQ(target, c.target) << c.what;
    }
  }
}

TEST(NMTRapidResponseTest, BadRunBecomesOneTokenAndAlignmentRowsShrink) {
  // The row of "haus" gives the bad tokens 0.6, 0.3 and 0.6, a sum of 1.5 over three tokens, so
  // the score of 0.5 just reaches the threshold.
  auto set = Rules({{"haus", "a b c", "house", 0.5f}}, true);
  ASSERT_NE(set, nullptr);
  const Tokens source = {"das", "haus"};
  Tokens target = {"the", "a", "b", "c", "."};
  Alignment align = {{0.9f, 0.0f, 0.1f, 0.2f, 0.0f}, {0.1f, 0.6f, 0.3f, 0.6f, 1.0f}};
  ASSERT_TRUE(set->ApplyRules(source, &target, &align));
  EXPECT_EQ(target, (Tokens{"the", "house", "."}));
  ASSERT_EQ(align.size(), 2u);
  EXPECT_EQ(align[0].size(), 3u);
  // The replaced columns merge into their mean: (0.0 + 0.1 + 0.2) / 3 = 0.1 in this row and 0.5 in
  // the next. The column of "." moves from index 4 to 2 with its value unchanged.
  EXPECT_FLOAT_EQ(align[0][1], 0.1f);
  EXPECT_FLOAT_EQ(align[1][1], 0.5f);
  EXPECT_FLOAT_EQ(align[1][2], 1.0f);
}

TEST(NMTRapidResponseTest, ThresholdIsTheMeanAttentionOverTheBadTokens) {
  // The score sums over the whole source run and divides by the bad run's
  // length only: 2 source tokens x 2 bad tokens at 0.25 give 0.5.
  const Tokens source = {"new", "york"};
  // The comparison is inclusive, so 0.5 fires and 0.51 does not. The values 0.25 and 0.5 are exact
  // in binary, which keeps the equal case free of rounding.
  for (const auto& [threshold, fires] :
       std::vector<std::pair<float, bool>>{{0.5f, true}, {0.51f, false}, {0.0f, true}}) {
    auto set = Rules({{"new york", "neu york", "new york", threshold}}, true);
    Tokens target = {"neu", "york"};
    Alignment align = Filled(2, 2, 0.25f);
    EXPECT_EQ(set->ApplyRules(source, &target, &align), fires) << threshold;
  }
  // A threshold of 0 fires whatever the attention.
  auto set = Rules({{"new york", "neu york", "new york"}}, true);
  Tokens target = {"neu", "york"};
  Alignment align = Filled(2, 2, 0.0f);
  EXPECT_TRUE(set->ApplyRules(source, &target, &align));
}

TEST(NMTRapidResponseTest, GoodTextHoldingTheBadOneIsLeftAlone) {
  // Replacing "york" inside an existing "new york" would give "in new new york", so the rule has
  // to notice that the good text already surrounds the match.
  auto set = Rules({{"york", "york", "new york"}}, true);
  const Tokens source = {"york"};
  Tokens whole = {"in", "new", "york"};
  Alignment align = Filled(1, 3, 1.0f);
  EXPECT_FALSE(set->ApplyRules(source, &whole, &align));
  EXPECT_EQ(whole, (Tokens{"in", "new", "york"}));
  Tokens lone = {"in", "york"};
  // The alignment is rebuilt because this target has two tokens, and three columns would no longer
  // fit it.
  align = Filled(1, 2, 1.0f);
  EXPECT_TRUE(set->ApplyRules(source, &lone, &align));
  EXPECT_EQ(lone, (Tokens{"in", "new york"}));
}

TEST(NMTRapidResponseTest, LaterRulesSeeEarlierRewrites) {
  // One call takes "hound" to "dog" and then "dog" to "puppy", so the order of rules in the file
  // affects the result.
  auto set = Rules({{"hund", "hound", "dog"}, {"hund", "dog", "puppy"}}, true);
  const Tokens source = {"hund"};
  Tokens target = {"a", "hound"};
  Alignment align = Filled(1, 2, 1.0f);
  EXPECT_TRUE(set->ApplyRules(source, &target, &align));
  EXPECT_EQ(target, (Tokens{"a", "puppy"}));
}

TEST(NMTRapidResponseTest, AlignmentThatDoesNotFitChangesNothing) {
  auto set = Rules({{"hund", "hound", "dog"}}, true);
  const Tokens source = {"hund"};
  // One source token and two target tokens need one row of two columns. The first shape is wrong
  // both ways, the second lacks a column and the last has no rows.
  for (Alignment align : {Filled(2, 1, 1.0f), Filled(1, 1, 1.0f), Alignment{}}) {
    Tokens target = {"a", "hound"};
    EXPECT_FALSE(set->ApplyRules(source, &target, &align));
    EXPECT_EQ(target, (Tokens{"a", "hound"}));
  }
}

TEST(NMTRapidResponseTest, DecoderOutputAndTranslateInstanceForms) {
  auto set = Rules({{"hund", "hound", "dog"}}, true);
  DecodeOut out;
  out.output_tokens = {"a", "hound"};
  out.alignment_prob = Filled(1, 2, 1.0f);
  EXPECT_TRUE(set->ApplyRules(Tokens{"hund"}, &out));
  EXPECT_EQ(out.output_tokens, (Tokens{"a", "dog"}));

  // The instance form reads the first rows of the preprocessed tokens and
  // the first columns of the detokenized ones, and writes its own fields.
  translator::base::TranslateInstance instance;
  // The alignment is one row by two columns, so "</s>" and "extra" lie outside it. That is why
  // "extra" is absent from the rewritten tokens.
  instance.preprocessor_output_tokens = {"hund", "</s>"};
  instance.detokenizer_output_tokens = {"a", "hound", "extra"};
  instance.detokenizer_output_alignment_prob = Filled(1, 2, 1.0f);
  EXPECT_TRUE(set->ApplyRules(&instance));
  EXPECT_EQ(instance.rapid_response_output_tokens, (Tokens{"a", "dog"}));
  // Merging a single column leaves its value as it was, so the shape and the numbers equal the
  // input's.
  EXPECT_EQ(instance.rapid_response_output_alignment_prob, Filled(1, 2, 1.0f));
  EXPECT_EQ(instance.detokenizer_output_tokens, (Tokens{"a", "hound", "extra"}));

  translator::base::TranslateInstance cases[3];
  cases[0].preprocessor_output_tokens = {"hund"};  // no alignment
  cases[0].detokenizer_output_tokens = {"hound"};
  cases[1].detokenizer_output_tokens = {"hound"};  // fewer source tokens than rows
  cases[1].detokenizer_output_alignment_prob = Filled(1, 1, 1.0f);
  cases[2].preprocessor_output_tokens = {"hund"};  // fewer target tokens than columns
  cases[2].detokenizer_output_alignment_prob = Filled(1, 1, 1.0f);
  for (auto& unchanged : cases) {
    EXPECT_FALSE(set->ApplyRules(&unchanged));
    // When no rule is applied the output field stays empty instead of receiving a copy of the
    // input, so the return value tells whether there is a rewrite to read.
    EXPECT_TRUE(unchanged.rapid_response_output_tokens.empty());
  }
}

}  // namespace
}  // namespace offline
}  // namespace translating
