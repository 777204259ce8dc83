/*
 * Tests the bit vector index, the trie on top of it and the record array, from the lowest layer
 * up. Small images worked out by hand pin the byte layout, and larger pseudo-random inputs are
 * compared with brute force or with the builder's own answers. Broken images must be refused with
 * a particular log line. The generators start from fixed seeds, so each run sees the same data.
 */
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/bit_vector_based_array.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/louds_trie.h"
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/simple_succinct_bit_vector_index.h"
#include "tools/ja_tokenizer_data/bit_vector_array_builder.h"
#include "tools/ja_tokenizer_data/image_bytes.h"
#include "tools/ja_tokenizer_data/louds_trie_builder.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/testing/log_capture.h"

namespace i18n_ikuro {
namespace storage {
namespace louds {
namespace {

using tools::ja_tokenizer_data::BitVectorArrayBuilder;
using tools::ja_tokenizer_data::LoudsTrieBuilder;
using tools::lm_image::AlignedImage;

// Built byte by byte so that zero bytes are kept; a string made from a plain C literal would end
// at the first one.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(SimpleSuccinctBitVectorIndexTest, WorkedExample) {
  // Bits count from the lowest bit of each byte, so 0x05 sets positions 0 and 2.
  const uint8_t data[4] = {0x05, 0, 0, 0};  // bits 0 and 2
  SimpleSuccinctBitVectorIndex index;
  ASSERT_TRUE(index.Init(data, 4, 0, 0));
  // Rank1(i) counts the 1 bits before position i, leaving out i itself: position 0 is set, yet
  // Rank1(0) is 0 and Rank1(1) is 1.
  EXPECT_EQ(index.Rank1(0), 0);
  EXPECT_EQ(index.Rank1(1), 1);
  EXPECT_EQ(index.Rank1(3), 2);
  EXPECT_EQ(index.Select1(1), 0);
  EXPECT_EQ(index.Select1(2), 2);
  EXPECT_EQ(index.Select0(1), 1);
  EXPECT_EQ(index.Select0(2), 3);
  // Past the counts and the end.
  EXPECT_EQ(index.Select1(3), -1);
  EXPECT_EQ(index.Select1(0), -1);
  // 32 bits with two ones leave 30 zeros, so a 31st does not exist.
  EXPECT_EQ(index.Select0(31), -1);
  EXPECT_EQ(index.Rank1(1000), 2);
  EXPECT_FALSE(index.Get(32));
}

TEST(SimpleSuccinctBitVectorIndexTest, LengthsMustBeWholeWords) {
  const uint8_t data[4] = {};
  SimpleSuccinctBitVectorIndex index;
  tools::LogCapture log;
  // Two bytes are half a 32-bit word and are refused; the empty vector below is accepted and
  // simply finds nothing.
  EXPECT_FALSE(index.Init(data, 2, 0, 0));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "chunk_length + 1 == index->size()"), 1);
  EXPECT_TRUE(index.Init(data, 0, 0, 0));
  EXPECT_EQ(index.bit_count(), 0);
  EXPECT_EQ(index.Select0(1), -1);
  EXPECT_EQ(index.Rank1(5), 0);
}

TEST(SimpleSuccinctBitVectorIndexTest, MatchesBruteForceAcrossChunksAndSamples) {
  uint32_t state = 12345;
  for (int length : {4, 32, 36, 100, 1024}) {
    std::vector<uint8_t> data(length);
    for (auto& byte : data) {
      state = state * 1103515245 + 12345;
      byte = static_cast<uint8_t>(state >> 16);
    }
    // With all bits set the list of zeros is empty, so this length exercises Select1 and Rank1
    // alone.
    if (length == 36) std::fill(data.begin(), data.end(), 0xFF);  // no zeros at all
    std::vector<int> ones, zeros;
    // The positions collected here are the reference: the n-th entry, counted from 1, is the
    // expected select answer for n.
    for (int i = 0; i < length * 8; ++i) ((data[i / 8] >> (i % 8)) & 1 ? ones : zeros).push_back(i);
    // The sample counts must change no answer, whether there are none, a few or more than a short
    // vector can use.
    for (size_t samples : {0, 1, 7, 1024}) {
      SimpleSuccinctBitVectorIndex index;
      ASSERT_TRUE(index.Init(data.data(), length, samples, samples));
      for (size_t n = 1; n <= zeros.size(); ++n) {
        ASSERT_EQ(index.Select0(static_cast<int>(n)), zeros[n - 1]) << length << " " << samples;
      }
      for (size_t n = 1; n <= ones.size(); ++n) {
        ASSERT_EQ(index.Select1(static_cast<int>(n)), ones[n - 1]) << length << " " << samples;
      }
      int rank = 0;
      // Runs to one past the last bit, where the rank must equal the total number of ones.
      for (int i = 0; i <= length * 8; ++i) {
        ASSERT_EQ(index.Rank1(i), rank) << i;
        if (i < length * 8 && ((data[i / 8] >> (i % 8)) & 1)) ++rank;
      }
    }
  }
}

TEST(LoudsTrieTest, WorkedExampleBytesAndSearches) {
  LoudsTrieBuilder builder;
  for (const char* key : {"ab", "b", "a"}) builder.Add(key);
  const std::string image = *builder.Build();
  // 0x2D is 1 0, 1 1 0, 1 0, 0 from the lowest bit: the root has children a and b, and a has a
  // child b. 0x0E marks nodes 2, 3 and 4 as key ends. The labels follow node order, with 0 for the
  // root.
  EXPECT_EQ(image, Bytes({4,    0,    0,    0,   4, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0,  // header
                          0x2D, 0,    0,    0,                                        // LOUDS
                          0x0E, 0,    0,    0,                                        // terminals
                          0x00, 0x61, 0x62, 0x62}));
  const AlignedImage aligned(image);
  LoudsTrie trie;
  ASSERT_TRUE(trie.Open(aligned.data(), aligned.size()));
  const struct {
    const char* key;
    // Ids follow the breadth-first order of the key ends, not the order of adding: "ab" was added
    // first but lies deepest and gets 2. The empty key is missing because the root ends no key
    // here.
    int id;
  } kCases[] = {{"a", 0}, {"b", 1}, {"ab", 2}, {"ba", -1}, {"", -1}, {"abc", -1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(trie.ExactSearch(c.key), c.id) << c.key;
    EXPECT_EQ(builder.GetId(c.key), c.id) << c.key;
  }
  char buffer[LoudsTrie::kMaxDepth + 1];
  EXPECT_EQ(trie.RestoreKeyString(2, buffer), "ab");
  EXPECT_EQ(trie.RestoreKeyString(-1, buffer), "");
  EXPECT_EQ(trie.RestoreKeyString(3, buffer), "");
  Louds::Node node;
  ASSERT_TRUE(trie.MoveToChildByLabel('b', &node));
  // The child b of the root is node 3, and its 1 bit is at position 3 of the bit string.
  EXPECT_EQ(node.node_id, 3);
  EXPECT_EQ(node.edge_index, 3);
  Louds::Node missing;
  EXPECT_FALSE(trie.MoveToChildByLabel('c', &missing));
}

TEST(LoudsTrieTest, ManyKeysRoundTripWithAndWithoutCaches) {
  std::set<std::string> keys;
  uint32_t state = 7;
  while (keys.size() < 2000) {
    state = state * 1103515245 + 12345;
    std::string key;
    // The top four bits give lengths from 1 to 16. Six letters make shared prefixes common, and
    // the set drops repeated keys, so the loop runs until 2000 distinct ones exist.
    for (int n = 1 + (state >> 28); n > 0; --n) {
      state = state * 1103515245 + 12345;
      key.push_back(static_cast<char>('a' + (state >> 16) % 6));
    }
    keys.insert(key);
  }
  keys.insert("");  // the root ends a key too
  // The longest key that can be restored; its z cannot collide with the random keys, which use a
  // to f.
  keys.insert(std::string(LoudsTrie::kMaxDepth, 'z'));
  LoudsTrieBuilder builder;
  for (const std::string& key : keys) builder.Add(key);
  const AlignedImage aligned(*builder.Build());
  // Size 0 sends the lookups through the index, while 64 serves only the first nodes from the
  // caches, so both ways and the change between them are covered.
  for (size_t cache : {0, 64}) {
    LoudsTrie trie;
    ASSERT_TRUE(trie.Open(aligned.data(), aligned.size(), cache, cache, cache, cache, cache));
    EXPECT_EQ(trie.num_keys(), static_cast<int>(keys.size()));
    std::set<int> ids;
    char buffer[LoudsTrie::kMaxDepth + 1];
    for (const std::string& key : keys) {
      const int id = trie.ExactSearch(key);
      ASSERT_EQ(id, builder.GetId(key)) << key;
      EXPECT_EQ(trie.RestoreKeyString(id, buffer), key);
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), keys.size());
    // The ids are all distinct and the highest is one less than the number of keys.
    EXPECT_EQ(*ids.rbegin(), static_cast<int>(keys.size()) - 1);
  }
  LoudsTrieBuilder too_long;
  too_long.Add(std::string(LoudsTrie::kMaxDepth + 1, 'z'));
  EXPECT_FALSE(too_long.Build().ok());
}

// A chain of `depth` edges labelled 'x' whose last node ends a key.
std::string ChainImage(int depth) {
  tools::ja_tokenizer_data::BitVectorWriter louds, terminal;
  // The opening 1 0 stands for the root and the end of the list of roots. A depth of 3 gives 1 0,
  // 1 0 1 0 1 0, 0 in all.
  louds.Push(true);
  louds.Push(false);
  for (int node = 1; node <= depth; ++node) {
    louds.Push(true);
    louds.Push(false);
  }
  // The last node, number depth + 1, has no child and so adds only its 0 bit.
  louds.Push(false);
  // Node n has terminal bit n - 1, so bit `depth` belongs to the last node.
  terminal.Set(depth);
  std::string image;
  const std::string l = louds.Bytes(), t = terminal.Bytes();
  tools::ja_tokenizer_data::AppendLittleEndian(l.size(), 4, &image);
  tools::ja_tokenizer_data::AppendLittleEndian(t.size(), 4, &image);
  tools::ja_tokenizer_data::AppendLittleEndian(8, 4, &image);
  // One label per node, including the root, whose label is the zero byte written before the x's.
  tools::ja_tokenizer_data::AppendLittleEndian(depth + 1, 4, &image);
  image += l + t + std::string(1, '\0') + std::string(depth, 'x');
  return image;
}

TEST(LoudsTrieTest, RestoringStopsAtTheMaximumDepth) {
  char buffer[LoudsTrie::kMaxDepth + 1];
  // The image is put together by hand because the builder refuses keys longer than kMaxDepth.
  for (int depth : {LoudsTrie::kMaxDepth, LoudsTrie::kMaxDepth + 44}) {
    const AlignedImage aligned(ChainImage(depth));
    LoudsTrie trie;
    ASSERT_TRUE(trie.Open(aligned.data(), aligned.size()));
    EXPECT_EQ(trie.num_keys(), 1);
    const absl::string_view key = trie.RestoreKeyString(0, buffer);
    // A key that is too deep comes back empty, not cut short; the buffer has room for only
    // kMaxDepth + 1 characters.
    EXPECT_EQ(key, depth <= LoudsTrie::kMaxDepth ? std::string(depth, 'x') : "") << depth;
  }
}

TEST(LoudsTrieTest, RejectsBrokenHeaders) {
  const std::string good = ChainImage(3);
  // Overwrites one 32-bit header field, lowest byte first: offset 0 is the LOUDS length, 4 the
  // terminal length, 8 the character bits and 12 the number of labels.
  auto with_int = [&](size_t offset, int value) {
    std::string image = good;
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return image;
  };
  const struct {
    std::string image;
    const char* log;
  } kCases[] = {
      {with_int(8, 7), "num_character_bits == 8"},
      {with_int(12, 0), "edge_character_size > 0"},
      {with_int(12, 1000), "run past the image"},
      {with_int(0, 2), "chunk_length + 1 == index->size()"},
      {with_int(4, -4), "run past the image"},
      {good.substr(0, 10), "has no header"},
  };
  for (const auto& c : kCases) {
    const AlignedImage aligned(c.image);
    LoudsTrie trie;
    tools::LogCapture log;
    EXPECT_FALSE(trie.Open(aligned.data(), aligned.size())) << c.log;
    EXPECT_EQ(log.LinesContaining(c.log).size(), 1u) << c.log;
    // "xxx" is the key of the unbroken image, so finding nothing shows that a failed Open leaves
    // the trie unusable.
    EXPECT_EQ(trie.ExactSearch("xxx"), -1);
  }
}

TEST(BitVectorBasedArrayTest, WorkedExample) {
  BitVectorArrayBuilder builder;
  builder.Add("ab");
  builder.Add("cdefgh");
  builder.Add("ijkl");
  const std::string image = *builder.Build();  // base 2 and step 2 are derived
  EXPECT_EQ(image.substr(0, 20), Bytes({4, 0, 0, 0, 2, 0, 0,    0, 2, 0,
                                        0, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0}));  // bits 0 0 1 1 0 1 0
  const AlignedImage aligned(image);
  BitVectorBasedArray array;
  ASSERT_TRUE(array.Open(aligned.data(), aligned.size()));
  // The elements start after the 16-byte header and the 4-byte bit vector.
  const char* data = reinterpret_cast<const char*>(aligned.data()) + 20;
  const struct {
    int index;
    int offset;
    // Index 1 starts after one element of base length 2 and takes 2 + 2 * 2 = 6 bytes; index 2
    // therefore starts at 8.
    int length;
  } kCases[] = {{0, 0, 2}, {1, 2, 6}, {2, 8, 4}};
  for (const auto& c : kCases) {
    int length = -1;
    EXPECT_EQ(array.Get(c.index, &length), data + c.offset);
    EXPECT_EQ(length, c.length);
  }
  int length = -1;
  EXPECT_EQ(array.Get(40, &length), nullptr);  // past the elements (and the padding)
  EXPECT_EQ(length, 0);
  EXPECT_EQ(array.Get(-1, &length), nullptr);

  // Elements cut off by the end of the image are not answered.
  const AlignedImage cut(image.substr(0, image.size() - 1));
  ASSERT_TRUE(array.Open(cut.data(), cut.size()));
  // Eleven data bytes remain: element 1 ends at 8 and still fits, while element 2 would end at 12.
  EXPECT_NE(array.Get(1, &length), nullptr);
  EXPECT_EQ(array.Get(2, &length), nullptr);

  std::string reserved = image;
  // Byte 12 belongs to the reserved field, which must be 0; the logged text states the condition
  // that was broken.
  reserved[12] = 1;
  const AlignedImage bad(reserved);
  tools::LogCapture log;
  EXPECT_FALSE(array.Open(bad.data(), bad.size()));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "ReadInt32(image + 12) == 0"));
}

}  // namespace
}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro
