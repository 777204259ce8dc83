/*
 * Checks the mutable dictionary made under the name "SingleTrieMutableDictionary" from the
 * outside: dictionaries are built, changed through an editor, then read through iterators, entry
 * ids or a persisted image. The helpers reduce an entry to a (value, count) pair, so expectations
 * can state the order of a key's run directly. Edits take effect at once, which is why the tests
 * read between two calls on the same live editor. Later steps in a test depend on the state left
 * by earlier ones, so their order matters.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_testing.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

using Entry = DictionaryBuilderInterface::Entry;
using chunk_bytes::ChunkOf;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The user dictionary's layout: a double array behind the variable-value-
// length trie, 6-byte payloads of the V21 encoder, value fingerprints.
DictionaryBuilderInterface::Options UserOptions() {
  DictionaryBuilderInterface::Options options;
  options.key_set.trie_name = "VariableValueLengthTrie";
  options.key_set.inner_trie_name = "DATrie";
  // Must agree with the length Count produces, because the dictionary refuses payloads of another
  // size, as the two-byte "short payload" case below shows.
  options.key_value_payload_size = 6;
  // Zero means that entries carry no value payload; both Add and the builder turn down an entry
  // that brings one.
  options.value_payload_size = 0;
  options.store_value_fingerprint = true;
  return options;
}

std::unique_ptr<MutableDictionaryInterface> Build(
    const DictionaryBuilderInterface::Options& options = UserOptions()) {
  // The builder takes its entries through a pointer, so an empty dictionary is made from an empty
  // vector. The result can be null when the options cannot be built.
  std::vector<Entry> none;
  return dictionary_builder_utils::BuildMutableDictionary("SingleTrieMutableDictionary", options,
                                                          &none);
}

MemoryChunk Count(int32_t count) {
  MemoryChunk payload;
  // All encoder fields but the count are fixed, so two payloads made here can differ only through
  // their counts.
  PayloadEncoderV21().WriteToPayload(count, false, true, false, 20000, 0, &payload);
  return payload;
}

int32_t CountOf(const MemoryChunk& payload) {
  // Starts at a count that no test uses, so an output left unwritten could not pass for a real
  // entry. Fields passed as null are not wanted.
  int32_t count = -1;
  PayloadEncoderV21().FromPayload(payload, &count, nullptr, nullptr, nullptr, nullptr, nullptr);
  return count;
}

// (value, count) in the order a key iterator yields the key's entries.
std::vector<std::pair<std::string, int32_t>> ValuesOf(const MutableDictionaryInterface& d,
                                                      absl::string_view key) {
  std::vector<std::pair<std::string, int32_t>> out;
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
      d.GetKeyIterator(DictionaryInterface::kExactMatch));
  // A key that is not found gives an empty list, the same result as a key without entries.
  if (!it->Push(key)) return out;
  for (; !it->Done(); it->Next()) {
    // Declared inside the loop so that nothing read for one entry can carry over into the next.
    std::string value;
    MemoryChunk payload;
    it->GetValue(&value);
    it->GetKeyValuePayload(&payload);
    out.emplace_back(value, CountOf(payload));
  }
  return out;
}

TEST(SingleTrieMutableDictionaryTest, EncoderKeepsRunsSortedByCount) {
  // Declared before the dictionary, which is handed only its address, so that it is destroyed
  // after the dictionary.
  const PayloadEncoderV21 encoder;
  std::unique_ptr<MutableDictionaryInterface> d = Build();
  ASSERT_NE(d, nullptr);
  {
    // Without an encoder runs keep insertion order.
    scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
    ASSERT_TRUE(editor->Add("k", "low", Count(1), MemoryChunk()));
    ASSERT_TRUE(editor->Add("k", "high", Count(9), MemoryChunk()));
  }
  EXPECT_THAT(ValuesOf(*d, "k"), ElementsAre(std::make_pair("low", 1), std::make_pair("high", 9)));
  // The run now holds low 1 and high 9 in insertion order. The next Add must leave all three
  // entries sorted, not just place the new one, so the expected order becomes 9, 5, 1.
  d->SetPayloadEncoder(&encoder);
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("k", "mid", Count(5), MemoryChunk()));
  EXPECT_THAT(ValuesOf(*d, "k"), ElementsAre(std::make_pair("high", 9), std::make_pair("mid", 5),
                                             std::make_pair("low", 1)));
  // Raising a count moves the entry ahead; the value's own run is sorted too.
  ASSERT_TRUE(editor->UpdateKeyValuePayload("k", "low", Count(20)));
  EXPECT_THAT(ValuesOf(*d, "k"), ElementsAre(std::make_pair("low", 20), std::make_pair("high", 9),
                                             std::make_pair("mid", 5)));
  ASSERT_TRUE(editor->Remove("k", "high"));
  EXPECT_THAT(ValuesOf(*d, "k"), ElementsAre(std::make_pair("low", 20), std::make_pair("mid", 5)));
  // Size counts entries, not strings: "k", "low" and "mid" are three strings but form two entries.
  EXPECT_EQ(d->Size(), 2u);
}

// A string that is a key and a value has one node and one run; iterators
// see only the entries of their role.
TEST(SingleTrieMutableDictionaryTest, OneNodePerStringInBothRoles) {
  std::unique_ptr<MutableDictionaryInterface> d = Build();
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("k", "v", Count(1), MemoryChunk()));
  ASSERT_TRUE(editor->Add("v", "k", Count(2), MemoryChunk()));
  // An entry whose key and value are the same string puts both roles on one node, and must still
  // be yielded once.
  ASSERT_TRUE(editor->Add("s", "s", Count(3), MemoryChunk()));
  EXPECT_EQ(d->Size(), 3u);
  EXPECT_THAT(ValuesOf(*d, "k"), ElementsAre(std::make_pair("v", 1)));
  EXPECT_THAT(ValuesOf(*d, "v"), ElementsAre(std::make_pair("k", 2)));
  EXPECT_THAT(ValuesOf(*d, "s"), ElementsAre(std::make_pair("s", 3)));
  scoped_destroyable_ptr<DictionaryInterface::Iterator> values(
      d->GetValueIterator(DictionaryInterface::kExactMatch));
  // "k" is the value of one entry only, the one with key "v". The entry in which "k" is the key
  // must not show up here.
  ASSERT_TRUE(values->Push("k"));
  std::string key;
  ASSERT_TRUE(values->GetKey(&key));
  EXPECT_EQ(key, "v");
  uint64_t value_side_id = 0;
  ASSERT_TRUE(values->GetEntryId(&value_side_id));
  EXPECT_EQ(d->GetCorrespondingSize(value_side_id), 2u);  // "k" as key and as value
  // The id names the entry in its role: the same position seen as a key
  // side id is the other entry, or none.
  std::string value;
  // Asking by id for the value of a value-side entry gives the string the iterator was pushed to,
  // not the string at the other end of the entry.
  ASSERT_TRUE(d->GetValue(value_side_id, &value));
  EXPECT_EQ(value, "k");
  MemoryChunk payload;
  // The two routes differ for an empty value payload: the lookup by this id reports false, while
  // the iterator reports success and hands out a chunk of size 0.
  EXPECT_FALSE(d->GetValuePayload(value_side_id, &payload));
  ASSERT_TRUE(values->GetValuePayload(&payload));
  EXPECT_EQ(payload.GetSize(), 0u);
  // One step ends the iteration although the run has two records, since the record of "k" as a key
  // is passed over.
  values->Next();
  EXPECT_TRUE(values->Done());

  // Removing the string's only entry removes its node.
  ASSERT_TRUE(editor->Remove("s", "s"));
  scoped_destroyable_ptr<DictionaryInterface::Iterator> keys(
      d->GetKeyIterator(DictionaryInterface::kPrefixMatch));
  // A prefix match would also accept "s" as the start of a longer key, so a failed Push shows that
  // no path through "s" is left.
  EXPECT_FALSE(keys->Push("s"));
  // Both strings stay in the trie after this, because the entry from "v" to "k" still uses them in
  // the opposite roles.
  ASSERT_TRUE(editor->Remove("k", "v"));
  EXPECT_THAT(ValuesOf(*d, "v"), ElementsAre(std::make_pair("k", 2)));
  EXPECT_EQ(d->Size(), 1u);
}

TEST(SingleTrieMutableDictionaryTest, RefusedEditsChangeNothing) {
  std::unique_ptr<MutableDictionaryInterface> d = Build();
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  ASSERT_TRUE(editor->Add("k", "v", Count(1), MemoryChunk()));
  // Brings the run of "full" to one below its limit before the snapshot is taken. The values v0 to
  // v509 are distinct, so each call adds an entry.
  for (int i = 0; i < 510; ++i) {
    ASSERT_TRUE(editor->Add("full", absl::StrCat("v", i), Count(1), MemoryChunk()));
  }
  // Comparing whole images catches leftovers that lookups would not reveal, such as a node without
  // entries.
  const std::string before = PersistedBytes(*d);
  // The edits are stored as lambdas so that each runs inside the loop, under its own trace, and
  // not while the table is being set up.
  const struct {
    const char* name;
    std::function<bool()> edit;
  } cases[] = {
      {"value payload given", [&] { return editor->Add("k", "w", Count(1), ChunkOf("p")); }},
      {"short payload", [&] { return editor->Add("k", "w", ChunkOf("12"), MemoryChunk()); }},
      {"update missing", [&] { return editor->UpdateKeyValuePayload("k", "w", Count(1)); }},
      {"remove missing", [&] { return editor->Remove("v", "k"); }},
  };
  // The cases share one dictionary and one snapshot, so a change that slipped through would also
  // fail the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.edit());
    EXPECT_EQ(PersistedBytes(*d), before);
  }
  // Update ignores its value payload.
  EXPECT_TRUE(editor->Update("k", "v", Count(7), ChunkOf("ignored")));
  EXPECT_THAT(ValuesOf(*d, "k"), ElementsAre(std::make_pair("v", 7)));
  // "full" has 510 entries as a key; one more makes 511, then no more, and
  // the value node made for the refused entry goes again.
  ASSERT_TRUE(editor->Add("full", "last", Count(1), MemoryChunk()));
  EXPECT_FALSE(editor->Add("full", "refused", Count(1), MemoryChunk()));
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
      d->GetValueIterator(DictionaryInterface::kExactMatch));
  // The value side is queried because "refused" would have entered the trie as a value.
  EXPECT_FALSE(it->Push("refused"));
  // The total is the entry of "k" plus the 511 entries of "full".
  EXPECT_EQ(d->Size(), 512u);
}

TEST(SingleTrieMutableDictionaryTest, BuilderTakesOnlyEmptyValuePayloads) {
  const struct {
    const char* name;
    const char* trie;
    const char* value_payload;
    bool builds;
  } cases[] = {
      {"user layout", "VariableValueLengthTrie", "", true},
      {"value payload", "VariableValueLengthTrie", "p", false},
      {"no darts-clone builder", "DartsCloneTrie", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryBuilderInterface::Options options = UserOptions();
    options.key_set.trie_name = c.trie;
    // Filled anew for each case because the builder reorders the vector it is given.
    std::vector<Entry> entries;
    // "b" is put in before "a" on purpose: only then does the last expectation show that sorting
    // took place.
    entries.emplace_back("b", "x", Count(2), ChunkOf(c.value_payload));
    entries.emplace_back("a", "x", Count(1), ChunkOf(c.value_payload));
    std::unique_ptr<MutableDictionaryInterface> d =
        dictionary_builder_utils::BuildMutableDictionary("SingleTrieMutableDictionary", options,
                                                         &entries);
    ASSERT_EQ(d != nullptr, c.builds);
    // A case that is expected not to build ends here, as there is no dictionary to inspect.
    if (d == nullptr) continue;
    // The builder is called by name and returns an interface, so the cast confirms which class was
    // really made.
    EXPECT_NE(dynamic_cast<SingleTrieMutableDictionary*>(d.get()), nullptr);
    EXPECT_EQ(d->Size(), 2u);
    // The sort happens in the caller's own vector, so the order of the entries passed in cannot be
    // relied on after the call.
    EXPECT_EQ(entries[0].key, "a");
  }
}

// Built with fingerprints or without, the dictionary takes entries at the
// build and later, and reads them back after a persist and load.
TEST(SingleTrieMutableDictionaryTest, BuildsWithAndWithoutFingerprints) {
  // The same entries and checks run for both settings; only the fingerprint results at the end may
  // differ.
  for (bool fingerprints : {true, false}) {
    SCOPED_TRACE(fingerprints ? "with fingerprints" : "without fingerprints");
    DictionaryBuilderInterface::Options options = UserOptions();
    options.store_value_fingerprint = fingerprints;
    std::vector<Entry> entries;
    entries.emplace_back("ni", "你", Count(3), MemoryChunk());
    entries.emplace_back("ni", "泥", Count(1), MemoryChunk());
    entries.emplace_back("hao", "好", Count(2), MemoryChunk());
    std::unique_ptr<MutableDictionaryInterface> built =
        dictionary_builder_utils::BuildMutableDictionary("SingleTrieMutableDictionary", options,
                                                         &entries);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->Size(), 3u);
    {
      scoped_destroyable_ptr<DictionaryInterface::Editor> editor(built->Edit());
      ASSERT_NE(editor, nullptr);
      EXPECT_TRUE(editor->Add("hao", "号", Count(5), MemoryChunk()));
      // This string is already a value of "hao". Now it becomes a key as well, and its own value.
      EXPECT_TRUE(editor->Add("好", "好", Count(1), MemoryChunk()));
    }
    SingleTrieMutableDictionary loaded;
    ASSERT_TRUE(loaded.LoadFromMemoryChunk(ChunkOf(PersistedBytes(*built)), "").ok());
    // The built and the loaded dictionary go through identical checks, so anything lost in the
    // image shows up as a difference between them.
    const MutableDictionaryInterface* const both[] = {built.get(), &loaded};
    for (const MutableDictionaryInterface* d : both) {
      // Three entries came from the build and two from the editor.
      EXPECT_EQ(d->Size(), 5u);
      EXPECT_THAT(ValuesOf(*d, "ni"),
                  ElementsAre(std::make_pair("你", 3), std::make_pair("泥", 1)));
      // No encoder was set, so count 2 stays ahead of count 5: the entry from the build comes
      // first and the later one follows.
      EXPECT_THAT(ValuesOf(*d, "hao"),
                  ElementsAre(std::make_pair("好", 2), std::make_pair("号", 5)));
      scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
          d->GetKeyIterator(DictionaryInterface::kExactMatch));
      ASSERT_TRUE(it->Push("hao"));
      uint16_t fingerprint = 0;
      // The call reports whether fingerprints are stored at all, so its result must equal the
      // option.
      EXPECT_EQ(it->GetValueFingerprint(&fingerprint), fingerprints);
      if (fingerprints) {
        // Right after Push the iterator stands on the first entry of the run, which is the one
        // given to the build.
        EXPECT_EQ(fingerprint, dictionary_utils::ValueFingerprint("好"));
      }
    }
  }
}

// The legacy record loads; cuts and damage fail with the piece's message.
TEST(SingleTrieMutableDictionaryTest, LoadsVersionsAndFailsClosed) {
  std::unique_ptr<MutableDictionaryInterface> d = Build();
  {
    scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
    ASSERT_TRUE(editor->Add("k", "v", Count(4), MemoryChunk()));
  }
  const std::string image = PersistedBytes(*d);
  ASSERT_EQ(image.size(), d->GetSerializedSizeInBytes());
  uint32_t metadata_length = 0;
  // The image opens with the metadata length in four bytes. Copying it out avoids reading an
  // integer through a pointer that may not be aligned.
  std::memcpy(&metadata_length, image.data(), 4);
  // The trie starts at the next multiple of 8 after the metadata. With a metadata length of 30,
  // for example, 34 bytes are filled up by 6 and the trie begins at 40.
  const size_t trie = 4 + metadata_length + buffer_utils::FillSize(4 + metadata_length, 8);
  // The legacy header is six words, 24 bytes, so the trie behind it still starts on a multiple of
  // 8. Everything from the trie on is taken over unchanged from the current image.
  const uint32_t words[6] = {0, 6, 0, 0, 1, 1};
  const std::string legacy =
      std::string(reinterpret_cast<const char*>(words), sizeof(words)) + image.substr(trie);
  DataVersionHeader v2;
  v2.major_version = 2;
  SingleTrieMutableDictionary loaded;
  const auto used = loaded.LoadFromMemoryChunkWithVersion(ChunkOf(legacy), v2);
  ASSERT_TRUE(used.ok()) << used.status();
  // A successful load returns the number of bytes it used, here the whole record.
  EXPECT_EQ(*used, legacy.size());
  // The serialized size depends on the version asked for: version 2 gives the legacy length,
  // although no such image is written here.
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(v2), legacy.size());
  MemoryChunk payload;
  ASSERT_TRUE(loaded.GetKeyValuePayloadByString("k", "v", &payload));
  EXPECT_EQ(CountOf(payload), 4);

  std::string unknown_trie = image;
  // Changes a single byte inside the trie section and keeps the length, so the metadata still
  // reads well and the trie is the first piece to fail.
  unknown_trie[trie + 4] = 'X';
  // Each input stops the load at a different piece. The legacy one keeps 16 bytes of a 24-byte
  // header, and the last one loses the final 8 bytes of the image.
  const struct {
    const char* name;
    std::string bytes;
    DataVersionHeader header;
    const char* message;
  } cases[] = {
      {"legacy too short", legacy.substr(0, 16), v2,
       "[SingleTrieMutableDictionary] Failed to read in the meta data."},
      {"no metadata", "", DataVersionHeader{0, 3, 1},
       "[SingleTrieMutableDictionary] Failed to read in the meta_data."},
      {"unknown trie", unknown_trie, DataVersionHeader{0, 3, 1},
       "[SingleTrieMutableDictionary] Failed to load the trie."},
      {"cut in phrase table", image.substr(0, image.size() - 8), DataVersionHeader{0, 3, 1},
       "[SingleTrieMutableDictionary] Failed to load the phrase table."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = loaded.LoadFromMemoryChunkWithVersion(ChunkOf(c.bytes), c.header);
    ASSERT_FALSE(result.ok());
    // The exact text matters: "meta data" comes from the legacy path and "meta_data" from the
    // current one, so the message tells which path was taken.
    EXPECT_EQ(result.status().message(), c.message);
    // The object still holds the legacy record loaded above. A failed load must leave it readable,
    // and passing null asks only whether the entry exists.
    EXPECT_TRUE(loaded.GetKeyValuePayloadByString("k", "v", nullptr));
  }
}

// The merge-sort iterator yields the entries of every matched key by
// descending score; a key longer than its input pays the penalty in each.
TEST(SingleTrieMutableDictionaryTest, MergeSortIteratorYieldsBestFirst) {
  const PayloadEncoderV21 encoder;
  std::unique_ptr<MutableDictionaryInterface> d = Build();
  // Set before the entries are added, so each key's run is ordered by count, the same quantity the
  // score function below returns.
  d->SetPayloadEncoder(&encoder);
  {
    scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
    for (const auto& [key, value, count] :
         std::vector<std::tuple<std::string, std::string, int>>{{"ab", "x", 3},
                                                                {"ab", "y", 8},
                                                                {"abc", "z", 20},
                                                                {"abc", "w", 1},
                                                                {"b", "u", 6}}) {
      ASSERT_TRUE(editor->Add(key, value, Count(count), MemoryChunk()));
    }
  }
  DictionaryInterface::BFSIteratorOptions options;
  options.lookup_type = DictionaryInterface::kPrefixMatch;
  // The penalty is added to the score of a key that goes on beyond the input: 20 becomes 5 and 1
  // becomes -14.
  options.non_exact_match_penalty = -15.0f;
  options.ranking_score_function = [](const MemoryChunk& payload, const MemoryChunk& value) {
    EXPECT_EQ(value.GetSize(), 0u);
    return static_cast<float>(CountOf(payload));
  };
  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> it(d->GetBFSKeyIterator(options));
  ASSERT_NE(it, nullptr);
  it->Add(trie_testing::Input(0, 1, "a"));
  it->Add(trie_testing::Input(1, 2, "b"));
  // Covers keys that end at position 2 wherever they start: "ab" from position 0 and "b" from
  // position 1. The prefix lookup adds "abc".
  ASSERT_TRUE(it->PrepareEntries(2));
  std::vector<std::string> order;
  for (; !it->Done(); it->Next()) {
    std::string key, value;
    ASSERT_TRUE(it->GetKey(&key) && it->GetValue(&value));
    uint64_t id = 0;
    ASSERT_TRUE(it->GetEntryId(&id));
    std::string by_id;
    // Ids handed out by this iterator must also work in the dictionary's own lookups.
    ASSERT_TRUE(d->GetValue(id, &by_id));
    EXPECT_EQ(by_id, value);
    order.push_back(absl::StrCat(key, ":", value, ":", it->GetRankingScore(),
                                 it->IsKeyExactMatch() ? "" : " longer"));
  }
  // Keys alternate in the result, since entries are merged by score and not listed key by key: z
  // with 5 falls between the 8 and the 3 of "ab".
  EXPECT_THAT(order, ElementsAreArray({"ab:y:8", "b:u:6", "abc:z:5 longer", "ab:x:3",
                                       "abc:w:-14 longer"}));
  // Going back to position 0 drops the prepared entries, so the iterator has nothing left to
  // yield.
  it->ResetFrom(0);
  EXPECT_TRUE(it->Done());

  // Without a score function the plain iterator answers.
  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> plain(
      d->GetBFSKeyIterator(DictionaryInterface::BFSIteratorOptions()));
  plain->Add(trie_testing::Input(0, 1, "b"));
  ASSERT_TRUE(plain->PrepareEntries(1));
  std::string value;
  ASSERT_TRUE(plain->GetValue(&value));
  EXPECT_EQ(value, "u");
  // The entry has count 6, but without a score function the score stays 0.
  EXPECT_EQ(plain->GetRankingScore(), 0.0f);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
