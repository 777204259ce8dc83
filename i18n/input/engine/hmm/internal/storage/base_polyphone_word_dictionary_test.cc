#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/testing/polyphone_writer.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using polyphone_writer::Character;
using polyphone_writer::Word;

// Character 0x884C with two readings in context (5, 6, 7) and one word in
// another context; 0x957F whose words all have another context; an 8-byte
// token.
const std::vector<Character> kCharacters = {
    {0x884C,
     {{"hang", {5, 6, 7}, 5000}, {"xing", {5, 6, 7}, 10000}, {"hang", {1, 1, 1}, 2500}}},
    {0x957F, {{"zhang", {9, 9, 9}, 10000}}},
    {0x4E50, {{"abcdefgh", {5, 6, 7}, 2000}}},
    {0x4E00, {}},
};

std::unique_ptr<BasePolyphoneWordDictionary> Loaded(const std::string& bytes) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("BasePolyphoneWordDictionary");
  auto* d = dynamic_cast<BasePolyphoneWordDictionary*>(model.get());
  EXPECT_NE(d, nullptr);
  if (d == nullptr) return nullptr;
  const absl::StatusOr<uint64_t> used = d->LoadFromMemoryChunk(ChunkOf(bytes), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (!used.ok()) return nullptr;
  EXPECT_EQ(*used, bytes.size());
  model.release();
  return std::unique_ptr<BasePolyphoneWordDictionary>(d);
}

TEST(BasePolyphoneWordDictionaryTest, GenerationScores) {
  const std::string bytes = PersistedBytes(*polyphone_writer::Write(kCharacters));
  const auto d = Loaded(bytes);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetSerializedSizeInBytes(), bytes.size());
  EXPECT_EQ(PersistedBytes(*d), bytes);
  EXPECT_EQ(d->GetClassName(), "BasePolyphoneWordDictionary");
  EXPECT_EQ(d->GetNgramOrder(), 3);
  EXPECT_EQ(d->BeginOfSentence(), 1);
  EXPECT_TRUE(d->IsPolyphoneCharacter(0x957F));
  EXPECT_FALSE(d->IsPolyphoneCharacter(0x41));
  EXPECT_EQ(d->GetPolyphoneCharacterIndex(0x4E50), 2);

  const std::vector<int32_t> context = {5, 6, 7, 8};
  struct Case {
    const char* name;
    int32_t code_point;
    const char* token;
    absl::optional<float> score;
  } cases[] = {
      {"probability 5000", 0x884C, "hang", std::log(0.5f)},
      {"probability 10000", 0x884C, "xing", 0.0f},
      {"other token: fallback", 0x884C, "heng", std::log(0.3f) - 2.0f},
      {"no word in this context", 0x957F, "zhang", absl::nullopt},
      {"not a polyphone", 0x41, "a", absl::nullopt},
      {"no words", 0x4E00, "yi", absl::nullopt},
      {"8-byte token in full", 0x4E50, "abcdefgh", std::log(0.2f)},
      {"prefix of an 8-byte token", 0x4E50, "abcdefg", std::log(0.3f) - 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const absl::optional<float> score = d->GetGenerationScore(c.code_point, c.token, 0, -2.0f, context);
    ASSERT_EQ(score.has_value(), c.score.has_value());
    if (score.has_value()) {
      EXPECT_FLOAT_EQ(*score, *c.score);
    }
  }
  d->SetFallbackFactor(0.5f);
  EXPECT_FLOAT_EQ(*d->GetGenerationScore(0x884C, "heng", 0, -2.0f, context), std::log(0.5f) - 2.0f);
}

// Characters are found by code point whatever their order in the table:
// every record of a table of thousands, none past the declared count, the
// first record of a code point a damaged table repeats (with its own
// words), and after a second load only the second table's characters.
TEST(BasePolyphoneWordDictionaryTest, FindsEachCharacterByItsFirstRecord) {
  std::vector<Character> characters;
  for (int32_t i = 0; i < 4000; ++i) {
    // Code points out of order, spread over the CJK block.
    characters.push_back({0x4E00 + (i * 7919) % 20000, {{"a", {1, 1, 1}, 5000}}});
  }
  // A repeat of the 11th record's code point, with another word.
  characters.push_back({characters[10].code_point, {{"b", {1, 1, 1}, 10000}}});
  polyphone_writer::Tables tables = polyphone_writer::TablesOf(characters);
  const auto d = Loaded(polyphone_writer::ImageOf(tables));
  ASSERT_NE(d, nullptr);
  for (int32_t i = 0; i < 4000; ++i) {
    ASSERT_EQ(d->GetPolyphoneCharacterIndex(characters[i].code_point), i) << i;
  }
  const std::vector<int32_t> context = {1, 1, 1};
  EXPECT_FLOAT_EQ(*d->GetGenerationScore(characters[10].code_point, "a", 0, -2.0f, context),
                  std::log(0.5f));
  for (int32_t absent : {0x41, 0x4DFF, 0x4E00 + 20000, -1}) {
    EXPECT_FALSE(d->IsPolyphoneCharacter(absent)) << absent;
  }

  // Records past the declared count are not characters (the tables as
  // constructed, unchecked).
  tables.metadata.set_num_characters(100);
  const auto declared = polyphone_writer::FromTables(tables);
  EXPECT_EQ(declared->GetPolyphoneCharacterIndex(characters[99].code_point), 99);
  EXPECT_EQ(declared->GetPolyphoneCharacterIndex(characters[100].code_point), -1);

  // A second load replaces the characters.
  const std::string other = PersistedBytes(*polyphone_writer::Write(kCharacters));
  ASSERT_TRUE(d->LoadFromMemoryChunk(ChunkOf(other), "").ok());
  EXPECT_EQ(d->GetPolyphoneCharacterIndex(0x4E50), 2);
  EXPECT_FALSE(d->IsPolyphoneCharacter(characters[1].code_point));
}

// A character's words in the order of their contexts, as the data tool
// writes them, answer every query as the same words in any other order: the
// first word of the context with the token (two words of one context and
// token keep their order), the fallback where the context has words but not
// the token, and nothing where it has none, at either end of the
// character's words and between them.
TEST(BasePolyphoneWordDictionaryTest, WordsInContextOrderAnswerAsInAnyOrder) {
  std::vector<Word> words;
  for (int32_t a = 1; a <= 6; ++a) {
    for (int32_t b = 1; b <= 6; ++b) {
      words.push_back({a % 2 == 0 ? "hang" : "xing", {a, b, a * b}, static_cast<uint32_t>(100 * a + b)});
    }
  }
  // Two words of one context and token: the first is read.
  words.push_back({"zhong", {3, 3, 9}, 7000});
  words.push_back({"zhong", {3, 3, 9}, 9000});
  std::vector<Word> ordered = words;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Word& x, const Word& y) { return x.context < y.context; });
  std::vector<Word> shuffled;
  for (size_t i = 0; i < words.size(); ++i) shuffled.push_back(words[(i * 11) % words.size()]);
  ASSERT_NE(shuffled[1].context, words[1].context);
  const auto d_ordered =
      Loaded(PersistedBytes(*polyphone_writer::Write({{0x884C, ordered}, {0x957F, ordered}})));
  const auto d_shuffled =
      Loaded(PersistedBytes(*polyphone_writer::Write({{0x884C, shuffled}, {0x957F, shuffled}})));
  ASSERT_NE(d_ordered, nullptr);
  ASSERT_NE(d_shuffled, nullptr);
  for (int32_t a = 0; a <= 7; ++a) {
    for (int32_t b = 0; b <= 7; ++b) {
      for (int32_t c : {a * b, a * b + 1}) {
        for (const char* token : {"hang", "xing", "zhong", "yin"}) {
          for (int32_t code_point : {0x884C, 0x957F}) {
            const std::vector<int32_t> context = {a, b, c};
            SCOPED_TRACE(testing::Message() << a << " " << b << " " << c << " " << token);
            EXPECT_EQ(d_ordered->GetGenerationScore(code_point, token, 0, -2.0f, context),
                      d_shuffled->GetGenerationScore(code_point, token, 0, -2.0f, context));
          }
        }
      }
    }
  }
  const std::vector<int32_t> context = {3, 3, 9};
  EXPECT_FLOAT_EQ(*d_ordered->GetGenerationScore(0x884C, "xing", 0, -2.0f, context),
                  std::log(0.0303f));
  EXPECT_FLOAT_EQ(*d_ordered->GetGenerationScore(0x884C, "zhong", 0, -2.0f, context),
                  std::log(0.7f));
  EXPECT_FLOAT_EQ(*d_ordered->GetGenerationScore(0x957F, "yin", 0, -2.0f, context),
                  std::log(0.3f) - 2.0f);
  EXPECT_EQ(d_ordered->GetGenerationScore(0x957F, "xing", 0, -2.0f, {3, 3, 10}), absl::nullopt);
}

TEST(BasePolyphoneWordDictionaryTest, RefusesTablesThatDoNotFit) {
  using Adjust = void (*)(polyphone_writer::Tables*);
  struct Case {
    const char* name;
    Adjust adjust;
    const char* message;
  } cases[] = {
      {"more characters than records",
       [](polyphone_writer::Tables* t) { t->metadata.set_num_characters(5); },
       "The tables do not match the meta data."},
      {"more words than records",
       [](polyphone_writer::Tables* t) { t->metadata.set_num_words(99); },
       "The tables do not match the meta data."},
      {"negative count", [](polyphone_writer::Tables* t) { t->metadata.set_num_words(-1); },
       "The tables do not match the meta data."},
      {"first word beyond the words",
       [](polyphone_writer::Tables* t) { polyphone_writer::SetInt32(&t->characters, 12 + 4, 50); },
       "The tables do not match the meta data."},
      {"first words out of order",
       [](polyphone_writer::Tables* t) { polyphone_writer::SetInt32(&t->characters, 12 + 4, 0); polyphone_writer::SetInt32(&t->characters, 4, 2); },
       "The tables do not match the meta data."},
      {"token offset beyond the tokens",
       [](polyphone_writer::Tables* t) { polyphone_writer::SetInt32(&t->characters, 8, 4096); },
       "The tables do not match the meta data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    polyphone_writer::Tables tables = polyphone_writer::TablesOf(kCharacters);
    c.adjust(&tables);
    BasePolyphoneWordDictionary d;
    const absl::StatusOr<uint64_t> used =
        d.LoadFromMemoryChunk(ChunkOf(polyphone_writer::ImageOf(tables)), "");
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(used.status().message(), std::string("[BasePolyphoneWordDictionary] ") + c.message);
    EXPECT_FALSE(d.IsPolyphoneCharacter(0x884C)) << "nothing of the image stays";
  }
}

TEST(BasePolyphoneWordDictionaryTest, TruncatedImages) {
  const std::string bytes = PersistedBytes(*polyphone_writer::Write(kCharacters));
  const polyphone_writer::Tables tables = polyphone_writer::TablesOf(kCharacters);
  const uint64_t metadata_end = (4 + tables.metadata.ByteSizeLong() + 7) / 8 * 8;
  const uint64_t characters_end = metadata_end + 8 + (tables.characters.size() + 7) / 8 * 8;
  const uint64_t words_end = characters_end + 8 + (tables.words.size() + 7) / 8 * 8;
  struct Case {
    uint64_t size;
    const char* message;
  } cases[] = {
      {0, "Failed to load the meta data."},
      {metadata_end + 4, "Failed to load the characters chunk."},
      {characters_end + 8, "Failed to load the Words chunk."},
      {words_end, "Failed to load the token chunk."},
      {bytes.size() - 1, "Failed to load the token chunk."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    BasePolyphoneWordDictionary d;
    const absl::StatusOr<uint64_t> used = d.LoadFromMemoryChunk(ChunkOf(bytes.substr(0, c.size)), "");
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.status().message(), std::string("[BasePolyphoneWordDictionary] ") + c.message);
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
