// dictionary_utils and the option conversion of the dictionary interface.
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace dictionary_utils_test {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;

TEST(DictionaryUtilsTest, EntryIdsAndRuns) {
  // The node id fills the low 32 bits, the position starts at bit 32, and bit 47 marks the id as
  // key-based.
  EXPECT_EQ(dictionary_utils::KeyBasedEntryId(7, 2), (uint64_t{1} << 47) + (uint64_t{2} << 32) + 7);
  EXPECT_EQ(dictionary_utils::ValueBasedEntryId(7), 7u);
  // The largest node id and position together show that neither field spills into the other or
  // into the marker bit.
  const uint64_t id = dictionary_utils::KeyBasedEntryId(0xFFFFFFFF, 511);
  EXPECT_TRUE(dictionary_utils::IsKeyBasedEntryId(id));
  EXPECT_FALSE(dictionary_utils::IsKeyBasedEntryId(7));
  EXPECT_EQ(dictionary_utils::EntryIdNodeId(id), 0xFFFFFFFFu);
  EXPECT_EQ(dictionary_utils::EntryIdPosition(id), 511u);
  // The position takes bits 32 to 40, so a shift by 41 drops it and the node id. Bit 47 is then
  // bit 6, which makes 64.
  EXPECT_EQ(id >> 41, uint64_t{1} << 6) << "no bits but 47 above the position";

  // The run is 5 * 512 + 3 = 2563. Shifting it right by 9 gives back 5, and masking with 511 gives
  // back 3.
  const dictionary_utils::TrieValueType run = (5 << 9) | 3;
  EXPECT_EQ(dictionary_utils::PackRun(5, 3), run);
  EXPECT_EQ(dictionary_utils::RunBegin(run), 5u);
  EXPECT_EQ(dictionary_utils::RunCount(run), 3u);
}

// Pins exact results, so a change of the CRC's degree or starting state shows up here.
TEST(DictionaryUtilsTest, ValueFingerprint) {
  EXPECT_EQ(dictionary_utils::ValueFingerprint("abc"), 0x298b);
  EXPECT_EQ(dictionary_utils::ValueFingerprint(""), 0x9f18);
}

TEST(DictionaryUtilsTest, GetTrieIteratorByLookupType) {
  std::vector<std::string> keys = {"a", "ab"};
  std::vector<TrieBuilderInterface::Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    entries[i].key = keys[i];
    entries[i].values = {MemoryChunk()};
  }
  const std::unique_ptr<TrieInterface> trie =
      MarisaTrieBuilder().Build(TrieBuilderInterface::Options(), &entries);
  ASSERT_NE(trie, nullptr);
  // Type 2 is within the accepted range, but this trie offers no iterator for it. Types 3 and -1
  // are turned down before the trie is asked.
  const struct {
    int32_t type;
    bool iterator;
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {-1, false}};
  for (const auto& c : cases) {
    scoped_destroyable_ptr<TrieInterface::Iterator> it(dictionary_utils::GetTrieIterator(
        *trie, static_cast<DictionaryInterface::LookupType>(c.type)));
    EXPECT_EQ(it != nullptr, c.iterator) << c.type;
  }
}

TEST(DictionaryUtilsTest, ToTrieBFSIteratorOptions) {
  // A made-up address is enough because the pointer is only copied and compared, never
  // dereferenced.
  BFSPathArbiterInterface* arbiter = reinterpret_cast<BFSPathArbiterInterface*>(0x10);
  DictionaryInterface::BFSIteratorOptions options;
  options.allow_epsilon = false;
  options.allow_duplicate = true;
  options.min_prefix_match_units = 3;
  options.lookup_type = DictionaryInterface::kPrefixMatch;
  options.new_paths_only_at_start = true;
  options.wildcard = '?';
  options.wildcard_min_byte = 'a';
  options.wildcard_max_byte = 'z';
  options.path_arbiter = arbiter;
  options.non_exact_match_penalty = -2;
  TrieInterface::BFSIteratorOptions trie = ToTrieBFSIteratorOptions(options);
  EXPECT_FALSE(trie.allow_epsilon);
  EXPECT_TRUE(trie.allow_duplicate);
  EXPECT_EQ(trie.min_prefix_match_units, 3);
  EXPECT_EQ(trie.lookup_type, TrieInterface::kPrefixMatch);
  EXPECT_TRUE(trie.new_paths_only_at_start);
  EXPECT_EQ(trie.wildcard, '?');
  EXPECT_EQ(trie.wildcard_min_byte, 'a');
  EXPECT_EQ(trie.wildcard_max_byte, 'z');
  EXPECT_EQ(trie.path_arbiter, arbiter);

  // Capturing starts after the prefix conversion, so the log holds just the messages of the loop.
  tools::LogCapture log;
  // The wildcard type 2 is treated like an unknown number: the conversion falls back to exact
  // match and logs one error per call.
  for (int32_t type : {2, 5, -1}) {
    options.lookup_type = type;
    EXPECT_EQ(ToTrieBFSIteratorOptions(options).lookup_type, TrieInterface::kExactMatch);
  }
  EXPECT_EQ(log.Texts(google::ERROR),
            (std::vector<std::string>{"Unknown BFSIterator Type : 2", "Unknown BFSIterator Type : 5",
                                      "Unknown BFSIterator Type : -1"}));
}

TEST(DictionaryUtilsTest, PropertyMessage) {
  internal::proto::DictionaryPropertyProto property;
  // The field defaults to true, so reading false later proves that the parser took the value from
  // the bytes.
  EXPECT_TRUE(property.reversed_token_keys());
  MemoryChunk chunk;
  property.set_reversed_token_keys(false);
  ASSERT_TRUE(dictionary_utils::SerializeDictionaryPropertyToMemoryChunk(property, &chunk));
  // The first byte is the protobuf tag for field 1 as a varint, the second is the value. The
  // explicit length 2 is needed because a plain literal would end at the zero byte.
  EXPECT_EQ(Bytes(chunk), std::string("\x08\x00", 2));
  // True equals the default, yet the field is still written, since an explicitly set value is kept
  // apart from an unset one.
  property.set_reversed_token_keys(true);
  ASSERT_TRUE(dictionary_utils::SerializeDictionaryPropertyToMemoryChunk(property, &chunk));
  EXPECT_EQ(Bytes(chunk), "\x08\x01");

  internal::proto::DictionaryPropertyProto parsed;
  ASSERT_TRUE(dictionary_utils::ParseDictionaryPropertyFromMemoryChunk(
      ChunkOf(std::string("\x08\x00", 2)), &parsed));
  EXPECT_FALSE(parsed.reversed_token_keys());
  // Zero bytes are a valid message with no field set, whereas the lone tag in the next check lacks
  // its value and must fail.
  EXPECT_TRUE(dictionary_utils::ParseDictionaryPropertyFromMemoryChunk(MemoryChunk(), &parsed));
  EXPECT_FALSE(dictionary_utils::ParseDictionaryPropertyFromMemoryChunk(ChunkOf("\x08"), &parsed));
}

// AdjustHeap after the top changed restores the heap, the way its rule says.
TEST(DictionaryUtilsTest, AdjustHeap) {
  // In the last row 0 sinks two levels. It swaps with 8, the larger of 8 and 7, and lands at
  // position 1. There it swaps with 6, the larger of 3 and 6, and lands at position 4, whose left
  // child would be at 9, past the end.
  const struct {
    std::vector<int32_t> before;
    std::vector<int32_t> after;
  } cases[] = {
      {{}, {}},
      {{1}, {1}},
      {{1, 5}, {5, 1}},
      {{1, 5, 7}, {7, 5, 1}},  // the larger child
      {{6, 5, 7}, {7, 5, 6}},  // not below the left child, below the right one
      {{9, 5, 7}, {9, 5, 7}},
      {{0, 8, 7, 3, 6, 5, 4}, {8, 6, 7, 3, 0, 5, 4}},
  };
  auto less = [](int32_t a, int32_t b) { return a < b; };
  for (const auto& c : cases) {
    std::vector<int32_t> heap = c.before;
    dictionary_utils::AdjustHeap(&heap, less);
    EXPECT_EQ(heap, c.after) << ::testing::PrintToString(c.before);
  }
  // The fixed seed gives the same heaps on each run, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> heap(1 + random() % 40);
    // Up to 40 values are drawn from 0 to 49, so duplicates and ties between children occur.
    for (int32_t& v : heap) v = static_cast<int32_t>(random() % 50);
    std::make_heap(heap.begin(), heap.end());
    // Only the top changes, which is what AdjustHeap requires: everything below it is still a
    // heap.
    heap[0] = static_cast<int32_t>(random() % 50);
    dictionary_utils::AdjustHeap(&heap, less);
    EXPECT_TRUE(std::is_heap(heap.begin(), heap.end()));
  }
}

}  // namespace
}  // namespace dictionary_utils_test
}  // namespace i18n_input::engine::hmm
