/*
 * Checks the dictionary against a small table of four ranges, from single code points up to
 * loading through a data manager. MakeDictionary builds the object directly from tables, so the
 * lookup and iterator tests do not depend on the image format. The breadth-first tests read
 * through Entries, which gathers everything the iterator reports for one position. The last two
 * tests write an image, read it back whole, cut short or with unequal tables, and look up
 * categories by data id.
 */
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_category.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace direct_token_dictionary_test {

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Stub = lib::lattice::EdgeStub;

// The flag bits are spelled out as numbers, so a change in the id layout makes the expectations
// fail instead of moving along with it.
constexpr uint64_t kSource = 0x800000;
constexpr uint64_t kTarget = 0x1000000;

// Ranges [A-Z], [a-z] and the empty range at U+00E9 (its start is valid),
// then [U+0430, U+0450).
std::unique_ptr<DirectTokenDictionary> MakeDictionary(int case_sensitive = 1, int category = 1,
                                                      int language = 9) {
  // token_string_reversed is not set and keeps its default of 1, so GetToken reverses texts in
  // these tests.
  DirectTokenDictionary::MetaData meta;
  meta.category = category;
  meta.language = language;
  meta.case_sensitive = case_sensitive;
  return std::make_unique<DirectTokenDictionary>(
      meta, std::make_unique<FlatVector<32>>(std::vector<uint32_t>{0x41, 0x61, 0xE9, 0x430}),
      std::make_unique<FlatVector<32>>(std::vector<uint32_t>{26, 26, 0, 0x20}));
}

// Probes both edges of the ranges. 0x5A is the last of 26 from 0x41 and 0x5B the first outside;
// 0x450 - 0x430 equals the length 0x20 and so falls out; 0xE9 passes by equality although its
// range is empty. 0xFFFFFFFF is measured against the last range and lies far beyond it.
TEST(DirectTokenDictionaryTest, ValidCodepoints) {
  const auto dict = MakeDictionary();
  const struct {
    uint32_t code_point;
    bool valid;
  } cases[] = {{0x61, true},  {0x5A, true},   {0x40, false}, {0x5B, false},
               {0x7A, true},  {0x7B, false},  {0xE9, true},  {0xEA, false},
               {0x44F, true}, {0x450, false}, {0, false},    {0xFFFFFFFF, false}};
  for (const auto& c : cases)
    EXPECT_EQ(dict->IsValidCodepoint(c.code_point), c.valid) << c.code_point;
  EXPECT_TRUE(dict->IsValidString(""));
  EXPECT_TRUE(dict->IsValidString("Ab\xD0\xB0"));
  EXPECT_FALSE(dict->IsValidString("a b"));
  // Without tables the answer must be false, not a read through a null pointer.
  EXPECT_FALSE(DirectTokenDictionary().IsValidCodepoint(0x61));
}

TEST(DirectTokenDictionaryTest, DepthFirstPushes) {
  const auto insensitive = MakeDictionary(0, 1, 26);
  scoped_destroyable_ptr<TokenDictionaryIterator> it(insensitive->GetIterator());
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->Pop());
  // Category -1 in the query is accepted by a dictionary of category 1, while category 2 is
  // refused further down.
  ASSERT_TRUE(it->PushSource(-1, 26, "A"));
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // The capital was folded before the lookup, so the code is 0x61 and not 0x41: 0x61 | 0x800000 |
  // 0x20000000.
  EXPECT_EQ(value.token_id, 0x61 | kSource | uint64_t{1} << 29);
  EXPECT_EQ(value.encoded_string, "a");
  EXPECT_EQ(value.language_id, 26);
  EXPECT_FALSE(it->PushSource(-1, 26, "b"));  // one segment at a time
  it->Next();
  EXPECT_TRUE(it->Done());
  // Next has ended the reading, yet the segment is still there to be popped.
  ASSERT_TRUE(it->Pop());
  EXPECT_EQ(it->GetNumQuerySegments(), 0);

  // A target keeps its case even in a case-insensitive dictionary and reports the pushed language
  // 35, not the dictionary's 26.
  ASSERT_TRUE(it->PushTarget(-1, 35, "A"));
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, 0x41 | kTarget | uint64_t{1} << 29);
  EXPECT_EQ(value.encoded_string, "A");
  EXPECT_EQ(value.language_id, 35);
  it->Reset();

  // Outside every range: a target, not a source.
  EXPECT_TRUE(it->PushTarget(-1, 26, "!"));
  it->Reset();
  EXPECT_FALSE(it->PushSource(-1, 26, "!"));
  EXPECT_FALSE(it->PushSource(-1, 26, ""));
  EXPECT_FALSE(it->PushSource(2, 26, "a"));
  EXPECT_FALSE(it->PushSeparator());
  EXPECT_EQ(it->GetScore(), 0.0f);

  // A dictionary of language 9 refuses language 10 but accepts 26, the value an unloaded
  // dictionary reports as its language.
  const auto language_9 = MakeDictionary(0, 1, 9);
  scoped_destroyable_ptr<TokenDictionaryIterator> it9(language_9->GetIterator());
  EXPECT_FALSE(it9->PushSource(-1, 10, "a"));
  EXPECT_FALSE(it9->PushTarget(-1, 10, "a"));
  EXPECT_TRUE(it9->PushTarget(-1, 26, "a"));
}

// Category 0 adds no bits, so the ids show the bare code and flag. The same text gets a new code
// on each lookup.
TEST(DirectTokenDictionaryTest, GeneratedCodes) {
  const auto dict = MakeDictionary(1, 0);
  for (uint64_t expected : {0xF0000, 0xF0001}) {
    uint64_t id;
    ASSERT_TRUE(dict->GetTokenIdByString("ab", false, &id));
    EXPECT_EQ(id, expected | kSource);
  }
  uint64_t id;
  // Empty text gets code 0 and takes no number from the counter, so the target lookup after it
  // receives 0xF0002. Source and target texts share the counter.
  ASSERT_TRUE(dict->GetTokenIdByString("", false, &id));
  EXPECT_EQ(id, kSource);
  ASSERT_TRUE(dict->GetTokenIdByString("?!", true, &id));
  EXPECT_EQ(id, 0xF0002 | kTarget);
}

TEST(DirectTokenDictionaryTest, EncodedStringsAndTokens) {
  const auto dict = MakeDictionary();  // token texts reversed
  TokenValue value;
  value.token_id = 0x430 | kSource;
  ASSERT_TRUE(dict->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "\xD0\xB0");
  // The refused update must leave the string from the previous call in place, which the second
  // check confirms.
  value.token_id = 0x21 | kSource;  // not valid as a source
  EXPECT_FALSE(dict->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "\xD0\xB0");
  value.token_id = 0x21 | kTarget;
  ASSERT_TRUE(dict->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "!");
  // A bare flag means code 0, the empty text, and is a success even though 0 lies in no range.
  value.token_id = kSource;
  ASSERT_TRUE(dict->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "");

  std::string text;
  // The id still has code 0 here, so the result can only come from the encoded string.
  value.encoded_string = "ab\xD0\xB0";
  ASSERT_TRUE(dict->GetToken(value, &text));
  // Reversal goes by character, so the two bytes of U+0430 stay in order. The literal is split
  // because the letters b and a are hex digits and would otherwise be read as part of the escape.
  EXPECT_EQ(text,
            "\xD0\xB0"
            "ba");
  // With the encoded string cleared, GetToken has to rebuild the text from the code in the id.
  value.encoded_string.clear();
  value.token_id = 0x62 | kSource;
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "b");
  value.token_id = 0x10000000 | 0x2603;  // a code-point token, any code point
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "\xE2\x98\x83");

  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  int32_t position = 0;
  ASSERT_TRUE(dict->GetTokenStringsFromEncodedString(0, "\xD0\xB0\xD0\xB1\xD0\xB2", &position,
                                                     &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("\xD0\xB0", "\xD0\xB1", "\xD0\xB2"));
  EXPECT_THAT(languages, ElementsAre(9, 9, 9));
  // The position counts bytes: three characters of two bytes each.
  EXPECT_EQ(position, 6);
  texts.clear();
  position = 0;
  // The position stops on the "!" at byte 2, and the two characters before it are still delivered.
  EXPECT_FALSE(dict->GetTokenStringsFromEncodedString(0, "ab!c", &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("a", "b"));
  EXPECT_EQ(position, 2);
  position = 99;  // beyond the end: nothing left to read
  EXPECT_TRUE(dict->GetTokenStringsFromEncodedString(0, "ab", &position, &texts, &languages));
  EXPECT_EQ(position, 2);
}

// The default input type 0 is read as a source; targets pass kTargetInputType explicitly.
TokenDictBFSIteratorInput Input(int32_t start, int32_t end, absl::string_view key, float weight,
                                int32_t edge_index = 0, int32_t input_type = 0) {
  TokenDictBFSIteratorInput input;
  input.start = start;
  input.end = end;
  input.key = key;
  input.weight = weight;
  input.edge_index = edge_index;
  input.input_type = input_type;
  return input;
}

struct Entry {
  uint64_t id;
  std::string encoded;
  lib::lattice::Range range;
  float weight;
  std::vector<Stub> path;
};

// Reads one position to the end in the required order: PrepareEntries, then Done, the getters and
// Next. Range, weight and path are fetched by status id, so each entry also tests that a packed id
// leads back to its inputs.
std::vector<Entry> Entries(TokenDictionaryBFSIterator* it, int32_t position) {
  std::vector<Entry> entries;
  for (it->PrepareEntries(position); !it->Done(); it->Next()) {
    Entry entry;
    uint64_t status;
    TokenValue value;
    EXPECT_TRUE(it->GetStatusId(&status));
    EXPECT_TRUE(it->GetTokenValue(&value));
    EXPECT_TRUE(it->GetPathRange(status, &entry.range));
    EXPECT_TRUE(it->GetPathWeight(status, &entry.weight));
    EXPECT_TRUE(it->GetReversedLatticeEdgePath(status, &entry.path));
    entry.id = value.token_id;
    entry.encoded = value.encoded_string;
    entries.push_back(entry);
  }
  return entries;
}

TEST(DirectTokenDictionaryTest, BreadthFirstEpsilonCarriesThePriorToken) {
  const auto dict = MakeDictionary(1, 0);
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(dict->GetBFSIterator());
  it->Add(Input(0, 1, "k", 0.5f, 3));
  it->Add(Input(0, 1, "m", 0.25f, 4));
  it->Add(Input(0, 1, "!", 0.25f, 5));  // not valid: ignored
  // The epsilon ends at 2 and carries both stored inputs that end at 1, so position 2 yields two
  // entries. The refused "!" leaves no gap in the list.
  it->Add(Input(1, 2, "", 1.0f, 7));
  std::vector<Entry> at1 = Entries(it.get(), 1);
  ASSERT_EQ(at1.size(), 2u);
  EXPECT_EQ(at1[0].id, 0x6B | kSource);
  EXPECT_EQ(at1[0].range, (lib::lattice::Range{0, 1}));
  std::vector<Entry> at2 = Entries(it.get(), 2);
  ASSERT_EQ(at2.size(), 2u);
  EXPECT_EQ(at2[0].id, 0x6B | kSource);
  EXPECT_EQ(at2[0].encoded, "k");
  EXPECT_EQ(at2[0].range, (lib::lattice::Range{0, 2}));
  // The weight of the epsilon is added to that of the carried input: 1.0 + 0.5 here and 1.0 + 0.25
  // for "m".
  EXPECT_EQ(at2[0].weight, 1.5f);
  // Last edge first: the epsilon edge 7 ending at 2, then edge 3 ending at 1.
  EXPECT_THAT(at2[0].path, ElementsAre(Stub{2, 7}, Stub{1, 3}));
  EXPECT_EQ(at2[1].encoded, "m");
  EXPECT_EQ(at2[1].weight, 1.25f);

  // An epsilon from 0 gives nothing; a target edge must be one character.
  it->ResetFrom(0);
  it->Add(Input(0, 1, "", 1.0f));
  EXPECT_THAT(Entries(it.get(), 1), IsEmpty());
  it->Add(Input(1, 2, "?", 0.0f, 0, kTargetInputType));
  it->Add(Input(1, 2, "??", 0.0f, 0, kTargetInputType));
  std::vector<Entry> targets = Entries(it.get(), 2);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].id, 0x3F | kTarget);
}

TEST(DirectTokenDictionaryTest, BreadthFirstResetsAndLimits) {
  const auto dict = MakeDictionary(0, 0);
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(dict->GetBFSIterator());
  it->Add(Input(0, 1, "A", 0.0f));
  it->Add(Input(1, 2, "b", 0.0f));
  // Places the reader on position 2, so that the Add below hits the list being read.
  it->PrepareEntries(2);
  EXPECT_FALSE(it->Done());
  // An input ending at or before the read position ends the reading.
  it->Add(Input(1, 2, "c", 0.0f));
  EXPECT_TRUE(it->Done());
  // The late input was stored even though it ended the reading; preparing the position again shows
  // both.
  EXPECT_EQ(Entries(it.get(), 2).size(), 2u);
  EXPECT_EQ(Entries(it.get(), 1)[0].encoded, "a");  // lower-cased source
  // Only the positions before 1 stay: both lists go.
  it->ResetFrom(1);
  EXPECT_THAT(Entries(it.get(), 2), IsEmpty());
  EXPECT_THAT(Entries(it.get(), 1), IsEmpty());

  // Status ids hold positions below 16384 and 512 inputs a position.
  it->Add(Input(16382, 16383, "a", 0.0f));
  it->Add(Input(16383, 16384, "a", 0.0f));
  EXPECT_EQ(Entries(it.get(), 16383).size(), 1u);
  EXPECT_THAT(Entries(it.get(), 16384), IsEmpty());
  // Of 600 inputs the first 512 are kept, so the last entry has edge index 511.
  for (int i = 0; i < 600; ++i) it->Add(Input(2, 3, "a", 0.0f, i));
  const std::vector<Entry> many = Entries(it.get(), 3);
  ASSERT_EQ(many.size(), 512u);
  EXPECT_THAT(many.back().path, ElementsAre(Stub{3, 511}));
  // An id naming nothing is refused.
  lib::lattice::Range range;
  // The lists reach up to position 16383 by now, so position 9 exists but is empty, and index 0 is
  // already out of bounds.
  EXPECT_FALSE(it->GetPathRange(uint64_t{9} << 18, &range));
}

TEST(DirectTokenDictionaryTest, PersistAndLoad) {
  const auto built = MakeDictionary(0, 2, 35);
  const std::string bytes = PersistedBytes(*built);
  EXPECT_EQ(bytes.size(), built->GetSerializedSizeInBytes());
  // An unloaded dictionary reports category -2 and language 26, gives null iterators and writes
  // nothing.
  DirectTokenDictionary loaded;
  EXPECT_EQ(loaded.GetCategory(), -2);
  EXPECT_EQ(loaded.GetLanguage(), 26);
  EXPECT_EQ(loaded.GetIterator(), nullptr);
  EXPECT_EQ(loaded.GetBFSIterator(), nullptr);
  EXPECT_EQ(PersistedBytes(loaded), "");
  const absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(ChunkOf(bytes), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(loaded.GetCategory(), 2);
  EXPECT_EQ(loaded.GetLanguage(), 35);
  EXPECT_TRUE(loaded.IsValidCodepoint(0x44F));
  EXPECT_EQ(PersistedBytes(loaded), bytes);

  // No proper prefix of the image may load. Below 16 bytes the metadata fails; from there on one
  // of the range tables does, which the message tells apart.
  for (size_t size = 0; size < bytes.size(); ++size) {
    const absl::StatusOr<uint64_t> cut =
        loaded.LoadFromMemoryChunk(ChunkOf(bytes.substr(0, size)), "");
    ASSERT_FALSE(cut.ok()) << size;
    EXPECT_EQ(cut.status().message(),
              size < 16
                  ? "[DirectTokenDictionary] Failed to load the meta data table."
                  : "[DirectTokenDictionary] Failed to load the valid codepoint ranges table.");
  }
  // Tables of different lengths are refused.
  std::string unequal = bytes.substr(0, 16) +
                        PersistedBytes(FlatVector<32>(std::vector<uint32_t>{0x41, 0x61})) +
                        PersistedBytes(FlatVector<32>(std::vector<uint32_t>{26}));
  EXPECT_FALSE(loaded.LoadFromMemoryChunk(ChunkOf(unequal), "").ok());
  // The refused loads above must not have replaced the tables of the one good load.
  EXPECT_TRUE(loaded.IsValidCodepoint(0x44F));
}

// The category of a token dictionary by data id, through a data manager
// that loads it from a named image.
TEST(TokenCategoryTest, CategoryByDataId) {
  MemoryChunk named;
  MemoryChunkStoragePersister persister(&named);
  ASSERT_TRUE(
      storage_utils::PersistModelWithNameHeader8BytesAligned(*MakeDictionary(1, 3), &persister));
  const std::string image = chunk_bytes::Bytes(named);
  DataManager manager;
  ASSERT_TRUE(manager.EnrollData("tokens", DataInfo(proto::TOKEN_DICTIONARY_DATA, named)));
  // A token dictionary whose image does not load, and data of other types.
  ASSERT_TRUE(manager.EnrollData(
      "broken", DataInfo(proto::TOKEN_DICTIONARY_DATA, ChunkOf(image.substr(0, 40)))));
  // The same intact image is enrolled under two other data types, so the -2 expected for them
  // comes from the type and not from a damaged image.
  ASSERT_TRUE(manager.EnrollData("lm", DataInfo(proto::FIXTABLE_NGRAM_MODEL_DATA, named)));
  ASSERT_TRUE(manager.EnrollData("dict", DataInfo(proto::STATIC_DICTIONARY_DATA, named)));
  const struct {
    const char* data_id;
    int category;
  } cases[] = {{"tokens", 3}, {"broken", -2}, {"lm", -2}, {"dict", -2}, {"missing", -2}};
  // Every case without a loadable token dictionary, including an id that was never enrolled, gives
  // the same -2.
  for (const auto& c : cases) {
    EXPECT_EQ(token_category::GetTokenCategory(c.data_id, &manager), c.category) << c.data_id;
  }
}

}  // namespace direct_token_dictionary_test
}  // namespace i18n_input::engine::hmm
