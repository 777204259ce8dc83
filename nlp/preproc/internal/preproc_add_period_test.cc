/*
 * Checks which segments get an artificial period, which mark they get and where it is put. The
 * processing tests pass a spec, a to-do and an input to RunComponents and look at the raw tokens,
 * the HAS_PERIOD_TRICK annotation or the counter. The punctuation table and the option errors are
 * tested on the component directly, without segments. Several inputs sit exactly at the length
 * limit, because a segment that reaches it must stay unchanged.
 */
#include "nlp/preproc/internal/preproc_add_period.h"

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_segment.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/testing/run_components.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using testing::Raws;
using testing::RunComponents;

// "en" has no entry in the table of marks and so gets the default ".". Inference mode is left
// unset, which SkippedCalls relies on.
ExtendedPreprocOptions Options(const std::string& code = "en") {
  ExtendedPreprocOptions options;
  options.language_code = code;
  return options;
}

// Looks at the annotation and not at the text, so a period typed by the user is not taken for an
// added one.
bool HasPeriodTrick(const Segment& segment) {
  return PreprocUtilities::HasAnnotation(segment,
                                         SegmentAnnotation::HAS_PERIOD_TRICK);
}

TEST(PreprocAddPeriodTest, ShortSegmentsGetAMark) {
  std::map<std::string, uint64_t> counters;
  auto segments = RunComponents("PreprocAddPeriod/period", "period",
                                "Hello world", Options(), &counters);
  ASSERT_TRUE(segments.ok()) << segments.status();
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("Hello", "world", "."));
  EXPECT_TRUE(HasPeriodTrick((*segments)[0]));
  // The prefix is the short name from the spec, here "period".
  EXPECT_EQ(counters["period-num-added-artificial-period"], 1u);

  // Five tokens reach the default max_sent_len of 5.
  segments =
      RunComponents("PreprocAddPeriod/period", "period", "a b c d e", Options());
  ASSERT_TRUE(segments.ok());
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("a", "b", "c", "d", "e"));
  EXPECT_FALSE(HasPeriodTrick((*segments)[0]));
}

TEST(PreprocAddPeriodTest, MarkOfTheLanguage) {
  struct Case {
    const char* code;
    const char* options;
    const char* mark;
  };
  // "fr" has no mark of its own and shows the default; the last two rows show the word-start mark
  // in front of both a listed and a default mark.
  for (const Case& c : std::vector<Case>{
           {"zh", "", "。"},
           {"hi", "", "।"},
           {"hy", "", ":"},
           {"am", "", "."},
           {"mni-Mtei", "", "꯫"},
           {"fr", "", "."},
           {"zh", ":use_wpm_tokens=true", "▁。"},
           {"fr", ":use_wpm_tokens=Y", "▁."},
       }) {
    // The options are appended to the spec as they are, which is why the non-empty ones start with
    // a colon. The input "x" is a single token, well below the limit.
    auto segments =
        RunComponents(std::string("PreprocAddPeriod/period") + c.options,
                      "period", "x", Options(c.code));
    ASSERT_TRUE(segments.ok()) << segments.status();
    EXPECT_THAT(Raws((*segments)[0]), ElementsAre("x", c.mark)) << c.code;
  }
}

TEST(PreprocAddPeriodTest, TrailingNonContentTokensArePassedOver) {
  // Hi, "</s>", a blank token and a meta token: the mark follows Hi, and
  // all four tokens count towards the length.
  auto make = [] {
    Segment segment;
    // The view writes through to the segment, so the segment returned below holds the tokens set
    // here.
    TokenizableSegment view(&segment);
    const absl::string_view text = "Hi </s>  ";
    // The pieces are cut by offset: "Hi" at 0, "</s>" at 3 and the first of the two trailing
    // spaces at 7.
    view.SetText({text.substr(0, 2), text.substr(3, 4), text.substr(7, 1)},
                 text);
    EXPECT_TRUE(view.AppendMetaToken("<2de>").ok());
    return std::vector<Segment>{segment};
  };
  auto segments =
      RunComponents("PreprocAddPeriod/period", "period", make(), Options());
  ASSERT_TRUE(segments.ok()) << segments.status();
  // The mark stands right after "Hi" and before "</s>". The meta token has an empty raw text,
  // hence the "" at the end.
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("Hi", ".", "</s>", " ", ""));
  segments = RunComponents("PreprocAddPeriod/period:max_sent_len=4", "period",
                           make(), Options());
  ASSERT_TRUE(segments.ok());
  // Still four tokens: the three without content bring the length to the limit of 4, although "Hi"
  // alone would be short enough.
  EXPECT_EQ((*segments)[0].tokens_size(), 4);

  // Nothing but non-content tokens: nothing to mark.
  segments = RunComponents("PreprocAddPeriod/period", "period", "</s>",
                           Options());
  ASSERT_TRUE(segments.ok());
  // The segment is short, but the search finds no content token, so it is left before the
  // punctuation check.
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("</s>"));
}

TEST(PreprocAddPeriodTest, EndsWithPunctuation) {
  // Two instances that differ in one option, so each row below gives the answer with and without
  // it.
  PreprocAddPeriod plain;
  ASSERT_TRUE(plain.Initialize("").ok());
  PreprocAddPeriod sequences;
  ASSERT_TRUE(sequences.Initialize("ignore_punct_sequences=true").ok());
  struct Case {
    const char* raw;
    bool plain;
    bool sequences;
  };
  // The two columns differ for "why?!" alone, the row that ends in two adjacent punctuation
  // characters. Opening marks such as "«" count as punctuation too.
  for (const Case& c : std::vector<Case>{
           {"", false, false},
           {"word", false, false},
           {"why?", true, true},
           {"why?!", true, false},
           {"?", true, true},       // a single mark is no sequence
           {"a+", false, false},    // symbols are not punctuation
           {"$", false, false},
           {"end. ", true, true},   // trailing white space passed over
           {"  \u3000", true, true},  // white space only
           {"句。", true, true},
           {"«", true, true},
       }) {
    Token token;
    token.set_raw(c.raw);
    token.set_surface(c.raw);
    EXPECT_EQ(plain.EndsWithPunctuation(token), c.plain) << c.raw;
    EXPECT_EQ(sequences.EndsWithPunctuation(token), c.sequences) << c.raw;
  }

  for (const char* spec : {"PreprocAddPeriod/p", "PreprocAddPeriod/p:ignore_punct_sequences=true"}) {
    // The last token is "+", which is a symbol, so both specs add a mark; the "?!" of the token
    // before it plays no part.
    auto segments = RunComponents(spec, "p", "Really?! +", Options());
    ASSERT_TRUE(segments.ok());
    EXPECT_EQ(Raws((*segments)[0]).back(), ".") << spec;  // "+" is no mark
    // Now "?!" ends the last token. Without the option it counts as punctuation and no mark is
    // added; with it the token counts as unfinished and gets one.
    segments = RunComponents(spec, "p", "Really?!", Options());
    ASSERT_TRUE(segments.ok());
    EXPECT_EQ(HasPeriodTrick((*segments)[0]),
              std::string(spec).find("ignore") != std::string::npos)
        << spec;
  }
}

TEST(PreprocAddPeriodTest, AnnotateModeCountsSurfaceParts) {
  // Four tokens whose surfaces hold ten subword pieces each.
  auto make = [](int pieces) {
    Segment segment = PreprocUtilities::ConvertTextToSegment(
        "a b c d", false, true, " ");
    AnnotatableSegment view(&segment);
    for (int i = 0; i < 4; ++i) {
      std::string surface;
      // Each piece ends in a space, so the surface also has a trailing space, which must not count
      // as a further part.
      for (int p = 0; p < pieces; ++p) surface += "\u2581x ";
      view.ReplaceTokenSurface(i, surface);
    }
    return std::vector<Segment>{segment};
  };
  const std::string spec =
      "PreprocAddPeriod/add_period30:max_sent_len=30:use_wpm_tokens=true:"
      "mode=annotate";
  auto segments = RunComponents(spec, "add_period30", make(10), Options());
  ASSERT_TRUE(segments.ok()) << segments.status();
  // Four tokens of ten pieces make 40 parts, over the limit of 30. Counted as tokens the length
  // would be 4 and a mark would be added, so this shows that surfaces are measured.
  EXPECT_FALSE(HasPeriodTrick((*segments)[0]));

  // Two pieces per token make 8 parts, below 30, so this time the mark is added.
  segments = RunComponents(spec, "add_period30", make(2), Options("ja"));
  ASSERT_TRUE(segments.ok());
  const Segment& segment = (*segments)[0];
  EXPECT_TRUE(HasPeriodTrick(segment));
  // The tokens stay; the mark is a surface insertion right of the last.
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b", "c", "d"));
  const TokenAnnotation* right = PreprocUtilities::GetTokenAnnotation(
      segment.tokens(3), TokenAnnotation::SURFACE_INSERTION_RIGHT);
  // Fatal on failure, because the next line reads through the pointer.
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->labels(0).text(), "\u2581。");
}

TEST(PreprocAddPeriodTest, SkippedCalls) {
  const char* spec = "PreprocAddPeriod/p:skip_in_training=true";
  auto segments = RunComponents(spec, "p", "hi", Options());
  ASSERT_TRUE(segments.ok());
  // Options() does not ask for inference, so the call counts as training and is skipped although
  // "hi" is short.
  EXPECT_FALSE(HasPeriodTrick((*segments)[0]));
  ExtendedPreprocOptions inference = Options();
  inference.inference_mode = true;
  segments = RunComponents(spec, "p", "hi", inference);
  ASSERT_TRUE(segments.ok());
  EXPECT_TRUE(HasPeriodTrick((*segments)[0]));
  // The former names work the same way.
  inference.inference_mode = false;
  // With inference_mode off, this flag alone makes the call count as inference, so the mark is
  // added even though skipping is on.
  inference.apply_operation = true;
  segments = RunComponents("PreprocAddPeriod/p:skip_operation=1", "p", "hi",
                           inference);
  ASSERT_TRUE(segments.ok());
  EXPECT_TRUE(HasPeriodTrick((*segments)[0]));

  // Two segments (cut at the tab).
  for (bool skip : {true, false}) {
    segments = RunComponents(
        std::string("PreprocAddPeriod/p:skip_for_multi_segments=") +
            (skip ? "true" : "false"),
        "p", "one\ttwo", Options());
    ASSERT_TRUE(segments.ok());
    ASSERT_EQ(segments->size(), 2u);
    // The option acts on the whole call, so both segments change or neither does.
    EXPECT_EQ(HasPeriodTrick((*segments)[0]), !skip);
    EXPECT_EQ(HasPeriodTrick((*segments)[1]), !skip);
  }
}

TEST(PreprocAddPeriodTest, OptionErrors) {
  struct Case {
    const char* options;
    const char* message;
  };
  // The last row has a valid option before the unknown one and still fails, because each option is
  // checked in turn.
  for (const Case& c : std::vector<Case>{
           {"mode=split", "Unsupported mode: split"},
           {"max_sent_len=five", "Could not parse integer value 'five'"},
           {"max_sent_len=99999999999", "Could not parse integer value "
                                        "'99999999999'"},
           {"use_wpm_tokens=maybe", "Could not parse boolean value 'maybe'"},
           {"skip_operation=2", "Could not parse boolean value '2'"},
           {"mode=annotate:colour=red", "Unknown option 'colour'"},
       }) {
    // A new component for each row, since a failed Initialize can leave the options read so far in
    // place.
    PreprocAddPeriod component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
  PreprocAddPeriod component;
  // The mode name is accepted in upper case and replaces the default tokenize mode.
  ASSERT_TRUE(component.Initialize("mode=ANNOTATE").ok());
  EXPECT_EQ(component.GetMode(), PREPROC_ANNOTATE);
}

}  // namespace
}  // namespace nlp
