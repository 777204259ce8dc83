/*
 * Builds small dictionaries in memory and checks lookups, encodings, breadth-first paths, the
 * stored image and the lexicon view against known tokens. MakeDictionary derives the trie values
 * and the parallel tables from a token list, Meta supplies the settings, and Search runs one query
 * through a fresh iterator and copies the results out. An iterator gives results only once its
 * query is closed with PushSeparator or, breadth-first, prepared with PrepareEntries. Most tests
 * share the tokens ka, kan and kana, each a prefix of the next, so one key can be a full match for
 * one token and a prefix match for others.
 */
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/lexicon_interface.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace forward_token_dictionary_test {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using MetaData = proto::ForwardTokenDictionaryMetaData;

// One dictionary entry. The low 21 bits of the id become the token's code in the code table, so
// they must differ between the tokens of one dictionary for a code to lead back to a single text.
struct Token {
  std::string text;
  uint64_t id;
  uint32_t level;  // quantized score level
};

// The trie holds every token text and every prefix of one; a key's value
// names the positions of the tokens (sorted by text) that begin with it.
// `extra` keys get the raw values given.
std::unique_ptr<ForwardTokenDictionary> MakeDictionary(
    std::vector<Token> tokens, const MetaData& meta,
    const std::map<std::string, std::string>& extra = {}, const std::string& prefix_scores = "") {
  // Positions are indexes into this sorted list. Sorting puts all tokens that share a prefix next
  // to each other, which is what lets one [first, end) pair describe them.
  std::sort(tokens.begin(), tokens.end(),
            [](const Token& a, const Token& b) { return a.text < b.text; });
  // Starting from the extra keys lets them win: the loop below skips a key that already has a
  // value, so a raw value given by a test is never recomputed.
  std::map<std::string, std::string> values = extra;
  for (const Token& token : tokens) {
    for (size_t n = 1; n <= token.text.size(); ++n) {
      const std::string key = token.text.substr(0, n);
      // Tokens share prefixes, and the range of a key depends on the whole list, so computing it
      // once is enough.
      if (values.count(key) != 0) continue;
      // 0xFFFF is above the position of any token used here, so the first match replaces it. With
      // ka, kan and kana at 0, 1 and 2, the keys "k" and "ka" get [0, 3), "kan" gets [1, 3) and
      // "kana" gets [2, 3).
      uint32_t first = 0xFFFF, end = 0;
      for (uint32_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].text.compare(0, n, key) == 0) {
          first = std::min(first, i);
          end = i + 1;
        }
      }
      // The end goes into the high half: [1, 3) becomes 1 | 3 << 16, or 0x00030001.
      values[key] = Le32(first | end << 16);
    }
  }
  std::vector<TrieBuilderInterface::Entry> entries;
  for (const auto& [key, value] : values) {
    TrieBuilderInterface::Entry entry;
    entry.key = key;
    entry.values = {ChunkOf(value)};
    entries.push_back(entry);
  }
  // Build takes the entries by pointer. Their node ids are read from the same vector afterwards,
  // so it has to stay alive and the code tables can only be made after this call.
  std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
  std::vector<uint64_t> ids;
  std::vector<uint32_t> levels, lengths;
  std::vector<std::pair<uint32_t, uint32_t>> codes;
  for (const Token& token : tokens) {
    ids.push_back(token.id);
    levels.push_back(token.level);
    lengths.push_back(static_cast<uint32_t>(token.text.size()));
    // Each non-empty token text was added as a key above, so the search finds its entry and 0 is
    // only a starting value.
    uint32_t node = 0;
    for (const auto& entry : entries) {
      if (entry.key == token.text) node = entry.node_id;
    }
    // The mask keeps the low 21 bits: 0x20000005 is stored as code 5.
    codes.emplace_back(static_cast<uint32_t>(token.id & 0x1FFFFF), node);
  }
  // Code and node are sorted as pairs so that the code table ends up ascending while each node
  // stays at the index of its code.
  std::sort(codes.begin(), codes.end());
  std::vector<uint32_t> code_table, node_table;
  for (const auto& [code, node] : codes) {
    code_table.push_back(code);
    node_table.push_back(node);
  }
  return std::make_unique<ForwardTokenDictionary>(
      meta, std::move(trie), std::make_unique<FlatVector<64>>(ids),
      std::make_unique<FlatVector<32>>(levels), std::make_unique<FlatVector<32>>(lengths),
      std::make_unique<FlatVector<32>>(code_table), std::make_unique<FlatVector<32>>(node_table),
      ChunkOf(prefix_scores), nullptr);
}

// Category 1 and language 26 are what the tests expect back; Search pushes its segments with the
// same language 26.
MetaData Meta(bool scores = true, bool prefix_scores = true) {
  MetaData meta;
  meta.set_category(1);
  meta.set_language(26);
  meta.set_has_token_scores(scores);
  meta.set_use_prefix_match_scores(prefix_scores);
  return meta;
}

// ka (level 51: -4), kan (level 0: 0), kana (level 255: -20).
std::vector<Token> KaTokens() {
  return {{"ka", 0x20000005, 51}, {"kan", 0x20000006, 0}, {"kana", 0x20000007, 255}};
}

struct Found {
  uint64_t id;
  bool prefix;
  float score;
};

// Runs one query and returns the results in iterator order. The dictionary must be loaded, since
// GetIterator gives null otherwise. The checks are EXPECT because ASSERT can only be used in
// functions that return void.
std::vector<Found> Search(const ForwardTokenDictionary& dict,
                          const std::vector<std::string>& segments) {
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict.GetIterator());
  for (const std::string& segment : segments) EXPECT_TRUE(it->PushSource(-1, 26, segment));
  EXPECT_TRUE(it->PushSeparator());
  std::vector<Found> found;
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    EXPECT_TRUE(it->GetTokenValue(&value));
    found.push_back({value.token_id, value.prefix_matched, it->GetScore()});
  }
  return found;
}

std::vector<uint64_t> Ids(const std::vector<Found>& found) {
  std::vector<uint64_t> ids;
  for (const Found& f : found) ids.push_back(f.id);
  return ids;
}

TEST(ForwardTokenDictionaryTest, CandidatesAreSortedOnlyWhenTheyOverflow) {
  const auto dict = MakeDictionary(KaTokens(), Meta());
  const float full = ForwardTokenDictionary::kFullMatchGenerationLogProb;
  const float prefix = ForwardTokenDictionary::kPrefixMatchGenerationLogProb;
  uint32_t bits;
  // Comparing the bits pins the exact float, which a comparison with a rounded decimal would not.
  std::memcpy(&bits, &full, 4);
  EXPECT_EQ(bits, 0xBDD7C741u);
  std::memcpy(&bits, &prefix, 4);
  EXPECT_EQ(bits, 0xC0135D8Eu);
  // Three candidates within the limit: position order.
  std::vector<Found> found = Search(*dict, {"ka"});
  EXPECT_THAT(Ids(found), ElementsAre(0x20000005, 0x20000006, 0x20000007));
  EXPECT_FALSE(found[0].prefix);
  EXPECT_TRUE(found[1].prefix);
  // The score of a result is the generation score alone: ka has a token score of -4, yet ln 0.9 is
  // reported. Token scores only influence the choice made when there are too many candidates.
  EXPECT_EQ(found[0].score, full);
  EXPECT_EQ(found[1].score, prefix);
  // Over the limit: the full match first (sort score 0), then by token plus
  // generation score: kan (0 + ln .1) before kana (-20 + ln .1).
  dict->SetMaxNumTokens(2);
  // The sort scores are 0 for ka, about -2.3 for kan and about -22.3 for kana, so a limit of 2
  // drops kana.
  EXPECT_THAT(Ids(Search(*dict, {"ka"})), ElementsAre(0x20000005, 0x20000006));
  dict->SetMaxNumTokens(1);
  EXPECT_THAT(Ids(Search(*dict, {"kan"})), ElementsAre(0x20000006));
  // Without prefix-match scores every generation score is 0.
  const auto plain = MakeDictionary(KaTokens(), Meta(true, false));
  for (const Found& f : Search(*plain, {"ka"})) EXPECT_EQ(f.score, 0.0f);
}

TEST(ForwardTokenDictionaryTest, SegmentsAreSearchedLastPushedFirst) {
  const auto dict = MakeDictionary(
      {{"ka", 0x20000005, 0}, {"kan", 0x20000006, 0}, {"nka", 0x20000008, 0}}, Meta());
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict->GetIterator());
  // Segments are joined last pushed first, so "a" followed by "k" spells "ka".
  ASSERT_TRUE(it->PushSource(-1, 26, "a"));
  ASSERT_TRUE(it->PushSource(-1, 26, "k"));
  ASSERT_TRUE(it->PushSeparator());  // the key "ka"
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, 0x20000005u);
  EXPECT_FALSE(it->PushSource(-1, 26, "n"));  // closed until Pop
  // One Pop reopens the query and also removes the last segment, "k". If "k" had stayed, the next
  // push would spell "nka", which is a key, and the separator after it would succeed.
  ASSERT_TRUE(it->Pop());
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->PushSource(-1, 26, "n"));  // "a" then "n": the key "na"
  EXPECT_FALSE(it->PushSeparator());
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->Pop());
  // Only the order of the segments is reversed, not the text inside one: "ka" and then "n" gives
  // "nka".
  ASSERT_TRUE(it->PushSource(-1, 26, "ka"));
  ASSERT_TRUE(it->PushSource(-1, 26, "n"));
  ASSERT_TRUE(it->PushSeparator());  // the key "nka"
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.token_id, 0x20000008u);
  // The same query again is searched again.
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->PushSource(-1, 26, "n"));
  ASSERT_TRUE(it->PushSeparator());
  EXPECT_FALSE(it->Done());
  // The segments are "ka" and the second "n"; the separator does not count as one.
  EXPECT_EQ(it->GetNumQuerySegments(), 2);
  it->Reset();
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  EXPECT_TRUE(it->Done());
}

TEST(ForwardTokenDictionaryTest, TargetsAndCaseFolding) {
  MetaData meta = Meta();
  meta.set_case_sensitive(false);
  const auto dict = MakeDictionary(KaTokens(), meta);
  // With case sensitivity off, "KA" reaches the lower-case keys.
  EXPECT_THAT(Ids(Search(*dict, {"KA"})), ElementsAre(0x20000005, 0x20000006, 0x20000007));
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dict->GetIterator());
  ASSERT_TRUE(it->PushTarget(-1, 35, "A"));
  EXPECT_TRUE(it->PushSeparator());
  EXPECT_FALSE(it->PushSource(-1, 26, "ka"));
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // The target keeps its upper-case 0x41 even though this dictionary folds case for source input.
  // The language 35 below comes from the push, not from the metadata's 26.
  EXPECT_EQ(value.token_id, 0x41u | 0x1000000u | 0x20000000u);
  EXPECT_EQ(value.language_id, 35);
  EXPECT_EQ(value.encoded_string, "\x83\x01");
  EXPECT_EQ(it->GetScore(), 0.0f);
  it->Next();
  EXPECT_TRUE(it->Done());
  it->Reset();
  // The capture has to exist before the call that logs. PushTarget accepts the two characters; the
  // error appears only when the token value is requested.
  tools::LogCapture log;
  ASSERT_TRUE(it->PushTarget(-1, 26, "AB"));
  EXPECT_FALSE(it->GetTokenValue(&value));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Only support target token of 1 character"));
}

TEST(ForwardTokenDictionaryTest, EncodedStrings) {
  MetaData meta = Meta();
  const auto varint = MakeDictionary(KaTokens(), meta);
  meta.set_encoding_type(MetaData::UTF8);
  // Code 0x41 is now the escaped byte. The cases below expect 0xFF for the plain code and "A" for
  // the same code with bit 0x1000000 set.
  meta.set_escaped_byte(0x41);
  const auto utf8 = MakeDictionary({{"ka", 0x20000041, 0}, {"\xC3\xA9", 0x200000E9, 0}}, meta);
  const struct {
    const ForwardTokenDictionary* dict;
    uint64_t id;
    std::string encoded;
  } cases[] = {
      {varint.get(), 5, "\x0A"},
      {varint.get(), 0x1000041, "\x83\x01"},
      {varint.get(), 0, std::string(1, '\0')},
      {utf8.get(), 0x41, "\xFF"},
      {utf8.get(), 0x1000041, "A"},
      {utf8.get(), 0xE9, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    TokenValue value;
    value.token_id = c.id;
    ASSERT_TRUE(c.dict->UpdateEncodedString(&value));
    EXPECT_EQ(value.encoded_string, c.encoded) << c.id;
  }
  // Back to texts.
  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  int32_t position = 0;
  // The bytes 10 and 12 halve to codes 5 and 6, which the code tables map back to ka and kan.
  ASSERT_TRUE(
      varint->GetTokenStringsFromEncodedString(0, "\x0A\x0C", &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("ka", "kan"));
  texts.clear();
  position = 0;
  // Byte 0x10 is code 8, which no token has. The call fails but keeps the text decoded so far and
  // leaves the position on the byte it could not resolve.
  EXPECT_FALSE(
      varint->GetTokenStringsFromEncodedString(0, "\x0A\x10", &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("ka"));
  EXPECT_EQ(position, 1);
  texts.clear();
  position = 0;
  // The literal is split because a hex escape takes every hex digit that follows, and "A" is one.
  // Decoding goes by code, so "A" yields the token with code 0x41, "ka", and the position advances
  // by 2 + 1 bytes.
  ASSERT_TRUE(utf8->GetTokenStringsFromEncodedString(0,
                                                     "\xC3\xA9"
                                                     "A",
                                                     &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("\xC3\xA9", "ka"));
  EXPECT_EQ(position, 3);

  // The empty token's id encodes as nothing, whatever the encoding.
  MetaData with_empty = Meta();
  with_empty.set_empty_token("%");
  const auto empty = MakeDictionary({{"%", 0x20000009, 0}, {"ka", 0x20000005, 0}}, with_empty);
  EXPECT_EQ(empty->empty_token_id(), 0x20000009u);
  TokenValue value;
  // By the doubling rule code 9 would encode as 0x12; the match with the empty token's id takes
  // precedence.
  value.token_id = 0x20000009;
  ASSERT_TRUE(empty->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "");
}

// Each input has the same weight, -0.5, so the weight of a path shows how many inputs it used.
TokenDictBFSIteratorInput Input(int32_t start, int32_t end, absl::string_view key,
                                int32_t input_type = 0) {
  TokenDictBFSIteratorInput input;
  input.start = start;
  input.end = end;
  input.key = key;
  input.weight = -0.5f;
  input.edge_index = 2;
  input.input_type = input_type;
  return input;
}

TEST(ForwardTokenDictionaryTest, BreadthFirstTargetsComeFirst) {
  const auto dict = MakeDictionary(KaTokens(), Meta());
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(dict->GetBFSIterator());
  it->Add(Input(0, 1, "k"));
  it->Add(Input(0, 1, ""));  // an epsilon input reaches no trie by default
  it->Add(Input(1, 2, "a"));
  it->Add(Input(1, 2, "x", kTargetInputType));
  it->Add(Input(1, 2, "xy", kTargetInputType));
  // Prepares the entries that end at 2: the two targets in the order added, then the tokens
  // reached by joining "k" (0 to 1) with "a" (1 to 2).
  it->PrepareEntries(2);
  std::vector<uint64_t> ids;
  std::vector<uint64_t> statuses;
  tools::LogCapture log;
  for (; !it->Done(); it->Next()) {
    uint64_t status;
    ASSERT_TRUE(it->GetStatusId(&status));
    statuses.push_back(status);
    TokenValue value;
    // The target "xy" still takes up an entry with a status but has no token value, so a 0 is
    // recorded to keep ids and statuses aligned.
    ids.push_back(it->GetTokenValue(&value) ? value.token_id : 0);
  }
  EXPECT_THAT(ids, ElementsAre(0x78u | 0x1000000u | 0x20000000u, 0u, 0x20000005u, 0x20000006u,
                               0x20000007u));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Only support target token of 1 character"), 1);
  EXPECT_EQ(statuses[0], (uint64_t{1} << 32) | 2);
  // The two target statuses differ only in bit 16, so the entry without a value still has a status
  // of its own.
  EXPECT_EQ(statuses[1], (uint64_t{1} << 32) | (1 << 16) | 2);
  EXPECT_EQ(it->GetBitwiseProperty(statuses[0]), 0u);
  lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(statuses[0], &range));
  EXPECT_EQ(range, (lib::lattice::Range{1, 2}));
  ASSERT_TRUE(it->GetPathRange(statuses[2], &range));
  EXPECT_EQ(range, (lib::lattice::Range{0, 2}));
  float weight;
  ASSERT_TRUE(it->GetPathWeight(statuses[2], &weight));
  // The path to ka uses two inputs, -0.5 + -0.5, and its range above likewise joins 0 to 1 and 1
  // to 2.
  EXPECT_EQ(weight, -1.0f);
  EXPECT_FALSE(it->GetPathRange((uint64_t{1} << 32) | 7, &range));
  // After the reset no entry ends at 2, so preparing the same position again gives nothing.
  it->ResetFrom(2);
  it->PrepareEntries(2);
  EXPECT_TRUE(it->Done());
}

TEST(ForwardTokenDictionaryTest, PositionsBeyondTheTablesAreClamped) {
  // The key "zz" claims positions 1 to 9 of three.
  const auto dict = MakeDictionary(KaTokens(), Meta(), {{"zz", Le32(1 | 9 << 16)}});
  // The end 9 is cut to the table size 3, leaving positions 1 and 2, kan and kana.
  EXPECT_THAT(Ids(Search(*dict, {"zz"})), ElementsAre(0x20000006, 0x20000007));
}

TEST(ForwardTokenDictionaryTest, PersistAndLoad) {
  // The explicit length is needed because the first level is a zero byte, which would otherwise
  // end the string.
  const auto built = MakeDictionary(KaTokens(), Meta(), {}, std::string("\x00\x33\xff", 3));
  const std::string bytes = PersistedBytes(*built);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.size(), built->GetSerializedSizeInBytes());
  ForwardTokenDictionary loaded;
  EXPECT_EQ(loaded.GetCategory(), -2);
  EXPECT_EQ(loaded.GetIterator(), nullptr);
  EXPECT_EQ(loaded.GetTraversableLexiconInterface(""), nullptr);
  const absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(ChunkOf(bytes), "");
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, bytes.size());
  EXPECT_EQ(loaded.GetCategory(), 1);
  EXPECT_THAT(Ids(Search(loaded, {"kan"})), ElementsAre(0x20000006, 0x20000007));
  EXPECT_EQ(PersistedBytes(loaded), bytes);

  std::vector<std::string> seen;
  // Tries every proper prefix of the image and notes a message only when it changes. The expected
  // list therefore also pins the order in which the parts are read, and that the failing part
  // never moves backwards as the image grows. The message about the "meta table" belongs to the
  // length table, which sits between scores and codes.
  for (size_t size = 0; size < bytes.size(); ++size) {
    const absl::StatusOr<uint64_t> cut =
        loaded.LoadFromMemoryChunk(ChunkOf(bytes.substr(0, size)), "");
    ASSERT_FALSE(cut.ok()) << size;
    const std::string message(cut.status().message());
    if (seen.empty() || seen.back() != message) seen.push_back(message);
  }
  EXPECT_THAT(seen, ElementsAre("[ForwardTokenDictionary] Failed to load the underlying trie.",
                                "[ForwardTokenDictionary] Failed to load the meta data.",
                                "[ForwardTokenDictionary] Failed to load the token IDs table.",
                                "[ForwardTokenDictionary] Failed to load the token scores table.",
                                "[ForwardTokenDictionary] Failed to load the token meta table.",
                                "[ForwardTokenDictionary] Failed to load the token codes table.",
                                "[ForwardTokenDictionary] Failed to load the token node ids table.",
                                "[ForwardTokenDictionary] Failed to read prefix scores table."));
  // The earlier load stays.
  EXPECT_THAT(Ids(Search(loaded, {"kan"})), ElementsAre(0x20000006, 0x20000007));

  // A custom encoding that no class registered.
  MetaData custom = Meta();
  custom.set_encoding_type(MetaData::CUSTOM);
  std::string no_encoding = bytes;
  // Rebuilds the metadata record exactly as the image holds it, so that it can be found and
  // exchanged. If it were not found, replace would throw std::out_of_range. Both records are
  // padded to 8 bytes, which keeps the parts behind them aligned.
  const std::string meta_record = [&] {
    MemoryChunk chunk;
    MemoryChunkStoragePersister persister(&chunk);
    buffer_utils::PersistStringAligned(Meta().SerializeAsString(), 8, &persister);
    return chunk_bytes::Bytes(chunk);
  }();
  MemoryChunk custom_chunk;
  MemoryChunkStoragePersister custom_persister(&custom_chunk);
  buffer_utils::PersistStringAligned(custom.SerializeAsString(), 8, &custom_persister);
  no_encoding.replace(no_encoding.find(meta_record), meta_record.size(),
                      chunk_bytes::Bytes(custom_chunk));
  const absl::StatusOr<uint64_t> refused = loaded.LoadFromMemoryChunk(ChunkOf(no_encoding), "");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(),
            "[ForwardTokenDictionary] Failed to load the custom token encoding.");
}

TEST(ForwardTokenDictionaryTest, LexiconView) {
  // Prefix levels per traversable node: only node 0 (the root) is listed.
  const auto dict = MakeDictionary(KaTokens(), Meta(), {}, std::string(1, '\x33'));
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dict->GetTraversableLexiconInterface(""));
  ASSERT_NE(lexicon, nullptr);
  EXPECT_TRUE(lexicon->EncodesCodepoints());
  EXPECT_TRUE(lexicon->HasPrefixProbabilities());
  // Walk k, a, n, a one label at a time.
  keyboard::decoder::LexiconNode node = lexicon->GetRootNode();
  float score;
  // The root's level is 0x33, or 51, which gives -4, the same as the token score of ka.
  ASSERT_TRUE(lexicon->PrefixLogProb(node, &score));
  EXPECT_EQ(score, -4.0f);
  std::string walked;
  for (char label : std::string("kana")) {
    std::vector<keyboard::decoder::LexiconNode> children;
    lexicon->GetChildren(node, &children);
    const auto next = std::find_if(children.begin(), children.end(), [&](const auto& child) {
      return child.label == uint32_t(label);
    });
    // Checked before the dereference below. The child is then copied into node, because the vector
    // holding it ends with this iteration.
    ASSERT_NE(next, children.end()) << walked;
    node = *next;
    walked += label;
    EXPECT_EQ(lexicon->GetKey(node), walked);
    // ka ends a token although the walk continues below it, so an inner node can have a term score
    // as well.
    if (walked == "ka") {
      ASSERT_TRUE(lexicon->TermLogProb(node, &score));
      EXPECT_EQ(score, -4.0f);
    }
  }
  ASSERT_TRUE(lexicon->TermLogProb(node, &score));
  EXPECT_EQ(score, -20.0f);
  std::vector<keyboard::decoder::LexiconNode> children;
  lexicon->GetChildren(node, &children);
  EXPECT_THAT(children, IsEmpty());
}

}  // namespace forward_token_dictionary_test
}  // namespace i18n_input::engine::hmm
