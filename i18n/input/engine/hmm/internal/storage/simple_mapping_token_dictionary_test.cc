/*
 * Exercises the dictionary through its push-and-pop iterator, its breadth-first iterator, its
 * encoded-string calls and its image. Image persists a dictionary built from tables, and
 * MakeDictionary loads those bytes into a second one, because lookups need the maps that loading
 * builds. The ids 5, 6 and 0x300 recur so that encoded strings can be worked out by hand: 5 * 2
 * gives 0x0A and 6 * 2 gives 0x0C. Expected generated ids depend on the order of calls within a
 * test, since a dictionary counts them up from 0xF0000.
 */
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace simple_mapping_token_dictionary_test {

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Bit 23, set in an id generated for a text that is not a single mapped character; the
// expectations OR it with the running code.
constexpr uint64_t kGenerated = 0x800000;

// The two lengths are not compared here, so a test can ask for an image with empty or unequal
// tables and check that loading refuses it.
std::string Image(std::vector<uint32_t> code_points, std::vector<uint64_t> ids,
                  int case_sensitive = 1, int language = 9) {
  SimpleMappingTokenDictionary::MetaData meta;
  meta.language = language;
  meta.case_sensitive = case_sensitive;
  const SimpleMappingTokenDictionary built(meta, std::make_unique<FlatVector<32>>(code_points),
                                           std::make_unique<FlatVector<64>>(ids));
  return PersistedBytes(built);
}

// "a" -> 5, "b" -> 6, U+00E9 -> 0x300; loaded from its image, as the
// constructor from tables builds no maps.
std::unique_ptr<SimpleMappingTokenDictionary> MakeDictionary(int case_sensitive = 1,
                                                             int language = 9) {
  auto dict = std::make_unique<SimpleMappingTokenDictionary>();
  const absl::StatusOr<uint64_t> used = dict->LoadFromMemoryChunk(
      ChunkOf(Image({'a', 'b', 0xE9}, {5, 6, 0x300}, case_sensitive, language)), "");
  // A fatal ASSERT_TRUE returns void, which a function with a result cannot do, so a failed load
  // is reported with EXPECT_TRUE.
  EXPECT_TRUE(used.ok()) << used.status();
  return dict;
}

TEST(SimpleMappingTokenDictionaryTest, SourceAndTargetPushes) {
  const auto dict = MakeDictionary();
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict->GetIterator());
  TokenValue value;
  ASSERT_TRUE(it->PushSource(7, 7, "a"));  // category and language are not compared
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, 5u);
  // 5 * 2 + 0 = 10, which fits one varint byte, 0x0A. The language below is the dictionary's 9,
  // not the 7 that was pushed.
  EXPECT_EQ(value.encoded_string, "\x0A");
  EXPECT_EQ(value.language_id, 9);
  // The iterator holds one token at a time: with "a" still pushed a second push fails, and after
  // one Pop there is nothing left to pop.
  EXPECT_FALSE(it->PushSource(-1, 26, "b"));
  ASSERT_TRUE(it->Pop());
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->Pop());

  // The same text pushed twice gets two different ids, because the code comes from a running
  // counter and is not remembered per text.
  for (uint64_t code : {0xF0000, 0xF0001}) {
    ASSERT_TRUE(it->PushSource(-1, 26, "ab"));
    ASSERT_TRUE(it->GetTokenValue(&value));
    EXPECT_EQ(value.token_id, code | kGenerated);
    EXPECT_EQ(value.encoded_string, "\x0A\x0C");
    it->Reset();
  }
  std::string text;
  // `value` still holds the second "ab" token although the iterator was reset; its text is spelled
  // from the encoded string, as a generated id is in no map.
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "ab");
  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  int32_t position = 0;
  // Splits the string into its items: 0x0A is id 5, "a", and 0x0C is id 6, "b", each with the
  // dictionary's language.
  ASSERT_TRUE(dict->GetTokenStringsFromEncodedString(0, value.encoded_string, &position, &texts,
                                                     &languages));
  EXPECT_THAT(texts, ElementsAre("a", "b"));
  EXPECT_THAT(languages, ElementsAre(9, 9));

  // A target needs no mapping. 'x' is 0x78, so the id is 0x78 | 1 << 24 = 0x1000078, and 0x78 * 2
  // + 1 = 241 takes two varint bytes, 0xF1 0x01. The pushed category 3 leaves no bits in the id,
  // while the pushed language 35 is kept.
  ASSERT_TRUE(it->PushTarget(3, 35, "x"));
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, 0x1000078u);
  EXPECT_EQ(value.encoded_string, "\xF1\x01");
  EXPECT_EQ(value.language_id, 35);
  it->Reset();

  // One unmapped character is enough to refuse a source text, so "ac" fails although "a" is
  // mapped; an empty text is refused as well.
  for (const char* refused : {"c", "ac", ""}) EXPECT_FALSE(it->PushSource(-1, 26, refused));
  EXPECT_FALSE(it->PushTarget(-1, 26, ""));
  EXPECT_FALSE(it->PushTarget(-1, 26, "xy"));
  EXPECT_FALSE(it->PushSeparator());
  EXPECT_EQ(it->GetNumQuerySegments(), 0);

  const auto insensitive = MakeDictionary(0);
  scoped_destroyable_ptr<TokenDictionaryIterator> it2(insensitive->GetIterator());
  // Only the lower-case letter is in the table, so "A" is found through the lower-casing of a
  // case-insensitive dictionary.
  ASSERT_TRUE(it2->PushSource(-1, 26, "A"));
  ASSERT_TRUE(it2->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, 5u);
}

TEST(SimpleMappingTokenDictionaryTest, EncodedStringsAndTokens) {
  const auto dict = MakeDictionary();
  TokenValue value;
  value.token_id = 0x300;
  ASSERT_TRUE(dict->UpdateEncodedString(&value));
  // 0x300 * 2 = 1536 = 12 * 128 + 0, so the low seven bits give 0x80 with the continuation bit and
  // the rest gives 0x0C.
  EXPECT_EQ(value.encoded_string, "\x80\x0C");
  std::string text;
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "\xC3\xA9");
  value.token_id = 7;  // not mapped: the string stays
  EXPECT_FALSE(dict->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "\x80\x0C");
  EXPECT_FALSE(dict->GetToken(value, &text));
  value.token_id = 0x10000000 | 0x2603;
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "\xE2\x98\x83");

  // a, the target x, then a code naming nothing.
  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  int32_t position = 0;
  // "a" takes one byte and the target x two, so position stops at 3, where 0x0E = 7 * 2 names the
  // unmapped id 7. The items decoded before the failure stay in the output.
  EXPECT_FALSE(dict->GetTokenStringsFromEncodedString(0, std::string("\x0A\xF1\x01\x0E", 4),
                                                      &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("a", "x"));
  EXPECT_EQ(position, 3);
  // Unlike the call above, this one gives back no partial text: the "a" decoded first is dropped.
  // An empty string, on the other hand, decodes successfully.
  EXPECT_FALSE(dict->GetTokenStringFromEncodedString("\x0A\x0E", &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(dict->GetTokenStringFromEncodedString("", &text));
}

TokenDictBFSIteratorInput Input(int32_t end, absl::string_view key, float weight,
                                int32_t input_type = 0) {
  // The edge spans one position and its index is ten times its end, so an edge ending at 3 is
  // expected back as the stub {3, 30}.
  TokenDictBFSIteratorInput input;
  input.start = end - 1;
  input.end = end;
  input.key = key;
  input.weight = weight;
  input.edge_index = end * 10;
  input.input_type = input_type;
  return input;
}

TEST(SimpleMappingTokenDictionaryTest, BreadthFirst) {
  const auto dict = MakeDictionary();
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(dict->GetBFSIterator());
  // The capture has to exist before the edges are added, because the error about the target edge
  // is logged during Add and not while entries are read.
  tools::LogCapture log;
  it->Add(Input(3, "a", -0.5f));
  it->Add(Input(3, "ab", -1.5f));
  it->Add(Input(3, "ac", 0.0f));  // c is not mapped: ignored
  it->Add(Input(3, "x", 0.0f, kTargetInputType));
  it->Add(Input(2, "", -2.0f));
  EXPECT_TRUE(
      log.Contains(google::GLOG_ERROR, "TargetToken is not supported in BFS iterator by now."));

  it->PrepareEntries(3);
  std::vector<uint64_t> statuses;
  std::vector<TokenValue> values;
  std::vector<float> scores;
  for (; !it->Done(); it->Next()) {
    uint64_t status;
    TokenValue value;
    ASSERT_TRUE(it->GetStatusId(&status));
    ASSERT_TRUE(it->GetTokenValue(&value));
    statuses.push_back(status);
    values.push_back(value);
    scores.push_back(it->GetScore());
  }
  // A status id is index << 16 | position: the first edge ending at 3 gives 0x00003 and the second
  // 0x10003.
  EXPECT_THAT(statuses, ElementsAre(0x3u, 0x10003u));
  EXPECT_EQ(values[0].token_id, 5u);
  EXPECT_EQ(values[1].token_id, 0xF0000 | kGenerated);
  EXPECT_EQ(values[1].encoded_string, "\x0A\x0C");
  EXPECT_THAT(scores, ElementsAre(-0.5f, -1.5f));
  lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(0x10003, &range));
  EXPECT_EQ(range, (lib::lattice::Range{2, 3}));
  std::vector<lib::lattice::EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(0x10003, &path));
  EXPECT_THAT(path, ElementsAre(lib::lattice::EdgeStub{3, 30}));
  float weight;
  // 0x20003 would be a third edge at position 3, but the edges with "ac" and the target were not
  // kept.
  EXPECT_FALSE(it->GetPathWeight(0x20003, &weight));

  // An epsilon input: a generated id with an empty encoded string.
  it->PrepareEntries(2);
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // "ab" took 0xF0000 and the refused "ac" used up no code, so the next generated code is 0xF0001.
  EXPECT_EQ(value.token_id, 0xF0001 | kGenerated);
  EXPECT_EQ(value.encoded_string, "");

  it->PrepareEntries(3);
  // Drops the edges from position 3 on for good, so preparing 3 again finds nothing, while the
  // edge ending at 2 survives.
  it->ResetFrom(3);
  EXPECT_TRUE(it->Done());
  it->PrepareEntries(3);
  EXPECT_TRUE(it->Done());
  it->PrepareEntries(2);
  EXPECT_FALSE(it->Done());
}

TEST(SimpleMappingTokenDictionaryTest, PersistLoadAndRefusedImages) {
  const std::string bytes = Image({'a', 'b'}, {5, 6}, 0, 35);
  SimpleMappingTokenDictionary dict;
  EXPECT_EQ(dict.GetCategory(), -2);
  EXPECT_EQ(dict.GetIterator(), nullptr);
  EXPECT_EQ(dict.GetBFSIterator(), nullptr);
  const absl::StatusOr<uint64_t> used = dict.LoadFromMemoryChunk(ChunkOf(bytes), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(dict.GetSerializedSizeInBytes(), bytes.size());
  EXPECT_EQ(dict.GetLanguage(), 35);
  EXPECT_EQ(PersistedBytes(dict), bytes);

  // Tries the image cut at each length. The metadata takes 16 bytes, so shorter cuts fail there
  // and longer ones fail in the tables.
  for (size_t size = 0; size < bytes.size(); ++size) {
    const absl::StatusOr<uint64_t> cut =
        dict.LoadFromMemoryChunk(ChunkOf(bytes.substr(0, size)), "");
    ASSERT_FALSE(cut.ok()) << size;
    EXPECT_EQ(cut.status().message(),
              size < 16 ? "[SimpleMappingTokenDictionary] Failed to load the meta data table."
                        : "[SimpleMappingTokenDictionary] Failed to load token data table.");
  }
  // Empty or unequal tables are refused instead of loading "successfully"
  // into an unloaded dictionary, and so are tables of width 0 that claim
  // more entries than there are code points (8 bytes each).
  std::string huge = bytes.substr(0, 16);
  // 0x110001 is one more than the 0x110000 code points. At width 0 the entries need no data bytes,
  // so the count has to be refused by itself and not by running out of input.
  for (int table = 0; table < 2; ++table)
    huge += chunk_bytes::Le32(0x110001) + chunk_bytes::Le32(0);
  for (const std::string& image : {Image({}, {}), Image({'a', 'b'}, {5}), huge}) {
    const absl::StatusOr<uint64_t> refused = dict.LoadFromMemoryChunk(ChunkOf(image), "");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.status().message(),
              "[SimpleMappingTokenDictionary] Invalid token data tables.");
  }
  // The earlier load stays; a later pair wins in the maps.
  EXPECT_EQ(dict.GetLanguage(), 35);
  SimpleMappingTokenDictionary twice;
  ASSERT_TRUE(twice.LoadFromMemoryChunk(ChunkOf(Image({'a', 'a'}, {5, 8})), "").ok());
  scoped_destroyable_ptr<TokenDictionaryIterator> it(twice.GetIterator());
  TokenValue value;
  ASSERT_TRUE(it->PushSource(-1, 26, "a"));
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, 8u);
}

}  // namespace simple_mapping_token_dictionary_test
}  // namespace i18n_input::engine::hmm
