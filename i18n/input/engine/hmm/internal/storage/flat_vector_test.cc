// FlatVector: packing, its record, and the checks of its loader.
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace flat_vector_test {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;

// The width is the bit length of the largest value. In {5, 1, 7} the 7 needs 3 bits, so the mask
// is 7; all zeros need no bits and no words.
TEST(FlatVectorTest, WidthAndMaskFollowTheLargestValue) {
  const struct {
    std::vector<uint32_t> values;
    uint32_t width;
    uint32_t mask;
  } cases[] = {
      {{}, 0, 0},
      {{0, 0, 0}, 0, 0},
      {{5, 1, 7}, 3, 7},
      {{8}, 4, 15},
      {{0xFFFFFFFF}, 32, 0xFFFFFFFF},
      {{0x80000000, 1}, 32, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    FlatVector<32> v(c.values);
    EXPECT_EQ(v.bit_width(), c.width) << ::testing::PrintToString(c.values);
    EXPECT_EQ(v.mask(), c.mask);
    ASSERT_EQ(v.size(), c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(v.at(i), c.values[i]);
  }

  // 2^40 has bit 40 set and so needs 41 bits. Entry 1 then holds bits 41 to 81 and crosses the
  // 64-bit word boundary.
  const uint64_t big = uint64_t{1} << 40;
  FlatVector<64> v64(std::vector<uint64_t>{3, big, 17});
  EXPECT_EQ(v64.bit_width(), 41u);
  EXPECT_EQ(v64.at(1), big);
  // At full width the mask cannot come from shifting 1 by 64, which is undefined in C++, so this
  // width is tried on its own.
  FlatVector<64> full(std::vector<uint64_t>{UINT64_MAX, 0});
  EXPECT_EQ(full.bit_width(), 64u);
  EXPECT_EQ(full.mask(), UINT64_MAX);
  EXPECT_EQ(full.at(0), UINT64_MAX);
  EXPECT_EQ(full.at(1), 0u);
}

TEST(FlatVectorTest, EntriesStraddleWordsAndTheRecordIsPadded) {
  // 13 entries of 5 bits: 65 bits in 3 words; entry 6 holds bits 30 to 34.
  std::vector<uint32_t> values(13, 0);
  // The low two bits, 11, land in bits 30 and 31 of word 0, and the high three, 101, start word 1.
  values[6] = 0b10111;
  // Entry 12 starts at bit 60, and 16 has just its bit 4 set, so stream bit 64 is set: bit 0 of
  // the third word.
  values[12] = 16;
  FlatVector<32> v(values);
  ASSERT_EQ(v.bit_width(), 5u);
  EXPECT_EQ(v.words().GetSize(), 12u);
  EXPECT_EQ(Bytes(v.words()), Le32(0b11u << 30) + Le32(0b101) + Le32(1));
  EXPECT_EQ(v.at(6), 0b10111u);
  EXPECT_EQ(v.at(12), 16u);
  // The 8 header bytes and 12 word bytes make 20, and the fill brings them to 24.
  EXPECT_EQ(v.GetSerializedSizeInBytes(), 24u);
  EXPECT_EQ(PersistedBytes(v),
            Le32(13) + Le32(5) + Bytes(v.words()) + std::string(4, '\0'));
}

// Random vectors of every width survive persisting and loading in place,
// with the 64-bit form crossing its word boundary too.
template <int W>
void ExpectRoundTrips(uint32_t seed) {
  using Word = typename FlatVector<W>::Word;
  std::mt19937_64 random(seed);
  for (uint32_t width = 0; width <= W; ++width) {
    // Shifting by the full word size is undefined, so that width takes its mask from the
    // complement of zero.
    const Word mask = width == W ? ~Word{0} : (Word{1} << width) - 1;
    std::vector<Word> values(1 + random() % 70);
    for (Word& value : values) value = static_cast<Word>(random()) & mask;
    // Random values alone might all fall short of the top bit, and Build would then choose a
    // smaller width than the one under test.
    values[random() % values.size()] = mask;  // the width is reached
    FlatVector<W> built(values);
    ASSERT_EQ(built.bit_width(), width);

    // The four extra bytes show that the loader stops at the record's own end and does not count
    // what follows.
    const MemoryChunk record = ChunkOf(PersistedBytes(built) + "tail");
    FlatVector<W> loaded;
    uint64_t cursor = 0;
    ASSERT_EQ(storage_utils::LoadModelFromMemoryChunkAligned(record, 8, &cursor, &loaded),
              built.GetSerializedSizeInBytes());
    EXPECT_EQ(cursor, built.GetSerializedSizeInBytes());
    // At width 0 there are no words whose address could be compared.
    if (width > 0) {
      EXPECT_EQ(loaded.words().GetConstBasePointer(), record.GetConstBasePointer() + 8)
          << "read in place";
    }
    ASSERT_EQ(loaded.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(loaded.at(i), values[i]) << "width " << width << " entry " << i;
    }
  }
}

TEST(FlatVectorTest, RoundTripsAtEveryWidth) {
  ExpectRoundTrips<32>(1);
  ExpectRoundTrips<64>(2);
}

TEST(FlatVectorTest, IndexPastTheEndAnswersFalse) {
  FlatVector<32> v(std::vector<uint32_t>{4, 9});
  uint32_t value = 77;
  EXPECT_TRUE(v.at(1, &value));
  EXPECT_EQ(value, 9u);
  // 2^32 would turn into index 0 if it were cut to 32 bits, and would then wrongly find an entry.
  for (uint64_t index : {uint64_t{2}, uint64_t{1} << 32, UINT64_MAX}) {
    value = 77;
    EXPECT_FALSE(v.at(index, &value)) << index;
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(v.at(index), 0u);
  }
  // The null pointer is not written, because the bounds check returns first.
  EXPECT_FALSE(FlatVector<64>().at(0, nullptr));
}

TEST(FlatVectorTest, LoadRefusesMalformedRecordsAndKeepsTheVector) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no width", Le32(1)},
      {"width above 32", Le32(1) + Le32(33) + Le64(0)},
      {"width far above 32", Le32(1) + Le32(0xFFFFFFFF) + Le64(0)},
      {"words missing", Le32(3) + Le32(5)},
      {"words cut short", Le32(13) + Le32(5) + Le64(0)},
      {"fill cut short", Le32(13) + Le32(5) + Le64(0) + Le32(0)},
      // 2^32 bits: a 32-bit product would wrap to a record of no words.
      {"2^32 bits", Le32(0x80000000) + Le32(2)},
      {"2^32 bits of width 32", Le32(0x8000000) + Le32(32)},
  };
  // The vector starts with entries of its own, so a refused load that had overwritten any part of
  // it would show.
  for (const auto& c : cases) {
    FlatVector<32> v(std::vector<uint32_t>{6, 2});
    EXPECT_EQ(v.Load(ChunkOf(c.bytes)), 0u) << c.name;
    EXPECT_EQ(v.size(), 2u) << c.name;
    EXPECT_EQ(v.at(0), 6u) << c.name;
  }
  FlatVector<64> v;
  EXPECT_EQ(v.Load(ChunkOf(Le32(1) + Le32(65) + Le64(0))), 0u);
  EXPECT_EQ(v.Load(ChunkOf(Le32(1) + Le32(64) + Le64(UINT64_MAX))), 16u);
  EXPECT_EQ(v.at(0), UINT64_MAX);
}

TEST(FlatVectorTest, EmptyRecordsAreEightBytes) {
  for (const std::string& bytes : {Le32(0) + Le32(0), Le32(5) + Le32(0), Le32(0) + Le32(17)}) {
    FlatVector<32> v(std::vector<uint32_t>{1});
    EXPECT_EQ(v.Load(ChunkOf(bytes)), 8u);
    EXPECT_EQ(v.GetSerializedSizeInBytes(), 8u);
    // Five entries of width 0 read as 0 without any word behind them; with no entries, index 0 is
    // past the end and also gives 0.
    EXPECT_EQ(v.at(v.size() == 0 ? 0 : v.size() - 1), 0u);
  }
  EXPECT_EQ(PersistedBytes(FlatVector<64>()), Le32(0) + Le32(0));
}

}  // namespace
}  // namespace flat_vector_test
}  // namespace i18n_input::engine::hmm
