/*
 * Checks the double-array trie through its public interface, on small tries that
 * BuildDartsCloneTrie makes in memory from entries of key, value and stored node value. A key's
 * node id is its perfect-hash slot, not its place in the list, so the tests ask GetNodeId for the
 * expected id instead of assuming one. The persisted bytes serve twice: reloaded they must give
 * the same trie, and cut or altered they give the records that Load must refuse. The traversal
 * tests go below the trie to its double array, where the caller carries the walk's state from call
 * to call.
 */
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/hmm/internal/storage/trie_testing.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/darts_clone/darts_clone_trie_writer.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;
using tools::input_engine::BuildDartsCloneTrie;
using tools::input_engine::DartsCloneEntry;
using trie_testing::Input;

// The four bytes of v in host order. The tests compare values as bytes and do not turn them back
// into numbers.
std::string DartsValue32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A trie of the keys, each with a 4-byte value of its position in the list.
std::unique_ptr<DartsCloneTrie> DartsTrieOf(const std::vector<std::string>& keys) {
  std::vector<DartsCloneEntry> entries;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The last field is the value stored at the key's node. It has to be 0 for the node to count
    // as the end of a key.
    entries.push_back({keys[i], DartsValue32(static_cast<uint32_t>(i)), 0});
  }
  return BuildDartsCloneTrie(std::move(entries), 4);
}

// The fallback text is six bytes long, so a failed lookup can never equal one of the 4-byte values
// used here and shows up as a mismatch.
std::string DartsValueOf(const TrieInterface& trie, uint32_t node_id) {
  MemoryChunk value;
  return trie.GetValue(node_id, 0, &value) ? Bytes(value) : "<none>";
}

// Against a std::map over random keys: every key is found with its value
// under a node id of its own below n, keys that are not stored are not
// found (prefixes and extensions of keys included), and a persisted and
// reloaded trie answers the same and persists the same bytes.
TEST(DartsCloneTrieTest, AgreesWithMapOverRandomKeys) {
  // The fixed seed gives the same keys, values, probes and cuts on each run, so a failure can be
  // repeated.
  std::mt19937 random(5);
  std::map<std::string, std::string> expected;
  // Counts distinct keys, not draws: emplace keeps the first value of a repeated key and the loop
  // draws again. Repeats are common, as one key in eight has a single letter and there are only
  // six of those.
  while (expected.size() < 3000) {
    std::string key(1 + random() % 8, ' ');
    for (char& c : key) c = static_cast<char>('a' + random() % 6);
    expected.emplace(key, DartsValue32(static_cast<uint32_t>(random())));
  }
  std::vector<DartsCloneEntry> entries;
  for (const auto& [key, value] : expected) entries.push_back({key, value, 0});
  const std::unique_ptr<DartsCloneTrie> built = BuildDartsCloneTrie(entries, 4);
  ASSERT_NE(built, nullptr);
  const std::string bytes = PersistedBytes(*built);
  ASSERT_EQ(bytes.size(), built->GetSerializedSizeInBytes());
  DartsCloneTrie loaded;
  // Load answers with the bytes the record takes, so equality means that it consumed everything
  // Persist wrote, zero fill included.
  ASSERT_EQ(loaded.Load(ChunkOf(bytes)), bytes.size());
  EXPECT_EQ(PersistedBytes(loaded), bytes);

  for (const DartsCloneTrie* trie : {built.get(), &loaded}) {
    EXPECT_EQ(trie->Size(), expected.size());
    std::set<uint32_t> ids;
    for (const auto& [key, value] : expected) {
      uint32_t id = 0;
      ASSERT_TRUE(trie->GetNodeId(key, &id)) << key;
      EXPECT_LT(id, expected.size());
      // With every id below n and none repeated, the n keys fill slots 0 to n - 1 exactly once. A
      // collision would make two keys share one value.
      EXPECT_TRUE(ids.insert(id).second);
      EXPECT_EQ(DartsValueOf(*trie, id), value);
    }
    for (int i = 0; i < 3000; ++i) {
      // Probes reach past the stored keys in two ways: up to 10 letters where keys have at most 8,
      // and the letters g and h, which no key contains. The perfect hash alone cannot reject such
      // strings; the walk through the double array does.
      std::string probe(1 + random() % 10, ' ');
      for (char& c : probe) c = static_cast<char>('a' + random() % 8);
      uint32_t id;
      EXPECT_EQ(trie->GetNodeId(probe, &id), expected.count(probe) == 1) << probe;
    }
  }

  // The exact iterator finds each key pushed in pieces.
  scoped_destroyable_ptr<TrieInterface::Iterator> it(
      loaded.GetKeyIterator(TrieInterface::kExactMatch));
  ASSERT_NE(it, nullptr);
  for (const auto& [key, value] : expected) {
    it->Reset();
    // The cut runs from 0 to the key's full length, so either piece may be empty. An empty push
    // must succeed and stay at the same node: "abc" cut at 0 is pushed as "" and then "abc".
    const size_t cut = random() % (key.size() + 1);
    ASSERT_TRUE(it->Push(key.substr(0, cut)));
    ASSERT_TRUE(it->Push(key.substr(cut)));
    ASSERT_FALSE(it->Done()) << key;
    MemoryChunk found;
    ASSERT_TRUE(it->GetValue(&found));
    EXPECT_EQ(Bytes(found), value);
  }
}

TEST(DartsCloneTrieTest, ValuesBySlot) {
  const std::unique_ptr<DartsCloneTrie> trie = DartsTrieOf({"a", "b", "c"});
  ASSERT_NE(trie, nullptr);
  MemoryChunk value;
  for (uint32_t id = 0; id < 3; ++id) EXPECT_TRUE(trie->GetValue(id, 0, &value)) << id;
  // Three keys take slots 0 to 2, so 3 is the first slot out of range.
  EXPECT_FALSE(trie->GetValue(3, 0, &value));
  EXPECT_FALSE(trie->GetValue(0, 0, nullptr));

  // A width of 0 holds no values.
  const std::unique_ptr<DartsCloneTrie> no_values = BuildDartsCloneTrie({{"a", "", 0}}, 0);
  ASSERT_NE(no_values, nullptr);
  EXPECT_FALSE(no_values->GetValue(0, 0, &value));
  uint32_t id;
  // Finding a key needs only the double array and the perfect hash, so it works although there are
  // no value bytes to return.
  EXPECT_TRUE(no_values->GetNodeId("a", &id));
}

// A node whose stored value is not 0 does not end a key: the push
// succeeds, but there is no entry.
TEST(DartsCloneTrieTest, NodeWithAnotherStoredValueIsNoKey) {
  const std::unique_ptr<DartsCloneTrie> trie =
      BuildDartsCloneTrie({{"ab", DartsValue32(1), 0}, {"abc", DartsValue32(2), 5}}, 4);
  ASSERT_NE(trie, nullptr);
  // The entry stored with 5 is not counted: n covers only the keys the perfect hash numbers, here
  // "ab" alone.
  EXPECT_EQ(trie->Size(), 1u);
  EXPECT_TRUE(trie->ContainsKey("ab"));
  EXPECT_FALSE(trie->ContainsKey("abc"));
  scoped_destroyable_ptr<TrieInterface::Iterator> it(
      trie->GetKeyIterator(TrieInterface::kExactMatch));
  ASSERT_TRUE(it->Push("abc"));
  EXPECT_TRUE(it->Done());
  uint32_t id;
  EXPECT_FALSE(it->GetNodeId(&id));
}

TEST(DartsCloneTrieTest, ExactIteratorPushPopAndReset) {
  const std::unique_ptr<DartsCloneTrie> trie = DartsTrieOf({"ab", "abcd"});
  scoped_destroyable_ptr<TrieInterface::Iterator> it(
      trie->GetKeyIterator(TrieInterface::kExactMatch));
  ASSERT_TRUE(it->Push("a"));
  EXPECT_TRUE(it->Done());  // an inner node
  ASSERT_TRUE(it->Push("b"));
  EXPECT_FALSE(it->Done());
  it->Next();  // one entry per push
  EXPECT_TRUE(it->Done());

  // A failed push keeps the query.
  EXPECT_FALSE(it->Push("x"));
  EXPECT_EQ(it->GetNumQuerySegments(), 2u);
  // Goes on from the node of "ab", which the refused "x" left in place. Had that push moved the
  // walk or kept its segment, "abcd" would not be reached.
  ASSERT_TRUE(it->Push("cd"));
  std::string key;
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "abcd");
  uint32_t id, expected_id;
  ASSERT_TRUE(it->GetNodeId(&id));
  ASSERT_TRUE(trie->GetNodeId("abcd", &expected_id));
  EXPECT_EQ(id, expected_id);

  ASSERT_TRUE(it->Pop());
  // Pop returns to the node of "ab" but does not offer its entry again, even though "ab" is a key.
  // GetKey still answers, with the text of the remaining segments.
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 2u);
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "ab");
  it->Reset();
  EXPECT_EQ(it->GetNumQuerySegments(), 0u);
  EXPECT_FALSE(it->Pop());
  // After Reset the walk starts at the root again, and a fresh push reports the entry that Pop did
  // not.
  ASSERT_TRUE(it->Push("ab"));
  EXPECT_FALSE(it->Done());

  EXPECT_EQ(trie->GetKeyIterator(TrieInterface::kPrefixMatch), nullptr);
}

// A wildcard segment stands for each candidate; keys are reported from the
// last recorded backwards, candidates walked from the last one.
TEST(DartsCloneTrieTest, WildcardIterator) {
  const std::unique_ptr<DartsCloneTrie> trie = DartsTrieOf({"xa", "xb", "xbc", "xcd", "y"});
  TrieInterface::IteratorOptions options;
  options.lookup_type = TrieInterface::kWildcardMatch;
  options.wildcard = "*";
  options.wildcard_candidates = {"a", "b", "cd", "q"};
  scoped_destroyable_ptr<TrieInterface::Iterator> it(trie->GetKeyIteratorWithOptions(options));
  ASSERT_NE(it, nullptr);
  ASSERT_TRUE(it->Push("x"));
  // "x" only leads to keys and is none itself, so this level has nothing to report.
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->Push("*"));
  std::vector<std::string> keys;
  for (; !it->Done(); it->Next()) {
    std::string key;
    uint32_t id, expected_id;
    ASSERT_TRUE(it->GetKey(&key));
    ASSERT_TRUE(it->GetNodeId(&id));
    ASSERT_TRUE(trie->GetNodeId(key, &expected_id));
    EXPECT_EQ(id, expected_id);
    MemoryChunk value;
    EXPECT_TRUE(it->GetValue(&value));
    keys.push_back(key);
  }
  // Walking the candidates from the last, "q" matches nothing, then "xcd", "xb" and "xa" are
  // recorded; reading the record backwards gives this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"xa", "xb", "xcd"}));

  // The next level starts from every node of this one ("xb" only goes on).
  ASSERT_TRUE(it->Push("c"));
  std::string key;
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "xbc");
  EXPECT_FALSE(it->Push("z"));
  EXPECT_EQ(it->GetNumQuerySegments(), 3u);
  ASSERT_TRUE(it->Pop());
  EXPECT_TRUE(it->Done());  // the earlier level's keys are not reported again
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->Pop());
  EXPECT_FALSE(it->Pop());
  // Succeeds only from the root, which shows that the three pops undid all three levels.
  ASSERT_TRUE(it->Push("y"));
  EXPECT_FALSE(it->Done());

  // Other lookup types.
  options.lookup_type = TrieInterface::kPrefixMatch;
  EXPECT_EQ(trie->GetKeyIteratorWithOptions(options), nullptr);
  options.lookup_type = TrieInterface::kExactMatch;
  scoped_destroyable_ptr<TrieInterface::Iterator> exact(trie->GetKeyIteratorWithOptions(options));
  ASSERT_NE(exact, nullptr);
  // In an exact search the wildcard string is plain text even though the options still carry it,
  // and no key starts with "*".
  EXPECT_FALSE(exact->Push("*"));
}

// The keys a breadth-first search finds at a position, with their texts and
// node ids.
std::vector<std::string> DartsEntriesAt(TrieInterface::BFSIterator* it, int32_t position,
                                   const TrieInterface& trie) {
  std::vector<std::string> keys;
  // False means that no path reached the position, which counts here as an empty list.
  if (!it->PrepareEntries(position)) return keys;
  for (; !it->Done(); it->Next()) {
    std::string key;
    uint32_t id, expected_id;
    EXPECT_TRUE(it->GetKey(&key));
    EXPECT_TRUE(it->GetNodeId(&id));
    // GetKey gives the text with each wildcard byte replaced by the label it matched, so looking
    // that text up must lead to the same slot.
    EXPECT_TRUE(trie.GetNodeId(key, &expected_id)) << key;
    EXPECT_EQ(id, expected_id);
    EXPECT_TRUE(it->IsKeyExactMatch());
    keys.push_back(key);
  }
  return keys;
}

// Each case chains its edges, edge i running from position i to i + 1, and reads the keys at the
// end of the last one. With wildcard labels limited to a to c, "?z" finds "az" but not "dz". For
// "?" then "b?", "ab" goes on to "abc", while "bb" could go on only with z, which is out of range.
TEST(DartsCloneTrieTest, BreadthFirstSearch) {
  const std::unique_ptr<DartsCloneTrie> trie = DartsTrieOf({"az", "dz", "ab", "abc", "bbz"});
  const struct {
    const char* name;
    // The wildcard byte, or -1, outside the byte range, for a search without one.
    int32_t wildcard;
    std::vector<std::string> edges;  // one edge per position
    std::vector<std::string> expected;
  } cases[] = {
      {"plain path", -1, {"a", "bc"}, {"abc"}},
      {"no match", -1, {"q"}, {}},
      {"wildcard in range", '?', {"?z"}, {"az"}},
      {"wildcard in two edges", '?', {"?", "b?"}, {"abc"}},
      {"wildcard twice in one edge", '?', {"??z"}, {"bbz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrieInterface::BFSIteratorOptions options;
    options.wildcard = c.wildcard;
    options.wildcard_min_byte = 'a';
    options.wildcard_max_byte = c.wildcard == -1 ? 255 : 'c';
    scoped_destroyable_ptr<TrieInterface::BFSIterator> it(trie->GetBFSIterator(options));
    ASSERT_NE(it, nullptr);
    for (size_t i = 0; i < c.edges.size(); ++i) {
      it->Add(Input(static_cast<int32_t>(i), static_cast<int32_t>(i) + 1, c.edges[i]));
    }
    EXPECT_EQ(DartsEntriesAt(it.get(), static_cast<int32_t>(c.edges.size()), *trie), c.expected);
  }
  TrieInterface::BFSIteratorOptions prefix;
  prefix.lookup_type = TrieInterface::kPrefixMatch;
  EXPECT_EQ(trie->GetBFSIterator(prefix), nullptr);
}

// The state walk over one wildcard byte: candidates in ascending label
// order within the range, then -2 with the positions restored.
TEST(DartsCloneTrieTest, WildcardTraversal) {
  const std::unique_ptr<DartsCloneTrie> trie = DartsTrieOf({"xa", "xc", "xd", "xcz"});
  const DartsDoubleArray& array = trie->double_array();
  DartsDoubleArray::StateData state;
  state.wildcard = '?';
  // The range a to c leaves out "xd", and b is skipped because no key continues "x" with it.
  state.first_label = state.next_label = 'a';
  state.last_label = 'c';
  size_t node = 0, key_pos = 0;
  uint8_t matched = 0;
  std::vector<std::pair<char, int32_t>> found;
  // State, node and key_pos carry the walk from one call to the next, so they must not be reset
  // inside the loop. Each result is the value stored at the node reached, 0 for a key.
  for (int32_t r; (r = array.traverseWithWildcard(&state, "x?", &node, &matched, &key_pos, 2)) !=
                  -2;) {
    EXPECT_EQ(key_pos, 2u);
    found.emplace_back(static_cast<char>(matched), r);
  }
  EXPECT_EQ(found, (std::vector<std::pair<char, int32_t>>{{'a', 0}, {'c', 0}}));
  // Restored means standing at the wildcard, not at the start of the text: "x" stays consumed and
  // node is the node of "x", as the plain walk below confirms.
  EXPECT_EQ(key_pos, 1u);
  size_t x = 0, x_pos = 0;
  array.traverse("x", &x, &x_pos, 1);
  EXPECT_EQ(node, x);

  DartsDoubleArray::StateData miss;
  miss.wildcard = '?';
  // The loop above left both at "x", so they go back to the root and the start of the text. The
  // next walk fails at "q", before its wildcard, and also answers -2.
  node = key_pos = 0;
  EXPECT_EQ(array.traverseWithWildcard(&miss, "q?", &node, &matched, &key_pos, 2), -2);
}

// Each EXPECT_DEATH runs its statement in a child process, so the calls leave state, node and
// key_pos unchanged here; only the assignments between them carry over.
TEST(DartsCloneTrieDeathTest, WildcardTraversalPreconditions) {
  const std::unique_ptr<DartsCloneTrie> trie = DartsTrieOf({"xa"});
  const DartsDoubleArray& array = trie->double_array();
  size_t node = 0, key_pos = 0;
  uint8_t matched;
  DartsDoubleArray::StateData state;
  state.wildcard = '?';
  EXPECT_DEATH(array.traverseWithWildcard(&state, "x", &node, &matched, &key_pos, 0),
               "Must specify length for traverseWithWildcard.");
  EXPECT_DEATH(array.traverseWithWildcard(&state, "xa", &node, &matched, &key_pos, 2),
               "The last character should be wildcard");
  state.traverse_status = 7;
  EXPECT_DEATH(array.traverseWithWildcard(&state, "x?", &node, &matched, &key_pos, 2),
               "The traverse status is not supported:7");
  state.traverse_status = 0;
  EXPECT_DEATH(array.traverseNextKey(&state, &node, &key_pos, &matched),
               "should be kMatchedWildcard");
}

TEST(DartsCloneTrieTest, KeysAndUnsupportedOperations) {
  const std::unique_ptr<DartsCloneTrie> trie = DartsTrieOf({"a"});
  // Has to exist before GetKey is called, as it is asked below for the error that call logs.
  tools::LogCapture log;
  std::string key;
  EXPECT_FALSE(trie->GetKey(0, &key));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "GetKey is not supported."));
  EXPECT_EQ(trie->Edit(), nullptr);
  uint32_t node;
  EXPECT_FALSE(trie->GetRootTraversableNodeId(&node));
  EXPECT_TRUE(trie->IsValidKey("ab?"));
  // The explicit length keeps the zero byte in the string; built from the literal alone, it would
  // end after "a" and be a valid key.
  EXPECT_FALSE(trie->IsValidKey(std::string("a\0b", 3)));
  EXPECT_FALSE(trie->IsValidWildCardKey(std::string("\0", 1)));
  EXPECT_EQ(trie->GetClassName(), "DartsCloneTrie");

  // The factory makes an empty one, which answers nothing but key checks.
  std::unique_ptr<TrieInterface> empty = TrieFactory::CreateByTypeName("DartsCloneTrie");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetClassName(), "DartsCloneTrie");
  EXPECT_EQ(empty->Size(), 0u);
  EXPECT_EQ(empty->GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(empty->GetKeyIterator(TrieInterface::kExactMatch), nullptr);
  EXPECT_EQ(empty->GetBFSIterator({}), nullptr);
  EXPECT_FALSE(empty->GetNodeId("a", &node));
  EXPECT_EQ(PersistedBytes(*empty), "");
  EXPECT_TRUE(empty->IsValidKey("a"));
}

// Short records, a perfect hash that does not number n keys and a size
// that overflows are refused, leaving the trie as it was.
TEST(DartsCloneTrieTest, RefusesBrokenRecords) {
  const std::unique_ptr<DartsCloneTrie> built = DartsTrieOf({"a", "b", "c"});
  const std::string bytes = PersistedBytes(*built);
  std::string other_count = bytes;
  // Bytes 0 to 7 hold n. Claiming 4 keys disagrees with the perfect hash, which numbers 3.
  other_count.replace(0, 8, Le64(4));
  std::string huge_width = bytes;
  // Bytes 8 to 15 hold W. Three values of 2^63 bytes come to more than 64 bits can hold, so the
  // size has to be refused rather than wrapped.
  huge_width.replace(8, 8, Le64(uint64_t{1} << 63));

  DartsCloneTrie trie;
  ASSERT_EQ(trie.Load(ChunkOf(bytes)), bytes.size());
  // Tries every shorter length, down to an empty chunk. The 12 value bytes are filled up to 16, so
  // even a record that lacks only its last fill bytes is refused.
  for (size_t length = 0; length < bytes.size(); ++length) {
    ASSERT_EQ(trie.Load(ChunkOf(bytes.substr(0, length))), 0u) << length;
  }
  EXPECT_EQ(trie.Load(ChunkOf(other_count)), 0u);
  EXPECT_EQ(trie.Load(ChunkOf(huge_width)), 0u);
  // The refused loads must leave the trie loaded first still answering.
  EXPECT_EQ(trie.Size(), 3u);
  EXPECT_TRUE(trie.ContainsKey("b"));
}

// Units whose offsets point outside the array: walks stop there instead of
// reading past the units.
TEST(DartsCloneTrieTest, DamagedUnitsAreBoundsChecked) {
  const std::unique_ptr<DartsCloneTrie> built = DartsTrieOf({"ab", "ac"});
  // Cuts the perfect-hash record out of a good trie, so that only the units are damaged below and
  // the constructor still accepts the parts.
  const std::string hash = [&] {
    std::string bytes = PersistedBytes(*built);
    uint64_t units;
    std::memcpy(&units, bytes.data() + 16, 8);
    uint64_t hash_length;
    // Skips the three 8-byte fields n, W and U, then the units and their fill to a multiple of 8.
    // For U = 1028 the fill is 4 and H stands at 1056; the outer % 8 makes the fill 0 when U is
    // already a multiple.
    const size_t at = 24 + units + (8 - units % 8) % 8;
    std::memcpy(&hash_length, bytes.data() + at, 8);
    return bytes.substr(at + 8, hash_length);
  }();
  // One root unit whose offset is far beyond the array, with a leaf bit.
  const uint32_t root = (0x3FFFFFu << 10) | (1u << 8);
  std::string units(reinterpret_cast<const char*>(&root), 4);
  // Width 4 and 2 keys need exactly these 8 value bytes, and the hash numbers 2 keys, so the trie
  // loads in spite of its units.
  DartsCloneTrie trie(4, 2, ChunkOf(units), ChunkOf(hash), ChunkOf(std::string(8, 'v')));
  ASSERT_EQ(trie.Size(), 2u);
  EXPECT_FALSE(trie.ContainsKey("ab"));
  EXPECT_FALSE(trie.ContainsKey(""));
  // The root claims a leaf, but its offset of 0x3FFFFF lies outside the one-unit array, so there
  // is no value to read. Node 5 below is itself past the end.
  EXPECT_EQ(trie.double_array().value_at(0), -1);
  EXPECT_EQ(trie.double_array().value_at(5), -1);
  TrieInterface::BFSIteratorOptions options;
  options.wildcard = '?';
  scoped_destroyable_ptr<TrieInterface::BFSIterator> it(trie.GetBFSIterator(options));
  it->Add(Input(0, 1, "a?"));
  EXPECT_FALSE(it->PrepareEntries(1));
}

}  // namespace
}  // namespace i18n_input::engine::hmm
