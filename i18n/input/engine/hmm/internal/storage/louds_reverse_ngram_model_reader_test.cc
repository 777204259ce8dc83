/*
 * Checks the reader against models written in memory, in all three label widths. The expected
 * scores come from PlainNGramTable, a separate lookup over the same IdNGramModel, and are compared
 * for exact equality. The parameterized tests cover scoring by word ids and by chained histories,
 * the contents of a history, and next-word lists. The last test feeds cut or altered bytes to the
 * loader and checks the status messages.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_reverse_ngram_model_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/language_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::IdNGramModel;
using tools::input_engine_lm::LabelForm;
using tools::input_engine_lm::LoudsOptions;
using tools::input_engine_lm::PlainNGramTable;
using tools::input_engine_lm::WriteLoudsReverseNgramModel;

// `form` selects the width the writer uses and `name` the registered reader that loads the bytes,
// so the two must agree; `lm_type` is what LMType() has to return.
struct ReverseForm {
  LabelForm form;
  const char* name;
  const char* lm_type;
};
const ReverseForm kReverseForms[] = {
    {LabelForm::k8, "LoudsReverse8NgramModel", "LoudsReverse8NgramModel"},
    {LabelForm::k16, "LoudsReverse16NgramModelReader", "LoudsReverse16NgramModel"},
    {LabelForm::kCompact, "CompactLoudsReverseNgramModel", "CompactLoudsReverseNgramModel"},
};

// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed write
// the empty string goes on to the loader, which rejects it.
std::string WriteReverse(const IdNGramModel& model, LabelForm form) {
  LoudsOptions options;
  options.form = form;
  auto bytes = WriteLoudsReverseNgramModel(model, options);
  EXPECT_TRUE(bytes.ok()) << bytes.status();
  return bytes.ok() ? *bytes : std::string();
}

class LoudsReverseNgramModelReaderTest : public testing::TestWithParam<ReverseForm> {};

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Forms, LoudsReverseNgramModelReaderTest, testing::ValuesIn(kReverseForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The unknown word always carries the penalty, found or not.
float ReverseExpected(const PlainNGramTable& table, const IdNGramModel& model, const uint32_t* ids,
               int n, int* found) {
  // The reader counts the root as order 1 even when the word is in no list, so the table's count
  // is raised to at least 1.
  float score = table.Score(ids, n, -50.0f, found);
  *found = std::max(*found, 1);
  if (ids[n - 1] == model.unknown) score += -14.0f;
  return score;
}

// The reader's scores are decoded from 8-bit codes, so the table is given lm_testing::Quantized to
// make exact float comparison possible.
TEST_P(LoudsReverseNgramModelReaderTest, AgreesWithThePlainTable) {
  for (int order : {2, 3, 4}) {
    const IdNGramModel model = lm_testing::Model(order);
    const PlainNGramTable table(model, lm_testing::Quantized);
    auto reader = lm_testing::Load<LanguageModelReaderBase>(GetParam().name,
                                                            WriteReverse(model, GetParam().form));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->LMType(), GetParam().lm_type);
    EXPECT_EQ(reader->StoredMaxOrder(), order);
    for (const std::vector<uint32_t>& query : lm_testing::Queries(model, std::min(order + 1, 3))) {
      const int n = static_cast<int>(query.size());
      // The expected count is at least 1, so a lookup that left this -1 untouched would fail the
      // comparison.
      int found = -1;
      int expected_found = -1;
      EXPECT_EQ(reader->LookupNGram(query.data(), n, nullptr, &found),
                ReverseExpected(table, model, query.data(), n, &expected_found))
          << "order " << order << " " << nlp_lm::LMBase::NGramToDebugString(query.data(), n);
      EXPECT_EQ(found, expected_found);
    }
    if (order > 3) continue;  // a history holds two context words
    for (const std::vector<uint32_t>& query : lm_testing::Queries(model, 3)) {
      nlp_lm::LMBase::History history = reader->NullHistory();
      // Each step scores one more word from the history alone, while the table sees the whole
      // prefix. The two agree only if the history keeps all the context the model can use.
      for (size_t i = 0; i < query.size(); ++i) {
        int found = 0;
        int expected_found = 0;
        const float score = reader->Lookup(history, query[i], &history, &found);
        ASSERT_EQ(score, ReverseExpected(table, model, query.data(), static_cast<int>(i) + 1,
                                  &expected_found))
            << nlp_lm::LMBase::NGramToDebugString(query.data(), static_cast<int>(i) + 1);
      }
    }
  }
}

// At order 3 a history needs at most two context words. After "the cat sat" it must equal the one
// reached from "cat sat" alone, which shows that nothing of the dropped word lingers.
TEST_P(LoudsReverseNgramModelReaderTest, HistoriesHoldTheTwoShortestContexts) {
  const IdNGramModel model = lm_testing::Model(3);
  auto reader =
      lm_testing::Load<LanguageModelReaderBase>(GetParam().name, WriteReverse(model, GetParam().form));
  ASSERT_NE(reader, nullptr);
  const uint32_t the = reader->String2WordID("the");
  const uint32_t cat = reader->String2WordID("cat");
  const uint32_t sat = reader->String2WordID("sat");
  nlp_lm::LMBase::History history = 0;
  reader->Lookup(0, the, &history, nullptr);
  const uint64_t the_node = history;
  EXPECT_NE(the_node, 0u);
  EXPECT_EQ(history >> 32, 0u);
  reader->Lookup(history, cat, &history, nullptr);
  const uint64_t cat_node = history & 0xFFFFFFFF;
  EXPECT_NE(cat_node, 0u);
  EXPECT_NE(history >> 32, 0u);  // "the cat"
  reader->Lookup(history, sat, &history, nullptr);
  // The oldest word has been dropped: "cat sat" and "sat" remain.
  nlp_lm::LMBase::History from_cat = 0;
  reader->Lookup(0, cat, &from_cat, nullptr);
  nlp_lm::LMBase::History from_cat_sat = 0;
  reader->Lookup(from_cat, sat, &from_cat_sat, nullptr);
  EXPECT_EQ(history, from_cat_sat);
  // The sentence-start history is the context "<s>".
  nlp_lm::LMBase::History start = 0;
  // Looking the start word up from an empty history takes the same trie walk as the loader does,
  // so the two values must match.
  reader->Lookup(0, model.sentence_start, &start, nullptr);
  EXPECT_EQ(reader->SentenceStartHistory(), start);
  EXPECT_EQ(reader->VocSize(), static_cast<int>(model.words.size()));
  EXPECT_EQ(reader->WordID2String(the), "the");
}

TEST_P(LoudsReverseNgramModelReaderTest, NextWordsAtTheirLongestContext) {
  const IdNGramModel model = lm_testing::Model(3);
  const PlainNGramTable table(model, lm_testing::Quantized);
  auto reader =
      lm_testing::Load<LanguageModelReaderBase>(GetParam().name, WriteReverse(model, GetParam().form));
  ASSERT_NE(reader, nullptr);
  const uint32_t context[] = {reader->String2WordID("the"), reader->String2WordID("dog")};
  int count = -1;
  // The outputs start with stale values to show that a limit of 0 still clears them.
  std::vector<uint32_t> ids = {5};
  std::vector<float> scores = {1.0f};
  std::vector<int> orders = {1};
  reader->LookupNGramNextWordsContinuedBackoff(context, 2, 0, &count, &ids, &scores, &orders);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ids.empty() && scores.empty() && orders.empty());
  // This id matches no context, which leaves only the root; the empty result shows that unigrams
  // are not offered.
  const uint32_t unknown_context[] = {static_cast<uint32_t>(model.words.size())};
  reader->LookupNGramNextWordsContinuedBackoff(unknown_context, 1, 5, &count, &ids, &scores,
                                               &orders);
  EXPECT_EQ(count, 0);
  std::set<uint32_t> expected;
  // Collects the words that follow "the dog" as trigrams or "dog" as bigrams. The set merges a
  // word found in both, just as the reader lists it once.
  for (const auto& [gram, entry] : model.ngrams) {
    if ((gram.size() == 3 && gram[0] == context[0] && gram[1] == context[1]) ||
        (gram.size() == 2 && gram[0] == context[1])) {
      expected.insert(gram.back());
    }
  }
  reader->LookupNGramNextWordsContinuedBackoff(context, 2, 100, &count, &ids, &scores, &orders);
  ASSERT_EQ(static_cast<size_t>(count), expected.size());
  EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()), expected);
  for (int i = 0; i < count; ++i) {
    // The score and order must be those of the longest context that has the word: 3 for a stored
    // trigram, 2 after one back-off.
    const uint32_t trigram[] = {context[0], context[1], ids[i]};
    int found = 0;
    EXPECT_EQ(scores[i], table.Score(trigram, 3, -50.0f, &found));
    EXPECT_EQ(orders[i], found);
  }
  // With a limit the best ones are kept.
  std::vector<float> all = scores;
  // Both lists are sorted in descending order before comparing, because the reader returns its
  // words unsorted.
  std::sort(all.rbegin(), all.rend());
  reader->LookupNGramNextWordsContinuedBackoff(context, 2, 2, &count, &ids, &scores, &orders);
  ASSERT_EQ(count, 2);
  std::sort(scores.rbegin(), scores.rend());
  EXPECT_EQ(scores, std::vector<float>(all.begin(), all.begin() + 2));
}

TEST(LoudsReverseNgramModelReaderLoadTest, MalformedFilesGiveTheirStatus) {
  const IdNGramModel model = lm_testing::Model(3);
  const std::string bytes = WriteReverse(model, LabelForm::kCompact);
  proto::LoudsNGramModelMetadata order_one;
  order_one.set_max_order(1);
  // The writer refuses order 1, as the last check shows, so such a file is made by overwriting the
  // metadata after its 4-byte length. The equal length keeps every later piece in place, and
  // loading gets as far as the order check.
  std::string low_order = bytes;
  {
    // Same length as the written metadata (field 1 alone).
    const std::string replacement = order_one.SerializeAsString();
    uint32_t length;
    std::memcpy(&length, bytes.data(), 4);
    ASSERT_EQ(length, replacement.size());
    low_order.replace(4, replacement.size(), replacement);
  }
  // Eight bytes hold just the metadata piece: 4 of length and 2 of message, filled up to 8. The
  // next read, of the back-off codes, is then the one that fails.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "[LoudsReverseNgramModelReader] Can't read meta data string."},
      {bytes.substr(0, 8), "[LoudsReverseNgramModelReader] Failed to read backoff score chunk."},
      {low_order, "[LoudsReverseNgramModelReader] The model's order is below 2."},
  };
  for (const Case& c : cases) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("CompactLoudsReverseNgramModel", c.bytes, &status), nullptr);
    EXPECT_EQ(std::string(status.message()), c.message);
  }
  // Cuts the file at every multiple of 4 below its size, so that each piece is missing or
  // incomplete in turn. The prefix shows that the reader itself reported the failure.
  for (size_t size = 0; size < bytes.size(); size += 4) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("CompactLoudsReverseNgramModel", bytes.substr(0, size), &status),
              nullptr);
    EXPECT_TRUE(absl::StartsWith(status.message(), "[LoudsReverseNgramModelReader] ")) << size;
  }
  EXPECT_FALSE(WriteLoudsReverseNgramModel(lm_testing::Model(1)).ok());
}

}  // namespace
}  // namespace i18n_input::engine::hmm
