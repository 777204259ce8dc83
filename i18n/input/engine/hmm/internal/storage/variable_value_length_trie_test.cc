/*
 * Checks the trie through builds, edits, searches and reloads, comparing stored bytes as well as
 * looked-up values. Most cases build a small trie with BuildVvl, then read it back with VvlValueOf
 * or count its phrases from a persisted copy. Comparing persisted bytes before and after a refused
 * call shows that the call left nothing behind. The darts-clone and nesting cases assemble their
 * parts by hand instead.
 */
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/hmm/internal/storage/trie_testing.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/darts_clone/darts_clone_trie_writer.h"

namespace i18n_input::engine::hmm {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using trie_testing::Input;

// A trie of `inner_name` holding each key with its value (all `value_size`
// bytes long).
std::unique_ptr<TrieInterface> BuildVvl(const std::string& inner_name,
                                     const std::vector<std::pair<std::string, std::string>>& kv,
                                     int32_t value_size, std::vector<uint32_t>* node_ids = nullptr) {
  std::vector<TrieBuilderInterface::Entry> entries;
  for (const auto& [key, value] : kv) {
    TrieBuilderInterface::Entry entry;
    entry.key = key;
    entry.values.push_back(ChunkOf(value));
    entries.push_back(std::move(entry));
  }
  TrieBuilderInterface::Options options;
  options.inner_trie_name = inner_name;
  options.value_size = value_size;
  // Goes through the factory by name, so the registration is exercised along with the builder. A
  // refused build comes back as null for the caller to check.
  std::unique_ptr<TrieInterface> trie =
      TrieBuilderFactory::CreateBuilderByTrieName("VariableValueLengthTrie")
          ->Build(options, &entries);
  if (node_ids != nullptr) {
    for (const auto& entry : entries) node_ids->push_back(entry.node_id);
  }
  return trie;
}

std::string VvlValueOf(const TrieInterface& trie, absl::string_view key) {
  uint32_t id;
  MemoryChunk value;
  return trie.GetNodeId(key, &id) && trie.GetValue(id, 0, &value) ? Bytes(value) : "<none>";
}

// The number of phrases in the trie's record.
uint64_t VvlPhraseCount(const TrieInterface& trie) {
  // The interface offers no access to the phrase table, so the count is taken from a persisted
  // copy.
  const MemoryChunk record = ChunkOf(PersistedBytes(trie));
  uint64_t cursor = 0;
  // This inner trie is loaded only to move the cursor past its record; the object is dropped at
  // once and the phrase table is read from where it ended.
  if (storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(record, 8,
                                                                                  &cursor) ==
      nullptr) {
    return 0;
  }
  std::unique_ptr<PhraseTableInterface> phrases =
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          record, 8, &cursor);
  return phrases == nullptr ? 0 : phrases->Size();
}

// The values are all 4 bytes, as the fixed table needs. "ab" is a prefix of "abc", so one key ends
// where another continues.
const std::vector<std::pair<std::string, std::string>> kVvlEntries = {
    {"ab", "v-ab"}, {"abc", "vabc"}, {"b", "v--b"}};

// Keys, node ids, values and iterators, over each inner kind that has a
// builder, before and after a persist and load.
TEST(VariableValueLengthTrieTest, ResolvesValuesThroughEachInnerKind) {
  for (const std::string inner : {"DATrie", "MarisaTrie"}) {
    SCOPED_TRACE(inner);
    std::vector<uint32_t> node_ids;
    std::unique_ptr<TrieInterface> built = BuildVvl(inner, kVvlEntries, 4, &node_ids);
    ASSERT_NE(built, nullptr);
    const std::string bytes = PersistedBytes(*built);
    // Ties the computed size to the bytes really written.
    ASSERT_EQ(bytes.size(), built->GetSerializedSizeInBytes());
    std::unique_ptr<TrieInterface> loaded = TrieFactory::CreateByTypeName("VariableValueLengthTrie");
    // Load must report the whole record as consumed, not just success.
    ASSERT_EQ(loaded->Load(ChunkOf(bytes)), bytes.size());
    // Writing the loaded trie again must give identical bytes, which catches anything lost or
    // reordered in loading.
    EXPECT_EQ(PersistedBytes(*loaded), bytes);

    // The same checks run on both tries, so a difference between building and loading shows up as
    // a failure on one of them.
    for (const TrieInterface* trie : {built.get(), loaded.get()}) {
      EXPECT_EQ(trie->Size(), 3u);
      for (size_t i = 0; i < kVvlEntries.size(); ++i) {
        uint32_t id;
        ASSERT_TRUE(trie->GetNodeId(kVvlEntries[i].first, &id));
        // The builder copied these ids from the inner build; they must match a lookup, also after
        // reloading.
        EXPECT_EQ(id, node_ids[i]);
        EXPECT_EQ(VvlValueOf(*trie, kVvlEntries[i].first), kVvlEntries[i].second);
        std::string key;
        ASSERT_TRUE(trie->GetKey(id, &key));
        EXPECT_EQ(key, kVvlEntries[i].first);
      }
      // The node and index are valid, so the null output alone causes the refusal.
      EXPECT_FALSE(trie->GetValue(node_ids[0], 0, nullptr));
      scoped_destroyable_ptr<TrieInterface::Iterator> it(
          trie->GetKeyIterator(TrieInterface::kExactMatch));
      ASSERT_NE(it, nullptr);
      // The key arrives in two pieces, "a" then "bc", and must match "abc" as if it had been
      // pushed whole.
      ASSERT_TRUE(it->Push("a"));
      ASSERT_TRUE(it->Push("bc"));
      ASSERT_FALSE(it->Done());
      // Starts with 14 bytes so that a 4-byte phrase has to shrink the chunk; a plain overwrite
      // would leave old text after "vabc".
      MemoryChunk value = ChunkOf("a longer chunk");
      ASSERT_TRUE(it->GetValue(&value));
      EXPECT_EQ(Bytes(value), "vabc");
    }
  }
}

TEST(VariableValueLengthTrieTest, BuilderRefusals) {
  // The first value fits the 2-byte records and the second, with 3 bytes, does not, so one bad
  // entry fails the whole build.
  EXPECT_EQ(BuildVvl("DATrie", {{"a", "12"}, {"b", "123"}}, 2), nullptr);
  EXPECT_EQ(BuildVvl("DATrie", kVvlEntries, -1), nullptr);
  // This kind can be loaded as an inner trie but has no builder under its name.
  EXPECT_EQ(BuildVvl("DartsCloneTrie", kVvlEntries, 4), nullptr);
  EXPECT_EQ(BuildVvl("", kVvlEntries, 4), nullptr);
  VariableValueLengthTrieBuilder builder;
  TrieBuilderInterface::Options options;
  options.inner_trie_name = "DATrie";
  options.value_size = 4;
  EXPECT_EQ(builder.Build(options, nullptr), nullptr);
  // Each value has the right 4 bytes, so the refusal can only come from there being two of them.
  std::vector<TrieBuilderInterface::Entry> two_values(1);
  two_values[0].key = "a";
  two_values[0].values = {ChunkOf("1234"), ChunkOf("5678")};
  EXPECT_EQ(builder.Build(options, &two_values), nullptr);
}

TEST(VariableValueLengthTrieTest, EditorUpdatesInPlaceOrAddsPhrases) {
  std::unique_ptr<TrieInterface> trie = BuildVvl("DATrie", kVvlEntries, 4);
  ASSERT_NE(trie, nullptr);
  scoped_destroyable_ptr<TrieInterface::Editor> editor(trie->Edit());
  ASSERT_NE(editor, nullptr);
  // The starting count, one phrase for each key, from which the later counts are reckoned.
  ASSERT_EQ(VvlPhraseCount(*trie), 3u);

  // Same length: the old phrase is overwritten, none is added.
  uint32_t id = 12345, expected_id;
  // The id starts at 12345, so the match below shows that Add filled it in on the path that only
  // updates.
  ASSERT_TRUE(editor->Add("ab", ChunkOf("new1"), &id, nullptr));
  ASSERT_TRUE(trie->GetNodeId("ab", &expected_id));
  EXPECT_EQ(id, expected_id);
  EXPECT_EQ(VvlValueOf(*trie, "ab"), "new1");
  ASSERT_TRUE(editor->Update("b", ChunkOf("new2")));
  EXPECT_EQ(VvlPhraseCount(*trie), 3u);

  // Another length: refused by the update and by the fixed phrase table.
  const std::string before = PersistedBytes(*trie);
  // The 7 bytes fail the update's length test and then the table's, since its records hold 4.
  EXPECT_FALSE(editor->Add("ab", ChunkOf("toolong"), nullptr, nullptr));
  EXPECT_FALSE(editor->Add("new", ChunkOf("xy"), nullptr, nullptr));
  EXPECT_FALSE(editor->Update("ab", ChunkOf("xy")));
  // The value has the right length here, so the missing key is what stops the update.
  EXPECT_FALSE(editor->Update("absent", ChunkOf("1234")));
  // Compares the whole record, so a phrase left over from a refused Add would be noticed even
  // though no key uses it.
  EXPECT_EQ(PersistedBytes(*trie), before);

  // Remove, then add again: a new phrase; the old one stays unreferenced.
  ASSERT_TRUE(editor->Remove("abc"));
  EXPECT_EQ(VvlValueOf(*trie, "abc"), "<none>");
  // The key is gone, so the update inside Add finds nothing and a fresh phrase is added although
  // the length is the same as before.
  ASSERT_TRUE(editor->Add("abc", ChunkOf("back"), nullptr, nullptr));
  ASSERT_TRUE(editor->Add("zz", ChunkOf("zzzz"), nullptr, nullptr));
  EXPECT_EQ(VvlValueOf(*trie, "abc"), "back");
  EXPECT_EQ(VvlValueOf(*trie, "zz"), "zzzz");
  // Three phrases from the build, one for "abc" added again and one for "zz" make 5. Keys go from
  // 3 to 2 on removal and then to 4, so the two counts differ by the unreferenced phrase.
  EXPECT_EQ(VvlPhraseCount(*trie), 5u);
  EXPECT_EQ(trie->Size(), 4u);

  // A read-only inner trie gives no editor.
  std::unique_ptr<TrieInterface> marisa = BuildVvl("MarisaTrie", kVvlEntries, 4);
  EXPECT_EQ(marisa->Edit(), nullptr);
}

TEST(VariableValueLengthTrieTest, BreadthFirstSearchResolvesValuesOnly) {
  std::unique_ptr<TrieInterface> trie = BuildVvl("DATrie", kVvlEntries, 4);
  scoped_destroyable_ptr<TrieInterface::BFSIterator> it(trie->GetBFSIterator({}));
  ASSERT_NE(it, nullptr);
  BFSIteratorInput first = Input(0, 1, "a");
  // Set to a nonzero value so that the 0 expected at the end cannot be mistaken for the input's
  // own bits.
  first.property_bits = 5;
  it->Add(first);
  it->Add(Input(1, 2, "b"));
  // Position 2 is where the second input ends, so the entry prepared there has consumed both "a"
  // and "b".
  ASSERT_TRUE(it->PrepareEntries(2));
  uint32_t status_id;
  ASSERT_TRUE(it->GetStatusId(&status_id));
  MemoryChunk value;
  ASSERT_TRUE(it->GetValue(&value));
  // The inner search holds a phrase id at this entry; getting the text shows that the wrapper
  // resolved it.
  EXPECT_EQ(Bytes(value), "v-ab");
  std::string key;
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "ab");
  lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(status_id, &range));
  EXPECT_EQ(range.end, 2);
  // Not forwarded: the inner search holds property bits and two inputs.
  EXPECT_EQ(it->GetBitwiseProperty(status_id), 0u);
  EXPECT_EQ(it->GetInputEdgeCount(status_id), 0u);
}

// A darts-clone trie inside: its wildcard key iterator is not reachable
// through the options.
TEST(VariableValueLengthTrieTest, DartsCloneInnerTrie) {
  FixedPhraseTable phrases(3);
  ASSERT_TRUE(phrases.Initialize());
  std::vector<tools::input_engine::DartsCloneEntry> entries;
  for (const std::string key : {"xa", "xb"}) {
    uint32_t id;
    // The temporary string lives until the end of the full expression, so the pointer is valid
    // during the call. The phrases are "vxa" and "vxb", 3 bytes each, as the table requires.
    ASSERT_TRUE(phrases.AddPhrase(("v" + key).data(), 3, &id));
    // The id's four raw bytes become the inner value, the same form PhraseIdOf copies back.
    entries.push_back({key, std::string(reinterpret_cast<const char*>(&id), 4), 0});
  }
  std::unique_ptr<DartsCloneTrie> inner = tools::input_engine::BuildDartsCloneTrie(entries, 4);
  ASSERT_NE(inner, nullptr);
  MemoryChunk record;
  MemoryChunkStoragePersister persister(&record);
  // Written by hand in the order Load expects: the inner trie, then the phrase table whose ids it
  // holds.
  ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(*inner, &persister));
  ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(phrases, &persister));

  VariableValueLengthTrie trie;
  ASSERT_EQ(trie.Load(record), record.GetSize());
  EXPECT_EQ(VvlValueOf(trie, "xb"), "vxb");
  TrieInterface::IteratorOptions options;
  options.lookup_type = TrieInterface::kWildcardMatch;
  options.wildcard = "*";
  options.wildcard_candidates = {"a"};
  EXPECT_EQ(trie.GetKeyIteratorWithOptions(options), nullptr);
  EXPECT_EQ(trie.Edit(), nullptr);
}

// Short records, unknown kinds and nesting past the limit are refused and
// leave the trie as it was.
TEST(VariableValueLengthTrieTest, RefusesBrokenRecords) {
  std::unique_ptr<TrieInterface> built = BuildVvl("DATrie", kVvlEntries, 4);
  const std::string bytes = PersistedBytes(*built);
  VariableValueLengthTrie trie;
  // Loaded with good data first, so that the refusals below have contents they could damage.
  ASSERT_EQ(trie.Load(ChunkOf(bytes)), bytes.size());
  // Cuts the record at 0, 4, 8 and so on, up to but not including its full length, so the cuts
  // fall in both parts.
  for (size_t length = 0; length < bytes.size(); length += 4) {
    ASSERT_EQ(trie.Load(ChunkOf(bytes.substr(0, length))), 0u) << length;
  }
  std::string unknown = bytes;
  // Changes the first letter of the inner trie's class name, which leaves the sizes intact and
  // makes the factory lookup fail.
  unknown[4] = 'd';  // "dATrie"
  EXPECT_EQ(trie.Load(ChunkOf(unknown)), 0u);
  // The values from the first load still resolve after all those failed ones.
  EXPECT_EQ(VvlValueOf(trie, "abc"), "vabc");

  // Tries of this kind nested inside each other.
  auto nested = [](int depth) {
    std::unique_ptr<TrieInterface> trie = BuildVvl("DATrie", kVvlEntries, 4);
    // The built trie already counts as one level, so the loop adds depth minus one wrappers: three
    // for a depth of 4.
    for (int i = 1; i < depth; ++i) {
      // Each wrapper gets its own empty table, enough for a valid record; values are not looked up
      // through these layers.
      auto phrases = std::make_unique<FixedPhraseTable>(4);
      phrases->Initialize();
      trie = std::make_unique<VariableValueLengthTrie>(std::move(trie), std::move(phrases));
    }
    return PersistedBytes(*trie);
  };
  const std::string deepest = nested(VariableValueLengthTrie::kMaxNesting);
  // The innermost DATrie is of another kind and does not count, so four levels are accepted and
  // the one with five is refused.
  EXPECT_EQ(trie.Load(ChunkOf(deepest)), deepest.size());
  EXPECT_EQ(trie.Load(ChunkOf(nested(VariableValueLengthTrie::kMaxNesting + 1))), 0u);

  // A default-constructed trie has null parts, so these calls must answer from the loaded flag
  // without touching them.
  VariableValueLengthTrie empty;
  uint32_t id;
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.GetSerializedSizeInBytes(), 0u);
  EXPECT_FALSE(empty.GetNodeId("a", &id));
  EXPECT_FALSE(empty.IsValidKey("a"));
  EXPECT_EQ(empty.GetKeyIterator(TrieInterface::kExactMatch), nullptr);
  EXPECT_EQ(empty.Edit(), nullptr);
  EXPECT_EQ(PersistedBytes(empty), "");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
