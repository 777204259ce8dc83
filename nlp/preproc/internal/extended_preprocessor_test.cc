/*
 * Runs small test components through the extended preprocessor and compares the surfaces,
 * statuses, counters and reduced to-dos with exact values. A to-do string names the components in
 * running order, and the fixture's preprocessor, built from kSpecs, runs them over the text. Run
 * keeps the status and the segments of the latest call in the fixture, so checks on them must come
 * before the next Run. The construction tests build preprocessors of their own to cover bad spec
 * lists, shared and borrowed factories, and the caller's options.
 */
#include "nlp/preproc/internal/extended_preprocessor.h"

#include <map>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/testing/test_components.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Specs of the test components (nlp/preproc/internal/testing).
constexpr char kSpecs[] =
    "PreprocTestSplit/comma:at=\",\","
    "PreprocTestSplit/dot:at=.,"
    "PreprocTestCase/upper,"
    "PreprocTestCase/any:mode=arbitrary,"
    "PreprocTestMeta/tag:text=<2de>,"
    "PreprocTestMark/mark:mark=!,"
    "PreprocTestFail/fail:message=broken";

class ExtendedPreprocessorTest : public ::testing::Test {
 protected:
  // The fifth argument is false, so the components live in a factory of this preprocessor's own
  // and the sorted name list in the error test stays exactly the names of kSpecs.
  ExtendedPreprocessorTest() : preprocessor_(kSpecs, "", "", "", false, false) {}

  // Runs the to-do over the text; the segments' surface texts.
  std::vector<std::string> Run(const std::string& todo,
                               const std::string& text,
                               const ExtendedPreprocOptions& options =
                                   ExtendedPreprocOptions()) {
    // The vector goes in with one default segment. The exact lists expected below hold no trace of
    // it, so the call replaces the content instead of appending to it.
    std::vector<Segment> segments = {Segment()};
    status_ = preprocessor_.PreprocessUsingText(options, todo, text,
                                                &segments);
    // Kept because the returned strings hide token borders and annotations, which several tests
    // check afterwards.
    segments_ = segments;
    std::vector<std::string> surfaces;
    for (const Segment& segment : segments) {
      surfaces.push_back(PreprocUtilities::GetSurfaceText(segment));
    }
    return surfaces;
  }

  ExtendedPreprocessor preprocessor_;
  absl::Status status_;
  std::vector<Segment> segments_;
};

TEST_F(ExtendedPreprocessorTest, RunsPhasesInOrder) {
  // comma cuts "ab,cd ef" after the comma into "ab," and "cd ef", upper changes both, tag puts its
  // text in front of the first segment alone, and mark adds its sign to each.
  EXPECT_THAT(Run("comma:upper:tag:mark", "ab,cd ef"),
              ElementsAre("<2de> AB, !", "CD EF !"));
  ASSERT_TRUE(status_.ok()) << status_;
  // Spans point into each segment's own text.
  EXPECT_EQ(PreprocUtilities::GetRawText(segments_[1]), "cd ef");
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(segments_));

  // Two split components in a row refine the same pieces.
  EXPECT_THAT(Run("comma:dot:upper", "a.b,c"), ElementsAre("A.", "B,", "C"));
  // Full specs and short names find the same component; empty names are
  // skipped and a name listed twice runs twice.
  EXPECT_THAT(Run("PreprocTestCase/upper::mark:mark", "x"),
              ElementsAre("X ! !"));
  std::map<std::string, uint64_t> counters;
  preprocessor_.ExtractAndClearCounters(&counters);
  // The key is the short name followed by the counter's own name. Counts add up over calls until
  // they are extracted, and the "comma:dot:upper" run in between adds none because mark is not in
  // its to-do.
  EXPECT_EQ(counters["mark-num-marked"], 4u);  // two runs, two marks each
  preprocessor_.ExtractAndResetTimeStatistics(&counters);
  // The mark counter is still the single entry, so reading the time statistics adds no key here.
  EXPECT_EQ(counters.size(), 1u);
}

TEST_F(ExtendedPreprocessorTest, EmptyTodoStillRebuildsSurfaces) {
  std::vector<Segment> segments = {
      PreprocUtilities::ConvertTextToSegment("a b", false, false, " ")};
  // The edit makes the surface of token 1 differ from the input text, so the check in the loop
  // shows whether a pass without components keeps it.
  AnnotatableSegment(&segments[0]).ReplaceTokenSurface(1, "B");
  // ":::" holds nothing but empty names and so acts like the empty to-do. The second round works
  // on the segments the first one left.
  for (const char* todo : {"", ":::"}) {
    ASSERT_TRUE(preprocessor_
                    .PreprocessUsingSegments(ExtendedPreprocOptions(), todo,
                                             &segments)
                    .ok());
    EXPECT_EQ(segments[0].tokens(1).surface(), "B");
  }
}

TEST_F(ExtendedPreprocessorTest, PhaseOrder) {
  // comma is a split component and may not follow upper, because the phases cannot go back.
  Run("upper:comma", "a,b");
  EXPECT_EQ(status_.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(status_.message(),
            "Wrong order of components in: upper:comma for component "
            "PreprocTestSplit");
  // ValidateTodo finds the same error without any text to process.
  EXPECT_EQ(preprocessor_.ValidateTodo("upper:comma").message(),
            status_.message());

  // An arbitrary component runs in the phase reached.
  EXPECT_THAT(Run("tag:any:upper", "ab"), ElementsAre("<2de> AB"));
  ASSERT_TRUE(status_.ok());
  EXPECT_THAT(Run("mark:any", "ab"), ElementsAre("AB !"));
  ASSERT_TRUE(status_.ok());
  // At the head of the to-do it runs through Split.
  std::map<std::string, uint64_t> counters;
  // Empties the counters, so that the count after the next run comes from that run alone.
  preprocessor_.ExtractAndClearCounters(&counters);
  // In both to-dos above, the arbitrary component came after another component, and so it made no
  // split call.
  EXPECT_EQ(counters.count("any-split-calls"), 0u);
  Run("any:comma", "a,b");
  preprocessor_.ExtractAndClearCounters(&counters);
  EXPECT_EQ(counters["any-split-calls"], 1u);
  EXPECT_TRUE(preprocessor_.ValidateTodo("comma:dot:any:upper:mark").ok());
}

TEST_F(ExtendedPreprocessorTest, UnknownOperatorsAndFailures) {
  Run("upper:nope", "x");
  EXPECT_EQ(status_.code(), absl::StatusCode::kAborted);
  // The operators are listed in alphabetical order, not in the order of kSpecs.
  EXPECT_EQ(status_.message(),
            "Could not find preproc operator 'nope'. List of available "
            "operators: any, comma, dot, fail, mark, tag, upper");
  EXPECT_EQ(preprocessor_.ValidateTodo("upper:nope").code(),
            absl::StatusCode::kAborted);
  // A component's status is passed on unchanged.
  Run("upper:fail", "x");
  // Comparing whole statuses covers the code as well as the text, which comes from the message
  // option in kSpecs.
  EXPECT_EQ(status_, absl::InternalError("broken"));
}

TEST_F(ExtendedPreprocessorTest, Separators) {
  // A tab ends a segment, and two tabs in a row leave an empty segment between them instead of
  // being merged.
  EXPECT_THAT(Run("upper", "a\t\tb"), ElementsAre("A", "", "B"));
  ExtendedPreprocOptions one_segment;
  // With segment splitting off, the tab still separates tokens: one segment comes out, with "A"
  // and "B" as two tokens.
  one_segment.split_segments = false;
  EXPECT_THAT(Run("upper", "a\tb", one_segment), ElementsAre("A B"));
  EXPECT_THAT(
      PreprocUtilities::GetTokenVector(segments_[0]), ElementsAre("A", "B"));
  ExtendedPreprocOptions skelvo;
  // Under these options the tab separates tokens within a single segment, while the line break
  // stays inside the second token.
  skelvo.SetSkelvoOptions();
  Run("upper", "a\tb\nc", skelvo);
  ASSERT_EQ(segments_.size(), 1u);
  EXPECT_THAT(PreprocUtilities::GetTokenVector(segments_[0]),
              ElementsAre("A", "B\nC"));
}

TEST_F(ExtendedPreprocessorTest, TokenizedInput) {
  ExtendedPreprocOptions options;
  options.tokenized_input = true;
  EXPECT_THAT(Run("upper", "a b", options), ElementsAre("A B"));
  EXPECT_EQ(segments_[0].annotations_size(), 0);
  // A split component then sees one empty piece per segment, and the
  // rebuilt segments have no tokens.
  EXPECT_THAT(Run("comma:upper", "a,b", options), ElementsAre(""));
  EXPECT_EQ(segments_[0].tokens_size(), 0);
}

TEST_F(ExtendedPreprocessorTest, ReducedTodos) {
  // The capture has to exist before the call whose error line is counted.
  tools::LogCapture log;
  // Given a mode, the reduction drops upper and keeps comma and mark. An unknown name is logged
  // and left out, and does not make the call fail.
  EXPECT_EQ(preprocessor_.GetReducedTodoString("comma:upper:nope:mark",
                                               PREPROC_TOKENIZE),
            "comma:mark");
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Ignoring undefined extended preprocessor operation "
                      "'nope'"),
            1);
  // The second argument may also be a list of patterns separated by colons: "upper" removes itself
  // and "ma.*" removes mark.
  EXPECT_EQ(preprocessor_.GetReducedTodoString("comma:upper:mark:tag",
                                               "upper:ma.*"),
            "comma:tag");
  // A pattern that does not compile is read as a name.
  EXPECT_EQ(preprocessor_.GetReducedTodoString("comma:(.*", "(.*"), "comma");
}

TEST(ExtendedPreprocessorConstructionTest, SpecListsFromPackages) {
  // In the first entry the length prefix says 9 but a single character follows; in the second the
  // length is negative. The last entry has two different components that claim the same short
  // name.
  const struct {
    const char* specs;
    absl::StatusCode code;
    const char* message;
  } kBad[] = {
      {"PreprocTestCase/a:m=#BINDATA#9:x", absl::StatusCode::kInvalidArgument,
       "Length encoding exceeds actual string"},
      {"PreprocTestCase/a:m=#BINDATA#-1:x", absl::StatusCode::kInvalidArgument,
       "Could not parse length in '-1'"},
      {"PreprocTestCase/a:=x", absl::StatusCode::kInvalidArgument,
       "Found empty key in '=x'"},
      {"PreprocTestCase/a:iteration=x", absl::StatusCode::kInvalidArgument,
       "Could not parse iteration 'x'"},
      {"PreprocNope/a", absl::StatusCode::kInvalidArgument,
       "Failed to create nlp::PreprocComponent with spec 'PreprocNope/a'"},
      {"PreprocTestMeta/a", absl::StatusCode::kInvalidArgument,
       "Missing option 'text'"},
      {"PreprocTestCase/a,PreprocTestMark/a",
       absl::StatusCode::kInvalidArgument,
       "Short names must be unique"},
  };
  // Create reports each bad list as a status, so the loop can go through them all in one process.
  for (const auto& c : kBad) {
    ExtendedPreprocSpec spec;
    spec.preproc_spec = c.specs;
    auto preprocessor = ExtendedPreprocessor::Create(spec, false);
    EXPECT_EQ(preprocessor.status().code(), c.code) << c.specs;
    EXPECT_THAT(std::string(preprocessor.status().message()),
                HasSubstr(c.message));
  }
  // The constructor cannot return a status, so the same kind of error ends the process.
  EXPECT_DEATH(ExtendedPreprocessor("PreprocTestCase/a,PreprocTestMark/a", "",
                                    "", "", false, false),
               "Short names must be unique");

  // The same spec twice makes one component.
  ExtendedPreprocSpec twice;
  twice.preproc_spec = "PreprocTestCase/a,PreprocTestCase/a";
  auto preprocessor = ExtendedPreprocessor::Create(twice, false);
  ASSERT_TRUE(preprocessor.ok());
  EXPECT_THAT((*preprocessor)->factory()->GetShortNames(), ElementsAre("a"));
}

TEST(ExtendedPreprocessorConstructionTest, Factories) {
  // With true as the fifth argument, preprocessors share one factory, which gathers the components
  // of both. The exact name list below holds as long as nothing else in the process adds to that
  // factory.
  ExtendedPreprocessor first("PreprocTestCase/a", "", "", "", true, false);
  ExtendedPreprocessor second("PreprocTestMark/b", "", "", "", true, false);
  EXPECT_EQ(first.factory(), second.factory());
  EXPECT_THAT(second.factory()->GetShortNames(), ElementsAre("a", "b"));
  ExtendedPreprocessor own("PreprocTestCase/a", "", "", "", false, false);
  EXPECT_NE(own.factory(), first.factory());

  ExtendedPreprocSpec prepopulated;
  // A borrowed factory brings its own components, so the spec list must stay empty; setting both
  // ends the process, as checked below.
  prepopulated.prepopulated_factory = own.factory();
  ExtendedPreprocessor borrowing(prepopulated, false);
  EXPECT_EQ(borrowing.factory(), own.factory());
  prepopulated.preproc_spec = "PreprocTestCase/c";
  EXPECT_DEATH(ExtendedPreprocessor(prepopulated, false),
               "Expected empty preproc_spec when using a prepopulated "
               "factory, but got: 'PreprocTestCase/c'");
}

TEST(ExtendedPreprocessorConstructionTest, WorkingOptionsReachComponents) {
  // The preproc_todo option: set to the running to-do unless given.
  ExtendedPreprocessor preprocessor("PreprocTestCase/a", "", "", "", false,
                                    false);
  std::vector<Segment> segments;
  ExtendedPreprocOptions options;
  // The key is present with an empty value, so a write into the caller's map would show in the
  // check below.
  options.options[ExtendedPreprocOptions::kPreprocTodo] = "";
  ASSERT_TRUE(preprocessor.PreprocessUsingText(options, "a", "x", &segments)
                  .ok());
  // The caller's options are left alone.
  EXPECT_EQ(options.options[ExtendedPreprocOptions::kPreprocTodo], "");
  // The factory reference is not set in the caller's options either.
  EXPECT_TRUE(options.factory.expired());
}

}  // namespace
}  // namespace nlp
