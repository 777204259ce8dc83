/*
 * Checks the bigram reader against small models that are written to bytes and loaded back under
 * the registered names. Scores are compared with a plain table built from the same model,
 * next-word lists with a sorted copy of its pairs, and histories with its word ids. The last test
 * feeds damaged data areas and cut-off files and expects a null reader with the matching status.
 */
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::IdNGramModel;
using tools::input_engine_lm::PlainNGramTable;
using tools::input_engine_lm::WriteBigramModel;

// A failed write is recorded without stopping, since a fatal assertion needs a void function. The
// empty string returned then cannot load, and the caller's null check ends the test.
std::string WriteBigram(const IdNGramModel& model) {
  auto bytes = WriteBigramModel(model);
  EXPECT_TRUE(bytes.ok()) << bytes.status();
  return bytes.ok() ? *bytes : std::string();
}

// Back-off scores add two codes before decoding: equal within rounding.
constexpr float kTolerance = 1e-4f;

TEST(BigramModelReaderTest, AgreesWithThePlainTable) {
  const IdNGramModel model = lm_testing::Model(2);
  // The table quantizes its scores as well, so the comparison does not measure the precision lost
  // in the codes.
  const PlainNGramTable table(model, lm_testing::Quantized);
  auto reader = lm_testing::Load<BigramModelReader>("SimpleBigramModel", WriteBigram(model));
  ASSERT_NE(reader, nullptr);
  const uint32_t n = static_cast<uint32_t>(model.words.size());
  for (const std::vector<uint32_t>& query : lm_testing::Queries(model, 2)) {
    const int length = static_cast<int>(query.size());
    // Starting at -1 shows up a lookup that never writes the count.
    int found = -1;
    nlp_lm::LMBase::History history = 0;
    const float score = reader->LookupNGram(query.data(), length, &history, &found);
    int expected_found = 0;
    // A word without an entry gets the default code 255: a cost of 20.
    const float expected = table.Score(query.data(), length, -20.0f, &expected_found);
    EXPECT_NEAR(score, expected, kTolerance)
        << nlp_lm::LMBase::NGramToDebugString(query.data(), length);
    EXPECT_EQ(history, query.back());
    if (length == 1) {
      EXPECT_EQ(found, query[0] < n ? 1 : 0);
    } else {
      // Reads as: 2 for a stored pair, else 1 if the first word has an entry, else 0. A known
      // first word before an unknown second one therefore still expects 1.
      EXPECT_EQ(found, expected_found == 2 ? 2 : query[0] < n ? 1 : 0);
    }
    // Lookup after a word is the same bigram; after the null history the
    // unigram. (The id 0xFFFFFFFF is the null history itself.)
    if (length == 2 && query[0] == reader->NullHistory()) continue;
    nlp_lm::LMBase::History after = 0;
    // Compared exactly, without a tolerance: both calls end in the same scoring code with the same
    // words.
    EXPECT_EQ(reader->Lookup(length == 1 ? reader->NullHistory() : query[0], query.back(), &after,
                             nullptr),
              score);
    EXPECT_EQ(after, query.back());
  }
  // A length above the stored order of 2 scores 0 and resets the count from -1 to 0. The null
  // history pointer shows that this output is optional.
  const uint32_t three[] = {0, 1, 2};
  int found = -1;
  EXPECT_EQ(reader->LookupNGram(three, 3, nullptr, &found), 0.0f);
  EXPECT_EQ(found, 0);
}

TEST(BigramModelReaderTest, NextWordsAreTheBestSecondWords) {
  const IdNGramModel model = lm_testing::Model(2);
  auto reader = lm_testing::Load<BigramModelReader>("BigramModelReader", WriteBigram(model));
  ASSERT_NE(reader, nullptr);
  const uint32_t the = reader->String2WordID("the");
  // Costs are stored instead of scores so that an ascending sort puts the best word first and
  // breaks ties by the smaller id, the order the reader promises.
  std::vector<std::pair<float, uint32_t>> expected;  // (-score, word)
  for (const auto& [gram, entry] : model.ngrams) {
    if (gram.size() == 2 && gram[0] == the) {
      expected.push_back({lm_testing::Quantized(-entry.log_prob), gram[1]});
    }
  }
  std::sort(expected.begin(), expected.end());
  int count = -1;
  std::vector<uint32_t> ids;
  std::vector<float> scores;
  std::vector<int> orders;
  // 0 asks for the full list and 2 for a cut one. The second round reuses the filled vectors, so
  // it also shows that old results are replaced and not appended to.
  for (int limit : {0, 2}) {
    reader->LookupNGramNextWordsContinuedBackoff(&the, 1, limit, &count, &ids, &scores, &orders);
    const size_t kept = limit == 0 ? expected.size() : 2;
    ASSERT_EQ(count, static_cast<int>(kept));
    for (size_t i = 0; i < kept; ++i) {
      EXPECT_EQ(ids[i], expected[i].second);
      // The sign turns the stored cost back into a score.
      EXPECT_EQ(scores[i], -expected[i].first);
      EXPECT_EQ(orders[i], 2);
    }
  }
  // No list after the unknown word: the outputs are left as they were.
  const uint32_t unknown = model.unknown;
  reader->LookupNGramNextWordsContinuedBackoff(&unknown, 1, 5, &count, &ids, &scores, &orders);
  EXPECT_EQ(count, 0);
  // The two ids are left over from the round with limit 2; only the count was reset.
  EXPECT_EQ(ids.size(), 2u);
}

TEST(BigramModelReaderTest, HistoriesAreThePreviousWord) {
  const IdNGramModel model = lm_testing::Model(2);
  auto reader = lm_testing::Load<BigramModelReader>("BigramModel", WriteBigram(model));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->NullHistory(), 0xFFFFFFFFu);
  EXPECT_EQ(reader->SentenceStartHistory(), model.sentence_start);
  EXPECT_EQ(reader->StoredMaxOrder(), 2);
  EXPECT_EQ(reader->UsedMaxOrder(), -1);
  uint32_t word = 0;
  int n = -1;
  EXPECT_TRUE(reader->FindHistory(reader->NullHistory(), &word, &n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(reader->FindHistory(3, &word, &n));
  EXPECT_EQ(word, 3u);
  // Ids start at 0, so the number of words is the first id past the largest one.
  EXPECT_FALSE(reader->FindHistory(model.words.size(), &word, &n));
  EXPECT_EQ(reader->LMType(), "i18n_input.engine.hmm.BigramModelReader");
}

TEST(BigramModelReaderTest, MalformedDataGivesItsStatus) {
  const IdNGramModel model = lm_testing::Model(2);
  const std::string bytes = WriteBigram(model);
  const std::string& table = model.word_id_table;
  auto with_data = [&](const std::string& data) { return table + data; };
  const std::string n1 = chunk_bytes::Le32(1);
  // The cases follow the order of the checks in the load, and each gets past the earlier ones.
  // With N = 1 the tables need 12 bytes and the fourth case has 8; the fifth has exactly the 18
  // bytes that N = 2 needs, so the offsets are reached; the sixth claims M = 2, which needs 18
  // bytes where 12 are given.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "[BigramModelReader] Empty chunk."},
      {with_data("\x01\x00"), "[BigramModelReader] Insufficient data to load bigram num limit."},
      {with_data(chunk_bytes::Le32(0)), "[BigramModelReader] The bigram num limit is 0."},
      {with_data(n1 + chunk_bytes::Le32(0)),
       "[BigramModelReader] Insufficient data to load offset, unigram and backoff tables."},
      // N = 2 with the offsets 3, 1.
      {with_data(chunk_bytes::Le32(2) + chunk_bytes::Le32(3) + chunk_bytes::Le32(1) +
                 std::string(6, '\0')),
       "[BigramModelReader] The offset table decreases."},
      {with_data(n1 + chunk_bytes::Le32(2) + std::string(4, '\0')),
       "[BigramModelReader] Insufficient data to load w2 index and conditional prob table."},
      // N = 1, M = 0: a data area of exactly 6 + 6N bytes has no room for the magic.
      {with_data(n1 + chunk_bytes::Le32(0) + std::string(4, '\0')),
       "[BigramModelReader] Insufficient data to load magic number."},
      {with_data(n1 + chunk_bytes::Le32(0) + std::string(8, '\0') + chunk_bytes::Le64(42)),
       "[BigramModelReader] Unexpected bigram model magic string."},
  };
  for (const Case& c : cases) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("BigramModelReader", c.bytes, &status), nullptr);
    EXPECT_EQ(std::string(status.message()), c.message);
  }
  // The magic is the last thing in the file, so every shorter prefix must fail. Which check fails
  // depends on the cut, hence only the message prefix is compared. Steps of 3 let the cuts fall at
  // varying distances from the 8-byte boundaries.
  for (size_t size = 0; size < bytes.size(); size += 3) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("BigramModelReader", bytes.substr(0, size), &status), nullptr);
    EXPECT_TRUE(absl::StartsWith(status.message(), "[BigramModelReader] ")) << size;
  }
  // The magic after the fill: the smallest model loads.
  EXPECT_NE(lm_testing::Load("BigramModelReader",
                             with_data(n1 + chunk_bytes::Le32(0) + std::string(8, '\0') +
                                       chunk_bytes::Le64(BigramModelReader::kMagic))),
            nullptr);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
