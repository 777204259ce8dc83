/*
 * Tests the sparse vector from building through its byte format to lookups. Small cases pin exact
 * bits and bytes, a seeded random case compares lookups with a std::map, and damaged records check
 * that Load refuses them and leaves nothing behind. Most cases build a vector, turn it into bytes
 * with PersistedBytes and load those bytes into a second vector, so Build, Persist, Load and Get
 * are checked against one another.
 */
#include "i18n/input/engine/lib/public/sparse_vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;

// Spells the bits with index 0 leftmost, so a string position is an index.
std::string PresentBits(const BitVector& bits) {
  std::string text;
  for (size_t i = 0; i < bits.size(); ++i) text += bits[i] ? '1' : '0';
  return text;
}

// The items arrive in descending index order, so the expected bytes also prove the sort.
TEST(SparseVectorTest, BuildsPresentBitsAndValuesInIndexOrder) {
  const auto v = SparseVector<unsigned short>::Build({{5, 0x1234}, {1, 0xabcd}});
  ASSERT_NE(v, nullptr);
  // The largest index is 5, so there are six bits and no trailing zeros.
  EXPECT_EQ(PresentBits(v->present()), "010001");
  EXPECT_EQ(Bytes(v->values()), "\xcd\xab\x34\x12");
  EXPECT_EQ(v->value_size(), 2u);
  // The rank leaves out the bit asked about: only index 1 lies before index 5.
  EXPECT_EQ(v->present().rank1(5), 1u);
  // The absent indexes cover gaps between values (0 and 3), the first index past the end (6) and
  // far larger ones, up to the 64-bit maximum.
  const struct {
    uint64_t index;
    bool present;
    unsigned short value;
  } lookups[] = {{5, true, 0x1234}, {1, true, 0xabcd}, {0, false, 0}, {3, false, 0},
                 {6, false, 0},     {1000, false, 0},  {UINT64_MAX, false, 0}};
  for (const auto& l : lookups) {
    unsigned short value = 0;
    EXPECT_EQ(v->Get(l.index, &value), l.present) << l.index;
    EXPECT_EQ(v->Contains(l.index), l.present) << l.index;
    if (l.present) {
      EXPECT_EQ(value, l.value) << l.index;
    }
  }
}

TEST(SparseVectorTest, EmptyBuildsAndRefusedBuilds) {
  const auto shorts = SparseVector<unsigned short>::Build({});
  ASSERT_NE(shorts, nullptr);
  EXPECT_EQ(shorts->present().size(), 0u);
  EXPECT_EQ(shorts->values().GetSize(), 0u);
  // A 2-byte vector keeps its width without any items, while an empty block vector has no chunk to
  // take one from and reports 0.
  EXPECT_EQ(shorts->value_size(), 2u);
  const auto chunks = SparseVector<MemoryChunk>::Build({});
  ASSERT_NE(chunks, nullptr);
  EXPECT_EQ(chunks->value_size(), 0u);
  EXPECT_FALSE(chunks->Contains(0));

  // Chunks of unequal size (logged), two values for one index, an index the
  // bit vector cannot hold.
  EXPECT_EQ(SparseVector<MemoryChunk>::Build(
                {{0, ChunkOf("abc")}, {4, ChunkOf("def")}, {2, ChunkOf("gh")}}),
            nullptr);
  // The two items for index 3 are not adjacent here and carry the same value, yet the build is
  // refused.
  EXPECT_EQ(SparseVector<unsigned short>::Build({{3, 1}, {7, 2}, {3, 1}}), nullptr);
  // UINT32_MAX is the smallest index that is refused for its size.
  EXPECT_EQ(SparseVector<unsigned short>::Build({{0, 1}, {UINT32_MAX, 2}}), nullptr);
  // The range check has to come before the bits are pushed, or this would loop 2^40 times.
  EXPECT_EQ(SparseVector<unsigned short>::Build({{uint64_t{1} << 40, 2}}), nullptr);
}

TEST(SparseVectorTest, RecordIsBitsThenValuesThenValueSize) {
  const auto v = SparseVector<unsigned short>::Build({{0, 0x0102}, {9, 0x0304}, {4, 0x0506}});
  ASSERT_NE(v, nullptr);
  const std::string record = PersistedBytes(*v);
  EXPECT_EQ(record.size(), v->GetSerializedSizeInBytes());
  // The values follow the index order 0, 4, 9 and not the order of the items, low byte first.
  // Their 6 bytes need 2 bytes of fill to reach 8.
  EXPECT_EQ(record, PersistedBytes(v->present()) + Le64(6) + "\x02\x01\x06\x05\x04\x03" +
                        std::string(2, '\0') + Le32(2));
  EXPECT_EQ(record.size() % 8, 4u);

  SparseVector<unsigned short> loaded;
  // The four extra bytes must not count: Load returns the length of the record, not of the chunk.
  ASSERT_EQ(loaded.Load(ChunkOf(record + "more")), record.size());
  EXPECT_TRUE(loaded.loaded());
  // The last index is 9, so 10 and 11 test the loaded vector past its end. Both outputs start at
  // 0, which lets absent indexes compare equal too.
  for (uint64_t i = 0; i < 12; ++i) {
    unsigned short expected = 0, value = 0;
    EXPECT_EQ(loaded.Get(i, &value), v->Get(i, &expected)) << i;
    EXPECT_EQ(value, expected) << i;
  }
  EXPECT_EQ(PersistedBytes(loaded), record);
}

// Random 5-byte blocks at 300 distinct indexes below 5000 are looked up in both the built and the
// loaded vector. The fixed seed makes a failure repeatable.
TEST(SparseVectorTest, ChunkValuesRoundTripAgainstAMap) {
  std::mt19937 random(17);
  std::map<uint64_t, std::string> expected;
  // The loop counts map entries, not draws, because a repeated index only overwrites its earlier
  // value.
  while (expected.size() < 300) {
    std::string value(5, '\0');
    for (char& c : value) c = static_cast<char>(random());
    expected[random() % 5000] = value;
  }
  std::vector<std::pair<uint64_t, MemoryChunk>> items;
  for (const auto& [index, value] : expected) items.emplace_back(index, ChunkOf(value));
  // The map yields its items sorted, so they are shuffled to give Build some sorting to do.
  std::shuffle(items.begin(), items.end(), random);
  const auto built = SparseVector<MemoryChunk>::Build(items);
  ASSERT_NE(built, nullptr);
  SparseVector<MemoryChunk> loaded;
  const std::string record = PersistedBytes(*built);
  ASSERT_EQ(loaded.Load(ChunkOf(record)), record.size());
  for (const SparseVector<MemoryChunk>* v : {built.get(), &loaded}) {
    EXPECT_EQ(v->value_size(), 5u);
    // Indexes 5000 and 5001 can never be in the map, so the loop also crosses the end of the bits.
    for (uint64_t i = 0; i <= 5001; ++i) {
      MemoryChunk value;
      const auto it = expected.find(i);
      ASSERT_EQ(v->Get(i, &value), it != expected.end()) << i;
      if (it != expected.end()) {
        ASSERT_EQ(Bytes(value), it->second) << i;
      }
    }
  }
}

TEST(SparseVectorTest, LoadRefusesRecordsThatDoNotHoldTogether) {
  const auto v = SparseVector<unsigned short>::Build({{0, 7}, {3, 8}, {4, 9}});
  ASSERT_NE(v, nullptr);
  const std::string bits = PersistedBytes(v->present());
  // The explicit length 6 keeps the zero bytes, which would otherwise end the literal at its
  // second byte.
  const std::string values = Le64(6) + std::string("\x07\0\x08\0\x09\0", 6) + std::string(2, '\0');
  const std::string good = bits + values + Le32(2);
  // Three indexes are present, so 2-byte values need 6 bytes. Lengths 4 and 8 miss that, and width
  // 4 would need 12. Width 1 with 3 bytes does match in size, so only the width check for 2-byte
  // values can refuse it. The last entry claims 1000 bytes that the chunk does not have.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"values of a value too few", bits + Le64(4) + std::string("\x07\0\x08\0", 4) +
                                        std::string(4, '\0') + Le32(2)},
      {"values of a value too many", bits + Le64(8) + std::string(8, '\x01') + Le32(2)},
      {"value size 4 for 2-byte values", bits + values + Le32(4)},
      {"value size 1", bits + Le64(3) + "abc" + std::string(5, '\0') + Le32(1)},
      {"values longer than the chunk", bits + Le64(1000) + std::string(8, '\0') + Le32(2)},
  };
  for (size_t n = 0; n < good.size(); ++n) {  // every truncation, the final u32 included
    cases.emplace_back("cut to " + std::to_string(n), good.substr(0, n));
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    SparseVector<unsigned short> loaded;
    // A good record is loaded first, so the checks below show that a refused load clears the
    // earlier state instead of keeping it.
    ASSERT_NE(loaded.Load(ChunkOf(good)), 0u);
    EXPECT_EQ(loaded.Load(ChunkOf(bytes)), 0u);
    EXPECT_FALSE(loaded.loaded());
    EXPECT_FALSE(loaded.Contains(0));
    EXPECT_EQ(loaded.present().size(), 0u);
    EXPECT_EQ(loaded.GetSerializedSizeInBytes(), 0u);
  }

  // A bit vector without its rank index (the image of one never built)
  // cannot be looked up.
  MemoryChunk image;
  // build() is deliberately not called on this vector, so its image has no rank index.
  BitVector plain;
  for (bool bit : {true, false, true}) ASSERT_TRUE(plain.push_back(bit));
  plain.WriteToMemoryChunk(&image);
  // An aligned model record put together by hand: length, image, zero fill. The outer remainder
  // turns a fill of 8 into 0 when the image already ends on a multiple of 8.
  const std::string unindexed = Le64(image.GetSize()) + Bytes(image) +
                                std::string((8 - image.GetSize() % 8) % 8, '\0');
  SparseVector<unsigned short> loaded;
  // Two set bits times width 2 equal the 4 value bytes, so the size check has no reason to refuse
  // this record.
  EXPECT_EQ(loaded.Load(ChunkOf(unindexed + Le64(4) + "abcd" + std::string(4, '\0') + Le32(2))),
            0u);
}

// Builds a vector without Build: the caller supplies the bits, already indexed by build(), and the
// packed values.
TEST(SparseVectorTest, AVectorFromPartsSharesItsValues) {
  auto bits = std::make_unique<BitVector>();
  for (bool bit : {false, true, true}) ASSERT_TRUE(bits->push_back(bit));
  ASSERT_TRUE(bits->build(false, false));
  const MemoryChunk values = ChunkOf("xxyy");
  SparseVector<MemoryChunk> v(2, std::move(bits), values);
  EXPECT_TRUE(v.loaded());
  MemoryChunk value;
  // Of the bits 011, one is set before index 2, so its value starts at 1 x 2 = 2, which is where
  // \"yy\" lies.
  ASSERT_TRUE(v.Get(2, &value));
  EXPECT_EQ(Bytes(value), "yy");
  EXPECT_EQ(value.GetConstBasePointer(), values.GetConstBasePointer() + 2);  // a window

  SparseVector<MemoryChunk> empty;
  EXPECT_FALSE(empty.loaded());
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  // The persister is usable, so the refusal comes from the vector not being loaded.
  EXPECT_FALSE(empty.Persist(&persister));
  EXPECT_FALSE(empty.Get(0, &value));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
