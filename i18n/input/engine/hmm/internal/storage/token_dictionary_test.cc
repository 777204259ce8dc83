/*
 * Builds small trie-backed token dictionaries in memory and checks their lookups in both
 * directions, their encoding and their serialized form. Text is looked up in the trie, whose
 * values are token ids; an id is turned back into text through two parallel tables, one with
 * sorted codes and one with the matching trie nodes. The helpers build those parts from a map of
 * text to id, so most tests need just a dictionary and a Lookup call. The later tests save and
 * reload an image, cut it at every length, and create the models through the registry.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace token_dictionary_test {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;

// A trie of the tokens with their ids as values, and the two id tables.
struct TokenTables {
  std::unique_ptr<TrieInterface> trie;
  // The low 21 bits of the token ids in ascending order, without category or flag bits.
  std::unique_ptr<FlatVector<64>> token_ids;
  // Runs parallel to token_ids: entry i is the trie node of the token whose code is at position i
  // there.
  std::unique_ptr<FlatVector<32>> node_ids;
};

TokenTables MakeTables(const std::map<std::string, uint64_t>& tokens) {
  std::vector<std::string> values;
  std::vector<TrieBuilderInterface::Entry> entries;
  // All values are stored before a chunk is taken from one, so a growing vector cannot move a
  // string that a chunk may refer to.
  for (const auto& [text, id] : tokens) values.push_back(Le64(id));
  size_t i = 0;
  for (const auto& [text, id] : tokens) {
    TrieBuilderInterface::Entry entry;
    entry.key = text;
    entry.values = {ChunkOf(values[i++])};
    entries.push_back(entry);
  }
  TokenTables tables;
  // Node ids are known only after the build, which gets the entries by pointer; the tables
  // therefore have to be made afterwards.
  tables.trie = MarisaTrieBuilder().Build({}, &entries);
  std::vector<std::pair<uint64_t, uint32_t>> by_code;
  i = 0;
  // Walks the map in the same key order as the entries, which pairs each code with its node. The
  // mask turns 0x20000300 into 0x300.
  for (const auto& [text, id] : tokens) by_code.emplace_back(id & 0x1FFFFF, entries[i++].node_id);
  // Sorts code and node as pairs so that the two tables stay in step when they are split. For
  // Tokens() the codes become 0, 5, 6, 0x300.
  std::sort(by_code.begin(), by_code.end());
  std::vector<uint64_t> codes;
  std::vector<uint32_t> nodes;
  for (const auto& [code, node] : by_code) {
    codes.push_back(code);
    nodes.push_back(node);
  }
  tables.token_ids = std::make_unique<FlatVector<64>>(codes);
  tables.node_ids = std::make_unique<FlatVector<32>>(nodes);
  return tables;
}

std::unique_ptr<TokenDictionary> MakeDictionary(const std::map<std::string, uint64_t>& tokens,
                                                int category = 1, bool case_sensitive = true,
                                                int language = 9) {
  TokenTables t = MakeTables(tokens);
  return std::make_unique<TokenDictionary>(category, case_sensitive, language, std::move(t.trie),
                                           std::move(t.token_ids), std::move(t.node_ids));
}

const std::map<std::string, uint64_t>& Tokens() {
  // "ab" is both a key and a prefix of "abc", and "zero" has the id that lookups treat as no
  // token.
  static const auto* tokens = new std::map<std::string, uint64_t>{
      {"abc", 0x20000005}, {"ab", 0x20000006}, {"ka", 0x20000300}, {"zero", 0}};
  return *tokens;
}

// The first token value of a source (or target) push, or id 0 for none.
TokenValue Lookup(const TokenDictionary& dict, absl::string_view text, bool target = false,
                  int category = -1, int language = 26) {
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict.GetIterator());
  TokenValue value;
  const bool pushed =
      target ? it->PushTarget(category, language, text) : it->PushSource(category, language, text);
  // A refused push, a push without a match and an unreadable entry all end as id 0, so tests need
  // to compare just one field.
  if (!pushed || it->Done() || !it->GetTokenValue(&value)) value.token_id = 0;
  return value;
}

TEST(TokenDictionaryTest, SourceLookups) {
  const auto sensitive = MakeDictionary(Tokens(), 1, true);
  const auto insensitive = MakeDictionary(Tokens(), 1, false);
  // With case sensitivity off, "ABC" and "aB" find the lower-case keys; with it on, they find
  // nothing.
  const struct {
    const char* text;
    uint64_t sensitive_id, insensitive_id;
  } cases[] = {
      {"abc", 0x20000005, 0x20000005},
      {"ABC", 0, 0x20000005},
      {"aB", 0, 0x20000006},
      {"a", 0, 0},     // a prefix of keys, no key
      {"zero", 0, 0},  // a stored id of 0 is no token
      {"abcd", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Lookup(*sensitive, c.text).token_id, c.sensitive_id);
    EXPECT_EQ(Lookup(*insensitive, c.text).token_id, c.insensitive_id);
  }
  const TokenValue value = Lookup(*sensitive, "ka");
  EXPECT_EQ(value.language_id, 9);
  // 0x600 is 1536: its low seven bits are 0, written as 0x80 with the continuation bit, and 1536
  // >> 7 is 12, written as 0x0C.
  EXPECT_EQ(value.encoded_string, "\x80\x0C");  // varint of 0x300 * 2
  EXPECT_EQ(sensitive->GetClassName(), "TrieTokenDictionary");
}

TEST(TokenDictionaryTest, EmptyToken) {
  std::map<std::string, uint64_t> with_empty = Tokens();
  // The key "%" marks the empty token. The dictionary exposes its id, and that id encodes to no
  // bytes at all.
  with_empty["%"] = 0x20000009;
  const auto dict = MakeDictionary(with_empty);
  EXPECT_EQ(dict->empty_token_id(), 0x20000009u);
  TokenValue value;
  value.token_id = 0x20000009;
  value.encoded_string = "stale";
  EXPECT_TRUE(dict->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "");

  const auto without = MakeDictionary(Tokens());
  EXPECT_EQ(without->empty_token_id(), 0u);
  // Without a "%" key empty_token_id() is 0, but a value with id 0 must not pass for the empty
  // token: it is encoded as the one-byte varint 0.
  value.token_id = 0;
  EXPECT_TRUE(without->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, std::string(1, '\0'));
}

TEST(TokenDictionaryTest, SingleCharacterTargets) {
  const auto dict = MakeDictionary(Tokens(), 0, true, 26);
  TokenValue value = Lookup(*dict, "A", true, 0, 35);
  // A single character pushed as a target needs no trie entry: the id is its code point with
  // 0x1000000 set, here 0x41.
  EXPECT_EQ(value.token_id, 0x1000041u);
  // 0x83 0x01 is the varint 131, or 0x41 * 2 + 1. The low bit set marks a character, while tokens
  // from the trie encode as code * 2.
  EXPECT_EQ(value.encoded_string, "\x83\x01");
  // The dictionary's own language is 26, so the value takes the language of the push.
  EXPECT_EQ(value.language_id, 35);
  EXPECT_EQ(Lookup(*dict, "\xC3\xA9", true).token_id, 0x10000E9u);
  EXPECT_EQ(Lookup(*dict, "ab", true).token_id, 0u);

  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict->GetIterator());
  ASSERT_TRUE(it->PushSource(-1, 26, "ab"));
  // Source and target pushes do not mix on one iterator. After a source push a target is refused
  // until a Pop empties the stack, and a target push blocks both a source and a second target.
  EXPECT_FALSE(it->PushTarget(-1, 26, "x"));
  EXPECT_FALSE(it->PushSeparator());
  EXPECT_TRUE(it->Pop());
  ASSERT_TRUE(it->PushTarget(-1, 26, "x"));
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  EXPECT_FALSE(it->PushSource(-1, 26, "ab"));
  EXPECT_FALSE(it->PushTarget(-1, 26, "y"));
  EXPECT_FALSE(it->Done());
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->GetTokenValue(&value));
  EXPECT_TRUE(it->Pop());
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  EXPECT_TRUE(it->PushSource(-1, 26, "ab"));

  // Category -1 is shifted as all ones, as the ids were always made.
  const auto any = MakeDictionary(Tokens(), -1);
  // The category is widened from 32 bits without its sign, so bits 29 to 60 are set and bits 61 to
  // 63 stay clear.
  EXPECT_EQ(Lookup(*any, "A", true).token_id, 0x41u | 0x1000000u | (uint64_t{0xFFFFFFFF} << 29));
}

TEST(TokenDictionaryTest, CategoryAndLanguageOfPushes) {
  // Category -1 and language 26 act as wildcards on either side, the dictionary's or the push's.
  // Otherwise the values must be equal, so language 4 is refused by a dictionary of language 9.
  const struct {
    int dict_category, dict_language, category, language;
    bool accepted;
  } cases[] = {
      {1, 9, 1, 9, true},  {1, 9, 2, 9, false}, {-1, 9, 2, 9, true}, {1, 9, -1, 9, true},
      {1, 26, 1, 4, true}, {1, 9, 1, 26, true}, {1, 9, 1, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dict_category << " " << c.dict_language << " "
                                    << c.category << " " << c.language);
    const auto dict = MakeDictionary(Tokens(), c.dict_category, true, c.dict_language);
    scoped_destroyable_ptr<TokenDictionaryIterator> it(dict->GetIterator());
    EXPECT_EQ(it->PushSource(c.category, c.language, "ab"), c.accepted);
    // Needed between the two pushes, because an accepted source push would make the target push
    // fail whatever its category.
    it->Reset();
    EXPECT_EQ(it->PushTarget(c.category, c.language, "x"), c.accepted);
  }
}

TEST(TokenDictionaryTest, TokensFromIdsAndEncodedStrings) {
  const auto dict = MakeDictionary(Tokens());
  std::string text;
  TokenValue value;
  value.token_id = 0x20000300;
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "ka");
  value.token_id = 0x10000E9;  // a target character
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "\xC3\xA9");
  value.token_id = 0x10000000 | 0x41;  // a code-point token
  ASSERT_TRUE(dict->GetToken(value, &text));
  EXPECT_EQ(text, "A");
  value.token_id = 0x20000007;
  EXPECT_FALSE(dict->GetToken(value, &text));
  // The result is an index into the sorted codes 0, 5, 6, 0x300, found by the low bits of the id.
  // A code that is not there gives -1.
  EXPECT_EQ(dict->GetPosByTokenId(0x20000006), 2);  // after 0 and 5
  EXPECT_EQ(dict->GetPosByTokenId(0x7), -1);

  // "ab", "ka", the target x, then a code naming no token.
  std::string encoded = Lookup(*dict, "ab").encoded_string + Lookup(*dict, "ka").encoded_string +
                        Lookup(*dict, "x", true).encoded_string;
  const int32_t missing_at = static_cast<int32_t>(encoded.size());
  // An even value, so it is read as a trie token's code; no token has code 7.
  token_coding_utils::AppendVarint32(7 * 2, &encoded);
  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  int32_t position = 0;
  EXPECT_FALSE(dict->GetTokenStringsFromEncodedString(1, encoded, &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("ab", "ka", "x"));
  EXPECT_THAT(languages, ElementsAre(9, 9, 9));
  // On failure the position stays at the start of the code that could not be resolved, and the
  // texts decoded before it are kept.
  EXPECT_EQ(position, missing_at);
  // A varint cut off by the end stops the same way.
  encoded = Lookup(*dict, "ab").encoded_string + "\x80";
  position = 0;
  EXPECT_FALSE(dict->GetTokenStringsFromEncodedString(1, encoded, &position, &texts, &languages));
  // "ab" has code 6, encoded as the single byte 12, so the cut varint starts at 1.
  EXPECT_EQ(position, 1);
  position = 0;
  // Decoding appends to the vectors, so results of the earlier calls have to be cleared before
  // this comparison.
  texts.clear();
  EXPECT_TRUE(dict->GetTokenStringsFromEncodedString(1, encoded.substr(0, 1), &position, &texts,
                                                     &languages));
  EXPECT_THAT(texts, ElementsAre("ab"));
}

TEST(TokenDictionaryTest, PersistAndLoad) {
  const auto built = MakeDictionary(Tokens(), 3, false, 35);
  const std::string bytes = PersistedBytes(*built);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.size(), built->GetSerializedSizeInBytes());
  EXPECT_NE(bytes.size() % 8, 0u);  // the three trailing integers have no fill

  TokenDictionary loaded;
  // A dictionary without data reports -2 and 26, gives no iterator and persists nothing, so
  // callers must expect a null iterator before a load.
  EXPECT_EQ(loaded.GetCategory(), -2);
  EXPECT_EQ(loaded.GetLanguage(), 26);
  EXPECT_EQ(loaded.GetIterator(), nullptr);
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(PersistedBytes(loaded), "");
  const absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(ChunkOf(bytes), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(loaded.GetCategory(), 3);
  EXPECT_EQ(loaded.GetLanguage(), 35);
  // Finding "ka" through "KA" shows that the case flag came through the round trip as well.
  EXPECT_EQ(Lookup(loaded, "KA").token_id, 0x20000300u);
  EXPECT_EQ(PersistedBytes(loaded), bytes);
}

TEST(TokenDictionaryTest, MalformedImagesAreRefused) {
  const std::string good = PersistedBytes(*MakeDictionary(Tokens()));
  TokenDictionary dict;
  ASSERT_TRUE(dict.LoadFromMemoryChunk(ChunkOf(good), "").ok());
  const char* const kMessages[] = {
      "[TokenDictionary] Failed to load the underlying trie.",
      "[TokenDictionary] Failed to load the token IDs table.",
      "[TokenDictionary] Failed to load the token node IDs table.",
      "[TokenDictionary] Failed to read in the category.",
      "[TokenDictionary] Failed to read in the language id.",
      "[TokenDictionary] Failed to read in the case_sensitive.",
  };
  std::vector<std::string> seen;
  // Tries every proper prefix of the image on a dictionary that is already loaded. Each load must
  // fail, and none may disturb the loaded contents, which the last check of the test confirms.
  for (size_t size = 0; size < good.size(); ++size) {
    const absl::StatusOr<uint64_t> used =
        dict.LoadFromMemoryChunk(ChunkOf(good.substr(0, size)), "");
    ASSERT_FALSE(used.ok()) << size;
    const std::string message(used.status().message());
    // Collapses runs of the same message, so the list shows the order in which the parts are read:
    // trie, ids, node ids, category, language, case flag.
    if (seen.empty() || seen.back() != message) seen.push_back(message);
  }
  EXPECT_THAT(seen, ElementsAre(kMessages[0], kMessages[1], kMessages[2], kMessages[3],
                                kMessages[4], kMessages[5]));

  // A node-id table one entry short (the same record size).
  TokenTables t = MakeTables(Tokens());
  std::vector<uint32_t> nodes;
  for (uint32_t i = 0; i + 1 < t.node_ids->size(); ++i) nodes.push_back(t.node_ids->at(i));
  const std::string full = PersistedBytes(*t.node_ids);
  const std::string shorter = PersistedBytes(FlatVector<32>(nodes));
  // Equal sizes keep the fields behind the table at their offsets, so the image still parses and
  // only the comparison of entry counts can refuse it.
  ASSERT_EQ(full.size(), shorter.size());
  std::string bad = good;
  // Searches from the end because the node table follows the trie and the id table. If the bytes
  // were not found, replace would throw std::out_of_range.
  bad.replace(bad.rfind(full), full.size(), shorter);
  const absl::StatusOr<uint64_t> used = dict.LoadFromMemoryChunk(ChunkOf(bad), "");
  ASSERT_FALSE(used.ok());
  EXPECT_EQ(used.status().message(), "[TokenDictionary] Unmatched trie and tables.");
  // The earlier load stays.
  EXPECT_EQ(Lookup(dict, "abc").token_id, 0x20000005u);
}

// The data-model registry creates every token dictionary and expander by
// its registered name and alias; each answers its class name.
TEST(TokenDictionaryTest, RegisteredNames) {
  const struct {
    const char* name;
    const char* class_name;
    bool expander;
  } cases[] = {
      {"TokenDictionary", "TrieTokenDictionary", false},
      {"TrieTokenDictionary", "TrieTokenDictionary", false},
      {"DirectTokenDictionary", "DirectTokenDictionary", false},
      {"SimpleMappingTokenDictionary", "SimpleMappingTokenDictionary", false},
      {"ForwardTokenDictionary", "ForwardTokenDictionary", false},
      {"DirectMappingTokenExpander", "DirectMappingTokenExpander", true},
      {"InMemoryTokenExpander", "InMemoryTokenExpander", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DataModelInterface> model =
        RegistererModelFactory<DataModelInterface>::CreateByTypeName(c.name);
    ASSERT_NE(model, nullptr);
    // The factory returns the common base type, so the cast also proves that the created model
    // implements the expected interface.
    if (c.expander) {
      const auto* expander = dynamic_cast<const TokenExpanderInterface*>(model.get());
      ASSERT_NE(expander, nullptr);
      EXPECT_EQ(expander->GetClassName(), c.class_name);
    } else {
      const auto* dictionary = dynamic_cast<const TokenDictionaryInterface*>(model.get());
      ASSERT_NE(dictionary, nullptr);
      EXPECT_EQ(dictionary->GetClassName(), c.class_name);
      // A model fresh from the registry has loaded nothing yet, hence the category -2.
      EXPECT_EQ(dictionary->GetCategory(), -2);
    }
  }
}

}  // namespace token_dictionary_test
}  // namespace i18n_input::engine::hmm
