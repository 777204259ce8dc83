/*
 * Checks the dictionary against a five-token fixture written once with keys in reading order and
 * once reversed; most lookups must give the same answers for both. The tests cover jamo splitting,
 * the byte image and its failures, depth-first and breadth-first lookup, and the way from ids back
 * to text. SourceIds and EntriesAt drive the two iterator kinds to the end and collect what they
 * report, so the tests can compare whole result lists. Hangul is written as code points and turned
 * into UTF-8 by Utf8Of.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace korean_token_dictionary_test {
namespace {

using korean_dictionary_writer::Utf8Of;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using korean_dictionary_writer::Token;
using lib::lattice::EdgeStub;
using lib::lattice::Range;

// Category 1 as it appears inside a token id: the character token for "A" in this category is 0x41
// | 0x1000000 | 1 << 29.
constexpr uint64_t kCategory1 = uint64_t{1} << 29;

// Keys in compatibility jamo: "%", U+AC00 (ga), U+AC03 (gags: the final
// U+3133 split), U+D55C (han), and the initial U+3131 alone.
std::vector<Token> Tokens() {
  // The low 21 bits are 1 to 5, distinct and ascending as the id table requires. Bits 0x800000 and
  // 0x200000 lie above them, so these ids also show that table lookups ignore such bits while trie
  // lookups return them intact.
  return {{"%", kCategory1 | 1},
          {Utf8Of({0x3131, 0x314F}), kCategory1 | 0x800000 | 2},
          {Utf8Of({0x3131, 0x314F, 0x3131, 0x3145}), kCategory1 | 3},
          {Utf8Of({0x314E, 0x314F, 0x3134}), kCategory1 | 4},
          {Utf8Of({0x3131}), kCategory1 | 0x200000 | 5}};
}

std::unique_ptr<KoreanTokenDictionary> Dictionary(bool reversed_keys) {
  // Category 1 and language 9 are what the compatibility checks below are measured against.
  auto dictionary =
      korean_dictionary_writer::WriteKoreanTokenDictionary(Tokens(), 1, 9, reversed_keys);
  EXPECT_NE(dictionary, nullptr);
  return dictionary;
}

TEST(KoreanTokenDictionaryTest, GetJamoFromHangul) {
  std::string jamo;
  EXPECT_TRUE(KoreanTokenDictionary::GetJamoFromHangul(Utf8Of({0xD55C, 0xAD6D}), &jamo));
  // U+AD6D has lead 0, vowel 13 and tail 1, hence U+3131 U+315C U+3131 after the three jamo of
  // U+D55C.
  EXPECT_EQ(jamo, Utf8Of({0x314E, 0x314F, 0x3134, 0x3131, 0x315C, 0x3131}));
  EXPECT_TRUE(KoreanTokenDictionary::GetJamoFromHangul(Utf8Of({0xAC03}), &jamo));
  EXPECT_EQ(jamo, Utf8Of({0x3131, 0x314F, 0x3131, 0x3145}));
  // Compound vowel split; the doubled finals U+3132 and U+3146 kept whole.
  EXPECT_TRUE(KoreanTokenDictionary::GetJamoFromHangul(Utf8Of({0xAC02, 0xC654}), &jamo));
  // Two syllables give seven jamo: U+AC02 keeps its final as U+3132, while the vowel of U+C654
  // becomes U+3157 U+314F and its final stays U+3146.
  EXPECT_EQ(jamo, Utf8Of({0x3131, 0x314F, 0x3132, 0x3147, 0x3157, 0x314F, 0x3146}));
  EXPECT_FALSE(KoreanTokenDictionary::GetJamoFromHangul("%", &jamo));
  // The output held seven jamo from the call before; it is empty now because the function clears
  // it before looking at the text.
  EXPECT_EQ(jamo, "");
  EXPECT_FALSE(KoreanTokenDictionary::GetJamoFromHangul(Utf8Of({0xAC00, 'a'}), &jamo));
  // The jamo of the syllable before 'a' remain in the output, so a caller must check the result
  // before using it.
  EXPECT_EQ(jamo, Utf8Of({0x3131, 0x314F}));
  // Empty text counts as converted: there is no character that could fail.
  EXPECT_TRUE(KoreanTokenDictionary::GetJamoFromHangul("", &jamo));
}

// The image is what Persist writes, its size what GetSerializedSizeInBytes
// says; it loads back into the same dictionary, and every shorter prefix
// fails with the message of the record it cuts.
TEST(KoreanTokenDictionaryTest, ImageRoundTripAndTruncation) {
  for (bool reversed : {false, true}) {
    const std::unique_ptr<KoreanTokenDictionary> built = Dictionary(reversed);
    const std::string image = chunk_bytes::PersistedBytes(*built);
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(image.size(), built->GetSerializedSizeInBytes());

    KoreanTokenDictionary loaded;
    // An object that has loaded nothing reports size 0 and category -2, the values that also mark
    // a failed load below.
    EXPECT_EQ(loaded.GetSerializedSizeInBytes(), 0u);
    EXPECT_EQ(loaded.GetCategory(), -2);
    absl::StatusOr<uint64_t> used = loaded.LoadFromMemoryChunk(chunk_bytes::ChunkOf(image), "");
    ASSERT_TRUE(used.ok()) << used.status();
    EXPECT_EQ(*used, image.size());
    // Writing the loaded copy must reproduce the same bytes, which covers all three tables and the
    // flags at once.
    EXPECT_EQ(chunk_bytes::PersistedBytes(loaded), image);
    EXPECT_EQ(loaded.GetCategory(), 1);
    EXPECT_EQ(loaded.GetLanguage(), 9);
    EXPECT_EQ(loaded.empty_token_id(), kCategory1 | 1);
    // The last 12 bytes: category, language, flags.
    EXPECT_EQ(image.substr(image.size() - 12),
              chunk_bytes::Le32(1) + chunk_bytes::Le32(9) + chunk_bytes::Le32(reversed ? 1 : 0));

    std::string last_message;
    // A fresh object for each length, so no state from an earlier attempt can hide a failure.
    // Length 0, the empty image, is included.
    for (size_t length = 0; length < image.size(); ++length) {
      KoreanTokenDictionary cut;
      used = cut.LoadFromMemoryChunk(chunk_bytes::ChunkOf(image.substr(0, length)), "");
      ASSERT_FALSE(used.ok()) << length;
      EXPECT_THAT(std::string(used.status().message()), HasSubstr("[KoreanTokenDictionary] "));
      // A refused image leaves the dictionary unloaded, not partly filled.
      EXPECT_EQ(cut.GetCategory(), -2);
      last_message = std::string(used.status().message());
    }
    // The last prefix is one byte short, so it cuts the final int32, the flags; the message names
    // that field.
    EXPECT_EQ(last_message, "[KoreanTokenDictionary] Failed to read in the flags.");
  }
}

// Each record here is well formed by itself; just the lengths disagree, with two keys, two token
// ids and one node id.
TEST(KoreanTokenDictionaryTest, RefusesTablesOfAnotherLength) {
  std::vector<TrieBuilderInterface::Entry> entries(2);
  const std::string values[] = {chunk_bytes::Le64(1), chunk_bytes::Le64(2)};
  entries[0].key = "a";
  entries[1].key = "b";
  for (int i = 0; i < 2; ++i) entries[i].values = {chunk_bytes::ChunkOf(values[i])};
  const std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
  const FlatVector<64> token_ids(std::vector<uint64_t>{1, 2});
  // node_id is read after Build has run on the entries; the single element makes this table one
  // shorter than the others.
  const FlatVector<32> node_ids(std::vector<uint32_t>{entries[0].node_id});
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  // The records must follow in the order the loader reads them: trie, token ids, node ids, then
  // category, language and flags.
  ASSERT_TRUE(storage_utils::PersistModelAligned(*trie, 8, &persister));
  ASSERT_TRUE(storage_utils::PersistModelAligned(token_ids, 8, &persister));
  ASSERT_TRUE(storage_utils::PersistModelAligned(node_ids, 8, &persister));
  const std::string ints = chunk_bytes::Le32(0) + chunk_bytes::Le32(26) + chunk_bytes::Le32(0);
  ASSERT_TRUE(persister.Append(ints.data(), ints.size()));

  KoreanTokenDictionary dictionary;
  const absl::StatusOr<uint64_t> used = dictionary.LoadFromMemoryChunk(chunk, "");
  ASSERT_FALSE(used.ok());
  EXPECT_EQ(used.status().message(), "[KoreanTokenDictionary] Unmatched trie and tables.");
  // No iterator is handed out after the refusal, so callers have to test for null.
  EXPECT_EQ(dictionary.GetIterator(), nullptr);
}

// A query as code points and the token ids it should return, in order; an empty list means no
// match.
struct Lookup {
  std::vector<int32_t> query;
  std::vector<uint64_t> ids;
};

// Collects the ids of all matches and leaves the encoded string of the last one. Without a match
// the string is not written.
std::vector<uint64_t> SourceIds(const KoreanTokenDictionary& dictionary,
                                const std::vector<int32_t>& query, std::string* encoded) {
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dictionary.GetIterator());
  std::vector<uint64_t> ids;
  // Category -1 and language 26 are accepted by a dictionary of category 1 and language 9. A
  // refused push gives an empty list, just like a query without matches.
  if (!it->PushSource(-1, 26, Utf8Of(query))) return ids;
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    EXPECT_TRUE(it->GetTokenValue(&value));
    ids.push_back(value.token_id);
    *encoded = value.encoded_string;
  }
  return ids;
}

// Depth-first lookups answer the same in both key orders: Hangul queries
// through their jamo, jamo and other text as given.
TEST(KoreanTokenDictionaryTest, DepthFirstLookups) {
  // The rows for U+AC03 and for its four jamo reach the same key by different routes: the syllable
  // is split, while jamo are no syllables and pass through as they are. U+AC01 is the start of
  // that key and must find nothing. The '%' row shows that the empty token can be looked up like
  // any other.
  const Lookup kLookups[] = {
      {{0xAC00}, {kCategory1 | 0x800000 | 2}},
      {{0xAC03}, {kCategory1 | 3}},
      {{0x3131, 0x314F, 0x3131, 0x3145}, {kCategory1 | 3}},
      {{0xD55C}, {kCategory1 | 4}},
      {{0x3131}, {kCategory1 | 0x200000 | 5}},
      {{0xAC01}, {}},
      {{'%'}, {kCategory1 | 1}},
  };
  for (bool reversed : {false, true}) {
    const std::unique_ptr<KoreanTokenDictionary> dictionary = Dictionary(reversed);
    for (const Lookup& lookup : kLookups) {
      std::string encoded;
      EXPECT_EQ(SourceIds(*dictionary, lookup.query, &encoded), lookup.ids)
          << Utf8Of(lookup.query) << " reversed " << reversed;
    }
    std::string encoded;
    SourceIds(*dictionary, {0xD55C}, &encoded);
    // The separator comes first and the jamo are in reading order, even when the trie holds them
    // reversed.
    EXPECT_EQ(encoded, " " + Utf8Of({0x314E, 0x314F, 0x3134}));
    // Ids spell back to their keys in reading order.
    TokenValue value;
    // The low bits, 3, sit at position 2 of the id table, whose node id leads to the key; no query
    // is involved.
    value.token_id = kCategory1 | 3;
    std::string text;
    EXPECT_TRUE(dictionary->GetToken(value, &text));
    EXPECT_EQ(text, Utf8Of({0x3131, 0x314F, 0x3131, 0x3145}));
    EXPECT_TRUE(dictionary->UpdateEncodedString(&value));
    EXPECT_EQ(value.encoded_string, " " + text);
  }

  const std::unique_ptr<KoreanTokenDictionary> dictionary = Dictionary(false);
  scoped_destroyable_ptr<TokenDictionaryIterator> it(dictionary->GetIterator());
  // Category 1 and language 9: other categories and languages are refused.
  EXPECT_FALSE(it->PushSource(2, 26, Utf8Of({0xAC00})));
  EXPECT_FALSE(it->PushSource(-1, 8, Utf8Of({0xAC00})));
  ASSERT_TRUE(it->PushSource(1, 9, Utf8Of({0xAC00})));
  // The source segment just pushed blocks the target; the same call succeeds once Reset has
  // removed it.
  EXPECT_FALSE(it->PushTarget(-1, 26, "A"));
  it->Reset();
  ASSERT_TRUE(it->PushTarget(-1, 26, "A"));
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  // Blocked the other way round: while a target is pushed, no source is accepted.
  EXPECT_FALSE(it->PushSource(-1, 26, Utf8Of({0xAC00})));
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // The id is built from the character, the character bit and the dictionary's category; "A" is
  // not a key in the trie.
  EXPECT_EQ(value.token_id, 0x41 | 0x1000000 | kCategory1);
  EXPECT_EQ(value.encoded_string, "A");
  it->Next();
  EXPECT_TRUE(it->Done());
  // Next used up the target's entry but not its segment, so there is still one to pop.
  EXPECT_TRUE(it->Pop());
  // No segment is left at this point, so the refusal comes from the text having two characters.
  EXPECT_FALSE(it->PushTarget(-1, 26, "AB"));
}

TEST(KoreanTokenDictionaryTest, TokensAndEncodedStrings) {
  const std::unique_ptr<KoreanTokenDictionary> dictionary = Dictionary(false);
  std::string text;
  TokenValue value;
  // Bit 28 marks another form of id that holds its code point directly; GetToken reads 0x41 from
  // it without the tables.
  value.token_id = kCategory1 | (uint64_t{1} << 28) | 0x41;
  EXPECT_TRUE(dictionary->GetToken(value, &text));
  EXPECT_EQ(text, "A");
  // The fixture's low bits end at 5, so 0x77 is in no table and both directions must fail.
  value.token_id = kCategory1 | 0x77;
  EXPECT_FALSE(dictionary->GetToken(value, &text));
  value.encoded_string = "kept";
  EXPECT_FALSE(dictionary->UpdateEncodedString(&value));
  // A failed lookup leaves the caller's string alone.
  EXPECT_EQ(value.encoded_string, "kept");

  // The earlier element and the starting position 3 show that texts are appended and that the
  // whole string is split whatever position comes in; 4 is the length of " a b".
  std::vector<std::string> texts = {"before"};
  std::vector<int32_t> languages;
  int32_t position = 3;
  EXPECT_TRUE(dictionary->GetTokenStringsFromEncodedString(0, " a b", &position, &texts,
                                                           &languages));
  EXPECT_THAT(texts, ElementsAre("before", "a", "b"));
  EXPECT_THAT(languages, ElementsAre(9, 9));
  EXPECT_EQ(position, 4);

  // Without the key "%" no id is the empty token.
  std::vector<Token> tokens = Tokens();
  // The token with key "%" is the first of the list.
  tokens.erase(tokens.begin());
  const auto without_empty =
      korean_dictionary_writer::WriteKoreanTokenDictionary(tokens, 1, 9, false);
  EXPECT_EQ(without_empty->empty_token_id(), 0u);

  const std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("KoreanTokenDictionary");
  // The test binary gets the model by name, through the registration made in the dictionary's
  // source.
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(dynamic_cast<KoreanTokenDictionary*>(model.get())->GetClassName(),
            "KoreanTokenDictionary");
}

// All that a breadth-first iterator reports about one match, copied so that entries can be
// compared after the iterator has moved on.
struct Entry {
  uint64_t status_id;
  uint64_t token_id;
  std::vector<EdgeStub> path;
  Range range;
  float weight;
};

// Prepares one end vertex and walks its entries. Path, range and weight are asked for by status
// id, so this also checks that each id is routed to the side that issued it.
std::vector<Entry> EntriesAt(TokenDictionaryBFSIterator* it, int32_t vertex) {
  std::vector<Entry> entries;
  for (it->PrepareEntries(vertex); !it->Done(); it->Next()) {
    Entry entry;
    TokenValue value;
    EXPECT_TRUE(it->GetStatusId(&entry.status_id));
    EXPECT_TRUE(it->GetTokenValue(&value));
    entry.token_id = value.token_id;
    EXPECT_TRUE(it->GetReversedLatticeEdgePath(entry.status_id, &entry.path));
    EXPECT_TRUE(it->GetPathRange(entry.status_id, &entry.range));
    EXPECT_TRUE(it->GetPathWeight(entry.status_id, &entry.weight));
    entries.push_back(entry);
  }
  return entries;
}

// Type 0 makes a source input, looked up in the trie; kTargetInputType makes a target. Category
// and language keep their defaults, which the fixture accepts.
TokenDictBFSIteratorInput Input(int32_t start, int32_t end, absl::string_view text,
                                int32_t edge_index, float weight, int32_t type = 0) {
  TokenDictBFSIteratorInput input;
  input.start = start;
  input.end = end;
  input.key = text;
  input.edge_index = edge_index;
  input.weight = weight;
  input.input_type = type;
  return input;
}

// A target's text is the caller's only while Add runs (a temporary, a
// buffer freed or written over afterwards): the iterator reads its own copy.
TEST(KoreanTokenDictionaryTest, TargetTextsOutliveTheCallersBuffers) {
  const std::unique_ptr<KoreanTokenDictionary> dictionary = Dictionary(false);
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(dictionary->GetBFSIterator());
  ASSERT_NE(it, nullptr);
  std::string reused = "x";
  it->Add(Input(0, 1, reused, 1, -0.5f, kTargetInputType));
  // Overwrites the buffer after Add has returned; an iterator still reading it would report 'q' in
  // place of 'x'.
  reused = "q";
  auto freed = std::make_unique<std::string>("y");
  it->Add(Input(0, 1, *freed, 2, -0.25f, kTargetInputType));
  freed.reset();
  it->Add(Input(0, 1, std::string("z"), 3, -0.125f, kTargetInputType));
  // These inputs end at vertices 2 to 65, so none shows up at vertex 1, but they make the list
  // grow while the first three texts must stay intact.
  for (int i = 0; i < 64; ++i)
    it->Add(Input(i, i + 2, std::string("w"), 0, 0.0f, kTargetInputType));
  std::vector<Entry> entries = EntriesAt(it.get(), 1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].token_id, 'x' | 0x1000000 | kCategory1);
  EXPECT_EQ(entries[1].token_id, 'y' | 0x1000000 | kCategory1);
  EXPECT_EQ(entries[2].token_id, 'z' | 0x1000000 | kCategory1);
  EXPECT_EQ(entries[2].weight, -0.125f);
}

// Targets come first, then the trie's tokens; a Hangul input matches through
// its jamo, in either key order, and jamo inputs join into one key.
TEST(KoreanTokenDictionaryTest, BreadthFirstLookups) {
  for (bool reversed : {false, true}) {
    const std::unique_ptr<KoreanTokenDictionary> dictionary = Dictionary(reversed);
    scoped_destroyable_ptr<TokenDictionaryBFSIterator> it(dictionary->GetBFSIterator());
    ASSERT_NE(it, nullptr);
    const std::string ga = Utf8Of({0xAC00}), g = Utf8Of({0x3131}), a = Utf8Of({0x314F});
    // Added before the targets, yet expected last: the order of the results does not follow the
    // order of the calls.
    it->Add(Input(0, 1, ga, 0, -1.0f));
    it->Add(Input(0, 1, "x", 1, -0.5f, kTargetInputType));
    it->Add(Input(0, 1, "y", 2, -0.25f, kTargetInputType));
    std::vector<Entry> entries = EntriesAt(it.get(), 1);
    ASSERT_EQ(entries.size(), 3u) << reversed;
    EXPECT_EQ(entries[0].status_id, 1 | uint64_t{1} << 32);
    EXPECT_EQ(entries[0].token_id, 'x' | 0x1000000 | kCategory1);
    EXPECT_EQ(entries[0].path, (std::vector<EdgeStub>{{1, 1}}));
    EXPECT_EQ(entries[0].range, (Range{0, 1}));
    EXPECT_EQ(entries[0].weight, -0.5f);
    // The second target's id differs from the first one's in bit 16 alone; bit 32 marks both as
    // targets.
    EXPECT_EQ(entries[1].status_id, 1 | uint64_t{1} << 16 | uint64_t{1} << 32);
    EXPECT_EQ(entries[1].token_id, 'y' | 0x1000000 | kCategory1);
    EXPECT_EQ(entries[2].token_id, kCategory1 | 0x800000 | 2);
    // A path element is the edge's end vertex and its index, here vertex 1 and edge 0.
    EXPECT_EQ(entries[2].path, (std::vector<EdgeStub>{{1, 0}}));
    EXPECT_EQ(entries[2].weight, -1.0f);
    EXPECT_LT(entries[2].status_id, uint64_t{1} << 32);

    // Each input is reversed on its own, so two separate jamo would still join as U+3131 U+314F,
    // while the reversed trie holds U+314F U+3131. The case applies to reading order alone.
    if (!reversed) {
      // Jamo typed one by one join into the key of U+AC00.
      it->ResetFrom(0);
      it->Add(Input(0, 1, g, 0, -1.0f));
      // The one entry is the token whose key is U+3131 alone.
      EXPECT_EQ(EntriesAt(it.get(), 1).size(), 1u);
      it->Add(Input(1, 2, a, 0, -2.0f));
      entries = EntriesAt(it.get(), 2);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].token_id, kCategory1 | 0x800000 | 2);
      // The path lists the last edge first. The range runs from 0 to 2, and the weight is the sum
      // of both edges, -1 and -2.
      EXPECT_EQ(entries[0].path, (std::vector<EdgeStub>{{2, 0}, {1, 0}}));
      EXPECT_EQ(entries[0].range, (Range{0, 2}));
      EXPECT_EQ(entries[0].weight, -3.0f);
    }
    // Reset drops the targets too; inputs of another category are ignored.
    it->ResetFrom(0);
    TokenDictBFSIteratorInput other = Input(0, 1, "z", 0, 0.0f, kTargetInputType);
    other.category = 2;
    // Dropped by the compatibility check before it reaches the target list, so nothing is found at
    // vertex 1.
    it->Add(other);
    EXPECT_TRUE(EntriesAt(it.get(), 1).empty());
    uint64_t status;
    // With no current entry there is no status id to give.
    EXPECT_FALSE(it->GetStatusId(&status));
    std::vector<EdgeStub> path;
    // This id named the target "x" earlier; after the reset it is refused, so status ids must not
    // be kept across ResetFrom.
    EXPECT_FALSE(it->GetReversedLatticeEdgePath(1 | uint64_t{1} << 32, &path));
  }
}

}  // namespace
}  // namespace korean_token_dictionary_test
}  // namespace i18n_input::engine::hmm
