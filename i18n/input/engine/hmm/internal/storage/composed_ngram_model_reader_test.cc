/*
 * Checks a composed model against the two models it is built from: a main model with class word 7
 * and a bigram model that owns word ids 3 to 5. The fixture serializes both, loads the composed
 * file, and also loads each part alone, so expected scores are computed from the parts and not
 * written as numbers. The tests cover scoring, lookup by string, next-word lists and the status
 * messages of malformed files.
 */
#include "i18n/input/engine/hmm/internal/storage/composed_ngram_model_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::AncillaryModel;
using tools::input_engine_lm::WithTypeNameHeader;
using tools::input_engine_lm::WriteBigramModel;
using tools::input_engine_lm::WriteComposedModel;
using tools::input_engine_lm::WriteLoudsNgramModel;

// The class word lies outside the range, so the main model can be asked about 7 while 3, 4 and 5
// belong to the ancillary model.
constexpr uint32_t kFirst = 3;
constexpr uint32_t kLast = 5;
constexpr uint32_t kClassWord = 7;

class ComposedTest : public testing::Test {
 protected:
  void SetUp() override {
    main_bytes_ = *WriteLoudsNgramModel(lm_testing::Model(2));
    auto sentences = lm_testing::Sentences();
    // Puts zebra in the ancillary vocabulary, which WordsOfEitherModel looks up through the
    // composed reader.
    sentences.push_back({"a", "zebra", "ran"});
    auto ancillary = tools::input_engine_lm::AssignWordIds(
        tools::input_engine_lm::TrainNGramModel(sentences, 2));
    ASSERT_TRUE(ancillary.ok());
    ancillary_bytes_ = *WriteBigramModel(*ancillary);
    // The main model goes in behind a type-name record and the ancillary bytes go in bare, so both
    // ways of reading a model are used.
    reader_ = lm_testing::Load<ComposedNGramModelReader>(
        "ComposedNGramModelReader",
        WriteComposedModel(WithTypeNameHeader("CompactLoudsNgramModelReader", main_bytes_),
                           {{ancillary_bytes_, kFirst, kLast, kClassWord}}));
    main_ = lm_testing::Load<LanguageModelReaderBase>("CompactLoudsNgramModel", main_bytes_);
    ancillary_ = lm_testing::Load<LanguageModelReaderBase>("BigramModel", ancillary_bytes_);
    ASSERT_NE(reader_, nullptr);
  }
  float Main(std::vector<uint32_t> ids) const {
    return main_->LookupNGram(ids.data(), static_cast<int>(ids.size()), nullptr, nullptr);
  }
  float Ancillary(std::vector<uint32_t> ids) const {
    return ancillary_->LookupNGram(ids.data(), static_cast<int>(ids.size()), nullptr, nullptr);
  }
  float Composed(std::vector<uint32_t> ids) const {
    return reader_->LookupNGram(ids.data(), static_cast<int>(ids.size()), nullptr, nullptr);
  }
  std::string main_bytes_, ancillary_bytes_;
  std::unique_ptr<ComposedNGramModelReader> reader_;
  std::unique_ptr<LanguageModelReaderBase> main_, ancillary_;
};

TEST_F(ComposedTest, AncillaryWordsScoreThroughTheirClassWord) {
  // Scores are compared exactly: the reader must add these same two floats and nothing else.
  EXPECT_EQ(Composed({1, 4}), Main({1, kClassWord}) + Ancillary({1, 4}));
  // With 4 in the context the ancillary model scores alone, without a class-word term, though word
  // 1 is outside its range.
  EXPECT_EQ(Composed({4, 1}), Ancillary({4, 1}));
  EXPECT_EQ(Composed({1, 2}), Main({1, 2}));
  EXPECT_EQ(Composed({8}), Main({8}));
  EXPECT_EQ(reader_->GetAncillaryModelId(kFirst), 0);
  EXPECT_EQ(reader_->GetAncillaryModelId(kLast), 0);
  EXPECT_EQ(reader_->GetAncillaryModelId(kLast + 1), -1);
  // Only 5 is in the range: three words reach it and give model 0, two stop before it and give -1.
  const uint32_t words[] = {1, 9, 5};
  EXPECT_EQ(reader_->GetAncillaryModelId(words, 3), 0);
  EXPECT_EQ(reader_->GetAncillaryModelId(words, 2), -1);
  EXPECT_EQ(reader_->LMType(), "i18n_input.engine.hmm.ComposedNGramModelReader");
  EXPECT_EQ(reader_->StoredMaxOrder(), main_->StoredMaxOrder());
  EXPECT_EQ(reader_->UsedMaxOrder(), -1);
  EXPECT_FALSE(reader_->IsHistorySupported());
}

TEST_F(ComposedTest, WordsOfEitherModel) {
  EXPECT_EQ(reader_->String2WordID("cat"), main_->String2WordID("cat"));
  EXPECT_EQ(reader_->String2WordID("zebra"), ancillary_->String2WordID("zebra"));
  // In neither vocabulary, so the main model's unknown id is expected.
  EXPECT_EQ(reader_->String2WordID("qq"), main_->UnkID());
  EXPECT_EQ(reader_->WordID2String(2), main_->WordID2String(2));
}

TEST_F(ComposedTest, NextWordsLeaveOutClassWords) {
  int count = 0;
  std::vector<uint32_t> ids;
  std::vector<float> scores;
  std::vector<int> orders;
  // Ids 0 to 11 take in both sides of the range, the range itself and the class word.
  for (uint32_t w = 0; w < 12; ++w) {
    reader_->LookupNGramNextWordsContinuedBackoff(&w, 1, 50, &count, &ids, &scores, &orders);
    ASSERT_EQ(ids.size(), static_cast<size_t>(count));
    ASSERT_EQ(scores.size(), ids.size());
    if (w < kFirst || w > kLast) {
      for (uint32_t id : ids) EXPECT_NE(id, kClassWord);
    } else {
      // The ancillary model's successors.
      std::vector<uint32_t> expected;
      std::vector<float> expected_scores;
      int expected_count = 0;
      ancillary_->LookupNGramNextWordsContinuedBackoff(&w, 1, 50, &expected_count, &expected,
                                                       &expected_scores, nullptr);
      EXPECT_EQ(ids, expected);
    }
  }
}

TEST(ComposedLoadTest, MalformedFilesGiveTheirStatus) {
  // The window case claims 4096 bytes from offset 8 and the record case 1000 records of 20 bytes,
  // each in a file of 16 bytes, a length that passes the alignment test.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "[ComposedNGramModelReader] Empty chunk."},
      {std::string(12, '\0'), "[ComposedNGramModelReader] Chunk size is not aligned by 8 bytes."},
      // A main model without a type-name header is read as a bigram model.
      {WriteComposedModel(std::string(16, 'x'), {}), "[BigramModelReader] Empty chunk."},
      // A window past the end of the chunk.
      {chunk_bytes::Le32(0) + chunk_bytes::Le32(8) + chunk_bytes::Le32(4096) +
           std::string(4, '\0'),
       "[ComposedNGramModelReader] A model's bytes pass the chunk's end."},
      {chunk_bytes::Le32(1000) + std::string(12, '\0'),
       "[ComposedNGramModelReader] The ancillary model records pass the chunk's end."},
      {WriteComposedModel(WithTypeNameHeader("WordIDTable", lm_testing::Model(2).word_id_table),
                          {}),
       "[ComposedNGramModelReader] A named model is not a language model."},
  };
  // The bracketed prefix shows which reader refused the bytes.
  for (const Case& c : cases) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("ComposedNGramModelReader", c.bytes, &status), nullptr);
    EXPECT_EQ(std::string(status.message()), c.message);
  }
  // Bigram main model, no ancillary ones.
  const std::string bigram = *WriteBigramModel(lm_testing::Model(2));
  // Without ancillary models the bare bigram model's score must come out unchanged.
  const std::string composed = WriteComposedModel(bigram, {});
  auto reader = lm_testing::Load<ComposedNGramModelReader>("ComposedNGramModelReader", composed);
  ASSERT_NE(reader, nullptr);
  const uint32_t ids[] = {1, 2};
  EXPECT_EQ(reader->LookupNGram(ids, 2, nullptr, nullptr),
            lm_testing::Load<LanguageModelReaderBase>("BigramModel", bigram)
                ->LookupNGram(ids, 2, nullptr, nullptr));
  EXPECT_EQ(reader->LoadFromFile("/nonexistent", "").message(),
            "[ComposedNGramModelReader] LoadFromFile not implemented.");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
