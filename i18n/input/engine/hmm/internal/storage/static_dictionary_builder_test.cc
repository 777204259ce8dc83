/*
 * Checks the builder through its public entry points and through the static steps it is made of.
 * The round-trip tests build a dictionary, reload it by name and read every entry back from both
 * copies, relying on the build having sorted the entry vector and filled in its ids. The others
 * pin down the run packing, the payload width, the refused inputs, the choice of variant with its
 * run limit, and the lookup of builders by dictionary name.
 */
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/testing/builder_round_trip.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

using builder_testing::EntriesOf;
using builder_testing::MarisaOptions;
using builder_testing::ReloadedByName;
using builder_testing::TextEntry;
using chunk_bytes::Bytes;
using Entry = DictionaryBuilderInterface::Entry;
using Options = DictionaryBuilderInterface::Options;

// Several values under one key, a value shared by keys, payloads of unequal
// lengths with trailing zeros, an entry without a key.
const std::vector<TextEntry> kStaticTexts = {
    {"zhong", "middle", "\x03", std::string("\x07\x00", 2)},
    {"a", "ah", "\x01", "\x01\x02"},
    {"ab", "x", "\x05", ""},
    {"a", "x", "\x02", ""},
    {"ban", "ah", "\x09", "\x01\x02"},
    {"a", "b", "\x04", "\x09"},
    {"", "lonely", "\x06", "\x04"},
};

// The expected payload width is worked out from the entries themselves, since the builder stores
// value payloads at one common width. Keys are not compared for a value-only dictionary, which has
// no key trie.
void ExpectEntriesReadBack(const DictionaryInterface& d, const std::vector<Entry>& entries,
                           bool value_only) {
  builder_testing::ExpectEntriesReadBack(
      d, entries, StaticDictionaryBuilder::BuilderBase::DetectValuePayloadSize(entries),
      /*keys=*/!value_only, /*fingerprints=*/true);
}

// Each layout is checked twice, as built in memory and after a reload, so a part that is written
// wrongly shows up even when the built object answers correctly.
TEST(StaticDictionaryBuilderTest, RoundTripThroughTheRegistries) {
  struct Case {
    const char* name;
    bool compact;
    bool value_only;
  } cases[] = {{"basic", false, false}, {"compact", true, false}, {"value only", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = EntriesOf(kStaticTexts);
    Options options = MarisaOptions();
    options.compact = c.compact;
    options.build_value_only = c.value_only;
    options.token_category = 5;
    std::unique_ptr<DictionaryInterface> built =
        dictionary_builder_utils::BuildDictionary("StaticDictionary", options, &entries);
    ASSERT_NE(built, nullptr);
    // The layout flags are not read through DictionaryInterface, so the concrete type is needed.
    auto* typed = dynamic_cast<StaticDictionary*>(built.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->metadata().compact, c.compact ? 1 : 0);
    EXPECT_EQ(typed->metadata().value_only, c.value_only ? 1 : 0);
    EXPECT_EQ(typed->metadata().has_fingerprint_table, 1);
    const auto loaded = ReloadedByName<StaticDictionary>(built.get(), "StaticDictionary");
    ASSERT_NE(loaded, nullptr);
    // The size counts entries, not distinct keys or values, and includes the one without a key: 7
    // here.
    EXPECT_EQ(loaded->Size(), kStaticTexts.size());
    EXPECT_EQ(loaded->GetSupportedTokenCategory(), 5);
    ExpectEntriesReadBack(*built, entries, c.value_only);
    ExpectEntriesReadBack(*loaded, entries, c.value_only);
  }
}

// The first half feeds GenerateTrieEntries directly, and the second runs the whole build on the
// same texts to see the final order and ids.
TEST(StaticDictionaryBuilderTest, SortsRunsAndWritesIds) {
  const std::vector<TextEntry> texts = {
      {"ab", "x", "\x01", ""}, {"a", "y", "\x02", ""}, {"a", "x", "\x03", ""}, {"", "z", "\x04", ""}};
  std::vector<Entry> entries = EntriesOf(texts);
  const Options options = MarisaOptions();
  std::vector<StaticDictionaryBuilder::BuilderBase::EntryMetaInfo> infos;
  StaticDictionaryBuilder::TrieEntries keys;
  StaticDictionaryBuilder::TrieEntries values;
  // GenerateTrieEntries does not sort, so the test must. The second sort moves the keyless entry
  // to the end and, being stable, keeps the order of the first among the rest: a/x, a/y, ab/x,
  // then the keyless z.
  std::stable_sort(entries.begin(), entries.end(), &DictionaryBuilderInterface::DefaultEntryCompareFunc);
  std::stable_sort(entries.begin(), entries.end(), &DictionaryBuilderInterface::EmptyKeyCompareFunc);
  ASSERT_TRUE(StaticDictionaryBuilder::BasicBuilder::GenerateTrieEntries(options, entries, &infos,
                                                                         &keys, &values));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, "a");
  // The count takes the low nine bits and the begin the bits above: "a" has begin 0 and count 2,
  // so 0 * 512 + 2 = 2.
  EXPECT_EQ(Bytes(keys[0].values[0]), chunk_bytes::Le32(2));
  EXPECT_EQ(keys[1].key, "ab");
  // "ab" starts at entry 2 with one value: 2 * 512 + 1 = 1025.
  EXPECT_EQ(Bytes(keys[1].values[0]), chunk_bytes::Le32(1025));
  EXPECT_EQ(values.size(), 4u) << "one value trie entry per entry, the keyless one included";
  // Two keys have indexes 0 and 1, so 2 marks the entry without a key.
  EXPECT_EQ(infos[3].key_index, 2u);

  std::vector<Entry> built_entries = EntriesOf(texts);
  StaticDictionaryBuilder builder;
  const auto d = builder.Build(options, &built_entries);
  ASSERT_NE(d, nullptr);
  const std::vector<std::pair<std::string, std::string>> order = {
      {"a", "x"}, {"a", "y"}, {"ab", "x"}, {"", "z"}};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(built_entries[i].key, order[i].first);
    EXPECT_EQ(built_entries[i].value, order[i].second);
  }
  EXPECT_EQ(dictionary_utils::EntryIdPosition(built_entries[1].entry_id), 1u);
  EXPECT_EQ(built_entries[3].entry_id, 0u) << "an entry without a key keeps its id";
  // "x" under "a" and "x" under "ab" are separate entries but one distinct value, hence one node.
  EXPECT_EQ(built_entries[0].value_node_id, built_entries[2].value_node_id);
}

// Without trailing zeros the three payloads are 1, 1 and 0 bytes long, so the width is 1. An empty
// payload alone gives 0.
TEST(StaticDictionaryBuilderTest, PayloadWidthIgnoresTrailingZeros) {
  const std::vector<TextEntry> texts = {{"a", "x", "\x01", std::string("\x01\x00\x00", 3)},
                                        {"b", "y", "\x01", "\x02"},
                                        {"c", "z", "\x01", std::string(2, '\0')}};
  EXPECT_EQ(StaticDictionaryBuilder::BuilderBase::DetectValuePayloadSize(EntriesOf(texts)), 1u);
  EXPECT_EQ(StaticDictionaryBuilder::BuilderBase::DetectValuePayloadSize(EntriesOf({{"a", "x", "", ""}})),
            0u);
}

// Ignores the key, so the sorted entries need not keep their keys in order.
bool ByValueFirst(const Entry& a, const Entry& b) { return a.value < b.value; }

// Each case changes one thing in options that otherwise build, so a null result can be put down to
// that change.
TEST(StaticDictionaryBuilderTest, RefusedBuilds) {
  struct Case {
    const char* name;
    std::vector<TextEntry> texts;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*adjust)(Options*);
  };
  // Values and keys run in opposite directions: sorted by value, the keys come out as "c", "b",
  // which the ordering case needs to be refused.
  const std::vector<TextEntry> two = {{"c", "a", "\x01", ""}, {"b", "b", "\x01", ""}};
  const Case cases[] = {
      {"no entries", {}, [](Options*) {}},
      {"unknown key trie", two, [](Options* o) { o->key_set.trie_name = "NoSuchTrie"; }},
      {"unknown value trie", two, [](Options* o) { o->value_set.trie_name = ""; }},
      {"compact over a DATrie", two,
       [](Options* o) {
         o->compact = true;
         o->key_set.trie_name = "DATrie";
       }},
      {"value trie without fingerprints", two, [](Options* o) { o->value_set.trie_name = "DATrie"; }},
      {"not ordered by key", two, [](Options* o) { o->compare_func = &ByValueFirst; }},
      {"two-byte key-value payload", {{"a", "b", "\x01\x02", ""}}, [](Options*) {}},
      {"empty key-value payload", {{"a", "b", "", ""}}, [](Options*) {}},
      {"compact two-byte payload", {{"a", "b", "\x01\x02", ""}},
       [](Options* o) { o->compact = true; }},
      {"no keyed entry", {{"", "b", "\x01", ""}}, [](Options*) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = MarisaOptions();
    c.adjust(&options);
    std::vector<Entry> entries = EntriesOf(c.texts);
    EXPECT_EQ(StaticDictionaryBuilder().Build(options, &entries), nullptr);
  }
  // Keyless entries still make a value-only dictionary.
  Options options = MarisaOptions();
  // The same kind of entry is refused above as "no keyed entry"; it is accepted here because no
  // key trie has to be built.
  options.build_value_only = true;
  const std::vector<TextEntry> keyless = {{"", "b", "\x01", ""}};
  std::vector<Entry> entries = EntriesOf(keyless);
  EXPECT_NE(StaticDictionaryBuilder().Build(options, &entries), nullptr);
}

// Asking for compact and value-only together must give the basic builder; dropping value-only then
// gives the compact one.
TEST(StaticDictionaryBuilderTest, VariantChoiceAndBasicRunLimit) {
  Options options = MarisaOptions();
  options.compact = true;
  options.build_value_only = true;
  EXPECT_NE(dynamic_cast<StaticDictionaryBuilder::BasicBuilder*>(
                StaticDictionaryBuilder::GetBuilder(options).get()),
            nullptr);
  options.build_value_only = false;
  EXPECT_NE(dynamic_cast<StaticDictionaryBuilder::CompactBuilder*>(
                StaticDictionaryBuilder::GetBuilder(options).get()),
            nullptr);

  // 511 values under one key fit the basic run field, 512 do not; the
  // compact layout has no such limit.
  std::vector<std::string> values;
  // The count field has nine bits, so 511 is its largest value. Packing begin 0 with count 512
  // would give 512, which reads back as begin 1 and count 0.
  for (int i = 0; i < 512; ++i) values.push_back("v" + std::to_string(i));
  for (const auto& [count, compact, builds] :
       {std::tuple{511, false, true}, std::tuple{512, false, false}, std::tuple{512, true, true}}) {
    SCOPED_TRACE(::testing::Message() << count << (compact ? " compact" : " basic"));
    std::vector<TextEntry> texts;
    for (int i = 0; i < count; ++i) texts.push_back({"k", values[i], "\x01", ""});
    // A second key after the long run checks that later positions are right. In the basic case
    // with 511 values its run starts at 511 and packs to 511 * 512 + 1 = 261633; in the compact
    // case it is a single-value key next to an anchor.
    texts.push_back({"single", "v0", "\x02", ""});
    std::vector<Entry> entries = EntriesOf(texts);
    Options o = MarisaOptions();
    o.compact = compact;
    const auto d = StaticDictionaryBuilder().Build(o, &entries);
    EXPECT_EQ(d != nullptr, builds);
    if (d != nullptr) ExpectEntriesReadBack(*d, entries, false);
  }
}

// An unknown name must give null both from the factory and from the helper that builds by name.
TEST(StaticDictionaryBuilderTest, FactoryResolvesDictionaryNames) {
  EXPECT_NE(dynamic_cast<StaticDictionaryBuilder*>(
                DictionaryBuilderFactory::CreateBuilderByDictionaryName("StaticDictionary").get()),
            nullptr);
  EXPECT_EQ(DictionaryBuilderFactory::CreateBuilderByDictionaryName("NoSuchDictionary"), nullptr);
  std::vector<Entry> entries = EntriesOf(kStaticTexts);
  EXPECT_EQ(dictionary_builder_utils::BuildDictionary("NoSuchDictionary", MarisaOptions(), &entries),
            nullptr);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
