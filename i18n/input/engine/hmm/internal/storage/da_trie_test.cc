/*
 * Tests a double-array trie through lookups, edits, iterators, its binary image and its builder.
 * Keys go in through AddKeyValue, an Editor or DATrieBuilder and come back as leaf node ids, which
 * the lookup calls turn into keys and values again. The image tests persist a trie to bytes,
 * change single cells or header fields, renew the checksum where the damage should get past it,
 * and expect Load to refuse the result. The property tests run random edits beside a std::map and
 * follow each moved node id through a callback, so every lookup and ordered walk has an
 * independent answer to compare with. The growth tests lower the cell limit through a test peer to
 * reach the point where an edit has to fail.
 */
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"

#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "crc/checksummer.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {

// Lowers the cell count a trie may grow to, so that a test reaches it.
class DATrieTestPeer {
 public:
  static void SetMaxNumCells(DATrie* trie, uint32_t max_num_cells) {
    trie->max_num_cells_ = max_num_cells;
  }
};

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Copies by the view's length, so a zero byte inside it does not cut the result short.
std::vector<char> Bytes(absl::string_view bytes) { return {bytes.begin(), bytes.end()}; }

// Returns an initialized trie without keys. A failure aborts through CHECK, as no test could go on
// without the trie.
std::unique_ptr<DATrie> NewTrie(absl::string_view allowed = "abcdefghijklmnopqrstuvwxyz",
                                uint8_t wildcard = '?') {
  auto trie = std::make_unique<DATrie>();
  CHECK(trie->Initialize(Bytes(allowed), wildcard));
  return trie;
}

// Persists the trie into memory and returns the bytes as a string, which tests can compare or
// damage.
std::string Image(const DATrie& trie) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  CHECK(trie.Persist(&persister));
  return chunk_bytes::Bytes(chunk);
}

// The image with its checksum made right again after a change.
std::string Reseal(std::string image) {
  Checksummer checksummer(64);
  // The first 16 bytes stay out of the sum: 8 of magic and the 8 that hold the checksum itself.
  // The low word of the result is stored at offset 8.
  checksummer.Extend(image.data() + 16, image.size() - 16);
  std::memcpy(&image[8], &checksummer.lo, 8);
  return image;
}

// A cell takes 8 bytes, base first and check 4 bytes later, so cell 3 begins 24 bytes after
// kCellsOffset. The checksum is left stale, and callers that want to get past it must call Reseal.
void SetCell(std::string* image, uint32_t cell, int32_t base, int32_t check) {
  std::memcpy(&(*image)[DATrie::kCellsOffset + 8 * cell], &base, 4);
  std::memcpy(&(*image)[DATrie::kCellsOffset + 8 * cell + 4], &check, 4);
}

// Copies the cell out, because the bytes of a string need not be aligned for an ArrayEntry.
DATrie::ArrayEntry GetCell(const std::string& image, uint32_t cell) {
  DATrie::ArrayEntry entry;
  std::memcpy(&entry, &image[DATrie::kCellsOffset + 8 * cell], 8);
  return entry;
}

// Takes a free cell off the free list, which stays consistent.
void Unlink(std::string* image, uint32_t cell) {
  const DATrie::ArrayEntry entry = GetCell(*image, cell);
  // A free cell stores its list neighbours negated, the previous one in base and the next one in
  // check, so both are at most 0. A used cell has a positive check.
  ASSERT_TRUE(entry.base <= 0 && entry.check <= 0) << cell;
  const uint32_t previous = -entry.base, next = -entry.check;
  // With a list 5, 6, 9, unlinking 6 sets the check of 5 to -9 and the base of 9 to -5. The other
  // half of each neighbour is kept. The unlinked cell still holds its old links, so the caller
  // must overwrite it.
  SetCell(image, previous, GetCell(*image, previous).base, entry.check);
  SetCell(image, next, entry.base, GetCell(*image, next).check);
}

MemoryChunk Value(int32_t value) { return memory_chunk_utils::ToMemoryChunk(value); }

int32_t ValueOf(const MemoryChunk& chunk) {
  int32_t value;
  // A value is exactly 4 bytes. The check keeps the copy below from reading past a shorter chunk.
  CHECK_EQ(chunk.GetSize(), 4u);
  std::memcpy(&value, chunk.GetConstBasePointer(), 4);
  return value;
}

// Every key a key iterator of `type` yields for the query, in order.
std::vector<std::string> IteratorKeys(const DATrie& trie, TrieInterface::LookupType type,
                                      absl::string_view query) {
  // The trie hands out a raw pointer, and the wrapper destroys the iterator when the function
  // returns.
  scoped_destroyable_ptr<TrieInterface::Iterator> it(trie.GetKeyIterator(type));
  std::vector<std::string> keys;
  // Push fails when no key continues with the query, which here means an empty result and not an
  // error.
  if (!it->Push(query)) return keys;
  for (; !it->Done(); it->Next()) {
    std::string key;
    EXPECT_TRUE(it->GetKey(&key));
    keys.push_back(key);
  }
  return keys;
}

// Walks the keys below a prefix from last to first. Each step takes the previous leaf as its
// position, and 0 ends the walk because cell 0 is no leaf.
std::vector<std::string> PrefixKeysBackward(const DATrie& trie, absl::string_view prefix) {
  std::vector<std::string> keys;
  for (uint32_t leaf = trie.PrefixFindLastValue(prefix, nullptr); leaf != 0;
       leaf = trie.PrefixFindPrevValue(prefix, leaf, nullptr)) {
    std::string key;
    EXPECT_TRUE(trie.GetKey(leaf, &key));
    keys.push_back(key);
  }
  return keys;
}

// Collects the keys matching a wildcard pattern in either direction, so the same loop tests both
// pairs of find calls.
std::vector<std::string> PatternKeys(const DATrie& trie, absl::string_view pattern, bool backward) {
  std::vector<std::string> keys;
  for (uint32_t leaf = backward ? trie.FindLastValue(pattern, nullptr)
                                : trie.FindFirstValue(pattern, nullptr);
       leaf != 0; leaf = backward ? trie.FindPrevValue(pattern, leaf, nullptr)
                                  : trie.FindNextValue(pattern, leaf, nullptr)) {
    std::string key;
    EXPECT_TRUE(trie.GetKey(leaf, &key));
    keys.push_back(key);
  }
  return keys;
}

TEST(DATrieTest, EmptyTrieFromTheBuilderAndItsImage) {
  DATrieBuilder builder;
  // A null entry list is refused, while an empty one builds a trie without keys.
  EXPECT_EQ(builder.Build({}, nullptr), nullptr);
  std::vector<TrieBuilderInterface::Entry> none;
  std::unique_ptr<TrieInterface> built = builder.Build({}, &none);
  ASSERT_NE(built, nullptr);
  const auto& trie = static_cast<const DATrie&>(*built);
  EXPECT_EQ(trie.header().num_cells, 256u);
  EXPECT_EQ(trie.GetNumberOfKeys(), 0u);
  EXPECT_EQ(trie.Size(), 0u);
  // The 256 cells take 2048 bytes, and the magic, checksum and header in front of them take the
  // other 552.
  EXPECT_EQ(trie.GetSerializedSizeInBytes(), 2600u);
  const std::string image = Image(trie);
  ASSERT_EQ(image.size(), 2600u);
  // The length 8 is given because the magic ends in a zero byte, which a plain literal would drop
  // from the comparison.
  EXPECT_EQ(image.substr(0, 8), std::string("DA-TRIE\0", 8));

  DATrie loaded;
  // Load returns the number of bytes it used, and 0 when it refuses the image.
  EXPECT_EQ(loaded.Load(chunk_bytes::ChunkOf(image)), 2600u);
  EXPECT_TRUE(loaded.Equals(trie));
  EXPECT_EQ(loaded.Size(), 0u);
}

TEST(DATrieTest, InitializeBuildsTheAlphabetWithoutTheWildcard) {
  // The letters are given out of order and together with the wildcard: the alphabet must come out
  // sorted, without the question mark and with the terminator byte 0 in front.
  const auto trie = NewTrie("cab?", '?');
  const DATrie::TrieHeader& header = trie->header();
  EXPECT_EQ(header.num_chars, 4u);  // byte 0, a, b, c
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.chars), 4), std::string("\0abc", 4));
  EXPECT_EQ(header.char_index['a'], 1);
  EXPECT_EQ(header.char_index['c'], 3);
  // Index 0 belongs to the terminator, and a byte outside the alphabet gets it too.
  EXPECT_EQ(header.char_index['?'], 0);
  EXPECT_EQ(header.wildcard, static_cast<uint32_t>('?'));
  EXPECT_TRUE(trie->IsValid());
  // The columns are the key, whether it may be stored, and whether it may serve as a pattern. The
  // wildcard byte is good in patterns alone, and an embedded terminator in neither.
  for (const auto& [key, valid, wildcard_valid] :
       std::vector<std::tuple<std::string, bool, bool>>{{"", true, true},
                                                        {"abc", true, true},
                                                        {"a?c", false, true},
                                                        {"abd", false, false},
                                                        {std::string("a\0", 2), false, false}}) {
    EXPECT_EQ(trie->IsValidKey(key), valid) << key;
    EXPECT_EQ(trie->IsValidWildCardKey(key), wildcard_valid) << key;
  }
  // When byte 0 is itself the wildcard, it becomes legal inside a pattern.
  EXPECT_TRUE(NewTrie("ab", 0)->IsValidWildCardKey(std::string("a\0", 2)));
}

TEST(DATrieTest, KeyEndingInsideAnotherKey) {
  const auto trie = NewTrie();
  uint32_t ab = 0, a = 0;
  // The longer key goes in first, so that a has to end at a node which already has a child.
  ASSERT_TRUE(trie->AddKeyValue("ab", 2, &ab, nullptr));
  ASSERT_TRUE(trie->AddKeyValue("a", 1, &a, nullptr));
  EXPECT_EQ(trie->Size(), 2u);
  EXPECT_EQ(trie->GetNumberOfKeys(), 2u);
  // The leaf of a is the terminator child of the node that a reaches.
  const uint32_t node_a = trie->FindTrieNode("a");
  EXPECT_EQ(trie->FindLeafNode(node_a, nullptr), a);
  uint32_t found;
  ASSERT_TRUE(trie->GetNodeId("ab", &found));
  EXPECT_EQ(found, ab);
  // The terminator is byte 0 and sorts before every letter, so a key comes ahead of its own
  // extensions.
  EXPECT_THAT(IteratorKeys(*trie, TrieInterface::kPrefixMatch, "a"), ElementsAre("a", "ab"));
  EXPECT_THAT(IteratorKeys(*trie, TrieInterface::kExactMatch, "a"), ElementsAre("a"));
  std::string key;
  ASSERT_TRUE(trie->GetKey(a, &key));
  EXPECT_EQ(key, "a");
}

TEST(DATrieTest, AddingAStoredKeyReplacesItsValue) {
  const auto trie = NewTrie();
  uint32_t first, second;
  ASSERT_TRUE(trie->AddKeyValue("abc", 1, &first, nullptr));
  ASSERT_TRUE(trie->AddKeyValue("abc", -7, &second, nullptr));
  // The key keeps its leaf, so ids handed out earlier stay usable after a replacement. The
  // negative value shows that the sign survives being stored in the leaf's base.
  EXPECT_EQ(first, second);
  EXPECT_EQ(trie->GetNumberOfKeys(), 1u);
  int32_t value;
  ASSERT_TRUE(trie->GetValue("abc", &value));
  EXPECT_EQ(value, -7);
}

TEST(DATrieTest, RemovingAKeyKeepsTheNodesOfLongerKeys) {
  const auto trie = NewTrie();
  uint32_t ab_leaf;
  ASSERT_TRUE(trie->AddKeyValue("ab", 1, &ab_leaf, nullptr));
  ASSERT_TRUE(trie->AddKeyValue("abc", 2, nullptr, nullptr));
  const uint32_t ab_node = trie->FindTrieNode("ab");
  const uint32_t cells = trie->header().num_cells;

  ASSERT_TRUE(trie->RemoveKey("ab"));
  // The node must survive because abc still runs through it. What the removal frees is the
  // terminator child, so the old leaf id stops answering.
  EXPECT_EQ(trie->FindTrieNode("ab"), ab_node);
  EXPECT_EQ(trie->FindLeafNode(ab_node, nullptr), 0u);
  EXPECT_FALSE(trie->GetValue(ab_leaf, 0, nullptr));
  EXPECT_TRUE(trie->GetValue("abc", nullptr));
  EXPECT_EQ(trie->GetNumberOfKeys(), 1u);
  // Removal puts cells on the free list and leaves the array as long as it was.
  EXPECT_EQ(trie->header().num_cells, cells);
  EXPECT_TRUE(trie->IsValid());

  // A second removal and the empty key both report failure and change nothing.
  EXPECT_FALSE(trie->RemoveKey("ab"));
  EXPECT_FALSE(trie->RemoveKey(""));
  ASSERT_TRUE(trie->RemoveKey("abc"));
  // The whole path went back to the free list.
  EXPECT_EQ(trie->FindTrieNode("a"), 0u);
  EXPECT_EQ(trie->Size(), 0u);
  EXPECT_TRUE(trie->IsValid());
}

TEST(DATrieTest, UpdateChangesOnlyStoredKeys) {
  const auto trie = NewTrie();
  ASSERT_TRUE(trie->AddKeyValue("abc", 1, nullptr, nullptr));
  // The editor works on this trie itself, so its changes show in direct lookups at once.
  scoped_destroyable_ptr<TrieInterface::Editor> editor(trie->Edit());
  EXPECT_FALSE(editor->Update("ab", Value(5)));  // only a prefix of a key
  EXPECT_FALSE(editor->Update("abcd", Value(5)));
  EXPECT_TRUE(editor->Update("abc", Value(5)));
  int32_t value;
  ASSERT_TRUE(trie->GetValue("abc", &value));
  EXPECT_EQ(value, 5);
  // The refused update of the bare prefix ab must not have made it a key.
  EXPECT_FALSE(trie->GetValue("ab", &value));
  // Values shorter than 4 bytes are refused, not read past their end.
  EXPECT_FALSE(editor->Update("abc", MemoryChunk()));
  // Two bytes are too few for a value. The lookup after it checks that the refused key left
  // nothing behind.
  EXPECT_FALSE(editor->Add("abd", chunk_bytes::ChunkOf("xy"), nullptr, nullptr));
  EXPECT_FALSE(trie->GetValue("abd", nullptr));
  EXPECT_FALSE(editor->Add("", Value(1), nullptr, nullptr));
  // The wildcard byte is outside the alphabet, so no stored key can contain it.
  EXPECT_FALSE(editor->Add("a?", Value(1), nullptr, nullptr));
  EXPECT_TRUE(editor->Remove("abc"));
  EXPECT_EQ(trie->Size(), 0u);
}

TEST(DATrieTest, NodeIdsOutsideTheKeysAreRefused) {
  const auto trie = NewTrie();
  uint32_t leaf;
  ASSERT_TRUE(trie->AddKeyValue("ab", 3, &leaf, nullptr));
  const uint32_t inner = trie->FindTrieNode("a");
  const uint32_t num_cells = trie->header().num_cells;
  const std::string image = Image(*trie);
  // The search starts at 2 because cell 0 heads the free list and cell 1 is the root.
  uint32_t free_cell = 2;
  while (GetCell(image, free_cell).check > 0) ++free_cell;
  std::string key;
  MemoryChunk value;
  // In turn these are the list head, the root, a node without a key of its own, a free cell, the
  // first index past the array, and an id that would be -1 if it were treated as signed.
  for (uint32_t id : {0u, 1u, inner, free_cell, num_cells, 0xFFFFFFFFu}) {
    EXPECT_FALSE(trie->GetKey(id, &key)) << id;
    EXPECT_FALSE(trie->GetValue(id, 0, &value)) << id;
    EXPECT_FALSE(trie->GetValue(id, 0, nullptr)) << id;
  }
  EXPECT_FALSE(trie->GetKey(leaf, nullptr));
  // A leaf holds one value, and the value index is not checked: 99 gives the same value as 0.
  ASSERT_TRUE(trie->GetValue(leaf, 99, &value));
  EXPECT_EQ(ValueOf(value), 3);
  // A null output turns the call into a mere test that the id is a key.
  EXPECT_TRUE(trie->GetValue(leaf, 0, nullptr));
}

// A value's first bytes read in place are those GetValue copies out;
// nothing is read for a node id that is no key or past the 4-byte value.
TEST(DATrieTest, ValuePrefixIsReadInPlace) {
  const auto trie = NewTrie();
  uint32_t ab = 0, abc = 0;
  ASSERT_TRUE(trie->AddKeyValue("ab", -7, &ab, nullptr));
  // Four different bytes, so that a read from the wrong offset or in the wrong order would show.
  ASSERT_TRUE(trie->AddKeyValue("abc", 0x01020304, &abc, nullptr));
  for (const uint32_t leaf : {ab, abc}) {
    MemoryChunk value;
    ASSERT_TRUE(trie->GetValue(leaf, 0, &value));
    const std::string copied(value.GetConstBasePointer(), 4);
    for (const size_t size : {0, 1, 2, 4}) {
      // The filler reveals writes past the requested size: for size 2 the buffer must hold two
      // value bytes followed by two x.
      char bytes[4] = {'x', 'x', 'x', 'x'};
      ASSERT_TRUE(trie->GetValuePrefix(leaf, bytes, size)) << leaf << " " << size;
      EXPECT_EQ(std::string(bytes, 4), copied.substr(0, size) + std::string(4 - size, 'x'));
    }
    char more[5];
    // One byte more than the value has is refused outright instead of being filled in part.
    EXPECT_FALSE(trie->GetValuePrefix(leaf, more, sizeof(more)));
  }
  const uint32_t inner = trie->FindTrieNode("a");
  uint32_t out = 0;
  for (const uint32_t id : {0u, 1u, inner, trie->header().num_cells, 0xFFFFFFFFu}) {
    EXPECT_FALSE(trie->GetValuePrefix(id, &out, sizeof(out))) << id;
  }
}

TEST(DATrieTest, Traversal) {
  const auto trie = NewTrie();
  for (const char* key : {"ab", "ac", "a", "b"}) {
    ASSERT_TRUE(trie->AddKeyValue(key, 0, nullptr, nullptr));
  }
  uint32_t root;
  ASSERT_TRUE(trie->GetRootTraversableNodeId(&root));
  // The root is cell 1, which leaves 0 free to mean that there is no node.
  EXPECT_EQ(root, 1u);
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  ASSERT_TRUE(trie->GetChildrenByTraversableNodeId(root, &labels, &children));
  // Each label is the one byte that leads to the child, listed in byte order and parallel to the
  // child ids.
  EXPECT_THAT(labels, ElementsAre("a", "b"));
  const uint32_t a = children[0];
  EXPECT_EQ(a, trie->FindTrieNode("a"));
  ASSERT_TRUE(trie->GetChildrenByTraversableNodeId(a, &labels, &children));
  EXPECT_THAT(labels, ElementsAre("b", "c"));  // not the terminator
  std::string text;
  ASSERT_TRUE(trie->GetKeyByTraversableNodeId(children[1], &text));
  EXPECT_EQ(text, "ac");
  ASSERT_TRUE(trie->GetIncomeEdgeByTraversableNodeId(children[1], &text));
  EXPECT_EQ(text, "c");
  uint32_t node_id, expected;
  // A traversable id names the node that a path reaches, while a key's node id names the
  // terminator leaf below it. This call goes from the first to the second, so it fails where no
  // key ends.
  ASSERT_TRUE(trie->GetNodeIdByTraversableNodeId(a, &node_id));
  ASSERT_TRUE(trie->GetNodeId("a", &expected));
  EXPECT_EQ(node_id, expected);
  // The leaf of ac has no children and ends no key; cell 0, the root as a
  // path and cells beyond the array are refused.
  uint32_t ac_leaf;
  ASSERT_TRUE(trie->GetNodeId("ac", &ac_leaf));
  EXPECT_FALSE(trie->GetNodeIdByTraversableNodeId(ac_leaf, &node_id));
  EXPECT_FALSE(trie->GetChildrenByTraversableNodeId(ac_leaf, &labels, &children));
  const uint32_t num_cells = trie->header().num_cells;
  EXPECT_FALSE(trie->GetChildrenByTraversableNodeId(0, &labels, &children));
  EXPECT_FALSE(trie->GetChildrenByTraversableNodeId(num_cells, &labels, &children));
  EXPECT_FALSE(trie->GetKeyByTraversableNodeId(root, &text));
  EXPECT_FALSE(trie->GetKeyByTraversableNodeId(num_cells, &text));
  EXPECT_FALSE(trie->GetIncomeEdgeByTraversableNodeId(1, &text));
  EXPECT_FALSE(trie->GetNodeIdByTraversableNodeId(num_cells, &node_id));
}

TEST(DATrieTest, KeyIteratorPushAndPop) {
  const auto trie = NewTrie();
  for (const char* key : {"ab", "abc", "abd", "b"}) {
    ASSERT_TRUE(trie->AddKeyValue(key, 0, nullptr, nullptr));
  }
  scoped_destroyable_ptr<TrieInterface::Iterator> it(
      trie->GetKeyIterator(TrieInterface::kPrefixMatch));
  ASSERT_TRUE(it->Push("a"));
  ASSERT_TRUE(it->Push("b"));
  // Each successful Push adds one segment, and the query is all segments joined, here ab.
  EXPECT_EQ(it->GetNumQuerySegments(), 2u);
  std::string key;
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "ab");
  // A segment that no key continues with leaves the earlier ones in place.
  EXPECT_FALSE(it->Push("x"));
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 2u);
  // The failed x was not added, so d continues from ab and reaches abd.
  ASSERT_TRUE(it->Push("d"));
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "abd");
  ASSERT_TRUE(it->Pop());
  // Pop shortens the query without preparing its entries again, so there is nothing to read until
  // the next Push.
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 2u);
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->Pop());
  // Three segments were accepted and three popped, so a fourth Pop has nothing to take.
  EXPECT_FALSE(it->Pop());
  ASSERT_TRUE(it->Push("ab"));
  uint64_t index = 7;
  ASSERT_TRUE(it->GetValueIndex(&index));
  // Every key has a single value, so its index is 0. The 7 set before proves that the call wrote
  // it.
  EXPECT_EQ(index, 0u);
  it->Reset();
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 0u);

  // The exact iterator has one entry at most, and none for a prefix.
  EXPECT_THAT(IteratorKeys(*trie, TrieInterface::kExactMatch, "ab"), ElementsAre("ab"));
  EXPECT_THAT(IteratorKeys(*trie, TrieInterface::kExactMatch, "a"), IsEmpty());
  // Key iterators do not support wildcard lookup, and both factory calls answer it with null.
  EXPECT_EQ(trie->GetKeyIterator(TrieInterface::kWildcardMatch), nullptr);
  TrieInterface::IteratorOptions options;
  options.lookup_type = TrieInterface::kWildcardMatch;
  EXPECT_EQ(trie->GetKeyIteratorWithOptions(options), nullptr);
  options.lookup_type = TrieInterface::kPrefixMatch;
  scoped_destroyable_ptr<TrieInterface::Iterator> prefix(trie->GetKeyIteratorWithOptions(options));
  ASSERT_NE(prefix, nullptr);
}

// A trie that was neither initialized nor loaded has no header or cells to consult. Each query
// must notice that and answer false, 0 or null.
TEST(DATrieTest, AnUnloadedTrieAnswersNothing) {
  DATrie trie;
  uint32_t node;
  std::string key;
  MemoryChunk chunk;
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_FALSE(trie.Persist(&persister));
  EXPECT_EQ(trie.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(trie.Size(), 0u);
  EXPECT_EQ(trie.GetKeyIterator(TrieInterface::kExactMatch), nullptr);
  EXPECT_EQ(trie.GetBFSIterator({}), nullptr);
  EXPECT_EQ(trie.Edit(), nullptr);
  EXPECT_FALSE(trie.GetNodeId("a", &node));
  EXPECT_FALSE(trie.GetKey(2, &key));
  EXPECT_FALSE(trie.IsValidKey(""));
  EXPECT_FALSE(trie.IsValidWildCardKey(""));
  EXPECT_FALSE(trie.GetRootTraversableNodeId(&node));
  EXPECT_FALSE(trie.GetChildrenByTraversableNodeId(1, &labels, &children));
  EXPECT_FALSE(trie.AddKeyValue("a", 1, nullptr, nullptr));
  EXPECT_FALSE(trie.RemoveKey("a"));
  EXPECT_EQ(trie.PrefixFindFirstValue("", nullptr), 0u);
  EXPECT_EQ(trie.FindFirstValue("a", nullptr), 0u);
  EXPECT_EQ(trie.Write(&chunk), 0u);
  // Clear returns a number of cells, and 0 says that there was no trie to clear.
  EXPECT_EQ(trie.Clear(), 0u);
  EXPECT_FALSE(trie.IsValid());
}

TEST(DATrieTest, ClearDropsEveryKey) {
  const auto trie = NewTrie();
  for (int i = 0; i < 300; ++i) {
    // The letters come from the remainder and the quotient by 26, so all 300 keys differ: 27 gives
    // kbb. Each needs a leaf of its own, which forces the array beyond its first 256 cells.
    const std::string key = {'k', static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26)};
    ASSERT_TRUE(trie->AddKeyValue(key, i, nullptr, nullptr));
  }
  ASSERT_GT(trie->header().num_cells, 256u);
  EXPECT_EQ(trie->Clear(), 256u);
  EXPECT_EQ(trie->Size(), 0u);
  EXPECT_EQ(trie->GetNumberOfKeys(), 0u);
  EXPECT_TRUE(trie->IsValid());
  // Clearing must equal a fresh start with the same alphabet, including the layout of the free
  // list that later additions draw from.
  EXPECT_TRUE(trie->Equals(*NewTrie()));
  EXPECT_TRUE(trie->AddKeyValue("again", 1, nullptr, nullptr));
}

// ---------------------------------------------------------------- images

TEST(DATrieImageTest, WriteMatchesPersistAndRoundTripsThroughAFile) {
  const auto trie = NewTrie();
  for (const char* key : {"one", "two", "three"}) {
    ASSERT_TRUE(trie->AddKeyValue(key, static_cast<int32_t>(std::strlen(key)), nullptr, nullptr));
  }
  const std::string image = Image(*trie);
  MemoryChunk written;
  {
    // The capture lives in its own block, so it holds the lines of this one Write.
    tools::LogCapture log;
    EXPECT_EQ(trie->Write(&written), image.size());
    EXPECT_TRUE(log.Contains(google::GLOG_INFO, "DATrie is serialized successful."));
  }
  EXPECT_EQ(chunk_bytes::Bytes(written), image);
  std::string buffer(image.size() - 1, '\0');
  // A buffer one byte too short makes Write return 0.
  EXPECT_EQ(trie->Write(&buffer[0], buffer.size()), 0u);

  // A named model record in a file, read back through the factory.
  tools::TempDir dir("da_trie_test");
  const std::string path = (dir.path() / "trie.bin").string();
  FileStoragePersister file;
  ASSERT_TRUE(file.Initialize(path));
  // Stores the class name in front of the trie, so that a reader can pick the class to create from
  // the file alone.
  ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(*trie, &file));
  // Closed before the mapping below, which must see the complete record.
  ASSERT_TRUE(file.Close());
  MemoryChunk mapped;
  ASSERT_TRUE(storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &mapped));
  uint64_t cursor = 0;
  std::unique_ptr<TrieInterface> loaded =
      storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(mapped, 8,
                                                                                  &cursor);
  ASSERT_NE(loaded, nullptr);
  // The file holds a single record, so reading it must move the cursor exactly to the end, padding
  // included.
  EXPECT_EQ(cursor, mapped.GetSize());
  EXPECT_EQ(loaded->GetClassName(), "DATrie");
  EXPECT_TRUE(static_cast<DATrie&>(*loaded).Equals(*trie));

  // Editing the loaded trie copies its cells: the mapped bytes stay.
  const std::string before = chunk_bytes::Bytes(mapped);
  scoped_destroyable_ptr<TrieInterface::Editor> editor(loaded->Edit());
  // The one addition needs new cells and the removal frees old ones, so both kinds of write are
  // tried against the read-only mapping.
  ASSERT_TRUE(editor->Add("four", Value(4), nullptr, nullptr));
  ASSERT_TRUE(editor->Remove("one"));
  EXPECT_EQ(chunk_bytes::Bytes(mapped), before);
  // Three keys, plus four, minus one.
  EXPECT_EQ(loaded->Size(), 3u);
}

TEST(DATrieImageTest, LoadsFromAnUnalignedWindow) {
  const auto trie = NewTrie();
  ASSERT_TRUE(trie->AddKeyValue("key", 9, nullptr, nullptr));
  const std::string image = Image(*trie);
  // The extra leading byte shifts the image by one, so its cells cannot sit on the same boundaries
  // as in an image loaded from the start of a chunk.
  const MemoryChunk padded = chunk_bytes::ChunkOf("x" + image);
  DATrie loaded;
  ASSERT_EQ(loaded.Load(padded.GetSubChunk(1, image.size())), image.size());
  int32_t value;
  ASSERT_TRUE(loaded.GetValue("key", &value));
  EXPECT_EQ(value, 9);
}

TEST(DATrieImageTest, DamagedImagesAreRefusedAndTheTrieKept) {
  const auto source = NewTrie();
  for (const char* key : {"ab", "abc", "b", "ba"}) {
    ASSERT_TRUE(source->AddKeyValue(key, 1, nullptr, nullptr));
  }
  const std::string good = Image(*source);
  const uint32_t num_cells = source->header().num_cells;
  // The node of ab has two children, the terminator for ab itself and c for abc. Several cases
  // below hang damage on it.
  const uint32_t inner = source->FindTrieNode("ab");
  // The first two free cells, which head the (ascending) free list.
  uint32_t free_a = 0, free_b = 0;
  // Starts after the list head and the root. The ascending scan meets the free cells in the order
  // of the list.
  for (uint32_t i = 2; i < num_cells && free_b == 0; ++i) {
    const DATrie::ArrayEntry cell = GetCell(good, i);
    // The conditional picks which variable to assign: the first hit fills free_a, the second fills
    // free_b and thereby ends the loop.
    if (cell.base <= 0 && cell.check <= 0) (free_a == 0 ? free_a : free_b) = i;
  }
  ASSERT_NE(free_b, 0u);
  // Signed copies, because links are written negated and the negation of an unsigned number would
  // wrap.
  const int32_t a = static_cast<int32_t>(free_a), b = static_cast<int32_t>(free_b);

  struct Case {
    std::string name;
    // Gets its own copy of the good image and returns the damaged one.
    std::function<std::string(std::string)> damage;
    std::string logged;  // an error line the load writes, if any
  };
  // The header begins at offset 16 and holds the cell count 12 bytes in.
  auto with_num_cells = [](uint32_t n) {
    return [n](std::string image) {
      std::memcpy(&image[16 + 12], &n, 4);
      return image;
    };
  };
  // Overwrites whole cells and renews the checksum, so Load has to find the fault in the structure
  // of the array and not in the sum.
  auto with_cells = [](std::vector<std::tuple<uint32_t, int32_t, int32_t>> cells) {
    return [cells](std::string image) {
      for (const auto& [cell, base, check] : cells) SetCell(&image, cell, base, check);
      return Reseal(image);
    };
  };
  // The first cases break size, magic or checksum. The later ones carry a correct checksum and
  // break one rule each: the header's alphabet, then parent links, then the free list. A cell with
  // base 5 and check -2, for instance, is neither free, which needs both to be at most 0, nor a
  // child of a real node.
  const std::vector<Case> cases = {
      {"empty", [](std::string) { return std::string(); }, ""},
      {"magic", [](std::string image) { return image.replace(0, 1, "d"); }, ""},
      {"truncated header", [](std::string image) { return image.substr(0, 551); }, ""},
      {"truncated cells", [](std::string image) { return image.substr(0, image.size() - 1); }, ""},
      {"header byte", [](std::string image) { return image.replace(16 + 30, 1, "\x7f"); }, ""},
      {"cell byte", [](std::string image) { return image.replace(image.size() - 3, 1, "\x01"); },
       ""},
      {"checksum", [](std::string image) { return image.replace(8, 1, "\x55"); }, ""},
      {"255 cells", with_num_cells(255), ""},
      {"2^29 cells", with_num_cells(536870912), ""},
      {"no chars",
       [](std::string image) {
         const uint32_t zero = 0;
         // The number of characters sits 16 bytes into the header.
         std::memcpy(&image[16 + 16], &zero, 4);
         return Reseal(image);
       },
       ""},
      {"alphabet out of order",
       [](std::string image) {
         // The alphabet starts 20 bytes into the header, after which entry 0 is the terminator.
         // The swap puts b ahead of a.
         std::swap(image[16 + 20 + 1], image[16 + 20 + 2]);
         return Reseal(image);
       },
       ""},
      {"terminator not first",
       [](std::string image) {
         image[16 + 276] = 5;  // char_index[0]
         return Reseal(image);
       },
       ""},
      {"wildcard allowed",
       [](std::string image) {
         const uint32_t a = 'a';
         // The wildcard sits 4 bytes into the header. Naming a stored letter breaks the rule that
         // the wildcard is outside the alphabet.
         std::memcpy(&image[16 + 4], &a, 4);
         return Reseal(image);
       },
       ""},
      {"used cell with a negative parent", with_cells({{free_a, 5, -2}}),
       "Cross boundary: Cur" + std::to_string(free_a) + ", check -2"},
      {"parent beyond the array", with_cells({{free_a, 5, static_cast<int32_t>(num_cells)}}),
       "Cross boundary: Cur" + std::to_string(free_a) + ", check " + std::to_string(num_cells)},
      {"two cells each other's parent",
       with_cells(
           {{free_a, 3, static_cast<int32_t>(free_b)}, {free_b, 3, static_cast<int32_t>(free_a)}}),
       "Loop detected. Cur " + std::to_string(free_b) + ", check " + std::to_string(free_a)},
      {"root without a base", with_cells({{1, 0, 1}}), ""},
      {"child off its parent's alphabet",
       [&](std::string image) {
         // A free cell becomes a child of the node of ab by a byte that
         // is no letter; the free list stays consistent.
         uint32_t cell = GetCell(image, inner).base + 1;  // by byte 1
         // A child lies at its parent's base plus its byte, so base + 1 is the cell for byte 1. It
         // has to leave the free list before it is marked as used, or the list would be a second
         // fault.
         Unlink(&image, cell);
         SetCell(&image, cell, 1, static_cast<int32_t>(inner));
         return Reseal(image);
       },
       ""},
      {"child of a leaf",
       [&](std::string image) {
         // The first free cell becomes a child of ab's leaf by c.
         const uint32_t leaf = GetCell(image, inner).base;
         Unlink(&image, free_a);
         // Chooses the base so that base + 'c' lands on the free cell: for cell 110 it is 110 - 99
         // = 11. In a leaf the base is the value and may be any number, so the fault lies in the
         // cell that names a leaf as its parent.
         SetCell(&image, leaf, a - 'c', static_cast<int32_t>(inner));
         SetCell(&image, free_a, 1, static_cast<int32_t>(leaf));
         return Reseal(image);
       },
       ""},
      {"inner node based beyond the array",
       with_cells({{inner, static_cast<int32_t>(num_cells), GetCell(good, inner).check}}), ""},
      {"list link beyond the array",
       with_cells({{free_a, 0, -static_cast<int32_t>(num_cells + 9)}}), ""},
      {"free cell off the list",
       // The list skips the first free cell, which still looks free.
       with_cells({{0, GetCell(good, 0).base, -b}, {free_b, 0, GetCell(good, free_b).check}}), ""},
      {"free list out of order",
       [&](std::string image) {
         // The first two free cells change places in the list.
         const int32_t after_b = GetCell(image, free_b).check;
         // Turns the list 0, a, b, next into 0, b, a, next by rewriting all four cells. Every link
         // has its matching back link, so the broken rule is the ascending order alone.
         SetCell(&image, 0, GetCell(image, 0).base, -b);
         SetCell(&image, free_b, 0, -a);
         SetCell(&image, free_a, -b, after_b);
         // The check of b was the negated index of the cell after it. Negated once more it
         // addresses that cell, whose back link must now name a.
         SetCell(&image, static_cast<uint32_t>(-after_b), -a, GetCell(image, -after_b).check);
         return Reseal(image);
       },
       ""},
  };
  for (const Case& c : cases) {
    DATrie trie;
    // The good image goes in first, so that the test can see whether a refused load disturbs a
    // trie already in use.
    ASSERT_EQ(trie.Load(chunk_bytes::ChunkOf(good)), good.size());
    // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
    // check.
    tools::LogCapture log;
    EXPECT_EQ(trie.Load(chunk_bytes::ChunkOf(c.damage(good))), 0u) << c.name;
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.logged)) << c.name;
    }
    // The earlier image is still the one answering.
    EXPECT_TRUE(trie.GetValue("abc", nullptr)) << c.name;
    // All four source keys must still be counted after the refusal.
    EXPECT_EQ(trie.Size(), 4u) << c.name;
  }
}

// ---------------------------------------------------------------- builder

TEST(DATrieBuilderTest, BuildsEntriesAndReportsTheirNodeIds) {
  // The list mixes unsorted keys, a repeated ab, a key with the wildcard byte and the empty key.
  // Each value is the index of its entry.
  std::vector<std::string> keys = {"b", "ab", "a", "ab", "x?y", ""};
  std::vector<TrieBuilderInterface::Entry> entries;
  for (size_t i = 0; i < keys.size(); ++i) {
    entries.push_back({keys[i], {Value(static_cast<int32_t>(i))}});
  }
  TrieBuilderInterface::Options options;
  // The question mark is listed as allowed but is also the wildcard, which takes it out of the
  // alphabet. That is why x?y is refused.
  options.allowed_key_bytes = Bytes("abxy?");
  options.wildcard = '?';
  std::unique_ptr<TrieBuilderInterface> builder =
      TrieBuilderFactory::CreateBuilderByTrieName("DATrie");
  ASSERT_NE(builder, nullptr);
  tools::LogCapture log;
  std::unique_ptr<TrieInterface> trie = builder->Build(options, &entries);
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(trie->Size(), 3u);
  // The later of two equal keys wins; refused keys are logged and left
  // out, and the keys themselves stay out of lines below verbosity 5.
  EXPECT_THAT(log.Texts(google::GLOG_ERROR),
              ElementsAre("Failed to insert key: <3 bytes>", "Failed to insert key: <0 bytes>",
                          "Duplicated entry: <2 bytes>, 1", "Failed to insert entry: <3 bytes>, 4",
                          "Failed to insert entry: <0 bytes>, 5"));
  // Entries 1 and 3 are both ab and must receive the same node id.
  for (size_t i : {0, 1, 2, 3}) {
    uint32_t node_id;
    ASSERT_TRUE(trie->GetNodeId(keys[i], &node_id));
    EXPECT_EQ(entries[i].node_id, node_id) << keys[i];
  }
  // A refused entry keeps the id 0, which is no key's.
  EXPECT_EQ(entries[4].node_id, 0u);
  MemoryChunk value;
  ASSERT_TRUE(trie->GetValue(entries[1].node_id, 0, &value));
  // Read through the id of the earlier ab, the value is 3, that of the later entry.
  EXPECT_EQ(ValueOf(value), 3);
}

TEST(DATrieBuilderTest, RefusedBuilds) {
  DATrieBuilder builder;
  std::vector<TrieBuilderInterface::Entry> two_values = {{"a", {Value(1), Value(2)}}};
  TrieBuilderInterface::Options by_weight;
  // The trie yields its keys in byte order alone, so a build that asks for another order is
  // refused.
  by_weight.key_order = 1;
  tools::LogCapture log;
  std::vector<TrieBuilderInterface::Entry> none;
  EXPECT_EQ(builder.Build(by_weight, &none), nullptr);
  EXPECT_EQ(builder.Build({}, &two_values), nullptr);
  // The lines follow the order of the two Build calls above, one reason for each.
  EXPECT_THAT(log.Texts(google::GLOG_ERROR),
              ElementsAre("Da trie only supports output keys in alphabet order.",
                          "Each key should contains only 1 value."));
}

TEST(DATrieBuilderTest, KeysInLogLinesAtUserTextVerbosity) {
  // At verbosity 5 the message contains the key itself instead of its length.
  tools::ScopedVerbosity verbose(5);
  std::vector<TrieBuilderInterface::Entry> entries = {{"ab", {Value(1)}}, {"ab", {Value(2)}}};
  tools::LogCapture log;
  ASSERT_NE(DATrieBuilder().Build({}, &entries), nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Duplicated entry: ab, 1"));
}

TEST(TrieFactoryTest, CreatesDATries) {
  std::unique_ptr<TrieInterface> trie = TrieFactory::CreateByTypeName("DATrie");
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(trie->GetClassName(), "DATrie");
  EXPECT_EQ(trie->Size(), 0u);
  // The factory creates the object without initializing it, so there is nothing to edit until an
  // image is loaded.
  EXPECT_EQ(trie->Edit(), nullptr);  // not loaded yet
}

// ---------------------------------------------------------------- properties

struct Alphabet {
  // Becomes the suffix of the test's name through the generator at INSTANTIATE_TEST_SUITE_P, so it
  // must be unique and consist of letters, digits or underscores.
  std::string name;
  std::string bytes;
  int max_length;
};

// Prints the name, since the bytes of an alphabet may be unprintable.
void PrintTo(const Alphabet& alphabet, std::ostream* os) { *os << alphabet.name; }

class DATriePropertyTest : public ::testing::TestWithParam<Alphabet> {};

// Draws a key of 1 to max_length bytes. It is never empty, because the trie refuses the empty key.
std::string RandomKey(std::mt19937* rng, const Alphabet& alphabet) {
  std::uniform_int_distribution<int> length(1, alphabet.max_length);
  std::uniform_int_distribution<size_t> byte(0, alphabet.bytes.size() - 1);
  std::string key(length(*rng), '\0');
  for (char& c : key) c = alphabet.bytes[byte(*rng)];
  return key;
}

// Random additions, replacements, updates and removals against std::map,
// following every node id the trie moves; then every lookup, ordered walk
// and the image against the map.
TEST_P(DATriePropertyTest, EditsAgreeWithAMap) {
  const Alphabet& alphabet = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto trie = NewTrie(alphabet.bytes, '?');
    // Three maps mirror the trie: the value of each key, its current node id, and the reverse from
    // node id to key. The last is needed because a move reports ids and not keys.
    std::map<std::string, int32_t> expected;
    std::map<std::string, uint32_t> node_ids;
    std::map<uint32_t, std::string> key_of_node;
    int moves = 0;
    // Runs while an addition relocates cells. It has to be applied before the new key's id is
    // checked, since that id may be a cell which another key has just left.
    FunctionCallback2<uint32_t, uint32_t> moved([&](uint32_t from, uint32_t to) {
      ++moves;
      auto it = key_of_node.find(from);
      // Inner nodes move as well, but their ids are never handed out as node ids, so a report
      // about one would be an error.
      ASSERT_NE(it, key_of_node.end()) << "moved a node id that is no key's: " << from;
      const std::string key = it->second;
      // The old id goes first, so that a freed cell can later be taken by another key without a
      // stale entry in its way.
      key_of_node.erase(it);
      node_ids[key] = to;
      key_of_node[to] = key;
    });
    scoped_destroyable_ptr<TrieInterface::Editor> editor(trie->Edit());
    std::uniform_int_distribution<int> op(0, 9);
    for (int step = 0; step < 3000; ++step) {
      const std::string key = RandomKey(&rng, alphabet);
      const int32_t value = static_cast<int32_t>(rng());
      // Two draws in ten remove, one updates and seven add, so the trie grows while cells are also
      // freed and reused.
      switch (op(rng)) {
        case 0:
        case 1: {  // remove
          // erase reports how many elements it removed, so it tells whether the key was stored and
          // drops it from the model in one step.
          const bool stored = expected.erase(key) == 1;
          ASSERT_EQ(editor->Remove(key), stored) << key;
          if (stored) {
            key_of_node.erase(node_ids[key]);
            node_ids.erase(key);
          }
          break;
        }
        case 2:  // update
          ASSERT_EQ(editor->Update(key, Value(value)), expected.count(key) == 1) << key;
          if (expected.count(key)) expected[key] = value;
          break;
        default: {  // add
          uint32_t node_id = 0;
          ASSERT_TRUE(editor->Add(key, Value(value), &node_id, &moved)) << key;
          expected[key] = value;
          if (node_ids.count(key)) {
            // Adding a stored key replaces its value at the same leaf. By now the map includes any
            // moves that this very call reported.
            ASSERT_EQ(node_ids[key], node_id) << key;
          } else {
            // A new key must get a leaf that no other key holds, judged after all moves.
            ASSERT_EQ(key_of_node.count(node_id), 0u) << "node id given twice";
          }
          node_ids[key] = node_id;
          key_of_node[node_id] = key;
        }
      }
      if (step % 500 == 0) {
        ASSERT_TRUE(trie->IsValid()) << step;
      }
    }
    // Guards the test itself: without a single move the callback and the tracked ids would have
    // proved nothing.
    EXPECT_GT(moves, 0) << "no relocation moved a key; the test misses its point";
    ASSERT_TRUE(trie->IsValid());
    ASSERT_EQ(trie->Size(), expected.size());
    ASSERT_EQ(trie->GetNumberOfKeys(), expected.size());
    for (const auto& [key, value] : expected) {
      uint32_t node_id;
      int32_t found;
      ASSERT_TRUE(trie->GetNodeId(key, &node_id)) << key;
      // The id tracked through the callbacks must be the one a fresh lookup finds, or a caller
      // that stores node ids would lose its key.
      EXPECT_EQ(node_id, node_ids[key]) << key;
      ASSERT_TRUE(trie->GetValue(key, &found));
      EXPECT_EQ(found, value) << key;
      std::string back;
      ASSERT_TRUE(trie->GetKey(node_id, &back));
      EXPECT_EQ(back, key);
    }
    // These random keys may or may not be stored, so absent keys are tested as well as present
    // ones.
    for (int i = 0; i < 200; ++i) {
      const std::string key = RandomKey(&rng, alphabet);
      EXPECT_EQ(trie->GetValue(key, nullptr), expected.count(key) == 1) << key;
    }

    // Prefix completion both ways, and wildcard patterns, against scans of
    // the map (whose byte order is the trie's key order).
    std::vector<std::string> prefixes = {""};
    for (int i = 0; i < 40; ++i) {
      // Prefixes of up to 1, 2 or 3 bytes. substr takes what there is when the key is shorter.
      prefixes.push_back(RandomKey(&rng, alphabet).substr(0, 1 + i % 3));
    }
    for (const std::string& prefix : prefixes) {
      std::vector<std::string> forward;
      for (const auto& [key, value] : expected) {
        if (absl::string_view(key).substr(0, prefix.size()) == prefix) forward.push_back(key);
      }
      // std::string compares its characters as unsigned bytes, so with the high-byte alphabet this
      // also checks that 0x80 comes after 0x7F in the trie.
      EXPECT_THAT(IteratorKeys(*trie, TrieInterface::kPrefixMatch, prefix),
                  ElementsAreArray(forward))
          << prefix;
      EXPECT_THAT(PrefixKeysBackward(*trie, prefix),
                  ElementsAreArray(forward.rbegin(), forward.rend()))
          << prefix;
    }
    for (int i = 0; i < 40; ++i) {
      std::string pattern = RandomKey(&rng, alphabet);
      std::uniform_int_distribution<size_t> at(0, pattern.size() - 1);
      pattern[at(rng)] = '?';
      // Odd rounds draw a second position, which may hit the same one and leave a single wildcard.
      if (i % 2) pattern[at(rng)] = '?';
      std::vector<std::string> matches;
      for (const auto& [key, value] : expected) {
        // A wildcard stands for exactly one byte, so lengths must agree before the bytes are
        // compared.
        bool match = key.size() == pattern.size();
        for (size_t j = 0; match && j < key.size(); ++j) {
          match = pattern[j] == '?' || pattern[j] == key[j];
        }
        if (match) matches.push_back(key);
      }
      EXPECT_THAT(PatternKeys(*trie, pattern, false), ElementsAreArray(matches)) << pattern;
      EXPECT_THAT(PatternKeys(*trie, pattern, true),
                  ElementsAreArray(matches.rbegin(), matches.rend()))
          << pattern;
    }

    // The image loads back to the same trie, which edits on.
    const std::string image = Image(*trie);
    DATrie loaded;
    ASSERT_EQ(loaded.Load(chunk_bytes::ChunkOf(image)), image.size());
    EXPECT_TRUE(loaded.Equals(*trie));
    // The key is the first byte followed by the whole alphabet, aabc for the three-letter one.
    // Adding it shows that a loaded trie can be edited and that its free list still serves.
    ASSERT_TRUE(
        loaded.AddKeyValue(alphabet.bytes.substr(0, 1) + alphabet.bytes, 1, nullptr, nullptr));
    EXPECT_TRUE(loaded.IsValid());
  }
}

// Three shapes of trie: few branches and long shared paths, many branches and short keys, and
// bytes on both sides of 0x80, which would go wrong if they were taken as signed.
INSTANTIATE_TEST_SUITE_P(
    Alphabets, DATriePropertyTest,
    ::testing::Values(Alphabet{"FewBytesLongKeys", "abc", 8},
                      Alphabet{"Letters", "abcdefghijklmnopqrstuvwxyz", 5},
                      Alphabet{"HighBytes", "\x01\x02\x7F\x80\xC3\xA9\xE4\xFE\xFF", 4}),
    [](const ::testing::TestParamInfo<Alphabet>& info) { return info.param.name; });

// When the array may grow no further, an edit fails instead of retrying,
// and the trie keeps every key it held.
TEST(DATrieGrowthTest, AnEditThatCannotGrowFailsAndKeepsTheTrie) {
  // Starts from different limits, so that the failure comes after different amounts of growth.
  for (uint32_t max_cells : {512u, 1024u, 4096u}) {
    SCOPED_TRACE(max_cells);
    const auto trie = NewTrie();
    DATrieTestPeer::SetMaxNumCells(trie.get(), max_cells);
    std::mt19937 rng(max_cells);
    std::map<std::string, int32_t> stored;
    int failures = 0;
    // Goes on after the first failure, because a key that needs no new room may still be accepted.
    // It stops after 20 failures.
    for (int i = 0; i < 2000 && failures < 20; ++i) {
      const std::string key = RandomKey(&rng, {"", "abcdefghijklmnopqrstuvwxyz", 7});
      if (trie->AddKeyValue(key, i, nullptr, nullptr)) {
        stored[key] = i;
      } else {
        ++failures;
        // A failure is justified only if 256 more cells would pass the limit. At a limit of 512, a
        // trie of 512 cells may fail since 768 is too many, but one of 256 may not.
        EXPECT_GT(trie->header().num_cells + 256, max_cells);
        // The failed key may already be stored. Its lookup must answer as it did before the
        // attempt.
        EXPECT_EQ(trie->GetValue(key, nullptr), stored.count(key) == 1) << key;
      }
      ASSERT_LE(trie->header().num_cells, max_cells);
    }
    // Guards the test itself: the limit must really have been reached.
    ASSERT_GT(failures, 0);
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(trie->IsValid());
    EXPECT_EQ(trie->Size(), stored.size());
    for (const auto& [key, value] : stored) {
      int32_t found;
      ASSERT_TRUE(trie->GetValue(key, &found)) << key;
      EXPECT_EQ(found, value);
    }
    // A trie that can grow no further must still allow keys to be removed.
    EXPECT_TRUE(trie->RemoveKey(stored.begin()->first));
    EXPECT_TRUE(trie->IsValid());
    DATrie reloaded;
    // The image written after failed edits must pass all the checks of Load.
    EXPECT_GT(reloaded.Load(chunk_bytes::ChunkOf(Image(*trie))), 0u);
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
