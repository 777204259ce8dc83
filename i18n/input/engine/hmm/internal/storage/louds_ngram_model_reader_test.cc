#include "i18n/input/engine/hmm/internal/storage/louds_ngram_model_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::IdNGramModel;
using tools::input_engine_lm::LabelForm;
using tools::input_engine_lm::LoudsOptions;
using tools::input_engine_lm::PlainNGramTable;
using tools::input_engine_lm::WriteLoudsNgramModel;

struct LoudsForm {
  LabelForm form;
  const char* name;
  const char* lm_type;
};
const LoudsForm kLoudsForms[] = {
    {LabelForm::k8, "Louds8NgramModel", "Louds8NgramModel"},
    {LabelForm::k16, "Louds16NgramModelReader", "Louds16NgramModel"},
    {LabelForm::kCompact, "CompactLoudsNgramModel", "CompactLoudsNgramModel"},
};

std::string WriteLouds(const IdNGramModel& model, LabelForm form, bool unk_penalty = false) {
  LoudsOptions options;
  options.form = form;
  options.use_unk_penalty = unk_penalty;
  auto bytes = WriteLoudsNgramModel(model, options);
  EXPECT_TRUE(bytes.ok()) << bytes.status();
  return bytes.ok() ? *bytes : std::string();
}

class LoudsNgramModelReaderTest : public testing::TestWithParam<LoudsForm> {};

INSTANTIATE_TEST_SUITE_P(Forms, LoudsNgramModelReaderTest, testing::ValuesIn(kLoudsForms),
                         [](const auto& info) { return std::string(info.param.lm_type); });

// Every n-gram (contexts of known and unknown words, longer than the order
// too) scores what the plain back-off table of the same counts gives.
TEST_P(LoudsNgramModelReaderTest, AgreesWithThePlainTable) {
  for (int order : {1, 2, 3}) {
    const IdNGramModel model = lm_testing::Model(order);
    const PlainNGramTable table(model, lm_testing::Quantized);
    auto reader = lm_testing::Load<LanguageModelReaderBase>(GetParam().name,
                                                            WriteLouds(model, GetParam().form));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->LMType(), GetParam().lm_type);
    EXPECT_EQ(reader->StoredMaxOrder(), order);
    for (const std::vector<uint32_t>& query : lm_testing::Queries(model, order + 1)) {
      const int n = static_cast<int>(query.size());
      EXPECT_EQ(reader->LookupNGram(query.data(), n, nullptr, nullptr),
                table.Score(query.data(), n, -50.0f))
          << "order " << order << " " << nlp_lm::LMBase::NGramToDebugString(query.data(), n);
    }
    // Scoring word by word through histories gives the same scores.
    for (const std::vector<uint32_t>& query : lm_testing::Queries(model, 3)) {
      nlp_lm::LMBase::History history = reader->NullHistory();
      for (size_t i = 0; i < query.size(); ++i) {
        const float score = reader->Lookup(history, query[i], &history, nullptr);
        ASSERT_EQ(score, table.Score(query.data(), static_cast<int>(i) + 1, -50.0f))
            << nlp_lm::LMBase::NGramToDebugString(query.data(), static_cast<int>(i) + 1);
      }
    }
  }
}

TEST_P(LoudsNgramModelReaderTest, VocabularyAndHistories) {
  const IdNGramModel model = lm_testing::Model(3);
  auto reader =
      lm_testing::Load<LanguageModelReaderBase>(GetParam().name, WriteLouds(model, GetParam().form));
  ASSERT_NE(reader, nullptr);
  const uint32_t v = static_cast<uint32_t>(model.words.size());
  EXPECT_EQ(reader->VocSize(), static_cast<int>(v));
  EXPECT_EQ(reader->MaxTermID(), v - 1);
  EXPECT_EQ(reader->SentenceStartID(), model.sentence_start);
  EXPECT_EQ(reader->SentenceEndID(), model.sentence_end);
  EXPECT_EQ(reader->UnkID(), model.unknown);
  EXPECT_EQ(reader->NoneID(), 0xFFFFFFFFu);
  EXPECT_TRUE(reader->IsValidWordId(0));
  EXPECT_EQ(reader->String2WordID("cat"), reader->StringPiece2WordID("cat"));
  EXPECT_EQ(reader->WordID2String(reader->String2WordID("cat")), "cat");
  EXPECT_EQ(reader->String2WordID("zebra"), model.unknown);
  EXPECT_EQ(reader->WordID2String(v + 5), "");
  // The sentence-start history is the unigram node of <s>.
  EXPECT_EQ(reader->SentenceStartHistory(), model.sentence_start + 1);
  nlp_lm::LMBase::History history = 99;
  // The last word's unigram is node V; the first id past the vocabulary
  // scores -50 exactly with the null history.
  reader->Lookup(0, v - 1, &history, nullptr);
  EXPECT_EQ(history, v);
  EXPECT_EQ(reader->Lookup(0, v, &history, nullptr), -50.0f);
  EXPECT_EQ(history, 0u);
  EXPECT_EQ(reader->Lookup(0, 0xFFFFFFFF, &history, nullptr), -50.0f);
  // A found trigram cannot be extended: its history is its back-off context.
  const uint32_t the = reader->String2WordID("the");
  const uint32_t cat = reader->String2WordID("cat");
  const uint32_t sat = reader->String2WordID("sat");
  nlp_lm::LMBase::History after_the_cat = 0;
  reader->Lookup(reader->SentenceStartHistory(), the, &history, nullptr);
  reader->Lookup(history, cat, &after_the_cat, nullptr);
  reader->Lookup(after_the_cat, sat, &history, nullptr);
  nlp_lm::LMBase::History after_cat = 0;
  reader->Lookup(0, cat, &after_cat, nullptr);
  nlp_lm::LMBase::History after_cat_sat = 0;
  reader->Lookup(after_cat, sat, &after_cat_sat, nullptr);
  EXPECT_EQ(history, after_cat_sat);
  // Unsupported history operations answer neutrally.
  uint32_t words[4];
  int nwords = 0;
  EXPECT_FALSE(reader->FindHistory(1, words, &nwords));
  EXPECT_EQ(reader->GetHistoryFromNGram(words, 0), 0u);
}

TEST_P(LoudsNgramModelReaderTest, UnknownWordPenalty) {
  const IdNGramModel model = lm_testing::Model(2);
  auto plain =
      lm_testing::Load<LanguageModelReaderBase>(GetParam().name, WriteLouds(model, GetParam().form));
  auto penalized = lm_testing::Load<LanguageModelReaderBase>(
      GetParam().name, WriteLouds(model, GetParam().form, /*unk_penalty=*/true));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(penalized, nullptr);
  EXPECT_EQ(penalized->Lookup(0, model.unknown, nullptr, nullptr),
            plain->Lookup(0, model.unknown, nullptr, nullptr) - 14.0f);
  EXPECT_EQ(penalized->Lookup(0, 0, nullptr, nullptr), plain->Lookup(0, 0, nullptr, nullptr));
}

TEST_P(LoudsNgramModelReaderTest, NextWordsFollowTheBackoffChain) {
  const IdNGramModel model = lm_testing::Model(3);
  const PlainNGramTable table(model, lm_testing::Quantized);
  auto reader =
      lm_testing::Load<LanguageModelReaderBase>(GetParam().name, WriteLouds(model, GetParam().form));
  ASSERT_NE(reader, nullptr);
  int count = -1;
  std::vector<uint32_t> ids = {7};
  std::vector<float> scores = {1.0f};
  const uint32_t context[] = {reader->String2WordID("the"), reader->String2WordID("cat")};
  reader->LookupNGramNextWordsContinuedBackoff(context, 2, 0, &count, &ids, &scores, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ids.empty());
  // After the null history nothing is proposed (unigrams are not listed).
  reader->LookupNGramNextWordsContinuedBackoff(context, 0, 5, &count, &ids, &scores, nullptr);
  EXPECT_EQ(count, 0);
  // Every word that follows "the cat" or "cat", each with its score.
  std::set<uint32_t> expected;
  for (const auto& [gram, entry] : model.ngrams) {
    if ((gram.size() == 3 && gram[0] == context[0] && gram[1] == context[1]) ||
        (gram.size() == 2 && gram[0] == context[1])) {
      expected.insert(gram.back());
    }
  }
  for (int limit : {1, 2, 100}) {
    reader->LookupNGramNextWordsContinuedBackoff(context, 2, limit, &count, &ids, &scores,
                                                 nullptr);
    ASSERT_EQ(count, std::min<int>(limit, expected.size()));
    ASSERT_EQ(ids.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(expected.count(ids[i]));
      const uint32_t trigram[] = {context[0], context[1], ids[i]};
      EXPECT_EQ(scores[i], table.Score(trigram, 3, -50.0f));
    }
  }
}

// The next words as the list of the proposal keeps them: the children of
// the context's node (the longest context the model holds) in id order,
// then those of its back-off, each scored once (the table's score of the
// whole n-gram), the first `limit` kept as they come and then arranged as a
// min-heap on score that every later word at least as good as its least
// enters, the least leaving; the list in that heap's order.
std::vector<std::pair<uint32_t, float>> ExpectedNextWords(const IdNGramModel& model,
                                                         const PlainNGramTable& table,
                                                         uint32_t first, uint32_t last,
                                                         size_t limit) {
  std::vector<std::vector<uint32_t>> levels;
  if (model.ngrams.count({first, last}) != 0) levels.push_back({first, last});
  levels.push_back({last});
  std::set<uint32_t> seen;
  std::vector<std::pair<float, uint32_t>> best;
  auto score_less = [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b) {
    return a.first > b.first;
  };
  for (const std::vector<uint32_t>& context : levels) {
    if (seen.size() >= limit) break;
    for (const auto& [gram, entry] : model.ngrams) {
      if (gram.size() != context.size() + 1 ||
          !std::equal(context.begin(), context.end(), gram.begin())) {
        continue;
      }
      const uint32_t word = gram.back();
      if (!seen.insert(word).second) continue;
      const uint32_t trigram[] = {first, last, word};
      const float score = table.Score(trigram, 3, -50.0f);
      if (seen.size() <= limit) {
        best.emplace_back(score, word);
        if (seen.size() == limit) std::make_heap(best.begin(), best.end(), score_less);
      } else if (score >= best.front().first) {
        best.emplace_back(score, word);
        std::push_heap(best.begin(), best.end(), score_less);
        std::pop_heap(best.begin(), best.end(), score_less);
        best.pop_back();
      }
    }
  }
  std::vector<std::pair<uint32_t, float>> out;
  for (const auto& [score, word] : best) out.emplace_back(word, score);
  return out;
}

// Contexts with many followers, many of them of equal counts, and longer
// contexts that hold a few of them: for every two-word context and limits
// below, at and above the followers' count, the words, their scores and
// their order are those of the list the proposal keeps. The second corpus
// gives one word hundreds of followers over many score levels, so that
// later followers enter the list through every level and some levels keep
// none; it is asked after that word and a few others.
TEST_P(LoudsNgramModelReaderTest, NextWordsAreTheBestInTheOrderOfTheirHeap) {
  std::vector<std::vector<std::vector<std::string>>> corpora(2);
  for (int i = 0; i < 60; ++i) {
    const std::string word = "w" + std::to_string(i);
    for (int k = 0; k <= i % 7; ++k) corpora[0].push_back({"x", word});
    if (i % 9 == 0) corpora[0].push_back({"y", "x", word});
    if (i % 13 == 0) corpora[0].push_back({"z", "x", word, "x", "w1"});
  }
  for (int i = 0; i < 240; ++i) {
    const std::string word = "v" + std::to_string(i);
    for (int k = 0; k <= (i * 37) % 41; ++k) corpora[1].push_back({"x", word});
    if (i % 5 == 0) corpora[1].push_back({"y", "x", word});
    if (i % 7 == 0) corpora[1].push_back({"x", word, "y"});
  }
  const std::vector<std::vector<std::string>> last_words = {{}, {"x", "y", "v0", "v7"}};
  for (size_t c = 0; c < corpora.size(); ++c) {
    auto ids = tools::input_engine_lm::AssignWordIds(
        tools::input_engine_lm::TrainNGramModel(corpora[c], 3));
    ASSERT_TRUE(ids.ok()) << ids.status();
    const IdNGramModel& model = *ids;
    const PlainNGramTable table(model, lm_testing::Quantized);
    auto reader = lm_testing::Load<LanguageModelReaderBase>(GetParam().name,
                                                            WriteLouds(model, GetParam().form));
    ASSERT_NE(reader, nullptr);
    std::vector<uint32_t> lasts;
    for (uint32_t id = 0; id <= model.max_term_id(); ++id) {
      if (last_words[c].empty() || std::count(last_words[c].begin(), last_words[c].end(),
                                              model.words[id]) != 0) {
        lasts.push_back(id);
      }
    }
    int count = 0;
    std::vector<uint32_t> next;
    std::vector<float> scores;
    for (uint32_t first = 0; first <= model.max_term_id(); ++first) {
      for (uint32_t last : lasts) {
        for (int limit : {1, 3, 20, 59, 100, 250}) {
          const uint32_t context[] = {first, last};
          reader->LookupNGramNextWordsContinuedBackoff(context, 2, limit, &count, &next, &scores,
                                                       nullptr);
          std::vector<std::pair<uint32_t, float>> found;
          for (int i = 0; i < count; ++i) found.emplace_back(next[i], scores[i]);
          ASSERT_EQ(found, ExpectedNextWords(model, table, first, last, limit))
              << model.words[first] << " " << model.words[last] << ", limit " << limit;
        }
      }
    }
  }
}

// Offsets of the first records of a file.
struct Layout {
  size_t metadata_end;
  size_t ngram_scores_end;
  size_t backoff_scores_end;
};
Layout LayoutOf(const std::string& bytes) {
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u64 = [&](size_t at) {
    uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
  };
  auto round8 = [](size_t n) { return (n + 7) / 8 * 8; };
  Layout layout;
  layout.metadata_end = round8(4 + u32(0));
  layout.ngram_scores_end = layout.metadata_end + 8 + round8(u64(layout.metadata_end));
  layout.backoff_scores_end = layout.ngram_scores_end + 8 + round8(u64(layout.ngram_scores_end));
  return layout;
}

TEST(LoudsNgramModelReaderLoadTest, TruncatedAndMalformedFilesGiveTheirStatus) {
  const std::string bytes = WriteLouds(lm_testing::Model(3), LabelForm::kCompact);
  const Layout layout = LayoutOf(bytes);
  std::string garbage_metadata = bytes;
  garbage_metadata[4] = '\xFF';  // a field tag of field number 0x1F... with a bad wire type
  garbage_metadata[5] = '\xFF';
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "[LoudsNgramModelReader] Can't read meta data string."},
      {bytes.substr(0, 3), "[LoudsNgramModelReader] Can't read meta data string."},
      {garbage_metadata, "[LoudsNgramModelReader] Parse meta data failed."},
      {bytes.substr(0, layout.metadata_end), "[LoudsNgramModelReader] Failed to read ngram score chunk."},
      {bytes.substr(0, layout.metadata_end + 12),
       "[LoudsNgramModelReader] Failed to read ngram score chunk."},
      {bytes.substr(0, layout.ngram_scores_end),
       "[LoudsNgramModelReader] Failed to read backoff score chunk."},
      {bytes.substr(0, layout.backoff_scores_end),
       "[LoudsNgramModelReader] Failed to read louds trie."},
  };
  for (const Case& c : cases) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("CompactLoudsNgramModelReader", c.bytes, &status), nullptr);
    EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
    EXPECT_EQ(std::string(status.message()), c.message);
  }
  // Every shorter prefix fails cleanly with the reader's own message.
  for (size_t size = 0; size < bytes.size(); size += 4) {
    absl::Status status;
    EXPECT_EQ(lm_testing::Load("CompactLoudsNgramModelReader", bytes.substr(0, size), &status),
              nullptr);
    EXPECT_TRUE(absl::StartsWith(status.message(), "[LoudsNgramModelReader] ")) << size;
  }
  absl::Status status;
  EXPECT_NE(lm_testing::Load("CompactLoudsNgramModelReader", bytes, &status), nullptr) << status;
}

// A back-off entry that does not lead to a smaller node (here every node
// backs off to itself) is taken as the root: lookups end.
TEST(LoudsNgramModelReaderLoadTest, BackoffLoopsEndAtTheRoot) {
  const IdNGramModel model = lm_testing::Model(3);
  const std::string bytes = WriteLouds(model, LabelForm::kCompact);
  // The labels and the bit vector follow the back-off codes; then comes the
  // back-off node table, then the word-id table.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u64 = [&](size_t at) {
    uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
  };
  auto round8 = [](uint64_t n) { return (n + 7) / 8 * 8; };
  const size_t labels = LayoutOf(bytes).backoff_scores_end;
  const size_t bits = labels + 8 + round8((uint64_t{u32(labels)} * u32(labels + 4) + 31) / 32 * 4);
  const size_t table = bits + 8 + round8(u64(bits));
  const uint32_t nodes = u32(table);
  std::vector<uint32_t> self(nodes);
  for (uint32_t k = 0; k < nodes; ++k) self[k] = k;
  FlatVector<32> loops;
  ASSERT_TRUE(loops.Build(self));
  const std::string looped =
      bytes.substr(0, table) + chunk_bytes::PersistedBytes(loops) + model.word_id_table;
  auto reader = lm_testing::Load<LanguageModelReaderBase>("CompactLoudsNgramModel", looped);
  ASSERT_NE(reader, nullptr);
  for (const std::vector<uint32_t>& query : lm_testing::Queries(model, 3)) {
    const float score =
        reader->LookupNGram(query.data(), static_cast<int>(query.size()), nullptr, nullptr);
    EXPECT_LE(score, 20.0f);
  }
}

TEST(LoudsNgramModelReaderLoadTest, RefusesVocabulariesTheLabelsCannotHold) {
  // 300 words: a 16-bit file read as 8-bit labels would cut every id.
  std::vector<std::vector<std::string>> sentences;
  for (int i = 0; i < 300; ++i) sentences.push_back({"w" + std::to_string(i)});
  auto model = tools::input_engine_lm::AssignWordIds(
      tools::input_engine_lm::TrainNGramModel(sentences, 2));
  ASSERT_TRUE(model.ok());
  EXPECT_FALSE(WriteLoudsNgramModel(*model, {LabelForm::k8}).ok());
  absl::Status status;
  EXPECT_EQ(lm_testing::Load("Louds8NgramModelReader", WriteLouds(*model, LabelForm::k16), &status),
            nullptr);
  EXPECT_EQ(std::string(status.message()), "[LoudsNgramModelReader] The vocabulary does not fit the trie's labels.");
  EXPECT_NE(lm_testing::Load("Louds16NgramModelReader", WriteLouds(*model, LabelForm::k16)), nullptr);
}

TEST(LoudsNgramModelReaderLoadTest, LoadFromFileMapsTheFile) {
  const tools::TempDir dir("louds_ngram_model_reader_test");
  const std::string path = (dir.path() / "louds_model.bin").string();
  {
    const std::string bytes = WriteLouds(lm_testing::Model(2), LabelForm::kCompact);
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  CompactLoudsNgramModelReader reader;
  EXPECT_TRUE(reader.LoadFromFile(path, "").ok());
  EXPECT_EQ(reader.StoredMaxOrder(), 2);
  const absl::Status missing = reader.LoadFromFile(path + ".missing", "");
  EXPECT_EQ(std::string(missing.message()), "[LoudsNgramModelReader] Create memory chunk failed.");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
