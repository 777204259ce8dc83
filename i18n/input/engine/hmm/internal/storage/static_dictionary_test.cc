// StaticDictionary: both layouts and the value-only form, its image, entry
// ids, and its iterators against a brute-force scan of the entries.
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_checks.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace static_dictionary_test {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::PersistedBytes;
using dictionary_checks::Answers;
using dictionary_checks::BruteForce;
using dictionary_writer::Entry;
using dictionary_writer::Options;
using KeyIterator = scoped_destroyable_ptr<DictionaryInterface::Iterator>;

// Keys inside other keys, keys with several values, values shared by keys.
const std::vector<Entry> kEntries = {
    {"the", "THE", 1, "a"},   {"the", "thee", 2, "b"}, {"the", "de", 3, "c"},
    {"then", "THEN", 4, "d"}, {"thee", "thee", 5, "b"}, {"a", "A", 6, "e"},
    {"an", "AN", 7, "f"},     {"an", "A", 8, "e"},     {"ant", "ANT", 9, "g"},
    {"zebra", "ZEBRA", 0, "h"},
};

// One way to store the same entries. The name goes into SCOPED_TRACE, so a failure tells which
// layout gave it.
struct Layout {
  const char* name;
  Options options;
};

// Each layout after the first changes one option from the defaults. Tests that loop over them
// expect the same answers from all four, as the way entries are stored must not show in lookups.
std::vector<Layout> Layouts() {
  Options basic;
  Options datrie;
  datrie.key_trie_type = "DATrie";
  Options compact;
  compact.compact = true;
  Options no_fingerprints;
  no_fingerprints.fingerprints = false;
  return {{"basic", basic}, {"basic DATrie", datrie}, {"compact", compact},
          {"no fingerprints", no_fingerprints}};
}

// The written dictionary is a temporary that lives until the end of the return statement, so the
// raw pointer is valid during the call. Callers check the result for null before using it.
std::unique_ptr<StaticDictionary> Reloaded(const std::vector<Entry>& entries,
                                           const Options& options) {
  return dictionary_checks::Reloaded(
      dictionary_writer::WriteStaticDictionary(entries, options).get());
}

// A null iterator and a refused push both read as empty answers, which is what the brute-force
// scan gives for a query without matches.
Answers ReadKeys(const StaticDictionary& d, const std::string& query, bool prefix) {
  // The iterators have private destructors and free themselves through Destroy(), so they are held
  // by scoped_destroyable_ptr and not by unique_ptr. The alias serves for value iterators too.
  KeyIterator it(d.GetKeyIterator(prefix ? DictionaryInterface::kPrefixMatch
                                         : DictionaryInterface::kExactMatch));
  if (it == nullptr || !it->Push(query)) return {};
  return dictionary_checks::ReadKeyIterator(d, it.get());
}

TEST(StaticDictionaryTest, KeyIteratorsMatchABruteForceScan) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const auto d = Reloaded(kEntries, layout.options);
    ASSERT_NE(d, nullptr);
    // The size counts key-value entries, not distinct keys: ten here, over seven keys, because
    // "the" has three values and "an" has two.
    EXPECT_EQ(d->Size(), kEntries.size());
    // "t" and "th" begin keys without being keys, "zebras" runs past the end of one, and "x"
    // begins none, so both kinds of empty answer occur next to the full ones.
    for (const std::string query : {"", "t", "th", "the", "then", "thee", "a", "an", "ant", "x",
                                    "zebra", "zebras"}) {
      for (bool prefix : {false, true}) {
        // The empty query is tried as a prefix, where it must list the whole dictionary, and is
        // left out for exact match.
        if (query.empty() && !prefix) continue;
        EXPECT_EQ(ReadKeys(*d, query, prefix), BruteForce(kEntries, query, prefix))
            << query << (prefix ? " (prefix)" : "");
      }
    }
  }
}

// Random dictionaries with many values per key, in every layout.
TEST(StaticDictionaryTest, RandomDictionariesMatchABruteForceScan) {
  // The fixed seed gives the same dictionaries on each run, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 6; ++round) {
    std::vector<Entry> entries;
    std::set<std::pair<std::string, std::string>> seen;
    const int count = 50 + static_cast<int>(random() % 200);
    while (static_cast<int>(entries.size()) < count) {
      // Keys have one to four letters out of three, so 3 + 9 + 27 + 81 = 120 are possible. The
      // length is drawn first, which makes a one-letter key such as "a" come up about once in
      // twelve draws and collect many values.
      std::string key(1 + random() % 4, 'a');
      for (char& c : key) c = static_cast<char>('a' + random() % 3);
      std::string value = "v" + std::to_string(random() % 60);
      // A repeated key-value pair is drawn again, so the entries are distinct. With 120 keys and
      // 60 values there are 7200 pairs, far above the largest count of 249, so the loop ends soon.
      if (!seen.emplace(key, value).second) continue;
      // The value payload is the first digit of the value, "1" for "v17". It has to depend on the
      // value alone, because the dictionary looks it up by value node and keys that share a value
      // share its payload.
      entries.push_back({key, value, static_cast<uint8_t>(random()), value.substr(1, 1)});
    }
    for (const Layout& layout : Layouts()) {
      SCOPED_TRACE(std::string(layout.name) + " round " + std::to_string(round));
      const auto d = Reloaded(entries, layout.options);
      ASSERT_NE(d, nullptr);
      for (const std::string query : {"a", "ab", "abc", "b", "cc", "cab"}) {
        EXPECT_EQ(ReadKeys(*d, query, false), BruteForce(entries, query, false)) << query;
        EXPECT_EQ(ReadKeys(*d, query, true), BruteForce(entries, query, true)) << query;
      }
    }
  }
}

TEST(StaticDictionaryTest, ValueIteratorsAndValueIds) {
  for (bool value_only : {false, true}) {
    Options options;
    options.value_only = value_only;
    const auto d = Reloaded(kEntries, options);
    ASSERT_NE(d, nullptr);
    // A value-only dictionary has no key trie to iterate, so the key iterator is null in that form
    // and in no other here. The temporary wrapper destroys the iterator in the other case.
    EXPECT_EQ(KeyIterator(d->GetKeyIterator(DictionaryInterface::kExactMatch)) == nullptr,
              value_only);
    KeyIterator it(d->GetValueIterator(DictionaryInterface::kPrefixMatch));
    ASSERT_NE(it, nullptr);
    // Matching goes by bytes, so the upper-case prefix leaves out "thee".
    ASSERT_TRUE(it->Push("TH"));
    std::set<std::string> values;
    for (; !it->Done(); it->Next()) {
      std::string value;
      std::string by_id;
      uint64_t id = 0;
      MemoryChunk payload;
      uint16_t fingerprint = 0;
      ASSERT_TRUE(it->GetValue(&value));
      // The value iterator returns false for a key without touching the string, so by_id can stand
      // in as the output here and receive the real value below.
      EXPECT_FALSE(it->GetKey(&by_id));
      EXPECT_FALSE(it->GetKeyValuePayload(&payload));
      ASSERT_TRUE(it->GetEntryId(&id));
      EXPECT_FALSE(dictionary_utils::IsKeyBasedEntryId(id));
      // The id must lead back to the same value through the dictionary, without the iterator. It
      // is made from the value node, which is why it names a value but neither a key nor a
      // position in a run.
      EXPECT_TRUE(d->GetValue(id, &by_id));
      EXPECT_EQ(by_id, value);
      EXPECT_FALSE(d->GetKey(id, &by_id)) << "a value-based id has no key";
      EXPECT_TRUE(d->GetValuePayload(id, &payload));
      EXPECT_TRUE(it->GetValueFingerprint(&fingerprint));
      EXPECT_EQ(fingerprint, dictionary_utils::ValueFingerprint(value));
      values.insert(value);
    }
    // The values are collected in a set because the order of the trie search is not what this test
    // checks.
    EXPECT_EQ(values, (std::set<std::string>{"THE", "THEN"}));
    // A second push extends the query to "THx", which begins no value.
    EXPECT_FALSE(it->Push("x"));
  }
}

TEST(StaticDictionaryTest, EntryIdsName) {
  // Key "b" has its three values at table positions 5 to 7 (its run is
  // 5 << 9 | 3): its entry at position 2 names position 7.
  std::vector<Entry> entries;
  // The five entries of "a" take table positions 0 to 4, which is what moves the run of "b" to 5.
  for (int i = 0; i < 5; ++i) entries.push_back({"a", "a" + std::to_string(i), 0, ""});
  for (int i = 0; i < 3; ++i) entries.push_back({"b", "b" + std::to_string(i), 0, ""});
  const auto d = Reloaded(entries, Options());
  ASSERT_NE(d, nullptr);
  uint32_t node = 0;
  ASSERT_TRUE(d->key_trie().GetNodeId("b", &node));
  MemoryChunk run;
  // The basic layout stores a key's run as the key's value in the trie: four little-endian bytes
  // with the count in the low nine bits and the first position above them, here 5 * 512 + 3 =
  // 2563.
  ASSERT_TRUE(d->key_trie().GetValue(node, 0, &run));
  EXPECT_EQ(Bytes(run), Le32((5 << 9) | 3));
  uint32_t index = 0;
  // The id holds the key node and the position inside the run. The table index is the sum of the
  // run's begin and that position, 5 + 2 = 7.
  EXPECT_TRUE(d->GetIndexInKVTableByEntryId(dictionary_utils::KeyBasedEntryId(node, 2), &index));
  EXPECT_EQ(index, 7u);
  std::string value;
  EXPECT_TRUE(d->GetValue(dictionary_utils::KeyBasedEntryId(node, 2), &value));
  EXPECT_EQ(value, "b2");
  // Position 3 is the first one after a run of three, and 511 is the largest that nine bits can
  // hold.
  for (uint32_t position : {3u, 511u}) {
    EXPECT_FALSE(d->GetValue(dictionary_utils::KeyBasedEntryId(node, position), &value))
        << "position " << position << " lies outside the run... or the table";
  }
  // Node 1000 is neither a key nor a value in a dictionary of two keys and eight values. Such ids
  // must be answered with false, and the null output is not written.
  EXPECT_FALSE(d->GetValue(dictionary_utils::KeyBasedEntryId(1000, 0), &value));
  EXPECT_FALSE(d->GetValueFingerprint(dictionary_utils::ValueBasedEntryId(1000), nullptr));
}

TEST(StaticDictionaryTest, CompactIndexRuns) {
  // K = 6 keys, anchors 2 and the final 6 at positions 2 and 9.
  StaticDictionary::KeyValueTableIndex index(
      std::make_unique<FlatVector<32>>(std::vector<uint32_t>{2, 6}),
      std::make_unique<FlatVector<32>>(std::vector<uint32_t>{2, 9}));
  // Keys without an anchor have one entry each, so their begin can be counted back from the next
  // anchor: node 3 starts at 9 - (6 - 3) = 6. Node 2 starts at its own anchor position 2 and
  // reaches to node 3, which gives 6 - 2 = 4 entries. Node 6 is one past the last key and has no
  // run.
  const struct {
    uint32_t node;
    bool has_run;
    uint32_t begin;
    uint32_t count;
  } cases[] = {{0, true, 0, 1}, {1, true, 1, 1}, {2, true, 2, 4}, {3, true, 6, 1},
               {4, true, 7, 1}, {5, true, 8, 1}, {6, false, 0, 0}, {UINT32_MAX, false, 0, 0}};
  for (const auto& c : cases) {
    uint32_t begin = 0;
    uint32_t count = 0;
    EXPECT_EQ(index.RangeFromKeyTrieNodeId(c.node, &begin, &count), c.has_run) << c.node;
    // The outputs are compared just for nodes with a run, as a false answer promises nothing about
    // them.
    if (c.has_run) {
      EXPECT_EQ(begin, c.begin) << c.node;
      EXPECT_EQ(count, c.count) << c.node;
    }
  }
  // Anchors that describe no run (a count below 1) answer false.
  StaticDictionary::KeyValueTableIndex broken(
      std::make_unique<FlatVector<32>>(std::vector<uint32_t>{2, 6}),
      std::make_unique<FlatVector<32>>(std::vector<uint32_t>{9, 2}));
  // Counting back from the last anchor, node 3 would start at 2 - (6 - 3) = -1, before node 2's
  // begin of 9, so the count of node 2 comes out as -10.
  EXPECT_FALSE(broken.RangeFromKeyTrieNodeId(2, nullptr, nullptr));
  EXPECT_FALSE(StaticDictionary::KeyValueTableIndex().RangeFromKeyTrieNodeId(0, nullptr, nullptr));
}

// A key whose run would end beyond the table is skipped by the iterators and
// names no entry.
TEST(StaticDictionaryTest, RunsBeyondTheTableAreSkipped) {
  std::vector<std::string> keys = {"ba", "bb", "bc"};
  // The table has two entries. The run of "bb" covers positions 1 to 5 and passes its end, while
  // "bc" starts at the same position and ends exactly at the table's end, which is still allowed.
  const uint32_t runs[] = {dictionary_utils::PackRun(0, 1), dictionary_utils::PackRun(1, 5),
                           dictionary_utils::PackRun(1, 1)};
  std::vector<TrieBuilderInterface::Entry> key_entries(3);
  for (int i = 0; i < 3; ++i) {
    key_entries[i].key = keys[i];
    key_entries[i].values = {ChunkOf(Le32(runs[i]))};
  }
  std::vector<std::string> values = {"x", "y"};
  std::vector<TrieBuilderInterface::Entry> value_entries(2);
  for (int i = 0; i < 2; ++i) {
    value_entries[i].key = values[i];
    // Each value gets one empty payload, which shows up as the empty string in the expected
    // answers.
    value_entries[i].values = {MemoryChunk()};
  }
  auto key_trie = MarisaTrieBuilder().Build(TrieBuilderInterface::Options(), &key_entries);
  auto value_trie = MarisaTrieBuilder().Build(TrieBuilderInterface::Options(), &value_entries);
  ASSERT_NE(key_trie, nullptr);
  ASSERT_NE(value_trie, nullptr);
  StaticDictionary::MetaData metadata;
  metadata.key_trie_type = metadata.value_trie_type = "MarisaTrie";
  metadata.size = 2;
  // The table maps an entry position to a value node, so it can be put together only after Build
  // has given the entries their node ids. Position 0 names "x" and position 1 names "y".
  const std::string nodes = Le32(value_entries[0].node_id) + Le32(value_entries[1].node_id);
  StaticDictionary d(metadata, std::move(key_trie), std::move(value_trie), ChunkOf(nodes),
                     ChunkOf("\1\2"), MemoryChunk(), nullptr);
  ASSERT_TRUE(d.loaded());
  const Answers expected = {{"ba", {{"x", 1, ""}}}, {"bc", {{"y", 2, ""}}}};
  EXPECT_EQ(ReadKeys(d, "b", true), expected);
  // The key exists in the trie, but the iterator finds no usable run for it and is done right
  // after the push.
  EXPECT_EQ(ReadKeys(d, "bb", false), Answers());
  std::string value;
  // Position 1 is inside the claimed count of 5, yet it names table index 1 + 1 = 2, which is
  // beyond the two entries.
  EXPECT_FALSE(d.GetValue(dictionary_utils::KeyBasedEntryId(key_entries[1].node_id, 1), &value));
  EXPECT_FALSE(d.GetValueFingerprint(dictionary_utils::ValueBasedEntryId(0), nullptr))
      << "no fingerprint table";
}

TEST(StaticDictionaryTest, BreadthFirstKeyIteratorMatchesABruteForceScan) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const auto d = Reloaded(kEntries, layout.options);
    ASSERT_NE(d, nullptr);
    DictionaryInterface::BFSIteratorOptions options;
    // In "xan" the keys "a" and "an" start at position 1, so matches that do not begin at the
    // start of the text are covered too.
    for (const char* text : {"the", "then", "xan", "zebra"}) {
      options.lookup_type = DictionaryInterface::kExactMatch;
      dictionary_checks::ExpectBFSKeyIteratorMatchesBruteForce(*d, kEntries, text, options);
    }
    options.lookup_type = DictionaryInterface::kPrefixMatch;
    // The penalty is added for keys longer than the text, such as "the" for "th". The options are
    // declared inside the layout loop, so what is set from here on does not carry over to the next
    // layout.
    options.non_exact_match_penalty = -0.5f;
    // Payload bytes reorder the values of a key and across keys.
    options.ranking_score_function = [](const MemoryChunk& payload, const MemoryChunk& value) {
      // For the key "the" this scores "THE" at -0.3, "thee" at -0.6 + 2.0 = 1.4 and "de" at -0.9.
      // A key's run is ranked by its current entry, not by its best one, so a high score waits
      // behind earlier entries of the same key. The size is tested first because a value payload
      // may be empty.
      return -0.3f * static_cast<float>(payload.GetConstBasePointer()[0]) +
             (value.GetSize() > 0 && value.GetConstBasePointer()[0] == 'b' ? 2.0f : 0.0f);
    };
    for (const char* text : {"th", "a", "xa", "t"}) {
      dictionary_checks::ExpectBFSKeyIteratorMatchesBruteForce(*d, kEntries, text, options);
    }
    // The best score from the lattice start to a path's start is added.
    LatticeBestPathFromStartRecorder recorder;
    // The best scores from the start become 0 at position 0, -0.25 at position 1 and -0.25 - 0.5 =
    // -0.75 at position 2, the list passed to the check below. The key "an" in "xan" starts at
    // position 1 and so gains -0.25.
    recorder.AddEdge({0, 1, -0.25f});
    recorder.AddEdge({1, 2, -0.5f});
    options.best_path_recorder = &recorder;
    dictionary_checks::ExpectBFSKeyIteratorMatchesBruteForce(*d, kEntries, "xan", options,
                                                             {0.0f, -0.25f, -0.75f});
  }
}

TEST(StaticDictionaryTest, BreadthFirstValueIterator) {
  const auto d = Reloaded(kEntries, Options());
  ASSERT_NE(d, nullptr);
  DictionaryInterface::BFSIteratorOptions options;
  // The constant 5 would be visible in the ranking score if the value iterator used the function,
  // but it is handed to key iterators alone.
  options.ranking_score_function = [](const MemoryChunk&, const MemoryChunk&) { return 5.0f; };
  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> it(d->GetBFSValueIterator(options));
  ASSERT_NE(it, nullptr);
  const std::string text = "THEN";
  for (int i = 0; i < 4; ++i) {
    BFSIteratorInput input;
    input.start = i;
    input.end = i + 1;
    // The view points into text, which stays alive through the lookups below.
    input.key = absl::string_view(text).substr(i, 1);
    it->Add(input);
  }
  // Just the paths that end at position 4 are prepared. "THE" is a value as well, but its path
  // ends at 3, so "THEN" is the single result.
  ASSERT_TRUE(it->PrepareEntries(4));
  std::string value;
  ASSERT_TRUE(it->GetValue(&value));
  EXPECT_EQ(value, "THEN");
  uint64_t id = 0;
  ASSERT_TRUE(it->GetEntryId(&id));
  EXPECT_FALSE(dictionary_utils::IsKeyBasedEntryId(id));
  EXPECT_FALSE(it->GetKey(&value));
  EXPECT_EQ(it->GetRankingScore(), 0.0f) << "the ranking function is not applied";
  it->Next();
  EXPECT_TRUE(it->Done());
}

TEST(StaticDictionaryTest, UnloadedAndCreatedByName) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("StaticDictionary");
  auto* d = dynamic_cast<StaticDictionary*>(model.get());
  ASSERT_NE(d, nullptr);
  // Without an image the object must still answer: size 0, null iterators for the missing tries,
  // failed lookups and nothing to persist.
  EXPECT_EQ(d->Size(), 0u);
  EXPECT_TRUE(d->ValuesAreFullWords());
  EXPECT_EQ(d->GetKeyIterator(DictionaryInterface::kExactMatch), nullptr);
  EXPECT_EQ(d->GetValueIterator(DictionaryInterface::kExactMatch), nullptr);
  EXPECT_EQ(d->GetBFSKeyIterator({}), nullptr);
  EXPECT_EQ(d->GetBFSValueIterator({}), nullptr);
  std::string s;
  EXPECT_FALSE(d->GetValue(0, &s));
  EXPECT_EQ(d->GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(PersistedBytes(*d), "");
  EXPECT_EQ(d->Edit(), nullptr);
  EXPECT_EQ(d->GetTraversableLexiconInterface(nullptr), nullptr);

  Options options;
  options.token_category = 3;
  const auto loaded = Reloaded(kEntries, options);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetSupportedTokenCategory(), 3);
  // A loaded dictionary also returns null for lookup types other than exact and prefix match, so
  // here the null comes from the type and not from a missing trie.
  EXPECT_EQ(loaded->GetKeyIterator(DictionaryInterface::kWildcardMatch), nullptr);
  EXPECT_EQ(loaded->GetKeyIterator(static_cast<DictionaryInterface::LookupType>(7)), nullptr);
}

TEST(StaticDictionaryTest, MalformedImagesFailAndKeepTheDictionary) {
  Options compact;
  compact.compact = true;
  const auto source = dictionary_writer::WriteStaticDictionary(kEntries, compact);
  ASSERT_NE(source, nullptr);
  const std::string good = PersistedBytes(*source);
  // Record boundaries of the compact image.
  const uint64_t meta = 48;  // 21 bytes, 2 x "MarisaTrie", fill
  // The record sizes come from the source's own tries, so the cuts below follow the trie format if
  // its size changes.
  const uint64_t key_trie = meta + source->key_trie().GetSerializedSizeInBytes();
  // The cuts move through the image in record order, and the message names the first record that
  // can no longer be read whole. The last two are measured from the end: the value trie case keeps
  // the first 8 bytes of that trie, and the final one keeps half of the fingerprint table.
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {good.substr(0, 20), "Failed to load the meta data."},
      {good.substr(0, meta), "Failed to load the key trie."},
      {good.substr(0, key_trie + 4), "Failed to load the key value node chunk size."},
      {good.substr(0, key_trie + 16), "Failed to load the key-value trie node table."},
      // 8 distinct values: a fingerprint table of 16 bytes ends the image.
      {good.substr(0, good.size() - 16 - source->value_trie().GetSerializedSizeInBytes() + 8),
       "Failed to load the value trie."},
      {good.substr(0, good.size() - 8), "Failed to load the fingerprint table."},
  };
  for (const auto& c : cases) {
    // Each case begins with a dictionary that is already loaded, so that the failed load has
    // something to spoil.
    auto d = Reloaded(kEntries, Options());
    ASSERT_NE(d, nullptr);
    const absl::StatusOr<uint64_t> used = d->LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_FALSE(used.ok()) << c.message;
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(used.status().message(), "[StaticDictionary] " + c.message);
    // Lookups still work on the old tables, so a load may replace the dictionary's state only once
    // the whole image has been accepted.
    EXPECT_EQ(ReadKeys(*d, "the", false), BruteForce(kEntries, "the", false))
        << "the earlier load stays";
  }
}

// Flags and sizes that lookups would trust: refused with an error, never a
// successful load of nothing.
TEST(StaticDictionaryTest, InconsistentImagesAreErrors) {
  const auto basic = dictionary_writer::WriteStaticDictionary(kEntries, Options());
  ASSERT_NE(basic, nullptr);
  const std::string good = PersistedBytes(*basic);
  // Two string records of "MarisaTrie", then size, category and the flags.
  const size_t size_field = 28;
  // Each string record takes 4 + 10 bytes, which puts the size at 28. Size and category take 4
  // bytes each, so the flags start at 36. The byte at flags + 1 is the compact flag and the next
  // one is the value-only flag.
  const size_t flags = 36;
  // An empty message means that any error will do, as the record that fails first depends on how
  // the changed bytes are read.
  const struct {
    const char* name;
    size_t offset;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"compact and value-only", flags + 1, "\1\1",
       "A value-only dictionary has no compact key-value table."},
      // One more entry than the node table holds (the payload table grows
      // into the following record, so the failure comes earlier or later).
      {"size beyond the node table", size_field, Le32(kEntries.size() + 1), ""},
      {"compact without its index layout", flags + 1, "\1", ""},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    // The replacement has the same length as what it overwrites, so the later records keep their
    // offsets.
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    StaticDictionary d;
    const absl::StatusOr<uint64_t> used = d.LoadFromMemoryChunk(ChunkOf(bytes), "");
    ASSERT_FALSE(used.ok()) << c.name;
    // This dictionary was never loaded before, so after the refusal it must still count as
    // unloaded.
    EXPECT_FALSE(d.loaded()) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(used.status().message(), "[StaticDictionary] " + c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace static_dictionary_test
}  // namespace i18n_input::engine::hmm
