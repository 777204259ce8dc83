/*
 * Checks SpmProcessor against a small SentencePiece model that the fixture trains for each test.
 * The fixture writes that model and a file of plain text into a temporary directory. One test
 * follows text through Encode and Decode, and the other goes through failures of Create.
 */
#include "translating/offline/prepostprocessor/spm_processor.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::testing::HasSubstr;

SentencePieceModelParams Params(const std::string& file) {
  SentencePieceModelParams params;
  params.set_model_file(file);
  return params;
}

class SpmProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const std::string model = tools::TrainSentencePieceModel(
        tools::SampleEnglishSentences(), "--model_type=unigram --vocab_size=60", &error);
    // Training reports failure as an empty string. A fatal failure in SetUp keeps the test body
    // from running without its files.
    ASSERT_FALSE(model.empty()) << error;
    tools::WriteFile(dir_.path() / "spm.model", model);
    tools::WriteFile(dir_.path() / "bad.model", "not a model");
  }

  tools::TempDir dir_{"spm_processor"};
};

TEST_F(SpmProcessorTest, EncodesWithTheEndOfSentenceAndDecodesUnknownIds) {
  absl::StatusOr<std::unique_ptr<SpmProcessor>> processor =
      SpmProcessor::Create(Params("spm.model"), dir_.path().string());
  ASSERT_TRUE(processor.ok()) << processor.status();
  const SpmProcessor& spm = **processor;

  for (const char* text : {"the cat sat on a log", "", "quiz"}) {
    absl::StatusOr<SpmProcessor::EncodeOutput> encoded = spm.Encode(text);
    ASSERT_TRUE(encoded.ok()) << encoded.status();
    // Guards the back() call on ids below; the size check after it does the same for pieces.
    ASSERT_FALSE(encoded->ids.empty());
    ASSERT_EQ(encoded->pieces.size(), encoded->ids.size());
    EXPECT_EQ(encoded->ids.back(), spm.EosId()) << text;
    EXPECT_EQ(encoded->pieces.back(), "") << text;
    // The closing piece adds nothing, so the joined surfaces must give the input back exactly,
    // unknown letters included.
    std::string rebuilt;
    for (const std::string& piece : encoded->pieces) rebuilt += piece;
    EXPECT_EQ(rebuilt, text);
  }

  // "q" and "z" never occur in the training text: the id the model marks
  // unknown decodes as "<unk>".
  absl::StatusOr<SpmProcessor::EncodeOutput> encoded = spm.Encode("the quiz");
  ASSERT_TRUE(encoded.ok());
  // Encode gives int32_t ids and Decode takes a vector of int, so the ids are copied over.
  std::vector<int> ids(encoded->ids.begin(), encoded->ids.end());
  absl::StatusOr<std::vector<std::string>> decoded = spm.Decode(ids);
  ASSERT_TRUE(decoded.ok()) << decoded.status();
  ASSERT_EQ(decoded->size(), ids.size());
  EXPECT_NE(std::find(decoded->begin(), decoded->end(), "<unk>"), decoded->end());
  // The end-of-sentence id is known to the model but has no text, so it decodes as an empty string
  // and not as "<unk>".
  EXPECT_EQ(decoded->back(), "");

  // With a vocabulary of 60, id 3 is valid and 1000 is not; the one bad id is enough to fail the
  // call.
  const absl::StatusOr<std::vector<std::string>> bad = spm.Decode({3, 1000});
  EXPECT_EQ(bad.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(bad.status().message(), HasSubstr("outside the vocabulary"));
}

TEST_F(SpmProcessorTest, ModelsThatDoNotLoadCreateNoProcessor) {
  const std::string model_dir = dir_.path().string();
  const struct {
    const char* file;
    absl::StatusCode code;
    const char* message;
  } cases[] = {
      {"missing.model", absl::StatusCode::kNotFound, "missing.model"},
      {"bad.model", absl::StatusCode::kInvalidArgument,
       "Failed to load the SentencePiece model bad.model"},
      {"../spm_processor/spm.model", absl::StatusCode::kInvalidArgument, "not a plain file name"},
      {"", absl::StatusCode::kInvalidArgument, "not a plain file name"},
  };
  for (const auto& c : cases) {
    const absl::StatusOr<std::unique_ptr<SpmProcessor>> processor =
        SpmProcessor::Create(Params(c.file), model_dir);
    ASSERT_FALSE(processor.ok()) << c.file;
    // The message is checked as well, since InvalidArgument alone does not tell a bad name from
    // bad bytes.
    EXPECT_EQ(processor.status().code(), c.code) << processor.status();
    EXPECT_THAT(processor.status().message(), HasSubstr(c.message));
  }
  // The typed empty pointer picks the handle overload, which must refuse it before Load reads
  // through it.
  const absl::StatusOr<std::unique_ptr<SpmProcessor>> no_handle = SpmProcessor::Create(
      Params("spm.model"), std::shared_ptr<const tolvane::device::mt::embedded::FileHandle>());
  EXPECT_EQ(no_handle.status().code(), absl::StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
