/*
 * Compares the joined reader with its two levels loaded on their own from the same bytes, so
 * expected ids, scores and histories are computed from those levels instead of being written down.
 * The fixture trains a word model and a letter model, packs them into one file and loads all three
 * readers. The tests then follow ids, a spelled word, n-grams and start histories through the
 * joined reader. The last one feeds it damaged files and checks the error text.
 */
#include "i18n/input/engine/hmm/internal/storage/double_level_language_model_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_params.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::AssignWordIds;
using tools::input_engine_lm::TrainNGramModel;
using tools::input_engine_lm::WriteDoubleLevelModel;
using tools::input_engine_lm::WriteLoudsNgramModel;

// Words of the sentences (high level) and their letters (low level).
std::string HighModel() {
  auto bytes = WriteLoudsNgramModel(lm_testing::Model(2));
  EXPECT_TRUE(bytes.ok());
  return *bytes;
}
// Trains on words as if they were sentences, with single letters as tokens, so this model's
// sentence start and end act as the beginning and end of a word.
std::string LowModel() {
  std::vector<std::vector<std::string>> spellings;
  for (const auto& sentence : lm_testing::Sentences()) {
    for (const std::string& word : sentence) {
      spellings.emplace_back();
      for (char c : word) spellings.back().push_back(std::string(1, c));
    }
  }
  // This spelling makes sure the low level knows `z` and `e`, which the tests look up, whatever
  // the sentences contain.
  spellings.push_back({"z", "e", "b", "r", "a"});
  auto model = AssignWordIds(TrainNGramModel(spellings, 2));
  EXPECT_TRUE(model.ok());
  auto bytes = WriteLoudsNgramModel(*model);
  EXPECT_TRUE(bytes.ok());
  return *bytes;
}

// The bit counts are not checked here, which lets the malformed cases ask for splits that a load
// must refuse.
std::string Params(int high_bits, int low_bits, bool sentence_start_history = false,
                   const std::string& high_type = "CompactLoudsNgramModel") {
  proto::DoubleLevelLanguageModelParams params;
  params.set_high_level_model_type(high_type);
  // The default high type lacks the `Reader` ending that this name has, so loading a pair resolves
  // both forms of model name.
  params.set_low_level_model_type("CompactLoudsNgramModelReader");
  params.set_high_level_history_bits(high_bits);
  params.set_low_level_history_bits(low_bits);
  if (sentence_start_history) params.mutable_common_params()->set_use_sentence_start_history(true);
  return params.SerializeAsString();
}

class DoubleLevelTest : public testing::Test {
 protected:
  void SetUp() override {
    high_bytes_ = HighModel();
    low_bytes_ = LowModel();
    // With 32 + 32 bits, the histories expected below are the high one shifted by 32, joined with
    // the low one.
    reader_ = lm_testing::Load<LanguageModelReaderBase>(
        "DoubleLevelLanguageModel", WriteDoubleLevelModel(Params(32, 32), high_bytes_, low_bytes_));
    high_ = lm_testing::Load<LanguageModelReaderBase>("CompactLoudsNgramModel", high_bytes_);
    low_ = lm_testing::Load<LanguageModelReaderBase>("CompactLoudsNgramModel", low_bytes_);
    ASSERT_NE(reader_, nullptr);
  }
  // The level bytes are kept so that tests can pack them again with other parameters.
  std::string high_bytes_, low_bytes_;
  std::unique_ptr<LanguageModelReaderBase> reader_, high_, low_;
};

TEST_F(DoubleLevelTest, WordIdsOfBothLevels) {
  EXPECT_EQ(reader_->String2WordID("cat"), 2 * high_->String2WordID("cat") + 1);
  // `z` is unknown to the high level, so its id is even and comes from the low level.
  EXPECT_EQ(reader_->String2WordID("z"), 2 * low_->String2WordID("z"));
  // `qq` is in neither vocabulary, so it ends at the high level's unknown word and not at the low
  // level's.
  EXPECT_EQ(reader_->String2WordID("qq"), 2 * high_->UnkID() + 1);
  EXPECT_EQ(reader_->UnkID(), 2 * high_->UnkID() + 1);
  EXPECT_EQ(reader_->WordID2String(reader_->String2WordID("cat")), "cat");
  EXPECT_EQ(reader_->WordID2String(reader_->String2WordID("z")), "z");
  EXPECT_EQ(reader_->StoredMaxOrder(), 2);
  EXPECT_EQ(reader_->VocSize(), 0);
  EXPECT_TRUE(reader_->IsHistorySupported());
}

TEST_F(DoubleLevelTest, SpelledWordsGoThroughTheLowLevel) {
  const uint64_t null = reader_->NullHistory();
  // The direct calls on the high level below pass 0 as the null history, which this check
  // supports.
  EXPECT_EQ(null, 0u);
  const uint32_t bow = 2 * low_->SentenceStartID();
  const uint32_t eow = 2 * low_->SentenceEndID();
  nlp_lm::LMBase::History history = 0;
  // The beginning of a word costs the high level's unknown word.
  EXPECT_EQ(reader_->Lookup(null, bow, &history, nullptr),
            high_->Lookup(0, high_->UnkID(), nullptr, nullptr));
  nlp_lm::LMBase::History high_history = 0;
  high_->Lookup(0, high_->UnkID(), &high_history, nullptr);
  // The low half holds the sentence start here, not null, which marks the spelled word as open.
  EXPECT_EQ(history, (high_history << 32) | low_->SentenceStartHistory());
  // Syllables from the low level's sentence start; the end mark empties the
  // low history again.
  nlp_lm::LMBase::History low_history = low_->SentenceStartHistory();
  for (const char* letter : {"z", "e"}) {
    const uint32_t syllable = low_->String2WordID(letter);
    // This call also advances low_history, so the history check after the reader's lookup compares
    // both at the same step.
    const float expected = low_->Lookup(low_history, syllable, &low_history, nullptr);
    EXPECT_EQ(reader_->Lookup(history, 2 * syllable, &history, nullptr), expected);
    // The high half stays the same for both letters, since it moved when the word was opened.
    EXPECT_EQ(history, (high_history << 32) | low_history);
  }
  EXPECT_EQ(reader_->Lookup(history, eow, &history, nullptr),
            low_->Lookup(low_history, low_->SentenceEndID(), nullptr, nullptr));
  EXPECT_EQ(history, high_history << 32);
  // A word of the high level after it.
  const uint32_t cat = high_->String2WordID("cat");
  // The high level continues from the unknown word's history, as if the spelled word had been one
  // word.
  EXPECT_EQ(reader_->Lookup(history, 2 * cat + 1, nullptr, nullptr),
            high_->Lookup(high_history, cat, nullptr, nullptr));
}

TEST_F(DoubleLevelTest, NGramsOfHighLevelWordsOnly) {
  const uint32_t the = high_->String2WordID("the");
  const uint32_t cat = high_->String2WordID("cat");
  const uint32_t words[] = {2 * the + 1, 2 * cat + 1};
  EXPECT_EQ(reader_->LookupNGram(words, 2, nullptr, nullptr),
            high_->LookupNGram(std::vector<uint32_t>{the, cat}.data(), 2, nullptr, nullptr));
  const uint32_t mixed[] = {2 * the + 1, 2 * low_->String2WordID("z")};
  // An arbitrary nonzero value shows that the refused lookup leaves the caller's history alone.
  nlp_lm::LMBase::History history = 77;
  EXPECT_EQ(reader_->LookupNGram(mixed, 2, &history, nullptr), 0.0f);
  EXPECT_EQ(history, 77u);
  // Starting from a nonzero count shows that the refusal writes 0 itself.
  int count = 5;
  std::vector<uint32_t> ids;
  std::vector<float> scores;
  reader_->LookupNGramNextWordsContinuedBackoff(mixed, 2, 5, &count, &ids, &scores, nullptr);
  EXPECT_EQ(count, 0);
  // The prefix is just `the`; the returned ids must be odd because they were mapped back from the
  // high level.
  reader_->LookupNGramNextWordsContinuedBackoff(words, 1, 5, &count, &ids, &scores, nullptr);
  ASSERT_GT(count, 0);
  for (uint32_t id : ids) EXPECT_EQ(id % 2, 1u);
}

TEST_F(DoubleLevelTest, SentenceStartHistoryFollowsTheParameter) {
  // The fixture's parameters leave the option unset, so the start history is the null one.
  EXPECT_EQ(reader_->SentenceStartHistory(), reader_->NullHistory());
  // An uneven split shows which count does the shifting: the high half must move by the low
  // level's 44 bits, not by its own 20.
  auto with_start = lm_testing::Load<LanguageModelReaderBase>(
      "DoubleLevelLanguageModelReader",
      WriteDoubleLevelModel(Params(20, 44, true), high_bytes_, low_bytes_));
  ASSERT_NE(with_start, nullptr);
  EXPECT_EQ(with_start->SentenceStartHistory(),
            (high_->SentenceStartHistory() << 44) | low_->NullHistory());
}

TEST_F(DoubleLevelTest, MalformedFilesGiveTheirStatus) {
  // The cases stop the load at successive stages, and the message tells which one. 0 + 64 has the
  // right sum but a count out of range, while 32 + 16 is in range but adds up to 48. `WordIDTable`
  // can be created but is no language model. The last case carries the inner reader's message
  // after a line break.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "[DoubleLevelLanguageModelReader] Can't read meta data string."},
      {WriteDoubleLevelModel(Params(0, 64), high_bytes_, low_bytes_),
       "[DoubleLevelLanguageModelReader] The history bits of the two levels must each lie in "
       "1..63 and add up to 64."},
      {WriteDoubleLevelModel(Params(32, 16), high_bytes_, low_bytes_),
       "[DoubleLevelLanguageModelReader] The history bits of the two levels must each lie in "
       "1..63 and add up to 64."},
      {WriteDoubleLevelModel(Params(32, 32, false, "NoSuchModel"), high_bytes_, low_bytes_),
       "[DoubleLevelLanguageModelReader] Failed to create high level model NoSuchModel"},
      {WriteDoubleLevelModel(Params(32, 32, false, "WordIDTable"), high_bytes_, low_bytes_),
       "[DoubleLevelLanguageModelReader] The high level model WordIDTable is not a language "
       "model."},
      {WriteDoubleLevelModel(Params(32, 32), "garbage!", low_bytes_),
       "[DoubleLevelLanguageModelReader] Failed to load high level model:\n"
       "[LoudsNgramModelReader] Can't read meta data string."},
  };
  for (const Case& c : cases) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("DoubleLevelLanguageModelReader", c.bytes, &status), nullptr);
    EXPECT_EQ(std::string(status.message()), c.message);
  }
  // Cut before the high level's record, then before the low level's.
  std::string no_high = WriteDoubleLevelModel(Params(32, 32), "", "");
  // An empty level still has its 8-byte length, so cutting 16 bytes removes both level records and
  // the file ends after the parameters.
  no_high.resize(no_high.size() - 16);
  std::string no_low = WriteDoubleLevelModel(Params(32, 32), high_bytes_, "");
  // Cutting 8 bytes removes just the low level's length. The high level has to be real here,
  // because it is loaded before the low record is read.
  no_low.resize(no_low.size() - 8);
  absl::Status status;
  EXPECT_EQ(lm_testing::Load("DoubleLevelLanguageModelReader", no_high, &status), nullptr);
  EXPECT_EQ(status.message(),
            "[DoubleLevelLanguageModelReader] Failed to load high level model chunk.");
  EXPECT_EQ(lm_testing::Load("DoubleLevelLanguageModelReader", no_low, &status), nullptr);
  EXPECT_EQ(std::string(status.message()), "[DoubleLevelLanguageModelReader] Failed to load low level model.");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
