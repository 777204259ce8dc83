/*
 * Exercises the mutable dictionaries by comparing them with a plain in-memory model and by aiming
 * single cases at refusals, size limits, damaged images and iterators. Helpers make builder
 * options and dictionaries from a table of trie combinations. The model test makes the same random
 * edit on dictionary and model, reads everything back through iterators, entry ids and strings,
 * then persists, reloads and goes on with the reloaded copy. The targeted tests mostly use the
 * first trie combination, whose payloads are two bytes per entry and one byte per value. Iterators
 * and images are made after the edits they are meant to show.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_testing.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

using Entry = DictionaryBuilderInterface::Entry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;

// One row of test parameters: the names are copied into the builder options, and the row's own
// name becomes the suffix of the generated test.
struct TrieKinds {
  const char* name;
  // The single-trie dictionary keeps keys and values in the key set's trie
  // and has no value payloads.
  bool single_trie;
  const char* key_trie;
  // Empty where the outer trie stands alone; VariableValueLengthTrie needs the name of the trie it
  // wraps.
  const char* key_inner;
  const char* value_trie;
  const char* value_inner;
};

// Both tries edit a double array (whose insertions move nodes), directly or
// behind the variable-value-length trie.
const TrieKinds kKinds[] = {
    {"DATrieKeys", false, "DATrie", "", "VariableValueLengthTrie", "DATrie"},
    {"WrappedKeys", false, "VariableValueLengthTrie", "DATrie", "VariableValueLengthTrie", "DATrie"},
    {"SingleTrie", true, "VariableValueLengthTrie", "DATrie", "", ""},
};

// Each key-value payload in the tests must be exactly this wide, hence literals such as "12";
// another width makes Add refuse the entry. The lexicon test overrides it with 6.
constexpr int kKeyValuePayload = 2;
constexpr int kValuePayload = 1;

// Turns a parameter row into builder options. Fingerprints are on by default because the model
// check reads a fingerprint for each entry; the token category is an arbitrary mark that the
// builder test reads back.
DictionaryBuilderInterface::Options Options(const TrieKinds& kinds, bool fingerprints = true) {
  DictionaryBuilderInterface::Options options;
  options.key_set.trie_name = kinds.key_trie;
  options.key_set.inner_trie_name = kinds.key_inner;
  options.value_set.trie_name = kinds.value_trie;
  options.value_set.inner_trie_name = kinds.value_inner;
  options.key_value_payload_size = kKeyValuePayload;
  // A single trie has no place for value payloads, so their width is 0 and its edits pass an empty
  // chunk.
  options.value_payload_size = kinds.single_trie ? 0 : kValuePayload;
  options.store_value_fingerprint = fingerprints;
  options.token_category = 3;
  return options;
}

// Takes the entries by value because the builder sorts the vector it is given. The result is null
// when the build fails, and the dictionary name must suit the options: a single-trie row needs
// "SingleTrieMutableDictionary" instead of the default.
std::unique_ptr<MutableDictionaryInterface> Build(const DictionaryBuilderInterface::Options& options,
                                                  std::vector<Entry> entries = {},
                                                  const char* name = "MutableDictionary") {
  return dictionary_builder_utils::BuildMutableDictionary(name, options, &entries);
}


// The store the dictionary must agree with: (key, value) -> key-value
// payload, and value -> value payload.
struct Model {
  // Keyed by the pair, so adding an existing pair replaces its payload and leaves the size alone,
  // which is what the dictionary has to do as well.
  std::map<std::pair<std::string, std::string>, std::string> entries;
  // Held per value and shared by its keys: after ("a", "x") with payload "p" and ("b", "x") with
  // "q", both entries read "q".
  std::map<std::string, std::string> value_payloads;

  // Scans all entries rather than keeping counters, so the expected number cannot drift away from
  // the map during the random edits.
  size_t KeyCount(const std::string& key) const {
    size_t n = 0;
    for (const auto& [kv, payload] : entries) n += kv.first == key;
    return n;
  }
  size_t ValueCount(const std::string& value) const {
    size_t n = 0;
    for (const auto& [kv, payload] : entries) n += kv.second == value;
    return n;
  }
  // The entries of a string's node: in the single trie, those of both roles.
  size_t NodeCount(const std::string& s, bool key_role, bool single_trie) const {
    // With two tries a string has separate nodes as key and as value. In the single trie both
    // roles share one node: with ("a", "b") and ("b", "c") stored, "b" counts 2. An entry such as
    // ("a", "a") counts once, because the test below is one condition per entry.
    if (!single_trie) return key_role ? KeyCount(s) : ValueCount(s);
    size_t n = 0;
    for (const auto& [kv, payload] : entries) n += kv.first == s || kv.second == s;
    return n;
  }
  std::string ValuePayload(const std::string& value, bool single_trie) const {
    // The lookup throws for an unknown value, so call this only for a value that still has an
    // entry; the caller checks the pair against the model first.
    return single_trie ? std::string() : value_payloads.at(value);
  }
};

// Reads every entry of `keys` and `values` through both iterators and both
// entry ids and compares with the model.
void ExpectMatchesModel(const MutableDictionaryInterface& d, const Model& model,
                        const std::set<std::string>& keys, const std::set<std::string>& values,
                        bool single_trie) {
  // A failed ASSERT leaves only this helper and not the test that called it, so the test goes on
  // with its next step after a mismatch.
  ASSERT_EQ(d.Size(), model.entries.size());
  for (const std::string& key : keys) {
    scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
        d.GetKeyIterator(DictionaryInterface::kExactMatch));
    ASSERT_NE(it, nullptr);
    std::vector<std::pair<std::string, std::string>> seen;
    // Push may fail for a string that has lost its entries. No pairs are collected then, and the
    // comparison after the loop decides whether that was right, so the result needs no assertion
    // here.
    if (it->Push(key)) {
      for (; !it->Done(); it->Next()) {
        std::string k, v, k2, v2;
        MemoryChunk kvp, vp, kvp2, vp2;
        uint64_t id = 0;
        // The iterator must deliver all the fields, even in the single trie, where its value
        // payload is present but empty. The lookup by entry id differs: there GetValuePayload
        // reports false for a single trie, as checked below.
        ASSERT_TRUE(it->GetKey(&k) && it->GetValue(&v) && it->GetKeyValuePayload(&kvp) &&
                    it->GetValuePayload(&vp) && it->GetEntryId(&id));
        EXPECT_EQ(k, key);
        EXPECT_TRUE(dictionary_utils::IsKeyBasedEntryId(id));
        // The id just read must lead back to the same entry without the iterator, which ties the
        // node and position packed in the id to the run being visited.
        ASSERT_TRUE(d.GetKey(id, &k2) && d.GetValue(id, &v2) && d.GetKeyValuePayload(id, &kvp2));
        EXPECT_EQ(d.GetValuePayload(id, &vp2), !single_trie);
        EXPECT_EQ(std::make_pair(k2, v2), std::make_pair(k, v));
        EXPECT_EQ(chunk_bytes::Bytes(kvp2), chunk_bytes::Bytes(kvp));
        if (!single_trie) {
          EXPECT_EQ(chunk_bytes::Bytes(vp2), chunk_bytes::Bytes(vp));
        }
        // The size covers the whole run of the node, so in the single trie it includes entries
        // where this string is the value, although the key iterator skips those.
        EXPECT_EQ(d.GetCorrespondingSize(id), model.NodeCount(key, true, single_trie));
        uint16_t fingerprint = 0;
        ASSERT_TRUE(it->GetValueFingerprint(&fingerprint));
        // The stored fingerprint has to equal one computed afresh from the value, so this helper
        // suits only dictionaries built with fingerprints.
        EXPECT_EQ(fingerprint, dictionary_utils::ValueFingerprint(v));
        const auto found = model.entries.find({k, v});
        ASSERT_NE(found, model.entries.end()) << k << " " << v;
        EXPECT_EQ(chunk_bytes::Bytes(kvp), found->second);
        EXPECT_EQ(chunk_bytes::Bytes(vp), model.ValuePayload(v, single_trie));
        seen.emplace_back(k, v);
      }
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [kv, payload] : model.entries) {
      if (kv.first == key) expected.push_back(kv);
    }
    // Compares whole multisets: the loop above can prove only that what was seen is right, while
    // this also catches an entry that was skipped or visited twice. The order within a run is left
    // open.
    EXPECT_THAT(seen, UnorderedElementsAreArray(expected)) << "key " << key;
  }
  // The same check from the value side. Each entry is reachable from two nodes, so an edit that
  // updated one side only would pass the key loop and fail here.
  for (const std::string& value : values) {
    scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
        d.GetValueIterator(DictionaryInterface::kExactMatch));
    ASSERT_NE(it, nullptr);
    std::vector<std::pair<std::string, std::string>> seen;
    if (it->Push(value)) {
      for (; !it->Done(); it->Next()) {
        std::string k, v, k2, v2;
        MemoryChunk kvp, kvp2, vp2;
        uint64_t id = 0;
        ASSERT_TRUE(it->GetKey(&k) && it->GetValue(&v) && it->GetKeyValuePayload(&kvp) &&
                    it->GetEntryId(&id));
        // Ids from a value iterator must lack the key bit, since the same node number means a
        // different node in the other trie.
        EXPECT_FALSE(dictionary_utils::IsKeyBasedEntryId(id));
        ASSERT_TRUE(d.GetKey(id, &k2) && d.GetValue(id, &v2) && d.GetKeyValuePayload(id, &kvp2));
        EXPECT_EQ(d.GetValuePayload(id, &vp2), !single_trie);
        EXPECT_EQ(std::make_pair(k2, v2), std::make_pair(k, v));
        EXPECT_EQ(chunk_bytes::Bytes(kvp2), chunk_bytes::Bytes(kvp));
        if (!single_trie) {
          EXPECT_EQ(chunk_bytes::Bytes(vp2), model.value_payloads.at(v));
        }
        EXPECT_EQ(d.GetCorrespondingSize(id), model.NodeCount(value, false, single_trie));
        MemoryChunk by_string;
        // The lookup by string goes through neither iterator nor id and must reach the same
        // payload bytes.
        ASSERT_TRUE(d.GetKeyValuePayloadByString(k, v, &by_string));
        EXPECT_EQ(chunk_bytes::Bytes(by_string), chunk_bytes::Bytes(kvp));
        seen.emplace_back(k, v);
      }
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [kv, payload] : model.entries) {
      if (kv.second == value) expected.push_back(kv);
    }
    EXPECT_THAT(seen, UnorderedElementsAreArray(expected)) << "value " << value;
  }
}

// Runs its tests once for each row of the trie table, taking the row as parameter.
class MutableDictionaryModelTest : public ::testing::TestWithParam<TrieKinds> {};

// Random adds, updates and removals over a small alphabet (so that strings
// share prefixes, collide as keys and values, and the double arrays move
// nodes), checked against the model after every round and after a persist
// and reload.
TEST_P(MutableDictionaryModelTest, RandomEditsMatchModel) {
  const bool single = GetParam().single_trie;
  std::unique_ptr<MutableDictionaryInterface> d =
      Build(Options(GetParam()), {}, single ? "SingleTrieMutableDictionary" : "MutableDictionary");
  ASSERT_NE(d, nullptr);
  // The fixed seed makes a failure repeatable, as the standard defines the sequence of this
  // generator. Drawing with % instead of a library distribution keeps the values the same across
  // standard libraries.
  std::mt19937 random(71);
  auto text = [&random]() {
    std::string s;
    const int length = 1 + static_cast<int>(random() % 4);
    // Picks single bytes, so a string may hold half of the two-byte character at the end and need
    // not be valid UTF-8. The index stays within 0 to 5 and so misses the terminator, which
    // matters because a key with byte 0 is refused.
    for (int i = 0; i < length; ++i) s.push_back("abcd\xc3\xa9"[random() % 6]);
    return s;
  };
  Model model;
  std::set<std::string> strings;
  std::unique_ptr<MutableDictionaryInterface> reloaded;
  for (int round = 0; round < 8; ++round) {
    // The editor lives for one round. It is released before the dictionary is read and persisted,
    // and before the reloaded copy takes the place of the dictionary it edits.
    scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
    ASSERT_NE(editor, nullptr);
    for (int step = 0; step < 150; ++step) {
      const std::string key = text();
      const std::string value = text();
      strings.insert(key);
      strings.insert(value);
      // The step number as second byte makes each payload of a round unique, so a stale one cannot
      // pass for the new one. Step 0 also puts a zero byte in the payload, which must not cut it
      // short.
      const std::string kvp = {static_cast<char>('A' + random() % 26), static_cast<char>(step)};
      const std::string vp = single ? "" : std::string(1, static_cast<char>('a' + random() % 26));
      // Taken before the edit, because it is the answer that the two update calls have to give.
      const bool present = model.entries.count({key, value}) > 0;
      // Half of the steps add, a quarter update and a quarter remove, so that the store tends to
      // grow while runs still shrink and nodes still vanish.
      switch (random() % 4) {
        case 0:
        case 1:
          ASSERT_TRUE(editor->Add(key, value, ChunkOf(kvp), ChunkOf(vp)));
          model.entries[{key, value}] = kvp;
          // Adding a pair also overwrites the payload its value had from other keys. In the single
          // trie an empty string is stored, which the comparison does not use.
          model.value_payloads[value] = vp;
          break;
        case 2:
          if (random() % 2 == 0) {
            ASSERT_EQ(editor->Update(key, value, ChunkOf(kvp), ChunkOf(vp)), present);
            // Only a successful Update touches the value payload. When the pair is missing, the
            // payload must stay as it was even if the value exists under another key.
            if (present) model.value_payloads[value] = vp;
          } else {
            // This call changes the entry's own payload and leaves the shared value payload alone,
            // so the model's second map is not written.
            ASSERT_EQ(editor->UpdateKeyValuePayload(key, value, ChunkOf(kvp)), present);
          }
          if (present) model.entries[{key, value}] = kvp;
          break;
        case 3: {
          // Mostly removals of entries that exist.
          auto victim = model.entries.begin();
          // The guard keeps an empty model from taking a remainder by zero; the victim is then the
          // end iterator and must not be read, which the next condition ensures.
          if (!model.entries.empty()) std::advance(victim, random() % model.entries.size());
          // One removal in five tries a random pair, which is often absent. The result is a copy,
          // not a reference into the map: the erase below destroys the victim's element, and the
          // pair is still needed after it.
          const auto kv = model.entries.empty() || random() % 5 == 0
                              ? std::make_pair(key, value)
                              : victim->first;
          const bool exists = model.entries.erase(kv) > 0;
          ASSERT_EQ(editor->Remove(kv.first, kv.second), exists);
          // The value payload lives as long as the value has an entry. Once the last one goes, the
          // value's node goes too, and a later Add starts with a new payload.
          if (exists && model.ValueCount(kv.second) == 0) model.value_payloads.erase(kv.second);
          break;
        }
      }
    }
    editor.reset();
    // Passes all strings ever drawn in both roles, so removed strings and strings used in the
    // other role only are checked for having no entries.
    ExpectMatchesModel(*d, model, strings, strings, single);

    const std::string image = PersistedBytes(*d);
    // The size announced beforehand must match what is written, and the load below must consume
    // just as much; a wrong padding in any piece would show in one of the two.
    EXPECT_EQ(image.size(), d->GetSerializedSizeInBytes());
    if (single) {
      reloaded = std::make_unique<SingleTrieMutableDictionary>();
    } else {
      reloaded = std::make_unique<MutableDictionary>();
    }
    const MemoryChunk chunk = ChunkOf(image);
    const auto used = reloaded->LoadFromMemoryChunk(chunk, "");
    ASSERT_TRUE(used.ok()) << used.status();
    EXPECT_EQ(*used, image.size());
    ExpectMatchesModel(*reloaded, model, strings, strings, single);
    // Go on editing the reloaded copy.
    d = std::move(reloaded);
  }
}

INSTANTIATE_TEST_SUITE_P(Tries, MutableDictionaryModelTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MutableDictionaryBuilderTest, BuildsFromOptions) {
  // Rows that fail do so at different stages: "z" is one byte where two are needed, two trie kinds
  // cannot give an empty trie, and a payload size of -1 stands for a size never set.
  const struct {
    const char* name;
    const char* key_trie;
    int key_value_payload_size;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* payload;
    bool builds;
  } cases[] = {
      {"empty", "DATrie", 2, {}, "zz", true},
      {"entries in any order", "DATrie", 2, {{"b", "x"}, {"a", "y"}, {"a", "x"}}, "zz", true},
      {"payload of the wrong width", "DATrie", 2, {{"a", "x"}}, "z", false},
      {"no darts-clone builder", "DartsCloneTrie", 2, {}, "zz", false},
      {"marisa refuses no keys", "MarisaTrie", 2, {}, "zz", false},
      {"unset payload size", "DATrie", -1, {}, "zz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a combination known to build, so the two fields replaced below are what a
    // failing row depends on, together with its entries.
    DictionaryBuilderInterface::Options options = Options(kKinds[0]);
    options.key_set.trie_name = c.key_trie;
    options.key_value_payload_size = c.key_value_payload_size;
    std::vector<Entry> entries;
    for (const auto& [k, v] : c.entries) entries.emplace_back(k, v, ChunkOf(c.payload), ChunkOf("p"));
    std::unique_ptr<MutableDictionaryInterface> d =
        dictionary_builder_utils::BuildMutableDictionary("MutableDictionary", options, &entries);
    ASSERT_EQ(d != nullptr, c.builds);
    if (d == nullptr) continue;
    EXPECT_EQ(d->Size(), c.entries.size());
    EXPECT_EQ(d->GetBytesPerKeyValuePayload(), 2);
    EXPECT_EQ(d->GetSupportedTokenCategory(), 3);
    const auto& metadata = dynamic_cast<const MutableDictionary&>(*d).metadata();
    // Tests that the key fingerprint field is present, not that it is true: the builder records
    // the flag as off, and an absent field would be a different record.
    EXPECT_TRUE(metadata.has_use_key_fingerprint() && metadata.use_value_fingerprint());
    // The size field appears with the first entry; a dictionary built without entries leaves it
    // unset, although Size() still answers 0.
    EXPECT_EQ(metadata.has_size(), !c.entries.empty());
    // Entries were added in key, then value order.
    std::vector<std::pair<std::string, std::string>> order;
    // The builder sorts the caller's own vector, so its order can be read back here: (b, x), (a,
    // y), (a, x) becomes (a, x), (a, y), (b, x).
    for (const Entry& e : entries) order.emplace_back(std::string(e.key), std::string(e.value));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
}

TEST(MutableDictionaryBuilderTest, RegisteredUnderItsDictionaryName) {
  // An object made by name alone has no tries or tables yet. It must answer with size 0 and null
  // editors and iterators until something is loaded into it.
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName("MutableDictionary");
  auto* d = dynamic_cast<MutableDictionary*>(model.get());
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->loaded());
  EXPECT_EQ(d->Size(), 0u);
  EXPECT_EQ(d->Edit(), nullptr);
  EXPECT_EQ(d->GetKeyIterator(DictionaryInterface::kExactMatch), nullptr);
  std::vector<Entry> none;
  // The general entry point has to find the mutable builder by the same name as well, even for an
  // empty entry list.
  std::unique_ptr<DictionaryInterface> built =
      dictionary_builder_utils::BuildDictionary("MutableDictionary", Options(kKinds[0]), &none);
  EXPECT_NE(dynamic_cast<MutableDictionary*>(built.get()), nullptr);
}

// Refused edits change nothing: sizes, nodes and the other entries stay.
TEST(MutableDictionaryTest, RefusedEditsChangeNothing) {
  std::unique_ptr<MutableDictionaryInterface> d = Build(Options(kKinds[0]));
  ASSERT_NE(d, nullptr);
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("k", "v", ChunkOf("12"), ChunkOf("p")));
  // The whole image serves as the reference, so a node or run left over from a refused edit shows
  // up even where no lookup would reach it.
  const std::string before = PersistedBytes(*d);
  const struct {
    const char* name;
    // Wrapped in a function so that the edit runs inside the loop, under its case name, and not
    // while the table is being made.
    std::function<bool()> edit;
  } cases[] = {
      {"short key-value payload", [&] { return editor->Add("k", "w", ChunkOf("1"), ChunkOf("p")); }},
      {"long value payload", [&] { return editor->Add("k", "w", ChunkOf("12"), ChunkOf("pp")); }},
      {"key byte 0", [&] { return editor->Add(absl::string_view("a\0", 2), "w", ChunkOf("12"), ChunkOf("p")); }},
      {"update missing pair", [&] { return editor->Update("k", "w", ChunkOf("12"), ChunkOf("p")); }},
      {"update missing key", [&] { return editor->Update("n", "v", ChunkOf("12"), ChunkOf("p")); }},
      {"payload update missing", [&] { return editor->UpdateKeyValuePayload("n", "w", ChunkOf("12")); }},
      {"remove missing pair", [&] { return editor->Remove("k", "w"); }},
      {"remove missing value", [&] { return editor->Remove("k", "zz"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.edit());
    // Compared after each case, so a leftover is blamed on the edit that made it and not on a
    // later one.
    EXPECT_EQ(PersistedBytes(*d), before);
    EXPECT_EQ(d->Size(), 1u);
  }
}

// A node holds at most 511 entries; the node made for a refused entry is
// removed again, on either side.
TEST(MutableDictionaryTest, FullRunRefusesAndRemovesNewNode) {
  // One pass fills the run of a key and the other that of a value. The refusal then comes from a
  // different side, and the node to be taken back is in the other trie.
  for (bool full_key : {true, false}) {
    SCOPED_TRACE(full_key ? "key side" : "value side");
    std::unique_ptr<MutableDictionaryInterface> d = Build(Options(kKinds[0]));
    ASSERT_NE(d, nullptr);
    scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
    // Fills the run exactly: 511 entries take positions 0 to 510, which fit in the nine position
    // bits of an entry id. The Add after the loop would be the 512th.
    for (int i = 0; i < 511; ++i) {
      const std::string other = absl::StrCat("s", i);
      ASSERT_TRUE(full_key ? editor->Add("full", other, ChunkOf("12"), ChunkOf("p"))
                           : editor->Add(other, "full", ChunkOf("12"), ChunkOf("p")));
    }
    EXPECT_FALSE(full_key ? editor->Add("full", "new", ChunkOf("12"), ChunkOf("p"))
                          : editor->Add("new", "full", ChunkOf("12"), ChunkOf("p")));
    EXPECT_EQ(d->Size(), 511u);
    // Looks on the side opposite the full run, as that is where "new" would have got its own node.
    scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
        full_key ? d->GetValueIterator(DictionaryInterface::kExactMatch)
                 : d->GetKeyIterator(DictionaryInterface::kExactMatch));
    it->Push("new");
    EXPECT_TRUE(it->Done());
    // Existing entries still update.
    EXPECT_TRUE(full_key ? editor->Add("full", "s7", ChunkOf("99"), ChunkOf("q"))
                         : editor->Add("s7", "full", ChunkOf("99"), ChunkOf("q")));
    // Updating s7 replaces an entry in place, so a full run accepts it and the size stays at 511.
    EXPECT_EQ(d->Size(), 511u);
  }
}

TEST(MutableDictionaryTest, RemovingLastEntryRemovesNodes) {
  std::unique_ptr<MutableDictionaryInterface> d = Build(Options(kKinds[0]));
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  // After both removals "ab" has no entries but is still the path to "abc", "x" has lost its only
  // entry, and "y" lives on through "abc". The test tells these three situations apart.
  ASSERT_TRUE(editor->Add("ab", "x", ChunkOf("12"), ChunkOf("p")));
  ASSERT_TRUE(editor->Add("ab", "y", ChunkOf("34"), ChunkOf("q")));
  ASSERT_TRUE(editor->Add("abc", "y", ChunkOf("56"), ChunkOf("q")));
  ASSERT_TRUE(editor->Remove("ab", "x"));
  ASSERT_TRUE(editor->Remove("ab", "y"));
  EXPECT_FALSE(editor->Remove("ab", "y"));
  EXPECT_EQ(d->Size(), 1u);
  scoped_destroyable_ptr<DictionaryInterface::Iterator> keys(
      d->GetKeyIterator(DictionaryInterface::kExactMatch));
  keys->Push("ab");  // true: "abc" begins with it
  EXPECT_TRUE(keys->Done());
  scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
      d->GetValueIterator(DictionaryInterface::kExactMatch));
  // False because no stored value even begins with "x", unlike "ab" above, which is still a
  // prefix.
  EXPECT_FALSE(values->Push("x"));
  // Clears the query, so that "y" is looked up on its own and not as a continuation of "x".
  values->Reset();
  EXPECT_TRUE(values->Push("y"));
  // A prefix search from "a" meets only the remaining key.
  scoped_destroyable_ptr<DictionaryInterface::Iterator> prefix(
      d->GetKeyIterator(DictionaryInterface::kPrefixMatch));
  ASSERT_TRUE(prefix->Push("a"));
  std::vector<std::string> found;
  for (; !prefix->Done(); prefix->Next()) {
    std::string key;
    prefix->GetKey(&key);
    found.push_back(key);
  }
  EXPECT_THAT(found, ElementsAre("abc"));
  // Wildcard search (2) and unknown types give no iterator.
  for (int type : {2, 3}) {
    EXPECT_EQ(d->GetKeyIterator(static_cast<DictionaryInterface::LookupType>(type)), nullptr);
    EXPECT_EQ(d->GetValueIterator(static_cast<DictionaryInterface::LookupType>(type)), nullptr);
  }
}

TEST(MutableDictionaryTest, EntryIdsOfDamagedOrUnknownNodesFail) {
  // Built without fingerprints, so that both ways of asking for one must report false although the
  // entry itself exists.
  std::unique_ptr<MutableDictionaryInterface> d = Build(Options(kKinds[0], /*fingerprints=*/false));
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("k", "v", ChunkOf("12"), ChunkOf("p")));
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
      d->GetKeyIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(it->Push("k"));
  uint64_t id = 0;
  ASSERT_TRUE(it->GetEntryId(&id));
  uint16_t fingerprint = 0;
  EXPECT_FALSE(d->GetValueFingerprint(id, &fingerprint));
  EXPECT_FALSE(it->GetValueFingerprint(&fingerprint));
  std::string text;
  // A position past the node's run, and nodes that are no keys or values.
  for (uint64_t bad : {id + (uint64_t{1} << 32), uint64_t{0xFFFFFFFF},
                       dictionary_utils::KeyBasedEntryId(0xFFFFFFF0u, 0)}) {
    EXPECT_FALSE(d->GetKey(bad, &text));
    EXPECT_FALSE(d->GetValue(bad, &text));
    EXPECT_FALSE(d->GetKeyValuePayload(bad, nullptr));
    EXPECT_FALSE(d->GetValuePayload(bad, nullptr));
  }
  // The size belongs to the node and ignores the position in the id: position 1 is past the run,
  // yet the answer is the run's length of 1. A node that does not exist gives 0.
  EXPECT_EQ(d->GetCorrespondingSize(id + (uint64_t{1} << 32)), 1u);
  EXPECT_EQ(d->GetCorrespondingSize(dictionary_utils::KeyBasedEntryId(0xFFFFFFF0u, 0)), 0u);
}

// The version-2 image: the same pieces behind the 24-byte legacy record.
TEST(MutableDictionaryTest, LoadsLegacyMetadataAndPersistsCurrentForm) {
  std::unique_ptr<MutableDictionaryInterface> d = Build(Options(kKinds[0]));
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("k", "v", ChunkOf("12"), ChunkOf("p")));
  ASSERT_TRUE(editor->Add("k", "w", ChunkOf("34"), ChunkOf("q")));
  editor.reset();
  const std::string current = PersistedBytes(*d);
  uint32_t metadata_length = 0;
  std::memcpy(&metadata_length, current.data(), 4);
  // Finds where the first piece after the metadata starts: a u32 length, the message, then padding
  // to a multiple of 8. A message of 10 bytes would take 4 + 10 + 2 = 16.
  const size_t pieces = 4 + metadata_length + buffer_utils::FillSize(4 + metadata_length, 8);
  // Six u32 words give the 24 bytes of the legacy record, with the two payload widths in the
  // second and third. As 24 is a multiple of 8, the pieces can follow without padding and keep
  // their alignment.
  const uint32_t words[6] = {0xDEAD, kKeyValuePayload, kValuePayload, 0, 1, 2};
  std::string legacy(reinterpret_cast<const char*>(words), sizeof(words));
  legacy += current.substr(pieces);

  MutableDictionary loaded;
  DataVersionHeader header;
  // The major version alone selects the legacy layout. The image carries no mark of its own, so
  // the caller has to supply the version from outside.
  header.major_version = 2;
  header.minor_version = 1;
  const auto used = loaded.LoadFromMemoryChunkWithVersion(ChunkOf(legacy), header);
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, legacy.size());
  // Given the old version, the size is that of the old layout, which differs from the size Persist
  // will need; the latter is checked below without a header.
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(header), legacy.size());
  EXPECT_EQ(loaded.Size(), 2u);
  EXPECT_TRUE(loaded.metadata().has_supported_token_category());
  MemoryChunk payload;
  ASSERT_TRUE(loaded.GetKeyValuePayloadByString("k", "w", &payload));
  EXPECT_EQ(chunk_bytes::Bytes(payload), "34");
  // Persisting writes the message form, which loads as version 3.
  const std::string rewritten = PersistedBytes(loaded);
  EXPECT_EQ(rewritten.size(), loaded.GetSerializedSizeInBytes());
  MutableDictionary again;
  ASSERT_TRUE(again.LoadFromMemoryChunk(ChunkOf(rewritten), "").ok());
  EXPECT_EQ(again.Size(), 2u);
  // The legacy reader needs all 24 bytes.
  EXPECT_EQ(loaded.LoadFromMemoryChunkWithVersion(ChunkOf(legacy.substr(0, 20)), header).status().message(),
            "[MutableDictionary] Failed to read in the meta data.");
  // The failed load of the 20 bytes above must have kept the two entries loaded earlier.
  EXPECT_EQ(loaded.Size(), 2u);
  EXPECT_EQ(loaded.Load(ChunkOf(legacy.substr(0, 20)), header), 0u);
}

// Damage fails the load with the piece's message and leaves a loaded
// dictionary as it was.
TEST(MutableDictionaryTest, DamagedImagesFailClosed) {
  std::unique_ptr<MutableDictionaryInterface> d = Build(Options(kKinds[0]));
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("k", "v", ChunkOf("12"), ChunkOf("p")));
  editor.reset();
  const std::string image = PersistedBytes(*d);

  // Piece boundaries, as the loader walks them.
  uint32_t metadata_length = 0;
  std::memcpy(&metadata_length, image.data(), 4);
  // End of the length-prefixed metadata with its padding, which is where the key trie's type name
  // begins.
  const size_t key_trie = 4 + metadata_length + buffer_utils::FillSize(4 + metadata_length, 8);
  // Bytes taken by a length-prefixed, padded name at an offset. "DATrie" takes 4 + 6 + 6 = 16 and
  // "FixedPhraseTable" takes 4 + 16 + 4 = 24.
  auto named = [&image](size_t offset) {
    uint32_t n = 0;
    std::memcpy(&n, image.data() + offset, 4);
    return 4 + n + buffer_utils::FillSize(4 + n, 8);
  };

  MutableDictionary loaded;
  // Loaded once before the damage, so that each failing load below has existing content it could
  // spoil.
  ASSERT_TRUE(loaded.LoadFromMemoryChunk(ChunkOf(image), "").ok());
  std::string phrase_width = image;
  // The key-value phrase table (the last but one type name; the value
  // trie holds another): its phrase size, the image's second u32, becomes 5.
  const size_t kv_table = image.rfind("FixedPhraseTable", image.rfind("FixedPhraseTable") - 1) - 4;
  const size_t kv_image = kv_table + named(kv_table);
  // Changes the low byte of a width that was 2 + 4 = 6. The table then disagrees with the payload
  // width in the metadata, which the loader has to notice.
  phrase_width[kv_image + 4] = 5;
  std::string unknown_trie = image;
  // Skips the 4-byte length and swaps six letters for six, so the offsets stay right and only the
  // lookup of the trie kind can fail.
  unknown_trie.replace(key_trie + 4, 6, "DBTrie");
  std::string bad_metadata = image;
  // The first byte of the message becomes a field tag whose low three bits are 7, which is no
  // protobuf wire type, so parsing fails.
  bad_metadata[4] = '\xff';

  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "[MutableDictionary] Failed to read in the meta_data."},
      {"metadata not a message", bad_metadata, "[MutableDictionary] Failed to read in the meta_data."},
      {"unknown trie kind", unknown_trie, "[MutableDictionary] Failed to load the key trie."},
      {"cut in key trie", image.substr(0, key_trie + 40), "[MutableDictionary] Failed to load the key trie."},
      {"key-value phrase width", phrase_width,
       "[MutableDictionary] Failed to load the key-value phrase table."},
      {"cut in last table", image.substr(0, image.size() - 8),
       "[MutableDictionary] Failed to load the value-key phrase table."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reuses the same loaded object for each case; the lookup at the end of the loop shows that
    // its old entry is still there.
    const auto used = loaded.LoadFromMemoryChunk(ChunkOf(c.bytes), "");
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(used.status().message(), c.message);
    MemoryChunk payload;
    ASSERT_TRUE(loaded.GetKeyValuePayloadByString("k", "v", &payload));
    EXPECT_EQ(chunk_bytes::Bytes(payload), "12");
  }
  // Every byte flipped in turn: the load fails or the dictionary answers.
  for (size_t i = 0; i < image.size(); ++i) {
    std::string flipped = image;
    // XOR with a nonzero constant changes the byte whatever it was, so no round tests an intact
    // image by accident.
    flipped[i] ^= 0x5A;
    MutableDictionary damaged;
    if (!damaged.LoadFromMemoryChunk(ChunkOf(flipped), "").ok()) continue;
    MemoryChunk payload;
    damaged.GetKeyValuePayloadByString("k", "v", &payload);
    scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
        damaged.GetKeyIterator(DictionaryInterface::kPrefixMatch));
    if (it != nullptr && it->Push("")) {
      // Stops after ten entries, since damaged links or run lengths could make the walk very long.
      for (int n = 0; !it->Done() && n < 10; ++n, it->Next()) {
        std::string text;
        it->GetValue(&text);
      }
    }
    scoped_destroyable_ptr<DictionaryInterface::Editor> damaged_editor(damaged.Edit());
    if (damaged_editor != nullptr) {
      // Results are ignored: on damaged data either edit may be refused, and both only have to
      // come back.
      damaged_editor->Add("k", "w", ChunkOf("12"), ChunkOf("p"));
      damaged_editor->Remove("k", "v");
    }
  }
}

// A run is never placed where its range word cannot name it: a table that
// already reaches slot 2^23 refuses new runs, and the edit is undone.
// A run is never placed where its range word cannot name it: a table that
// reaches slot 2^23 refuses new runs. With the value side full, the key
// side has already taken the entry when the value side refuses it: the key
// run, the key node and the new value node are restored.
TEST(MutableDictionaryTest, RefusesRunsBeyondRangeWordAndUndoes) {
  for (const bool full_values : {false, true}) {
    SCOPED_TRACE(full_values ? "value table full" : "key table full");
    const DictionaryBuilderInterface::Options options = Options(kKinds[0]);
    auto key_ranges = std::make_unique<RangeTable>();
    auto value_ranges = std::make_unique<RangeTable>();
    ASSERT_TRUE(key_ranges->Initialize() && value_ranges->Initialize());
    // Keeps a plain pointer before ownership moves into the dictionary, so the table can still be
    // grown behind its back. The pointer is good only while the dictionary lives.
    RangeTable* full = full_values ? value_ranges.get() : key_ranges.get();
    auto kv = std::make_unique<FixedPhraseTable>(kKeyValuePayload + 4);
    auto vk = std::make_unique<FixedPhraseTable>(4);
    ASSERT_TRUE(kv->Initialize() && vk->Initialize());
    // Assembled by hand because the builder would not give access to its range tables. The widths
    // must agree with the metadata: the key trie holds 4 bytes per node, the value trie 1 + 4 + 2
    // = 7 for payload, range word and fingerprint.
    MutableDictionary d(
        MutableDictionaryBuilder::MetaData(options),
        MutableDictionaryBuilder::BuildEmptyTrie(
            "DATrie", MutableDictionaryBuilder::TrieOptions(options.key_set, 4)),
        MutableDictionaryBuilder::BuildEmptyTrie(
            "VariableValueLengthTrie", MutableDictionaryBuilder::TrieOptions(options.value_set, 7)),
        std::move(key_ranges), std::move(value_ranges), std::move(kv), std::move(vk));
    ASSERT_TRUE(d.loaded());
    scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d.Edit());
    ASSERT_TRUE(editor->Add("k", "a", ChunkOf("12"), ChunkOf("p")));
    // Grows the table past what a range word names (the dictionary owns it
    // now; the test reaches in once).
    RangeTable::Range huge;
    // The run is freed at once and belongs to no entry, yet the next Add is expected to fail: how
    // far the table reaches counts, not how much of it is in use.
    ASSERT_TRUE(full->AllocateRange(mutable_dictionary_internal::kMaxRangeStart + 1, &huge));
    ASSERT_TRUE(full->Free(&huge));

    // This Add has to lengthen the run of "k" and make a first run for "b", so each of the two
    // tables is asked for a new run unless the other has already refused.
    EXPECT_FALSE(editor->Add("k", "b", ChunkOf("34"), ChunkOf("q")));
    EXPECT_EQ(d.Size(), 1u);
    scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
        d.GetValueIterator(DictionaryInterface::kExactMatch));
    EXPECT_FALSE(values->Push("b"));
    scoped_destroyable_ptr<DictionaryInterface::Iterator> keys(
        d.GetKeyIterator(DictionaryInterface::kExactMatch));
    ASSERT_TRUE(keys->Push("k"));
    uint64_t id = 0;
    ASSERT_TRUE(keys->GetEntryId(&id));
    // The key's run is back to one entry. Left at two, it would point to an entry whose value node
    // no longer exists.
    EXPECT_EQ(d.GetCorrespondingSize(id), 1u);
    MemoryChunk payload;
    ASSERT_TRUE(d.GetKeyValuePayloadByString("k", "a", &payload));
    EXPECT_EQ(chunk_bytes::Bytes(payload), "12");
    // Updates need no new run and still work.
    EXPECT_TRUE(editor->Add("k", "a", ChunkOf("56"), ChunkOf("r")));
    // Removing the last entry must work in a full table too, or the user could never get rid of
    // it.
    EXPECT_TRUE(editor->Remove("k", "a"));
    EXPECT_EQ(d.Size(), 0u);
  }
}

TEST(MutableDictionaryTest, BreadthFirstKeyIteratorFollowsLattice) {
  std::unique_ptr<MutableDictionaryInterface> d = Build(Options(kKinds[0]));
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("ab", "x", ChunkOf("12"), ChunkOf("p")));
  ASSERT_TRUE(editor->Add("ab", "y", ChunkOf("34"), ChunkOf("q")));
  ASSERT_TRUE(editor->Add("abc", "z", ChunkOf("56"), ChunkOf("r")));
  ASSERT_TRUE(editor->Add("b", "x", ChunkOf("78"), ChunkOf("p")));
  editor.reset();
  DictionaryInterface::BFSIteratorOptions options;
  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> it(d->GetBFSKeyIterator(options));
  ASSERT_NE(it, nullptr);
  it->Add(trie_testing::Input(0, 1, "a"));
  // No key is just "a", so nothing ends at position 1, although "ab" and "abc" begin with it. The
  // partial match must be remembered for the next input.
  EXPECT_FALSE(it->PrepareEntries(1));
  it->Add(trie_testing::Input(1, 2, "b"));
  // Two paths end at position 2: "ab" from position 0 and "b" from position 1. "abc" would need a
  // further input and must stay out.
  ASSERT_TRUE(it->PrepareEntries(2));
  std::vector<std::string> found;
  for (; !it->Done(); it->Next()) {
    std::string key, value;
    MemoryChunk payload;
    uint64_t id = 0;
    ASSERT_TRUE(it->GetKey(&key) && it->GetValue(&value) && it->GetKeyValuePayload(&payload) &&
                it->GetEntryId(&id));
    EXPECT_TRUE(it->IsKeyExactMatch());
    std::string by_id;
    ASSERT_TRUE(d->GetValue(id, &by_id));
    EXPECT_EQ(by_id, value);
    found.push_back(key + ":" + value + ":" + chunk_bytes::Bytes(payload));
  }
  // "ab" contributes one match for each entry of its run. The order between the two paths is left
  // open.
  EXPECT_THAT(found, UnorderedElementsAreArray({"ab:x:12", "ab:y:34", "b:x:78"}));
}

// The lexicon walks the key trie by code point, hiding the separator.
class MutableDictionaryLexiconTest : public ::testing::TestWithParam<TrieKinds> {};

// Over a double array directly and behind the variable-value-length trie
// (the user dictionary's key trie).
INSTANTIATE_TEST_SUITE_P(KeyTries, MutableDictionaryLexiconTest,
                         ::testing::Values(kKinds[0], kKinds[1]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MutableDictionaryLexiconTest, JoinsCharactersAndHidesSeparator) {
  DictionaryBuilderInterface::Options options = Options(GetParam());
  // Wide enough for a 4-byte count word and two more bytes, which is how the payloads below are
  // put together.
  options.key_value_payload_size = 6;
  std::unique_ptr<MutableDictionaryInterface> d = Build(options);
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  const std::string han = "\xe4\xb8\xad";  // U+4E2D
  // The count is the low 27 bits of the payload's first word.
  auto count = [](uint32_t n) {
    return ChunkOf(std::string(reinterpret_cast<const char*>(&n), 4) + "dd");
  };
  // 0xF8000004 sets the five bits above the count and leaves 4 in the low 27. A reader that forgot
  // the mask would get a log of about 22.1 instead of 1.39.
  ASSERT_TRUE(editor->Add(han + "'a", "x", count(0xF8000004), ChunkOf("p")));
  ASSERT_TRUE(editor->Add(han, "y", count(0), ChunkOf("p")));
  editor.reset();
  proto::DictionaryBasedLexiconConfig config;
  config.set_separator('\'');
  const std::string serialized = config.SerializeAsString();
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      d->GetTraversableLexiconInterface(&serialized));
  ASSERT_NE(lexicon, nullptr);
  EXPECT_TRUE(lexicon->EncodesCodepoints());
  std::vector<keyboard::decoder::LexiconNode> children;
  // Both keys start with the same three bytes, E4 B8 AD, so the root must show one child for the
  // whole character and not one per byte.
  lexicon->GetChildren(lexicon->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].label, 0x4E2Du);
  EXPECT_EQ(lexicon->GetKey(children[0]), han);
  EXPECT_TRUE(lexicon->IsEndOfTerm(children[0]));
  float log_prob = 0;
  EXPECT_FALSE(lexicon->TermLogProb(children[0], &log_prob));  // its only count is 0
  // Copied out because the next GetChildren call fills the same vector again.
  const keyboard::decoder::LexiconNode han_node = children[0];
  // In the trie the separator lies between the character and "a". The walk steps over it, so "a"
  // appears as a direct child and its key is spelled without the separator.
  lexicon->GetChildren(han_node, &children);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].label, static_cast<uint32_t>('a'));
  EXPECT_EQ(lexicon->GetKey(children[0]), han + "a");
  ASSERT_TRUE(lexicon->TermLogProb(children[0], &log_prob));
  EXPECT_NEAR(log_prob, std::log(4.0f), 1e-3);

  // Bytes that do not parse as a configuration must not cost the caller the lexicon; it falls back
  // to the default settings.
  const std::string not_a_config = "\xff";
  std::unique_ptr<keyboard::decoder::LexiconInterface> bytes_lexicon(
      d->GetTraversableLexiconInterface(&not_a_config));
  EXPECT_TRUE(bytes_lexicon->EncodesCodepoints());  // the defaults
}

}  // namespace
}  // namespace i18n_input::engine::hmm
