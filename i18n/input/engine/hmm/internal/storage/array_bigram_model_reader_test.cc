/*
 * Tests the dense bigram reader, mostly loaded by its registered names. The first test compares
 * its scores over a set of queries with a plain n-gram table whose costs are quantized to match;
 * the others build files by hand to reach absent entries, cut-off chunks and a vocabulary too
 * large for its chunk. They compare whole error messages, so a changed text in the reader fails
 * here.
 */
#include "i18n/input/engine/hmm/internal/storage/array_bigram_model_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::IdNGramModel;
using tools::input_engine_lm::PlainNGramTable;
using tools::input_engine_lm::QuantizedCost;
using tools::input_engine_lm::WriteArrayBigramModel;

// EXPECT is used because gtest's ASSERT macros need a function returning void; on failure the
// empty string then fails to load.
std::string WriteArray(const IdNGramModel& model) {
  auto bytes = WriteArrayBigramModel(model);
  EXPECT_TRUE(bytes.ok()) << bytes.status();
  return bytes.ok() ? *bytes : std::string();
}

TEST(ArrayBigramModelReaderTest, AgreesWithThePlainTable) {
  const IdNGramModel model = lm_testing::Model(2);
  // Code 255 marks an absent entry: costs stop at code 254.
  const PlainNGramTable table(model, [](float cost) { return QuantizedCost(cost, 254); });
  auto reader = lm_testing::Load<LanguageModelReaderBase>("ArrayBigramModel", WriteArray(model));
  ASSERT_NE(reader, nullptr);
  const uint32_t v = static_cast<uint32_t>(model.words.size());
  for (const std::vector<uint32_t>& query : lm_testing::Queries(model, 3)) {
    // Ids past the vocabulary are the unknown word; only the last two count.
    std::vector<uint32_t> folded;
    for (uint32_t id : query) folded.push_back(id < v ? id : model.unknown);
    const int n = static_cast<int>(query.size());
    // With three ids, used is 2 and scoring starts at folded[1]; with one id it starts at
    // folded[0].
    const int used = std::min(n, 2);
    // Starts at -1, which the reader never reports, so a count it failed to set would show.
    int found = -1;
    int expected_found = 0;
    const float expected = table.Score(folded.data() + n - used, used, -100.0f, &expected_found);
    // Exact equality of floats, so both sides must decode and add the costs in the same way.
    EXPECT_EQ(reader->LookupNGram(query.data(), n, nullptr, &found), expected)
        << nlp_lm::LMBase::NGramToDebugString(query.data(), n);
    const uint32_t w = folded.back();
    const uint32_t p = n >= 2 ? folded[n - 2] : 0;
    // Tested first: an unknown last word counts as 0 even when its bigram is stored.
    if (w == model.unknown) {
      EXPECT_EQ(found, 0);
    } else if (expected_found == 2) {
      EXPECT_EQ(found, p == model.unknown ? 1 : 2);
    } else {
      EXPECT_EQ(found, 1);
    }
  }
  EXPECT_EQ(reader->StoredMaxOrder(), 2);
  EXPECT_FALSE(reader->has_lookup_nextwords());
  EXPECT_EQ(reader->WordID2String(reader->String2WordID("mat")), "mat");
}

TEST(ArrayBigramModelReaderTest, AbsentEntriesFallBackToMinus100) {
  // One word "x" (plus <s>, </s>, <unk>) with every entry absent.
  tools::input_engine_lm::NGramModel plain;
  plain.order = 2;
  // Only the words matter here: the tables appended below hold nothing but 255 bytes, so these
  // scores never reach the reader.
  for (const char* word : {"x", "<s>", "</s>", "<unk>"}) plain.ngrams[{word}] = {-1.0f, 0.0f};
  auto model = tools::input_engine_lm::AssignWordIds(plain);
  ASSERT_TRUE(model.ok());
  const uint64_t v = model->words.size();
  const std::string bytes = model->word_id_table + std::string(v * (v + 2), '\xFF');
  auto reader = lm_testing::Load<LanguageModelReaderBase>("ArrayBigramModelReader", bytes);
  ASSERT_NE(reader, nullptr);
  const uint32_t ids[] = {0, 1};
  int found = -1;
  // The absent back-off adds 0 and the absent unigram gives -100.
  EXPECT_EQ(reader->LookupNGram(ids, 2, nullptr, &found), -100.0f);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(reader->LookupNGram(ids, 1, nullptr, &found), -100.0f);

  absl::Status status;
  EXPECT_EQ(lm_testing::Load("ArrayBigramModelReader", bytes.substr(0, bytes.size() - 1), &status),
            nullptr);
  EXPECT_EQ(std::string(status.message()), "[ArrayBigramModelReader] Insufficient chunk to load language model. ");
  EXPECT_EQ(lm_testing::Load("ArrayBigramModelReader", "", &status), nullptr);
  EXPECT_EQ(std::string(status.message()), "[ArrayBigramModelReader] Failed to load word id table.");
  ArrayBigramModelReader unloaded;
  EXPECT_EQ(unloaded.LoadFromFile("/nonexistent", "").code(), absl::StatusCode::kUnimplemented);
}

TEST(ArrayBigramModelReaderTest, SizesAreTakenIn64Bits) {
  // V = 46,342: V x (V + 2) passes 2^31, which in 32 bits would wrap to a
  // negative size that every chunk seems to hold.
  WordIDTable table;
  ASSERT_TRUE(table.SetWords(0, std::vector<std::string>{"a", "b"}));
  // Only two words are stored, but this id alone sets V to 46,342. The tables would need 46,342 x
  // 46,344 = 2,147,673,648 bytes, and 64 follow the id table.
  table.SetSpecialWordID(WordIDTable::MAX_TERM_ID, 46341);
  table.SetSpecialWordID(WordIDTable::UNK_ID, 0);
  const std::string bytes = chunk_bytes::PersistedBytes(table) + std::string(64, '\0');
  absl::Status status;
  EXPECT_EQ(lm_testing::Load("ArrayBigramModelReader", bytes, &status), nullptr);
  EXPECT_EQ(std::string(status.message()), "[ArrayBigramModelReader] Insufficient chunk to load language model. ");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
