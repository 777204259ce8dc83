/*
 * Tests the bit vector against plain arrays of the same bits, both as built and after a trip
 * through its persisted record. Helpers make repeatable bits, build a vector from them and compare
 * rank and select answers. The remaining tests cover the record layout, which indexes exist, when
 * a vector can persist, and what happens to damaged or misaligned records and on a move. Most
 * loads take a temporary chunk, so they also depend on the vector keeping its bytes alive.
 */
#include "i18n/input/engine/lib/internal/bit_vector.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;

// The seed is passed in, so a failing case can be run again with the same bits.
std::vector<bool> RandomBits(size_t n, double density, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution one(density);
  std::vector<bool> bits(n);
  for (size_t i = 0; i < n; ++i) bits[i] = one(random);
  return bits;
}

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns one.
BitVector Built(const std::vector<bool>& bits, bool select0, bool select1) {
  BitVector v;
  for (bool bit : bits) EXPECT_TRUE(v.push_back(bit));
  EXPECT_TRUE(v.build(select0, select1));
  return v;
}

// Every rank and select answer against a plain array of the same bits.
void ExpectAnswersOf(const std::vector<bool>& bits, const BitVector& v) {
  // A wrong size stops the check here, since the loops below index the vector by the array's size.
  ASSERT_EQ(v.size(), bits.size());
  std::vector<size_t> zeros, ones;
  for (size_t i = 0; i < bits.size(); ++i) {
    ASSERT_EQ(v[i], bits[i]) << i;
    // Bit i is added to its list only after this line, so the list holds just the ones before i,
    // which is what rank counts.
    ASSERT_EQ(v.rank1(i), ones.size()) << i;
    (bits[i] ? ones : zeros).push_back(i);
  }
  ASSERT_EQ(v.rank1(bits.size()), ones.size());
  // A position beyond the end counts as size().
  EXPECT_EQ(v.rank1(bits.size() + 100), ones.size());
  ASSERT_EQ(v.num_1s(), ones.size());
  ASSERT_EQ(v.num_0s(), zeros.size());
  for (size_t j = 0; j < zeros.size(); ++j) ASSERT_EQ(v.select0(j), zeros[j]) << j;
  for (size_t j = 0; j < ones.size(); ++j) ASSERT_EQ(v.select1(j), ones[j]) << j;
  // Past the last 0 or 1 bit: size().
  EXPECT_EQ(v.select0(zeros.size()), bits.size());
  EXPECT_EQ(v.select1(ones.size() + 7), bits.size());
}

TEST(BitVectorTest, RankAndSelectMatchAPlainArrayBuiltAndLoaded) {
  // The sizes sit on and around multiples of 64 and 512, where words and rank blocks end.
  // Densities 0 and 1 leave one of the two select lists empty.
  const size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4113, 70001};
  const double densities[] = {0.0, 0.02, 0.5, 0.98, 1.0};
  unsigned seed = 1;
  for (size_t n : sizes) {
    for (double density : densities) {
      SCOPED_TRACE(testing::Message() << n << " bits, density " << density);
      const std::vector<bool> bits = RandomBits(n, density, seed++);
      const BitVector built = Built(bits, true, true);
      ExpectAnswersOf(bits, built);
      // The library's image, written and mapped back in place.
      const MemoryChunk record = ChunkOf(PersistedBytes(built));
      BitVector loaded;
      // The record fills the whole chunk, so the returned count must equal the chunk's size, fill
      // included.
      ASSERT_EQ(loaded.Load(record), record.GetSize());
      ExpectAnswersOf(bits, loaded);
    }
  }
}

TEST(BitVectorTest, RecordIsTheLengthTheLibrarysImageAndFill) {
  const BitVector v = Built({true, false, true, true, false}, false, true);
  MemoryChunk image;
  v.WriteToMemoryChunk(&image);
  ASSERT_NE(image.GetSize(), 0u);
  const uint64_t length = image.GetSize();
  const std::string expected =
      Le64(length) + Bytes(image) + std::string((8 - length % 8) % 8, '\0');
  EXPECT_EQ(PersistedBytes(v), expected);
  EXPECT_EQ(v.GetSerializedSizeInBytes(), expected.size());

  // Loaded, it reports the same size and persists the same bytes, read in
  // place from the chunk it was loaded from.
  const MemoryChunk chunk = ChunkOf(expected + "trailing record");
  BitVector loaded;
  // Load returns the length of its own record and not that of the chunk, so a caller can go on to
  // the bytes that follow.
  ASSERT_EQ(loaded.Load(chunk), expected.size());
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), expected.size());
  EXPECT_EQ(PersistedBytes(loaded), expected);
  // The bits are 1 0 1 1 0: three ones lie before position 4, and the third one, index 2, is at
  // position 3.
  EXPECT_EQ(loaded.rank1(4), 3u);
  EXPECT_EQ(loaded.select1(2), 3u);
}

TEST(BitVectorTest, IndexesFollowTheBuild) {
  const std::vector<bool> bits = RandomBits(1500, 0.3, 9);
  const struct {
    bool select0, select1;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.select0 << c.select1);
    BitVector loaded;
    ASSERT_NE(loaded.Load(ChunkOf(PersistedBytes(Built(bits, c.select0, c.select1)))), 0u);
    EXPECT_TRUE(loaded.has_rank_index());
    EXPECT_EQ(loaded.has_select0_index(), c.select0);
    EXPECT_EQ(loaded.has_select1_index(), c.select1);
    // Rank does not depend on which select indexes were asked for, so a build without them gives
    // the same answer.
    EXPECT_EQ(loaded.rank1(1000), Built(bits, false, false).rank1(1000));
    // A select the vector has no index for answers size().
    if (!c.select0) {
      EXPECT_EQ(loaded.select0(3), bits.size());
    }
    if (!c.select1) {
      EXPECT_EQ(loaded.select1(3), bits.size());
    }
  }
}

TEST(BitVectorTest, OnlyABuiltOrLoadedVectorPersists) {
  BitVector v;
  ASSERT_TRUE(v.push_back(true));
  ASSERT_TRUE(v.push_back(false));
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_EQ(v.GetSerializedSizeInBytes(), 0u);  // never built: no image
  EXPECT_FALSE(v.Persist(&persister));
  EXPECT_EQ(v.rank1(1), 0u);  // and no rank index
  // There is a 1 bit at position 0, but without a select index the answer is size(), here 2.
  EXPECT_EQ(v.select1(0), 2u);

  ASSERT_TRUE(v.build(false, false));
  const uint64_t built_size = v.GetSerializedSizeInBytes();
  EXPECT_NE(built_size, 0u);
  EXPECT_FALSE(v.Persist(nullptr));
  // A bit added after the build drops the image until the next build.
  ASSERT_TRUE(v.push_back(true));
  EXPECT_EQ(v.GetSerializedSizeInBytes(), 0u);
  EXPECT_FALSE(v.Persist(&persister));
  ASSERT_TRUE(v.build(false, true));
  // The third bit still fits the first 64-bit word, so the image grows through the select index
  // that this build adds.
  EXPECT_GT(v.GetSerializedSizeInBytes(), built_size);
  EXPECT_EQ(v.select1(1), 2u);

  // A loaded vector's bits are read-only.
  BitVector loaded;
  ASSERT_NE(loaded.Load(ChunkOf(PersistedBytes(v))), 0u);
  // Both changes are refused before the bits are touched, so the size below is still 3.
  EXPECT_FALSE(loaded.push_back(true));
  EXPECT_FALSE(loaded.build(true, true));
  EXPECT_EQ(loaded.size(), 3u);
}

TEST(BitVectorTest, DamagedRecordsAreRefusedAndLeaveTheVectorAsItWas) {
  const std::vector<bool> bits = RandomBits(2000, 0.4, 5);
  const std::string good = PersistedBytes(Built(bits, true, true));
  const std::vector<bool> old_bits = {false, true, true};
  BitVector v;
  // The vector starts with a good load of three bits, so each refusal below can be seen to leave
  // them alone.
  ASSERT_NE(v.Load(ChunkOf(PersistedBytes(Built(old_bits, true, true)))), 0u);

  std::vector<std::pair<std::string, std::string>> damaged;
  // Cuts at every byte through the first 64, then at every 61st to keep the number of cases small.
  for (size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 61)) {
    damaged.emplace_back("cut to " + std::to_string(n), good.substr(0, n));
  }
  // Only good.size() - 8 bytes follow the length, so this one claims 8 too many.
  damaged.emplace_back("length past the chunk", Le64(good.size()) + good.substr(8));
  // Adding this length to a cursor would wrap around in 64 bits; it must be refused by comparison
  // with the bytes that remain.
  damaged.emplace_back("length of 2^64 - 1", Le64(UINT64_MAX) + good.substr(8));
  damaged.emplace_back("length one short", Le64(good.size() - 9) + good.substr(8));
  // Inside the image (after the 8-byte length): the word count of its bits,
  // their number, the count of ones, a rank entry, a select entry.
  const size_t units_bytes = (bits.size() + 63) / 64 * 8;
  // Skips the record's length and the image's word count, 8 bytes each, then the words. For 2000
  // bits that is 32 words or 256 bytes, giving offset 272.
  const size_t after_units = 8 + 8 + units_bytes;
  // Changes one bit of one byte in a copy, so the damaged records differ from the good one in a
  // single place each.
  auto flipped = [&](size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  damaged.emplace_back("word count", flipped(8));
  // 2000 is 0x7D0, and the flip makes it 0x7C0, or 1984. That many bits need 31 words, while the
  // image holds 32.
  damaged.emplace_back("bit count", flipped(after_units));
  damaged.emplace_back("count of ones", flipped(after_units + 4));
  damaged.emplace_back("rank entry", flipped(after_units + 8 + 8 + 12));
  damaged.emplace_back("select entry", flipped(good.size() - 12));
  // An image with a byte more than the vector is refused too.
  damaged.emplace_back("trailing byte",
                       Le64(good.size() - 8 + 8) + good.substr(8) + std::string(8, '\0'));

  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    // The same vector is used for all records, so damage done by one refusal would show in the
    // checks that follow.
    EXPECT_EQ(v.Load(ChunkOf(bytes)), 0u);
    ASSERT_EQ(v.size(), old_bits.size());
    EXPECT_EQ(v.select1(1), 2u);
  }
}

TEST(BitVectorTest, ImagesAreMappedOnlyAtAnEightByteBoundary) {
  const std::string record = PersistedBytes(Built({true, true, false}, false, false));
  // Four bytes of padding put the record at offset 4 and its image at offset 12, which is not a
  // multiple of 8. The same record at offset 0 has its image at 8 and loads.
  const MemoryChunk padded = ChunkOf(std::string(4, '\0') + record);
  BitVector v;
  EXPECT_EQ(v.Load(padded.GetSubChunk(4, record.size())), 0u);
  EXPECT_EQ(v.Load(ChunkOf(record)), record.size());
}

TEST(BitVectorTest, MovingHandsOverTheBitsAndTheImage) {
  const std::vector<bool> bits = RandomBits(700, 0.5, 3);
  BitVector from;
  // The source is a loaded vector, so the move has to hand over the chunk together with the bits
  // that lie in it.
  ASSERT_NE(from.Load(ChunkOf(PersistedBytes(Built(bits, true, true)))), 0u);
  const uint64_t size = from.GetSerializedSizeInBytes();
  BitVector to(std::move(from));
  ExpectAnswersOf(bits, to);
  EXPECT_EQ(to.GetSerializedSizeInBytes(), size);
  EXPECT_EQ(from.size(), 0u);  // NOLINT: a moved-from vector is empty
  EXPECT_EQ(from.GetSerializedSizeInBytes(), 0u);
  // The source is no longer marked as loaded, so it accepts bits again.
  EXPECT_TRUE(from.push_back(true));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
