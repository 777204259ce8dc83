// MarisaTrie: its record, key iterators, traversal and builder.
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <marisa.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace marisa_trie_test {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using KeyIterator = scoped_destroyable_ptr<TrieInterface::Iterator>;
using Entry = TrieBuilderInterface::Entry;

// Entries whose values are their 4-byte positions in the list; they view
// the keys, which must outlive them.
std::vector<Entry> EntriesOf(std::vector<std::string>&& keys) = delete;
// Binding to a named vector picks this overload, while a temporary picks the deleted one and fails
// to compile. Three keys get the values 0, 1 and 2 as four little-endian bytes each.
std::vector<Entry> EntriesOf(const std::vector<std::string>& keys) {
  std::vector<Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    entries[i].key = keys[i];
    entries[i].values = {ChunkOf(Le32(static_cast<uint32_t>(i)))};
    // The weight grows with the position, so a build with key_order 1 works from unequal weights.
    entries[i].weight = static_cast<float>(i);
  }
  return entries;
}

// Callers may pass a temporary list: it lives until the end of the calling expression, and the
// entries that view it are gone when this function returns. The trie is queried after both, so it
// must not depend on either.
std::unique_ptr<TrieInterface> Build(const std::vector<std::string>& keys, int key_order = 0) {
  std::vector<Entry> entries = EntriesOf(keys);
  TrieBuilderInterface::Options options;
  options.key_order = key_order;
  return MarisaTrieBuilder().Build(options, &entries);
}

// The marker for a missing value is six bytes long, so it cannot be mistaken for one of the
// four-byte values that EntriesOf makes.
std::string ValueOf(const TrieInterface& trie, uint32_t node_id) {
  MemoryChunk value;
  return trie.GetValue(node_id, 0, &value) ? Bytes(value) : "<none>";
}

// Keys with labels of one and of several bytes and keys inside others.
const std::vector<std::string> kKeys = {"a",      "ab",      "abc",          "abd",
                                        "abcdef", "bcdefgh", "international", "internet",
                                        "x",      "xylophone"};

// Every key is found, by key and by id, with its value.
void ExpectHoldsKeys(const TrieInterface& trie, const std::vector<std::string>& keys) {
  // The list must be in the order given to EntriesOf, since the expected value is the position in
  // it; the ids themselves may come in another order. A failed ASSERT here leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(trie.Size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    // Starting from an id that no key has means that a lookup which succeeds without writing the
    // id fails at the GetKey check.
    uint32_t id = UINT32_MAX;
    ASSERT_TRUE(trie.GetNodeId(keys[i], &id)) << keys[i];
    std::string key;
    EXPECT_TRUE(trie.GetKey(id, &key));
    EXPECT_EQ(key, keys[i]);
    EXPECT_EQ(ValueOf(trie, id), Le32(static_cast<uint32_t>(i))) << keys[i];
  }
  // Three of these are proper beginnings of stored keys: "abcd" of "abcdef", "b" of "bcdefgh" and
  // "interne" of "internet". A path through the trie is therefore not enough to count as a key. A
  // caller's list must contain none of the five.
  for (const char* absent : {"", "abcd", "b", "interne", "zzz"}) {
    EXPECT_FALSE(trie.GetNodeId(absent, nullptr)) << absent;
  }
  // Ids run from 0 to n - 1, so n is the first one that must be refused, here with a null output
  // as well.
  EXPECT_FALSE(trie.GetKey(static_cast<uint32_t>(keys.size()), nullptr));
  EXPECT_EQ(ValueOf(trie, static_cast<uint32_t>(keys.size())), "<none>");
}

TEST(MarisaTrieTest, BuildsPersistsAndLoadsItsRecord) {
  std::vector<Entry> entries = EntriesOf(kKeys);
  std::unique_ptr<TrieInterface> built = MarisaTrieBuilder().Build({}, &entries);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->GetClassName(), "MarisaTrie");
  // Build writes each key's id back into its entry. The value table below is laid out from these
  // ids, so they have to agree with lookups first.
  for (const Entry& entry : entries) {
    uint32_t id;
    ASSERT_TRUE(built->GetNodeId(entry.key, &id));
    EXPECT_EQ(entry.node_id, id) << entry.key;
  }
  ExpectHoldsKeys(*built, kKeys);

  // u64 image length, u64 width, the library's image, fill, the values by
  // key id, fill.
  const std::string record = PersistedBytes(*built);
  EXPECT_EQ(record.size(), built->GetSerializedSizeInBytes());
  uint64_t image_length;
  // The stored length counts the image alone, without the fill after it. The bytes are copied as
  // they are, so the number is right on a little-endian host.
  std::memcpy(&image_length, record.data(), 8);
  EXPECT_EQ(record.substr(8, 8), Le64(4));
  // The explicit length of 16 keeps the closing zero byte, which a plain literal conversion would
  // drop.
  EXPECT_EQ(record.substr(16, 16), std::string("We love Marisa.\0", 16));
  // The image is padded up to a multiple of 8 after the 16 header bytes. For a length of 13, (13 +
  // 7) / 8 * 8 is 16, and the values would start at byte 32.
  const uint64_t image_end = 16 + (image_length + 7) / 8 * 8;
  std::string values(4 * kKeys.size(), '\0');
  for (const Entry& entry : entries) {
    // The value goes to the slot of the key's id and not of its list position: id 3 fills bytes 12
    // to 15.
    std::memcpy(&values[4 * entry.node_id], entry.values[0].GetConstBasePointer(), 4);
  }
  // Ten values of 4 bytes make 40, already a multiple of 8, so no fill is expected. The outer
  // remainder turns 8 - 0 into 0; nine keys would give 36 bytes and 4 of fill.
  EXPECT_EQ(record.substr(image_end), values + std::string((8 - values.size() % 8) % 8, '\0'));

  // Loaded from a chunk that holds more after the record.
  MarisaTrie loaded;
  const MemoryChunk chunk = ChunkOf(record + "next record");
  // Load must report the record's own length, not the chunk's, because a reader of several records
  // advances by this number.
  ASSERT_EQ(loaded.Load(chunk), record.size());
  ExpectHoldsKeys(loaded, kKeys);
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), record.size());
  EXPECT_EQ(PersistedBytes(loaded), record);
  // Values are windows of the loaded chunk.
  MemoryChunk value;
  ASSERT_TRUE(loaded.GetValue(0, 0, &value));
  // Id 0 owns the first slot, so its window starts exactly where the padded image ends.
  EXPECT_EQ(value.GetConstBasePointer(), chunk.GetConstBasePointer() + image_end);
}

// The value prefix of a kind that reads values through chunks: the first
// bytes GetValue gives, nothing past them, for an id that is no key, or
// without values.
TEST(MarisaTrieTest, ValuePrefixIsTheValuesFirstBytes) {
  const std::unique_ptr<TrieInterface> trie = Build(kKeys);
  ASSERT_NE(trie, nullptr);
  for (uint32_t id = 0; id < kKeys.size(); ++id) {
    const std::string value = ValueOf(*trie, id);
    ASSERT_EQ(value.size(), 4u);
    for (const size_t size : {0, 2, 4}) {
      // The filler shows how far the call wrote. With the value 02 00 00 00 and size 2, the array
      // must read 02 00 'x' 'x'; size 0 succeeds and leaves all four bytes alone.
      char bytes[4] = {'x', 'x', 'x', 'x'};
      ASSERT_TRUE(trie->GetValuePrefix(id, bytes, size)) << id << " " << size;
      EXPECT_EQ(std::string(bytes, 4), value.substr(0, size) + std::string(4 - size, 'x'));
    }
    // Five bytes are more than the value width of 4, so the request is refused rather than cut
    // short.
    char more[5];
    EXPECT_FALSE(trie->GetValuePrefix(id, more, sizeof(more)));
  }
  uint32_t out = 0;
  EXPECT_FALSE(trie->GetValuePrefix(static_cast<uint32_t>(kKeys.size()), &out, sizeof(out)));
  std::vector<Entry> bare(1);
  bare[0].key = "one";
  // The builder wants exactly one value per key, so a trie without values is built from one empty
  // chunk per entry, not from an empty list.
  bare[0].values = {MemoryChunk()};
  const std::unique_ptr<TrieInterface> without = MarisaTrieBuilder().Build({}, &bare);
  ASSERT_NE(without, nullptr);
  EXPECT_FALSE(without->GetValuePrefix(0, &out, sizeof(out)));
}

// A value read into a chunk that held another value: the chunk shows the new
// one (as a fresh chunk would), and a copy taken of the old one keeps showing
// the old one.
TEST(MarisaTrieTest, AValueReadIntoAUsedChunkLeavesItsCopiesAlone) {
  const std::unique_ptr<TrieInterface> trie = Build(kKeys);
  ASSERT_NE(trie, nullptr);
  MemoryChunk value;
  ASSERT_TRUE(trie->GetValue(0, 0, &value));
  // The copy is taken before the loop reuses the original chunk. The values of kKeys all differ,
  // so a read that overwrote bytes the copy still shows would be caught at the next id.
  const MemoryChunk held = value;
  const std::string first = ValueOf(*trie, 0);
  for (uint32_t id = 1; id < kKeys.size(); ++id) {
    ASSERT_TRUE(trie->GetValue(id, 0, &value));
    EXPECT_EQ(Bytes(value), ValueOf(*trie, id));
    EXPECT_EQ(Bytes(held), first);
  }
  // An id that is no key leaves the chunk as it was.
  const uint32_t last = static_cast<uint32_t>(kKeys.size() - 1);
  EXPECT_FALSE(trie->GetValue(last + 1, 0, &value));
  EXPECT_EQ(Bytes(value), ValueOf(*trie, last));
}

TEST(MarisaTrieTest, ATrieWithoutValuesAnswersNoValue) {
  std::vector<Entry> entries(3);
  // The entries view these strings, which is why they are named and declared ahead of the build.
  const std::string keys[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    entries[i].key = keys[i];
    entries[i].values = {MemoryChunk()};
  }
  std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
  ASSERT_NE(trie, nullptr);
  const std::string record = PersistedBytes(*trie);
  // A width of 0 in the header is how the record says that no values follow.
  EXPECT_EQ(record.substr(8, 8), Le64(0));
  MarisaTrie loaded;
  ASSERT_EQ(loaded.Load(ChunkOf(record)), record.size());
  for (uint32_t id = 0; id < 3; ++id) {
    EXPECT_EQ(ValueOf(loaded, id), "<none>");
    // Without values the id does not matter and the output may be null, while the keys stay
    // readable by id.
    EXPECT_FALSE(loaded.GetValue(id, 0, nullptr));
    EXPECT_TRUE(loaded.GetKey(id, nullptr));
  }
}

TEST(MarisaTrieTest, LoadRefusesRecordsThatDoNotHoldTogether) {
  const std::string good = PersistedBytes(*Build(kKeys));
  uint64_t image_length;
  std::memcpy(&image_length, good.data(), 8);
  const std::string image = good.substr(16, image_length);
  const std::string image_and_fill = good.substr(16, (image_length + 7) / 8 * 8);
  // Puts a header of chosen numbers before the given bytes, so that a case can spoil one field and
  // leave the rest as it was.
  auto record = [&](uint64_t length, uint64_t width, const std::string& rest) {
    return Le64(length) + Le64(width) + rest;
  };
  // Some cases aim at arithmetic on the header. Rounding 2^64 - 1 up to a multiple of 8 wraps to
  // 0, and 2^63 times 10 keys is also 0 in 64 bits, so a check made after the wrap would pass.
  // Width 5 needs 50 bytes of values where only 40 are present.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"image length one short", record(image_length - 1, 4, good.substr(16))},
      {"image length one more", record(image_length + 1, 4, good.substr(16))},
      {"image length past the chunk", record(good.size(), 4, good.substr(16))},
      {"image length of 2^64 - 1", record(UINT64_MAX, 4, good.substr(16))},
      {"values past the chunk", record(image_length, 5, good.substr(16))},
      // W x n wraps to a small number in 64 bits: W = 2^63, n = 10.
      {"value width times keys wraps", record(image_length, uint64_t{1} << 63, good.substr(16))},
      {"value width of 2^64 - 1", record(image_length, UINT64_MAX, good.substr(16))},
      {"image without its header", record(image_length, 4, std::string(16, 'x') +
                                                            good.substr(32))},
  };
  // A step of 7 starts with the empty record and puts the cuts at changing offsets within the
  // 8-byte words: 0, 7, 14, 21 and so on. Each cut is shorter than the good record.
  for (size_t n = 0; n < good.size(); n += 7) {
    cases.emplace_back("cut to " + std::to_string(n), good.substr(0, n));
  }
  MarisaTrie trie;
  // The trie starts out with one key, so a failed load that cleared or half replaced its contents
  // would show in the checks after it.
  ASSERT_NE(trie.Load(ChunkOf(PersistedBytes(*Build({"kept"})))), 0u);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(trie.Load(ChunkOf(bytes)), 0u);
    // The trie keeps what it held.
    EXPECT_EQ(trie.Size(), 1u);
    EXPECT_TRUE(trie.GetNodeId("kept", nullptr));
  }

  // An image that does not start at an 8-byte boundary is not mapped.
  const MemoryChunk shifted = ChunkOf(std::string(4, '\0') + good);
  EXPECT_EQ(trie.Load(shifted.GetSubChunk(4, good.size())), 0u);
  EXPECT_EQ(trie.Load(shifted.GetSubChunk(4, good.size())), 0u);
  EXPECT_EQ(trie.Size(), 1u);
}

TEST(MarisaTrieTest, AnUnloadedTrieAnswersNothing) {
  MarisaTrie trie;
  EXPECT_EQ(trie.Size(), 0u);
  EXPECT_EQ(trie.GetSerializedSizeInBytes(), 0u);
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_FALSE(trie.Persist(&persister));
  // An unloaded trie gives a null iterator, not one that is already done, so callers have to test
  // the pointer before using it.
  EXPECT_EQ(trie.GetKeyIterator(TrieInterface::kExactMatch), nullptr);
  EXPECT_EQ(trie.GetBFSIterator({}), nullptr);
  EXPECT_FALSE(trie.GetKey(0, nullptr));
  EXPECT_FALSE(trie.GetValue(0, 0, nullptr));
  EXPECT_FALSE(trie.GetNodeId("", nullptr));
  uint32_t node;
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  std::string text;
  EXPECT_FALSE(trie.GetRootTraversableNodeId(&node));
  EXPECT_FALSE(trie.GetChildrenByTraversableNodeId(0, &labels, &children));
  EXPECT_FALSE(trie.GetKeyByTraversableNodeId(0, &text));
  EXPECT_FALSE(trie.GetIncomeEdgeByTraversableNodeId(0, &text));
  EXPECT_FALSE(trie.GetNodeIdByTraversableNodeId(0, &node));
  // The fixed answers.
  EXPECT_TRUE(trie.IsValidKey(std::string("\0\xff", 2)));
  EXPECT_FALSE(trie.IsValidWildCardKey("a"));
  EXPECT_EQ(trie.Edit(), nullptr);
  EXPECT_FALSE(trie.Persist(nullptr));
}

TEST(MarisaTrieTest, ExactIteratorWalksSegmentBySegment) {
  std::unique_ptr<TrieInterface> trie = Build({"abc", "abd"});
  KeyIterator it(trie->GetKeyIterator(TrieInterface::kExactMatch));
  ASSERT_NE(it, nullptr);
  // Push tells whether some key begins with the query, and Done whether the query itself lacks an
  // entry. "ab" begins both keys but is neither, so both answers are true.
  EXPECT_TRUE(it->Push("ab"));
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->Push("x"));  // refused: the query stays "ab"
  EXPECT_EQ(it->GetNumQuerySegments(), 1u);
  EXPECT_TRUE(it->Push("c"));
  ASSERT_FALSE(it->Done());
  std::string key;
  uint32_t id;
  EXPECT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "abc");
  EXPECT_TRUE(it->GetNodeId(&id));
  EXPECT_EQ(ValueOf(*trie, id), Le32(0));
  MemoryChunk value;
  EXPECT_TRUE(it->GetValue(&value));
  EXPECT_EQ(Bytes(value), Le32(0));
  it->Next();  // one entry per push at most
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->GetKey(&key));

  EXPECT_TRUE(it->Pop());  // back to "ab", done until the next push
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 1u);
  EXPECT_TRUE(it->Push("d"));
  EXPECT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "abd");
  it->Reset();
  EXPECT_EQ(it->GetNumQuerySegments(), 0u);
  // With no segments left there is nothing to take back, and Pop says so instead of failing.
  EXPECT_FALSE(it->Pop());
  EXPECT_TRUE(it->Push("abc"));
  EXPECT_FALSE(it->Done());
}

TEST(MarisaTrieTest, ExactIteratorResumesInsideALabel) {
  // "internationalization" hangs from "international" by the label
  // "ization".
  const std::vector<std::string> keys = {"international", "internationalization"};
  std::vector<Entry> entries = EntriesOf(keys);
  std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
  KeyIterator it(trie->GetKeyIterator(TrieInterface::kExactMatch));
  EXPECT_TRUE(it->Push("international"));
  EXPECT_FALSE(it->Done());
  // The query now stops three bytes into a seven-byte label, so the iterator has to remember an
  // offset inside the label as well as a node.
  EXPECT_TRUE(it->Push("iza"));  // ends inside the label "ization"
  EXPECT_TRUE(it->Done());
  EXPECT_TRUE(it->Push("tion"));
  ASSERT_FALSE(it->Done());
  std::string key;
  EXPECT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "internationalization");
  EXPECT_TRUE(it->Pop());
  // This segment agrees with the label for "tio" and fails at its last byte. The refusal must undo
  // that partial match, or the push of "t" that follows would start from the wrong offset.
  EXPECT_FALSE(it->Push("tiox"));
  EXPECT_TRUE(it->Push("t"));
  EXPECT_TRUE(it->Done());
}

TEST(MarisaTrieTest, PrefixIteratorYieldsEveryKeyBelowInMarisasOrder) {
  std::unique_ptr<TrieInterface> trie = Build({"a", "ab", "abc", "b"});
  KeyIterator it(trie->GetKeyIterator(TrieInterface::kPrefixMatch));
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->Push("a"));
  std::vector<std::string> keys;
  for (; !it->Done(); it->Next()) {
    std::string key;
    uint32_t id;
    ASSERT_TRUE(it->GetKey(&key));
    ASSERT_TRUE(it->GetNodeId(&id));
    std::string by_id;
    EXPECT_TRUE(trie->GetKey(id, &by_id));
    // The id and the key come from separate calls on the iterator, and looking the id up in the
    // trie ties them to the same entry.
    EXPECT_EQ(by_id, key);
    keys.push_back(key);
  }
  EXPECT_THAT(keys, ElementsAre("a", "ab", "abc"));
  // Calling Next at the end is allowed and leaves the iterator done.
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->Push("x"));
  EXPECT_EQ(trie->GetKeyIterator(TrieInterface::kWildcardMatch), nullptr);
  EXPECT_EQ(trie->GetKeyIteratorWithOptions({TrieInterface::kWildcardMatch, "?", {"a"}}), nullptr);
}

// The iterators against the keys themselves, over random segmentations of
// random queries: a push succeeds exactly when some key begins with the
// query; the exact iterator's entry is the query when it is a key; the
// prefix iterator's entries are the keys that begin with the query, in the
// order of the library's own predictive search.
TEST(MarisaTrieTest, KeyIteratorsMatchTheKeys) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(23);
  std::set<std::string> key_set;
  // The set drops duplicates, so the loop runs until there are 300 different keys, however many
  // draws that takes.
  while (key_set.size() < 300) {
    std::string key;
    for (int j = 0, n = 1 + static_cast<int>(random() % 12); j < n; ++j) {
      // The first three letters come from "ab" only, which allows just eight different
      // three-letter beginnings. The keys therefore share long prefixes and branch deeper down.
      key += "abcd"[random() % (j < 3 ? 2 : 4)];
    }
    key_set.insert(key);
  }
  const std::vector<std::string> keys(key_set.begin(), key_set.end());
  for (int key_order : {0, 1}) {
    std::unique_ptr<TrieInterface> trie = Build(keys, key_order);
    // The cast reaches the library's own trie, whose predictive search supplies the expected order
    // for the prefix iterator.
    const auto& marisa_trie = static_cast<const MarisaTrie&>(*trie).trie();
    KeyIterator exact(trie->GetKeyIterator(TrieInterface::kExactMatch));
    KeyIterator prefix(trie->GetKeyIterator(TrieInterface::kPrefixMatch));
    for (int q = 0; q < 400; ++q) {
      exact->Reset();
      prefix->Reset();
      std::string query;
      for (int s = 0, n = 1 + static_cast<int>(random() % 4); s < n; ++s) {
        std::string segment;
        for (int j = 0, m = 1 + static_cast<int>(random() % 4); j < m; ++j) {
          // Queries lean towards "ab" at the same positions as the keys, counted over the whole
          // query and not the segment; otherwise most would fail at once.
          segment += "abcd"[random() % (query.size() + j < 3 ? 2 : 4)];
        }
        const std::string extended = query + segment;
        // Keys that begin with a string sort together, starting at its lower bound, so looking at
        // one key is enough. With "ab", "abca" and "b", the query "abc" lands on "abca" and
        // matches, while "abd" lands on "b" and does not.
        const auto begins = key_set.lower_bound(extended);
        const bool some_key_begins =
            begins != key_set.end() && begins->compare(0, extended.size(), extended) == 0;
        SCOPED_TRACE("'" + query + "' + '" + segment + "'");
        ASSERT_EQ(exact->Push(segment), some_key_begins);
        ASSERT_EQ(prefix->Push(segment), some_key_begins);
        // A refused push leaves both iterators at the shorter query, and the Reset calls prepare
        // them for the next one.
        if (!some_key_begins) break;
        query = extended;
        ASSERT_EQ(exact->Done(), key_set.count(query) == 0);
        std::vector<std::string> expected;
        marisa::Agent agent;
        agent.set_query(query.data(), query.size());
        while (marisa_trie.predictive_search(agent)) {
          expected.emplace_back(agent.key().ptr(), agent.key().length());
        }
        std::vector<std::string> found;
        for (; !prefix->Done(); prefix->Next()) {
          std::string key;
          ASSERT_TRUE(prefix->GetKey(&key));
          found.push_back(key);
        }
        ASSERT_THAT(found, ElementsAreArray(expected));
        ASSERT_FALSE(found.empty());
        // Popping and pushing the segment again gives the same answers.
        ASSERT_TRUE(prefix->Pop());
        // The second push also puts the segment back, which the next round needs because it
        // extends this query.
        ASSERT_TRUE(prefix->Push(segment));
      }
    }
  }
}

TEST(MarisaTrieTest, TraversalFollowsTheTree) {
  std::unique_ptr<TrieInterface> trie = Build(kKeys);
  uint32_t root;
  ASSERT_TRUE(trie->GetRootTraversableNodeId(&root));
  EXPECT_EQ(root, 0u);
  // A walk over every node: each child's path is its parent's path and its
  // label; the nodes that end keys are exactly the keys.
  std::set<std::string> keys_found;
  // The queue is both the work list and the record of nodes seen. It grows while it is walked, so
  // the loop uses an index; an iterator could be invalidated by push_back.
  std::vector<uint32_t> queue = {root};
  size_t leaves = 0;
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint32_t node = queue[i];
    std::string path;
    ASSERT_TRUE(trie->GetKeyByTraversableNodeId(node, &path));
    uint32_t key_id;
    // A false answer means that the node lies on the way to longer keys without ending one itself.
    if (trie->GetNodeIdByTraversableNodeId(node, &key_id)) {
      std::string key;
      EXPECT_TRUE(trie->GetKey(key_id, &key));
      EXPECT_EQ(key, path);
      keys_found.insert(path);
    }
    // Leftover contents show that the call replaces the vectors instead of appending, and that it
    // empties them even when the node has no children.
    std::vector<std::string> labels = {"stale"};
    std::vector<uint32_t> children = {7};
    if (!trie->GetChildrenByTraversableNodeId(node, &labels, &children)) {
      EXPECT_TRUE(labels.empty());
      EXPECT_TRUE(children.empty());
      ++leaves;
      continue;
    }
    ASSERT_EQ(labels.size(), children.size());
    for (size_t c = 0; c < children.size(); ++c) {
      std::string child_path, label;
      ASSERT_TRUE(trie->GetKeyByTraversableNodeId(children[c], &child_path));
      ASSERT_TRUE(trie->GetIncomeEdgeByTraversableNodeId(children[c], &label));
      EXPECT_EQ(label, labels[c]);
      EXPECT_EQ(child_path, path + label);
      queue.push_back(children[c]);
    }
  }
  EXPECT_EQ(keys_found, std::set<std::string>(kKeys.begin(), kKeys.end()));
  EXPECT_GT(leaves, 0u);
  std::string text = "stale";
  // The root has no edge leading to it, yet the call succeeds and overwrites the text with an
  // empty label.
  EXPECT_TRUE(trie->GetIncomeEdgeByTraversableNodeId(root, &text));
  EXPECT_EQ(text, "");
  // Node ids past the last node.
  const uint32_t past_the_end = static_cast<uint32_t>(queue.size());
  EXPECT_FALSE(trie->GetKeyByTraversableNodeId(past_the_end, &text));
  EXPECT_FALSE(trie->GetIncomeEdgeByTraversableNodeId(past_the_end, &text));
  uint32_t id;
  EXPECT_FALSE(trie->GetNodeIdByTraversableNodeId(past_the_end, &id));
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  EXPECT_FALSE(trie->GetChildrenByTraversableNodeId(past_the_end, &labels, &children));
}

TEST(MarisaTrieTest, BuilderRefusesWhatItCannotStore) {
  MarisaTrieBuilder builder;
  EXPECT_EQ(builder.Build({}, nullptr), nullptr);
  std::vector<Entry> none;
  EXPECT_EQ(builder.Build({}, &none), nullptr);

  const std::vector<std::string> keys = {"a", "b"};
  std::vector<Entry> two_values = EntriesOf(keys);
  two_values[1].values.push_back(ChunkOf("x"));
  std::vector<Entry> no_value = EntriesOf(keys);
  no_value[0].values.clear();
  std::vector<Entry> unequal = EntriesOf(keys);
  // Five bytes against the four of the first key: the record stores one width for all values, so
  // they cannot differ.
  unequal[1].values = {ChunkOf("12345")};
  const struct {
    std::vector<Entry>* entries;
    const char* error;
  } cases[] = {
      {&two_values, "Each key should contains only 1 value."},
      {&no_value, "Each key should contains only 1 value."},
      {&unequal, "Length of each value should be same."},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the messages apart, so the comparison also proves that
    // exactly one error was logged.
    tools::LogCapture log;
    EXPECT_EQ(builder.Build({}, c.entries), nullptr) << c.error;
    EXPECT_EQ(log.Texts(google::GLOG_ERROR), std::vector<std::string>{c.error});
  }
}

TEST(MarisaTrieTest, BuilderKeepsTheLaterValueOfADuplicatedKey) {
  const std::vector<std::string> keys = {"same", "other", "same"};
  std::vector<Entry> entries = EntriesOf(keys);
  tools::LogCapture log;
  std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(log.Texts(google::GLOG_WARNING),
            std::vector<std::string>{
                "The key set may contain duplicated entries: input 3 vs. output 2"});
  EXPECT_EQ(trie->Size(), 2u);
  // Both entries of "same" receive the same id. They carry the values 0 and 2, and the one written
  // last, 2, is what the trie holds.
  EXPECT_EQ(entries[0].node_id, entries[2].node_id);
  EXPECT_EQ(ValueOf(*trie, entries[0].node_id), Le32(2));
}

TEST(MarisaTrieTest, KeyOrderChoosesMarisasNodeOrder) {
  // Label order: predictive search gives keys in byte order. Weight order:
  // the heavier subtree first ("b..." weighs more than "a").
  const std::vector<std::string> keys = {"a", "ba", "bb"};
  std::vector<Entry> entries = EntriesOf(keys);
  entries[0].weight = 1;
  entries[1].weight = 5;
  entries[2].weight = 5;
  // Both builds use the same entries and differ only in key_order. Under "b" the weights are 5 and
  // 5 against 1 for "a", which puts "ba" and "bb" first in the second case.
  for (const auto& [order, expected] :
       std::vector<std::pair<int, std::vector<std::string>>>{
           {0, {"a", "ba", "bb"}}, {1, {"ba", "bb", "a"}}}) {
    TrieBuilderInterface::Options options;
    options.key_order = order;
    std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build(options, &entries);
    ASSERT_NE(trie, nullptr);
    KeyIterator it(trie->GetKeyIterator(TrieInterface::kPrefixMatch));
    // Every key begins with the empty string, so this push makes the iterator list the whole trie.
    ASSERT_TRUE(it->Push(""));
    // This list hides the outer one of the same name, whose strings the entries still view for the
    // next build.
    std::vector<std::string> keys;
    for (; !it->Done(); it->Next()) {
      std::string key;
      it->GetKey(&key);
      keys.push_back(key);
    }
    EXPECT_EQ(keys, expected) << "key order " << order;
  }
}

TEST(MarisaTrieTest, FactoriesMakeMarisaTriesAndReadNamedRecords) {
  std::unique_ptr<TrieBuilderInterface> builder =
      TrieBuilderFactory::CreateBuilderByTrieName("MarisaTrie");
  ASSERT_NE(builder, nullptr);
  std::vector<Entry> entries = EntriesOf(kKeys);
  std::unique_ptr<TrieInterface> trie = builder->Build({}, &entries);
  ASSERT_NE(trie, nullptr);

  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(*trie, &persister));
  uint64_t cursor = 0;
  // The reader must be given the same alignment of 8 that the writer used, and it picks the class
  // from the stored name.
  std::unique_ptr<TrieInterface> read =
      storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(chunk, 8,
                                                                                 &cursor);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetClassName(), "MarisaTrie");
  // The cursor ends at the chunk's size, so the name header, its fill and the record were all
  // consumed.
  EXPECT_EQ(cursor, chunk.GetSize());
  ExpectHoldsKeys(*read, kKeys);
}

}  // namespace
}  // namespace marisa_trie_test
}  // namespace i18n_input::engine::hmm
