#include "nlp/tavik/decoder/offline_decoder_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "tools/testing/heap_usage.h"

namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::GERMAN;
using ::i18n::languages::UNKNOWN_LANGUAGE;
using ::testing::ElementsAre;
using translating::offline::DecodeOut;

std::unique_ptr<nlp::ExtendedPreprocessor> Preprocessor() {
  nlp::ExtendedPreprocSpec spec;
  spec.preproc_spec =
      "PreprocTestCase/upper,PreprocTestMark/mark:mark=!,"
      "PreprocTestFail/fail:mode=tokenize:message=broken";
  absl::StatusOr<std::unique_ptr<nlp::ExtendedPreprocessor>> preprocessor =
      nlp::ExtendedPreprocessor::Create(spec, false);
  CHECK(preprocessor.ok()) << preprocessor.status();
  return *std::move(preprocessor);
}

TEST(OfflineDecoderBaseTest, PreprocessReturnsTheSurfaceTextOrTheFailure) {
  const std::unique_ptr<nlp::ExtendedPreprocessor> preprocessor = Preprocessor();
  const struct {
    const char* todo;
    const char* text;
    const char* surface;
  } kCases[] = {
      // An empty to-do still cuts the text into tokens.
      {"", "das  alte\nhaus", "das alte haus"},
      {"upper", "das alte haus", "DAS ALTE HAUS"},
      {"upper:mark", "das haus\tder hund", "DAS HAUS !\tDER HUND !"},
  };
  for (const auto& c : kCases) {
    absl::StatusOr<std::string> surface =
        OfflineDecoderBase::Preprocess(preprocessor.get(), GERMAN, c.todo, c.text);
    ASSERT_TRUE(surface.ok()) << c.todo << ": " << surface.status();
    EXPECT_EQ(*surface, c.surface) << c.todo;
  }
  const absl::StatusOr<std::string> failed =
      OfflineDecoderBase::Preprocess(preprocessor.get(), GERMAN, "fail", "das haus");
  EXPECT_EQ(failed.status().code(), absl::StatusCode::kInternal);
  EXPECT_EQ(failed.status().message(), "broken");
  EXPECT_EQ(OfflineDecoderBase::Preprocess(preprocessor.get(), GERMAN, "nosuch", "x").status().code(),
            absl::StatusCode::kAborted);
  EXPECT_EQ(OfflineDecoderBase::Preprocess(nullptr, GERMAN, "", "x").status().code(),
            absl::StatusCode::kFailedPrecondition);
}

// Segments are cut at tabs and each costs a few hundred bytes, however
// short: a run of tabs counts as one tab, so that a text of tabs takes no
// more memory than one of spaces, a small multiple of its size.
TEST(OfflineDecoderBaseTest, RunsOfTabsCostWhatSpacesCost) {
  const std::unique_ptr<nlp::ExtendedPreprocessor> preprocessor = Preprocessor();
  constexpr size_t kRun = 50000;
  constexpr int64_t kBytesPerTextByte = 16;
  for (const char* blank : {"\t", " ", " \t"}) {
    std::string run;
    while (run.size() < kRun) run += blank;
    for (const std::string& text :
         {"das haus" + run + "der hund", run + "das haus\t\t" + run + "der hund" + run}) {
      const tools::HeapUsage usage;
      const absl::StatusOr<std::string> surface =
          OfflineDecoderBase::Preprocess(preprocessor.get(), GERMAN, "upper", text);
      const int64_t peak = usage.peak();
      ASSERT_TRUE(surface.ok()) << surface.status();
      const std::vector<absl::string_view> words =
          absl::StrSplit(*surface, absl::ByAnyChar(" \t"), absl::SkipEmpty());
      EXPECT_THAT(words, ElementsAre("DAS", "HAUS", "DER", "HUND"));
      EXPECT_LE(peak, kBytesPerTextByte * static_cast<int64_t>(text.size()))
          << "runs of \"" << blank << "\": " << peak << " bytes at the peak for a text of "
          << text.size();
    }
  }
  // The words and the cut between them stay.
  EXPECT_EQ(*OfflineDecoderBase::Preprocess(preprocessor.get(), GERMAN, "upper:mark",
                                            "das haus \t\t \tder hund"),
            "DAS HAUS !\tDER HUND !");
}

TEST(OfflineDecoderBaseTest, PostprocessForTheTargetLanguage) {
  // Without a target language the text comes back byte for byte.
  const std::string raw = "a  b ,\t\xff";
  EXPECT_EQ(*OfflineDecoderBase::Postprocess(UNKNOWN_LANGUAGE, "x", raw), raw);
  absl::StatusOr<std::string> english =
      OfflineDecoderBase::Postprocess(ENGLISH, "das ist gut .", "that is good .");
  ASSERT_TRUE(english.ok()) << english.status();
  EXPECT_EQ(*english, "that is good.");
  // A language value without a postprocessor is the postprocessor's failure.
  EXPECT_EQ(OfflineDecoderBase::Postprocess(static_cast<i18n::languages::Language>(500), "x", "y")
                .status()
                .code(),
            absl::StatusCode::kInvalidArgument);

  const OfflineDecoderTextProcessing processing;
  EXPECT_EQ(*processing.Postprocess(ENGLISH, "das ist gut .", "that is good ."), *english);
  EXPECT_EQ(*processing.Preprocess(Preprocessor().get(), GERMAN, "upper", "ja"), "JA");
}

TEST(OfflineDecoderBaseTest, UndoWPMSegmentJoinsPieces) {
  EXPECT_EQ(OfflineDecoderBase::UndoWPMSegment("▁das ▁hau s"), "das haus");
  EXPECT_EQ(OfflineDecoderBase::UndoWPMSegment(std::vector<std::string>{"▁a", "b", "▁c"}), "ab c");
}

TEST(OfflineDecoderBaseTest, UndoWPMSegmentWithAlignFoldsTheAlignmentIntoWords) {
  // One source word of two pieces, one target word of three: the sum of
  // the six weights divided by 3.
  {
    const std::vector<std::string> source = {"▁hau", "s"};
    DecodeOut pieces;
    pieces.output_tokens = {"▁ho", "u", "se"};
    pieces.alignment_prob = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};
    std::vector<std::string> words;
    DecodeOut out;
    ASSERT_TRUE(OfflineDecoderBase::UndoWPMSegmentWithAlign(source, pieces, &words, &out).ok());
    EXPECT_THAT(words, ElementsAre("haus"));
    EXPECT_THAT(out.output_tokens, ElementsAre("house"));
    ASSERT_EQ(out.alignment_prob.size(), 1u);
    EXPECT_THAT(out.alignment_prob[0], ElementsAre(2.1f / 3));
  }
  // Two words each side; extra rows and entries are ignored; the outputs
  // may be the inputs.
  {
    std::vector<std::string> source = {"▁das", "▁hau", "s"};
    DecodeOut pieces;
    pieces.output_tokens = {"▁the", "▁hou", "se"};
    pieces.alignment_prob = {{1, 0, 0, 9}, {0, 1, 2, 9}, {0, 3, 4, 9}, {9, 9, 9, 9}};
    ASSERT_TRUE(OfflineDecoderBase::UndoWPMSegmentWithAlign(source, pieces, &source, &pieces).ok());
    EXPECT_THAT(source, ElementsAre("das", "haus"));
    EXPECT_THAT(pieces.output_tokens, ElementsAre("the", "house"));
    EXPECT_THAT(pieces.alignment_prob, ElementsAre(ElementsAre(1, 0), ElementsAre(0, 5)));
  }
}

TEST(OfflineDecoderBaseTest, UndoWPMSegmentWithAlignRefusesShortAlignments) {
  const std::vector<std::string> source = {"▁a", "▁b"};
  DecodeOut pieces;
  pieces.output_tokens = {"▁x", "y"};
  const std::vector<std::vector<std::vector<float>>> kShort = {
      {},                       // no rows
      {{1, 2}},                 // fewer rows than source pieces
      {{1, 2}, {1}},            // a row shorter than the target pieces
  };
  for (const auto& alignment : kShort) {
    pieces.alignment_prob = alignment;
    std::vector<std::string> words;
    DecodeOut out;
    EXPECT_EQ(OfflineDecoderBase::UndoWPMSegmentWithAlign(source, pieces, &words, &out).code(),
              absl::StatusCode::kInvalidArgument);
  }
}

}  // namespace
