/*
 * Checks WpmProcessor with an eleven-entry vocabulary and a sample piece model, so the expected
 * ids can be read off kVocab by hand. The fixture loads both from memory handles; the load test
 * also uses files in a temporary directory. That test keeps one processor through a row of failing
 * loads and converts a word after each, to show that the first load survives.
 */
#include "translating/offline/prepostprocessor/wpm_processor.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::mt::embedded::StringFileHandle;
using tolvane::device::ops::WpmProcessorParams;

// Ids 0 to 2 are reserved; "z_<unk>_z" is the unknown class of words that
// begin and end with "z".
constexpr char kVocab[] =
    "<unk>\n<s>\n</s>\n"
    "\xE2\x96\x81the\n"  // 3
    "\xE2\x96\x81th\n"   // 4
    "ing\n"              // 5
    "\xE2\x96\x81"
    "a\n"               // 6
    "\xE2\x96\x81he\n"  // 7
    "r\n"               // 8
    "\xE2\x96\x81\n"    // 9
    "z_<unk>_z\n";      // 10

// The file names match the keys that Files uses. NONE is added every time, so each conversion here
// also passes over a step that changes nothing.
WpmProcessorParams Params(bool lowercase = false) {
  WpmProcessorParams params;
  params.set_model_file("wpm.model");
  params.set_vocab_file("vocab.txt");
  if (lowercase) params.add_normalization_steps(WpmProcessorParams::LOWERCASE);
  params.add_normalization_steps(WpmProcessorParams::NONE);
  return params;
}

ResourceMap Files(const std::string& model, const std::string& vocab) {
  return {{"wpm.model", std::make_shared<StringFileHandle>(model)},
          {"vocab.txt", std::make_shared<StringFileHandle>(vocab)}};
}

std::string SampleModel() {
  tools::WordPieceModelWriter writer;
  *writer.mutable_pb() = tools::SampleWordPieceModel();
  return writer.Serialize();
}

class WpmProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(processor_.Load(Params(), Files(SampleModel(), kVocab)).ok());
  }

  // A failed conversion is reported but does not stop the test; the ids gathered so far are
  // returned and compared.
  std::vector<int> Ids(const std::vector<std::string>& tokens,
                       std::vector<int>* offsets = nullptr) {
    std::vector<int> ids;
    const absl::Status status = processor_.ConvertTokensToSequence(tokens, &ids, offsets);
    EXPECT_TRUE(status.ok()) << status;
    return ids;
  }

  WpmProcessor processor_;
};

TEST_F(WpmProcessorTest, TokensBecomeIdsClosedByTheEndOfSentence) {
  // Worked out from kVocab: "thing" is cut into the marked "th" (4) and "ing" (5), and 2 closes
  // the sequence. "zz" is the mark alone (9), then id 10 for each "z", from the unknown class.
  const struct {
    std::vector<std::string> tokens;
    std::vector<int> ids;
  } cases[] = {
      {{"the"}, {3, 2}},
      {{"<s>the</s>"}, {3, 2}},
      {{" \tthe\n"}, {3, 2}},
      {{"thing"}, {4, 5, 2}},
      // "</s>" alone, like an empty word, is the word-start mark alone.
      {{"</s>"}, {9, 2}},
      {{""}, {9, 2}},
      {{}, {2}},
      // Unknown pieces fall back to their unknown class or to "<unk>".
      {{"ab"}, {6, 0, 2}},
      {{"zz"}, {9, 10, 10, 2}},
      // Upper case is not lower-cased without the step: unknown characters,
      // joined into one piece.
      {{"THE"}, {9, 0, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ids(c.tokens), c.ids) << ::testing::PrintToString(c.tokens);
  }
  WpmProcessor lowercasing;
  ASSERT_TRUE(lowercasing.Load(Params(/*lowercase=*/true), Files(SampleModel(), kVocab)).ok());
  std::vector<int> ids;
  // The two bytes are a capital A with umlaut. The vocabulary has it in neither case, so it
  // becomes the mark (9) and "<unk>" (0), while "THE" is now simply 3.
  ASSERT_TRUE(lowercasing.ConvertTokensToSequence({"THE", "\xC3\x84"}, &ids, nullptr).ok());
  EXPECT_THAT(ids, ElementsAre(3, 9, 0, 2));
}

TEST_F(WpmProcessorTest, OffsetsGiveEachTokensFirstId) {
  std::vector<int> offsets;
  EXPECT_THAT(Ids({"the", "a"}, &offsets), ElementsAre(3, 6, 2));
  EXPECT_THAT(offsets, ElementsAre(0, 1));
  // The same vector is passed again without being emptied, since the conversion clears it. "thing"
  // takes positions 1 and 2, so "a" starts at 3.
  EXPECT_THAT(Ids({"the", "thing", "a"}, &offsets), ElementsAre(3, 4, 5, 6, 2));
  EXPECT_THAT(offsets, ElementsAre(0, 1, 3));
}

TEST_F(WpmProcessorTest, AWordTheModelCannotEncodeStopsTheSequence) {
  // A model that knows "a" and "b" but cannot encode the unknown-character
  // mark that stands for "z".
  tools::WordPieceModelWriter writer;
  for (const char* unit : {"a", "b"}) writer.AddUnit(unit);
  // Must happen before Serialize, so that the loaded model lacks the mark.
  writer.mutable_pb()->mutable_string2symbol()->erase("\xE2\x96\x85");
  WpmProcessor processor;
  ASSERT_TRUE(processor.Load(Params(), Files(writer.Serialize(), kVocab)).ok());
  std::vector<int> ids;
  std::vector<int> offsets;
  const absl::Status status = processor.ConvertTokensToSequence({"ab", "az", "b"}, &ids, &offsets);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Could not encode word with WPM");
  // These are the ids of "ab" only: the mark (9), then "a" and "b" as "<unk>" (0), since kVocab
  // lists neither as a plain piece. "az" fails, "b" is not reached, and no closing 2 is added.
  EXPECT_THAT(ids, ElementsAre(9, 0, 0));
  // The failing token gets no offset, so only that of "ab" is left.
  EXPECT_THAT(offsets, ElementsAre(0));
}

TEST_F(WpmProcessorTest, IdsBecomeWordsAtTheWordStartMark) {
  // Offsets point into the input, skipped ids included. In {3, 2, 6} the dropped "</s>" sits at 1,
  // so "a" starts at 2; in {-1, 99, 4, 5} the two ids outside the vocabulary put "thing" at 2.
  const struct {
    std::vector<int> ids;
    std::vector<std::string> tokens;
    std::vector<int> offsets;
  } cases[] = {
      {{4, 5, 2}, {"thing"}, {0}},
      {{3, 6, 2}, {"the", "a"}, {0, 1}},
      {{3, 2, 6}, {"the", "a"}, {0, 2}},
      // A continuation first starts the first word; ids outside the
      // vocabulary add nothing.
      {{5, 8, 3}, {"ingr", "the"}, {0, 2}},
      {{-1, 99, 4, 5}, {"thing"}, {2}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tokens;
    std::vector<int> offsets;
    ASSERT_TRUE(processor_.ConvertSequenceToTokens(c.ids, &tokens, &offsets).ok());
    EXPECT_EQ(tokens, c.tokens) << ::testing::PrintToString(c.ids);
    EXPECT_EQ(offsets, c.offsets) << ::testing::PrintToString(c.ids);
    // The second call runs without offsets and on the filled vector; were tokens not cleared, the
    // old words would remain in front.
    ASSERT_TRUE(processor_.ConvertSequenceToTokens(c.ids, &tokens, nullptr).ok());
    EXPECT_EQ(tokens, c.tokens);
  }
}

TEST(WpmProcessorLoadTest, FilesThatDoNotLoadLeaveTheProcessorAsItWas) {
  tools::TempDir dir("wpm_processor");
  tools::WriteFile(dir.path() / "wpm.model", SampleModel());
  tools::WriteFile(dir.path() / "vocab.txt", kVocab);
  tools::WriteFile(dir.path() / "bad.model", "not a model");
  tools::WriteFile(dir.path() / "bad.txt", "<unk>\n</s>\n");
  const std::string model_dir = dir.path().string();

  WpmProcessor processor;
  std::vector<int> ids;
  // Conversion before the first load must return an error and not reach for the absent model.
  EXPECT_EQ(processor.ConvertTokensToSequence({"the"}, &ids, nullptr).code(),
            absl::StatusCode::kFailedPrecondition);
  ASSERT_TRUE(processor.Load(Params(), model_dir).ok());
  ASSERT_NE(processor.vocab(), nullptr);
  // One entry per line of kVocab, ids 0 to 10.
  EXPECT_EQ(processor.vocab()->size(), 11);

  const auto with = [](const char* model, const char* vocab) {
    WpmProcessorParams params = Params();
    params.set_model_file(model);
    params.set_vocab_file(vocab);
    return params;
  };
  const struct {
    WpmProcessorParams params;
    ResourceMap files;  // empty: the directory form
    absl::StatusCode code;
    std::string message;
  } cases[] = {
      {with("missing.model", "vocab.txt"), {}, absl::StatusCode::kNotFound, "missing.model"},
      {with("bad.model", "vocab.txt"),
       {},
       absl::StatusCode::kInvalidArgument,
       "Failed to initialize WPM from file: " + model_dir + "/bad.model"},
      {with("wpm.model", "bad.txt"),
       {},
       absl::StatusCode::kInvalidArgument,
       "bad.txt: Invalid vocabulary: -1 != bos_id_ (no line \"<s>\")"},
      {with("../wpm.model", "vocab.txt"),
       {},
       absl::StatusCode::kInvalidArgument,
       "not a plain file name"},
      {with("wpm.model", "/etc/passwd"),
       {},
       absl::StatusCode::kInvalidArgument,
       "not a plain file name"},
      {with("other.model", "vocab.txt"), Files(SampleModel(), kVocab), absl::StatusCode::kNotFound,
       "Failed to find file handle for the file: other.model"},
      {with("wpm.model", "other.txt"), Files(SampleModel(), kVocab), absl::StatusCode::kNotFound,
       "Failed to find file handle for the file: other.txt"},
      {Params(), Files("not a model", kVocab), absl::StatusCode::kInvalidArgument,
       "Failed to initialize WPM from memory region."},
      {Params(), Files(SampleModel(), "<unk>\n<s>\n</s>\nx\t?\n"),
       absl::StatusCode::kInvalidArgument,
       "vocab.txt: Invalid vocabulary: strings::safe_strtof(item.second, &prior) (line 4"},
  };
  for (const auto& c : cases) {
    // The cases meant for the handle form all have a filled map, so emptiness can choose the
    // overload.
    const absl::Status status =
        c.files.empty() ? processor.Load(c.params, model_dir) : processor.Load(c.params, c.files);
    EXPECT_EQ(status.code(), c.code) << status;
    EXPECT_THAT(status.message(), HasSubstr(c.message));
    // The earlier load still serves.
    ASSERT_TRUE(processor.ConvertTokensToSequence({"the"}, &ids, nullptr).ok());
    EXPECT_THAT(ids, ElementsAre(3, 2));
  }
}

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
