/*
 * Runs the splitter end to end: a spec string sets up a preprocessor, a to-do runs it over a text,
 * and the raw texts of the resulting segments show where the cuts fell. Lengths come from a
 * WordPiece model of single letters, so the expected cuts can be worked out by hand from the
 * number of letters. Tests of the inner to-do and of a failing call create the preprocessor
 * themselves and fetch the component from its factory. The pool size is a process-wide flag that
 * the pool fixture sets and resets.
 */
#include "nlp/preproc/internal/preproc_subsentence_splitter.h"

#include <map>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/testing/run_components.h"
#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "tools/testing/log_capture.h"
#include "util/base32/base32.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RunComponents;

// A WordPiece component over single letters and no merges: a word of n
// letters is n + 1 subwords (the word-start mark and the letters).
std::string LetterTokenizer(const std::string& name = "wpm") {
  tools::WordPieceModelWriter writer;
  for (char c = 'a'; c <= 'z'; ++c) writer.AddUnit(std::string(1, c));
  const std::string base32 = util::Base32Encode(writer.Serialize());
  // The data is preceded by its length in characters. `name` becomes the short name by which a
  // to-do calls the component.
  return absl::StrCat("PreprocWordPieceModelMobile/", name, ":model_pb_base32_str=#BINDATA#",
                      base32.size(), ":", base32);
}

// A word of `subwords` subwords.
std::string Word(int subwords, char letter = 'a') { return std::string(subwords - 1, letter); }

ExtendedPreprocOptions Inference(std::map<std::string, std::string> named = {}) {
  ExtendedPreprocOptions options;
  options.inference_mode = true;
  options.options = std::move(named);
  return options;
}

// The raw texts of the segments after the splitter (options as given)
// cut the text, measured by the letter tokenizer of the same preprocessor.
absl::StatusOr<std::vector<std::string>> Pieces(
    const std::string& splitter_options, const std::string& text,
    const ExtendedPreprocOptions& options = Inference(),
    std::map<std::string, uint64_t>* counters = nullptr) {
  // The splitter gets no to-do of its own here, so it measures with what follows "split" in the
  // running to-do, which is "wpm". `splitter_options` is appended to the short name and so has to
  // start with ':'.
  absl::StatusOr<std::vector<Segment>> segments = RunComponents(
      absl::StrCat("PreprocSubSentenceSplitter/split", splitter_options, ",", LetterTokenizer()),
      "split:wpm", text, options, counters);
  if (!segments.ok()) return segments.status();
  std::vector<std::string> raws;
  // Raw text keeps the blanks at a cut, so a piece after the first starts with its space; the
  // surface would hold the subwords instead.
  for (const Segment& segment : *segments) raws.push_back(PreprocUtilities::GetRawText(segment));
  return raws;
}

// Budget 71 tells 35 + 36 = 71 from 36 + 36 = 72. Of 50, 30 and 40 the first stands alone, as 50 +
// 30 = 80, and the others make 70. With the offsets the first sub-segment gets 20 - 2 = 18, a
// middle one 20 - 3 - 2 = 15, one from the last token 20 - 3 = 17. Ten words of 2 stay whole,
// since 20 is compared with the full 20 first. max_length_offset does count in that comparison:
// eight words make 16, over 15, and are cut.
TEST(PreprocSubSentenceSplitterTest, PiecesAreCutAtTokenEndsToFitTheBudget) {
  const std::string w50 = Word(50), w30 = Word(30, 'b'), w40 = Word(40, 'c');
  const std::string w35 = Word(35, 'd'), w36 = Word(36, 'e');
  const std::string ones = "a a a a a a a a a";  // 9 tokens of 2
  const struct {
    const char* name;
    std::string options;
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"71 subwords fit",
       ":max_length=71",
       absl::StrCat(w35, " ", w36),
       {absl::StrCat(w35, " ", w36)}},
      {"72 do not", ":max_length=71", absl::StrCat(w36, " ", w36), {w36, absl::StrCat(" ", w36)}},
      {"whole tokens as long as they fit",
       ":max_length=71",
       absl::StrCat(w50, " ", w30, " ", w40),
       {w50, absl::StrCat(" ", w30, " ", w40)}},
      {"trailing blanks join the last piece",
       ":max_length=71",
       absl::StrCat(w36, " ", w36, "   "),
       {w36, absl::StrCat(" ", w36, "   ")}},
      // Offsets 3 and 2 of 20: 18 for the first sub-segment, 15 for one
      // from a middle token, 17 for one from the last token.
      {"first, middle, last",
       ":max_length=20:predecessor_cost_offset=3:successor_cost_offset=2",
       absl::StrCat(ones, " ", Word(15, 'b'), " ", Word(2, 'c')),
       {ones, absl::StrCat(" ", Word(15, 'b')), absl::StrCat(" ", Word(2, 'c'))}},
      {"the first sub-segment's budget",
       ":max_length=20:predecessor_cost_offset=3:successor_cost_offset=2",
       absl::StrCat(ones, " a a"),
       {ones, " a a"}},
      {"the last token's budget",
       ":max_length=20:predecessor_cost_offset=3:successor_cost_offset=2",
       absl::StrCat(ones, " ", Word(17, 'b')),
       {ones, absl::StrCat(" ", Word(17, 'b'))}},
      {"no split within the budget",
       ":max_length=20:predecessor_cost_offset=3:successor_cost_offset=2",
       "a a a a a a a a a a",
       {"a a a a a a a a a a"}},
      // A fixed reserve replaces both offsets: 15 everywhere.
      {"max_length_offset",
       ":max_length=20:max_length_offset=5:predecessor_cost_offset=3",
       "a a a a a a a a",
       {"a a a a a a a", " a"}},
      {"no limit", ":max_length=-1", absl::StrCat(w50, " ", w50), {absl::StrCat(w50, " ", w50)}},
      {"blank text", ":max_length=1", "   ", {"   "}},
  };
  for (const auto& c : cases) {
    const absl::StatusOr<std::vector<std::string>> pieces = Pieces(c.options, c.text);
    ASSERT_TRUE(pieces.ok()) << c.name << ": " << pieces.status();
    EXPECT_THAT(*pieces, ElementsAreArray(c.pieces)) << c.name;
  }
}

// The halves are not joined with their neighbours: the 51 subwords of the second half and the 2 of
// "z" would make 53, within 71, yet " z" is a piece of its own. The blank before the long word
// goes with its first half.
TEST(PreprocSubSentenceSplitterTest, ATokenOverTheBudgetIsHalvedUntilThePartsFit) {
  std::map<std::string, uint64_t> counters;
  // 100 subwords: halves of 49 and 50 letters are 50 and 51 subwords.
  const std::string word(99, 'a');
  const absl::StatusOr<std::vector<std::string>> pieces =
      Pieces(":max_length=71", absl::StrCat("xy ", word, " z"), Inference(), &counters);
  ASSERT_TRUE(pieces.ok()) << pieces.status();
  EXPECT_THAT(*pieces,
              ElementsAre("xy", absl::StrCat(" ", word.substr(0, 49)), word.substr(49), " z"));
  // Counter names carry the short name "split" as a prefix. The long token counts with its 99
  // letters, not its 100 subwords.
  EXPECT_EQ(counters["split-long-token-size"], 99u);
  // Counts the pieces that were cut, not the cuts: one piece comes in and four go out.
  EXPECT_EQ(counters["split-num-segments-to-subsegments-splits"], 1u);
  EXPECT_EQ(counters["split-num-in-segments"], 1u);
  EXPECT_EQ(counters["split-num-out-segments"], 4u);

  // Halving stops at single characters: "ü" alone is 2 subwords, over a
  // budget of 1, and stands alone.
  const absl::StatusOr<std::vector<std::string>> characters =
      Pieces(":max_length=1", "\xC3\xBC\xC3\xBC");
  ASSERT_TRUE(characters.ok()) << characters.status();
  // Halving goes by characters, so the two-byte "ü" is not cut through: four bytes give two
  // pieces.
  EXPECT_THAT(*characters, ElementsAre("\xC3\xBC", "\xC3\xBC"));
  const absl::StatusOr<std::vector<std::string>> one = Pieces(":max_length=1", "a");
  ASSERT_TRUE(one.ok()) << one.status();
  // A single character over the budget leaves nothing to halve, and the call still succeeds.
  EXPECT_THAT(*one, ElementsAre("a"));
}

// The per-call budget replaces max_length=40, under which the 20 subwords fit. Budget 10 takes
// five words at a time; 30 less a reserve of 16 leaves 14, so seven words and then three. A
// negative budget is refused here, whereas max_length=-1 means no limit. With the largest
// reserves, 2147483647 - 2147483646 - 2147483647 gives -2147483646, which is below 1.
TEST(PreprocSubSentenceSplitterTest, PerCallBudgetsAndReserves) {
  const std::string text = "a a a a a a a a a a";  // 20 subwords
  const struct {
    std::map<std::string, std::string> named;
    std::vector<std::string> pieces;
    const char* error;
  } cases[] = {
      {{}, {text}, ""},
      {{{"budget", "10"}}, {"a a a a a", " a a a a a"}, ""},
      {{{"budget", ""}}, {text}, ""},
      {{{"budget", "30"}, {"skelvo_offset", "16"}}, {"a a a a a a a", " a a a"}, ""},
      {{{"budget", "10"}, {"skelvo_offset", "10"}}, {}, "leaves no room"},
      {{{"budget", "-5"}}, {}, "leaves no room"},
      {{{"budget", "ten"}}, {}, "Could not parse 'ten'"},
      {{{"skelvo_offset", "99999999999"}}, {}, "Could not parse '99999999999'"},
  };
  // Reserves near 2^31 would wrap around in 32 bits into a huge budget.
  EXPECT_THAT(Pieces(":max_length=-1:max_length_offset=2147483646", text,
                     Inference({{"skelvo_offset", "2147483647"}}))
                  .status()
                  .message(),
              HasSubstr("leaves no room"));
  for (const auto& c : cases) {
    const absl::StatusOr<std::vector<std::string>> pieces =
        Pieces(":max_length=40", text, Inference(c.named));
    if (*c.error == '\0') {
      ASSERT_TRUE(pieces.ok()) << pieces.status();
      EXPECT_THAT(*pieces, ElementsAreArray(c.pieces));
    } else {
      EXPECT_EQ(pieces.status().code(), absl::StatusCode::kInvalidArgument);
      EXPECT_THAT(pieces.status().message(), HasSubstr(c.error));
    }
  }
}

TEST(PreprocSubSentenceSplitterTest, SkipsCallsOutsideInferenceWhenAsked) {
  const std::string text = "a a a a a a";
  std::map<std::string, uint64_t> counters;
  ExtendedPreprocOptions training;
  absl::StatusOr<std::vector<std::string>> pieces =
      Pieces(":max_length=4:skip_in_training=true", text, training, &counters);
  ASSERT_TRUE(pieces.ok());
  EXPECT_THAT(*pieces, ElementsAre(text));
  // The lookup uses count() because operator[] would insert the name. The missing counter shows
  // that a skipped call returns before it counts its input.
  EXPECT_EQ(counters.count("split-num-in-segments"), 0u);
  // apply_operation overrides the skip although the call is still outside inference mode: the 12
  // subwords are now cut into pairs of words, 4 subwords each.
  training.apply_operation = true;
  pieces = Pieces(":max_length=4:skip_in_training=true", text, training);
  ASSERT_TRUE(pieces.ok());
  EXPECT_THAT(*pieces, ElementsAre("a a", " a a", " a a"));
}

// The splitter's own component options with the preprocessor it builds, as the neural
// translator writes it: the inner components and to-do in quotes.
TEST(PreprocSubSentenceSplitterTest, AnInnerPreprocessorOfItsOwn) {
  const std::string inner = absl::StrCat(LetterTokenizer("tok"), ",PreprocTestMeta/tag:text=<2de>");
  // The quotes keep the commas and colons of the inner specs and to-do from ending the outer
  // option or component.
  const std::string spec =
      absl::StrCat("PreprocSubSentenceSplitter/subsplit_en_de:epp_components=\"", inner,
                   "\":max_length=6:split_hierarchically=true:todo=\"tag:tok\"");
  // The capture starts before RunComponents, because the messages checked below are logged inside
  // that call.
  tools::LogCapture log;
  const absl::StatusOr<std::vector<Segment>> segments =
      RunComponents(spec, "subsplit_en_de", "ab c ab", Inference());
  ASSERT_TRUE(segments.ok()) << segments.status();
  EXPECT_THAT(log.Texts(google::GLOG_WARNING),
              ElementsAre("Option 'split_hierarchically' is ignored."));
  EXPECT_TRUE(log.Contains(google::GLOG_INFO, "Final todo: tag:tok"));
  // "<2de>" counts as one subword.
  std::vector<std::string> raws;
  for (const Segment& segment : *segments) raws.push_back(PreprocUtilities::GetRawText(segment));
  // Up to "c" the count is 1 + 3 + 2 = 6, the whole budget; the second "ab" would add 3 and so
  // starts a new piece.
  EXPECT_THAT(raws, ElementsAre("ab c", " ab"));
  // The outer segments are not tokenized by the inner components.
  EXPECT_EQ(PreprocUtilities::GetSurfaceText((*segments)[0]), "ab c");
}

// GetToDo takes what follows the first occurrence of the component's short name and drops later
// occurrences from it, so the splitter does not call itself while measuring. A running to-do that
// lacks the name is used whole, and one that ends in it leaves nothing.
TEST(PreprocSubSentenceSplitterTest, TheToDoAfterItsOwnNameInTheRunningToDo) {
  ExtendedPreprocSpec spec;
  spec.preproc_spec = "PreprocSubSentenceSplitter/subsplit_en_de";
  const auto preprocessor = ExtendedPreprocessor::Create(spec, false);
  ASSERT_TRUE(preprocessor.ok()) << preprocessor.status();
  const auto* splitter = static_cast<const PreprocSubSentenceSplitter*>(
      (*preprocessor)->factory()->GetComponent("subsplit_en_de"));
  const struct {
    const char* running;  // null: no option
    const char* todo;
  } cases[] = {
      {"a:subsplit_en_de:b:c", "b:c"},
      {"a:subsplit_en_de:b:subsplit_en_de:c", "b:c"},
      {"a:b", "a:b"},
      {"a:subsplit_en_de", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    ExtendedPreprocOptions options;
    // The option is set only for a non-null case, which tests a missing to-do apart from an empty
    // remainder; without strict both give an empty string.
    if (c.running != nullptr) options.options[ExtendedPreprocOptions::kPreprocTodo] = c.running;
    EXPECT_EQ(*splitter->GetToDo(options), c.todo) << (c.running ? c.running : "none");
  }

  ExtendedPreprocSpec strict;
  strict.preproc_spec = "PreprocSubSentenceSplitter/s:strict=true";
  const auto strict_preprocessor = ExtendedPreprocessor::Create(strict, false);
  ASSERT_TRUE(strict_preprocessor.ok());
  const auto* strict_splitter = static_cast<const PreprocSubSentenceSplitter*>(
      (*strict_preprocessor)->factory()->GetComponent("s"));
  EXPECT_THAT(strict_splitter->GetToDo(ExtendedPreprocOptions()).status().message(),
              HasSubstr("Could not find 'preproc_todo' in options."));
}

// These refusals come from set-up, before a text is seen. Equality is refused too: max_length 5
// with a reserve of 5 leaves 0, and so do offsets 3 + 2 for a sub-segment between two others.
TEST(PreprocSubSentenceSplitterTest, ConfigurationsThatCannotSplitAreRefused) {
  std::string error;
  const std::string spm = tools::TrainSentencePieceModel(
      tools::SampleEnglishSentences(), "--model_type=unigram --vocab_size=60", &error);
  ASSERT_FALSE(spm.empty()) << error;
  const std::string serialized = absl::StrCat("serialized_spm_model=", util::Base32Encode(spm));

  // A given to-do gets the SentencePiece tokenizer appended.
  ExtendedPreprocSpec spec;
  // No component is called "x", yet set-up succeeds: the names in a given inner to-do are not
  // resolved at this point.
  spec.preproc_spec = absl::StrCat("PreprocSubSentenceSplitter/s:todo=x:", serialized);
  const auto preprocessor = ExtendedPreprocessor::Create(spec, false);
  ASSERT_TRUE(preprocessor.ok()) << preprocessor.status();
  EXPECT_EQ(
      *static_cast<const PreprocSubSentenceSplitter*>((*preprocessor)->factory()->GetComponent("s"))
           ->GetToDo(ExtendedPreprocOptions()),
      "x:spm");

  const struct {
    std::string options;
    const char* error;
  } cases[] = {
      {":max_length=x", "Could not parse integer 'x'"},
      {":successor_cost_offset=1.5", "Could not parse integer value '1.5'"},
      {":strict=maybe", "Could not parse boolean 'maybe'"},
      {":skip_in_training=maybe", "Could not parse boolean value 'maybe'"},
      {":colour=red", "Unknown option 'colour'"},
      {":serialized_spm_model=M1", "Could not decode serialized_model from base32: M1"},
      {":max_length=0", "budget is less than or equal to `max_length_offset=0`"},
      {":max_length=5:max_length_offset=5", "budget is less than or equal to"},
      {":max_length=5:predecessor_cost_offset=3:successor_cost_offset=2",
       "budget is lower than the sum"},
      {":max_length=5:predecessor_cost_offset=-3", "must not be negative"},
      {absl::StrCat(":spm_model=a.model:", serialized),
       "Do not used both an spm model path and a serialized spm model."},
      {":spm_model=a.model:wpm_model=b.model",
       "Define spm model or wpm model at most once and exclusively."},
      {":strict=true:todo=x", "You must define a sentence piece model or word piece model"},
      // What the WordPiece option and the default configuration name is not
      // a component of this system.
      {":wpm_model=b.model", "PreprocWordPieceModel"},
      {":spm_model=", "PreprocUpp2Light"},
      {":epp_components=\"NoSuch/x\":todo=x", "NoSuch"},
  };
  for (const auto& c : cases) {
    ExtendedPreprocSpec bad;
    bad.preproc_spec = absl::StrCat("PreprocSubSentenceSplitter/s", c.options);
    const absl::Status status = ExtendedPreprocessor::Create(bad, false).status();
    EXPECT_FALSE(status.ok()) << c.options;
    EXPECT_THAT(status.message(), HasSubstr(c.error)) << c.options;
  }
}

class PreprocSubSentenceSplitterPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { absl::SetFlag(&FLAGS_preproc_subsentence_splitter_thread_pool_size, 3); }
  // The flag outlives the test; left at 3 it would reach the later tests of this process.
  void TearDown() override {
    absl::SetFlag(&FLAGS_preproc_subsentence_splitter_thread_pool_size, 1);
  }
};

// The commas give four outer pieces: "a a a,", "b b b b,", " ," and "c". With a budget of 4, "b b"
// is full; the next "b" (2) cannot take "b," (3), since 5 is over, and stands alone. The results
// keep text order, whichever piece was measured first.
TEST_F(PreprocSubSentenceSplitterPoolTest, PiecesAreMeasuredOnThePool) {
  // The outer pieces (cut after commas) are measured at once; "b," is three
  // subwords.
  const absl::StatusOr<std::vector<Segment>> segments = RunComponents(
      absl::StrCat("PreprocTestSplit/commas,PreprocSubSentenceSplitter/split:max_length=4,",
                   LetterTokenizer()),
      "commas:split:wpm", "a a a,b b b b, ,c", Inference());
  ASSERT_TRUE(segments.ok()) << segments.status();
  std::vector<std::string> raws;
  for (const Segment& segment : *segments) raws.push_back(PreprocUtilities::GetRawText(segment));
  EXPECT_THAT(raws, ElementsAre("a a", " a,", "b b", " b", " b,", " ,", "c"));

  // A failing piece fails the call once every piece is measured; the
  // pieces stay as they were.
  ExtendedPreprocSpec spec;
  // The inner component fails when it tokenizes, not when it is set up, so Create succeeds and the
  // error arises during measuring.
  spec.preproc_spec =
      "PreprocSubSentenceSplitter/split:epp_components=\"PreprocTestFail/fail:mode=tokenize:"
      "message=inner\":todo=fail:max_length=4";
  const auto preprocessor = ExtendedPreprocessor::Create(spec, false);
  ASSERT_TRUE(preprocessor.ok()) << preprocessor.status();
  // Split is called directly because the pieces have to be inspected after the failure;
  // RunComponents would return only the status.
  const PreprocComponent* splitter = (*preprocessor)->factory()->GetComponent("split");
  SplittableSegment pieces("  bad");
  ASSERT_TRUE(pieces.Split(pieces.begin(), {2}).ok());
  // The inner status comes back unchanged in code and message, with nothing added about the piece
  // that failed.
  EXPECT_EQ(splitter->Split(Inference(), &pieces), absl::InternalError("inner"));
  EXPECT_EQ(pieces.NumSegments(), 2);
}

}  // namespace
}  // namespace nlp
