#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"

#include <gtest/gtest.h>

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
