/*
 * Checks which bits a key sets, how a filter is sized, and that an image survives a round trip or
 * is refused. The class does not expose its bits, so the tests reach them through the image: they
 * persist a filter to read single bits and load hand-built images to set them. Random keys and
 * arrays come from fixed seeds, so each run sees the same data.
 */
#include "i18n/input/engine/lib/internal/existence_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;

// `bits` must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t RotateRight(uint64_t h, int bits) { return (h >> bits) | (h << (64 - bits)); }

// An image written field by field: probe count, bit count, array.
std::string Image(int32_t num_hashes, uint64_t num_bits, const std::string& array) {
  std::string padded = array;
  // Rounds the array up to a multiple of 8, as 7 bytes to 8, while the length field keeps the
  // unpadded size.
  padded.resize((array.size() + 7) / 8 * 8, '\0');
  return Le32(static_cast<uint32_t>(num_hashes)) + Le32(0) + Le64(num_bits) +
         Le64(array.size()) + padded;
}

bool BitSet(const ExistenceFilter& filter, uint64_t bit) {
  // Read back through the image, whose array follows the 24 header bytes.
  const std::string bytes = PersistedBytes(filter);
  return (bytes[24 + bit / 8] >> (bit % 8)) & 1;
}

TEST(ExistenceFilterTest, ProbesAreRotationsOfTheKey) {
  ExistenceFilter filter;
  filter.Initialize(3, 7);  // 56 bits
  const uint64_t key = 0x0123456789ABCDEFull;
  EXPECT_FALSE(filter.Exists(key));
  filter.Insert(key);
  EXPECT_TRUE(filter.Exists(key));
  const uint64_t probes[] = {key % 56, RotateRight(key, 8) % 56, RotateRight(key, 16) % 56};
  int set = 0;
  for (uint64_t bit = 0; bit < 56; ++bit) set += BitSet(filter, bit);
  for (uint64_t bit : probes) EXPECT_TRUE(BitSet(filter, bit)) << bit;
  // At most 3 and not exactly 3, because two probes may fall on the same bit.
  EXPECT_LE(set, 3);

  // Exists stops at the first clear probe: only the first probe's bit set.
  ExistenceFilter first_only;
  std::string array(7, '\0');
  array[probes[0] / 8] = static_cast<char>(1 << (probes[0] % 8));
  ASSERT_GT(first_only.Load(ChunkOf(Image(3, 56, array))), 0u);
  // 56 is a multiple of 8, and the low bytes EF and CD of the first two probes leave 7 and 5
  // modulo 8. The second probe thus falls on another bit, which is clear.
  EXPECT_FALSE(first_only.Exists(key));
}

TEST(ExistenceFilterTest, ProbesPastTheEighthRepeatTheFirstEight) {
  // A loaded probe count of two billion answers as eight do, at once.
  std::mt19937_64 random(5);
  std::string array(13, '\0');
  // Random bytes set about half of the 104 bits, so the comparison is not made on an array that is
  // all clear or all set.
  for (char& c : array) c = static_cast<char>(random());
  ExistenceFilter eight, many;
  ASSERT_GT(eight.Load(ChunkOf(Image(8, 104, array))), 0u);
  ASSERT_GT(many.Load(ChunkOf(Image(2000000000, 104, array))), 0u);
  // The count is kept as loaded and only the walk is cut to eight, so persisting gives the same
  // number back below.
  EXPECT_EQ(many.num_hashes(), 2000000000);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t key = random();
    EXPECT_EQ(many.Exists(key), eight.Exists(key)) << key;
  }
  // Insert has to stop after eight probes as well, or this call would loop two billion times.
  many.Insert(42);
  EXPECT_TRUE(many.Exists(42));
  EXPECT_EQ(PersistedBytes(many).substr(0, 4), Le32(2000000000));
}

TEST(ExistenceFilterTest, NoProbesContainEverything) {
  ExistenceFilter filter;
  filter.Initialize(0, 1);
  // All 8 bits are clear, yet each key is found: without a probe there is no clear bit to refuse
  // it.
  for (uint64_t key : {uint64_t{0}, uint64_t{42}, ~uint64_t{0}}) EXPECT_TRUE(filter.Exists(key));
}

TEST(ExistenceFilterTest, OptimalSizing) {
  // No keys gives the fallback of one probe over 8 bits. The other two rows reach 268 bytes by
  // different ways: 255 is first raised to 256 for its shared factors, while 256 goes straight to
  // the steps of 4.
  struct Case {
    int32_t keys;
    double rate;
    int32_t num_hashes;
    uint64_t num_bits;
  } cases[] = {
      {0, 0.01, 1, 8},
      {212, 0.01, 7, 268 * 8},  // 255 bytes -> 256 -> 268
      {213, 0.01, 7, 268 * 8},  // 256 bytes, a power of two -> 268
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ExistenceFilter filter;
    filter.InitializeWithOptimalParameters(c.keys, c.rate);
    EXPECT_EQ(filter.num_hashes(), c.num_hashes);
    EXPECT_EQ(filter.num_bits(), c.num_bits);
  }
  // These sizes are held only to the two rules for the byte count, not to exact numbers.
  for (int32_t keys : {1, 10, 1000, 12345, 100000}) {
    for (double rate : {0.1, 0.01, 0.001}) {
      ExistenceFilter filter;
      filter.InitializeWithOptimalParameters(keys, rate);
      const uint64_t bytes = filter.num_bits() / 8;
      // Clearing the lowest set bit leaves 0 for a power of two.
      EXPECT_NE(bytes & (bytes - 1), 0u) << keys << " " << rate << ": a power of two";
      EXPECT_TRUE(bytes % 3 != 0 && bytes % 5 != 0 && bytes % 17 != 0) << keys << " " << rate;
    }
  }
}

TEST(ExistenceFilterTest, PersistsAndLoadsWithItsOwnBits) {
  ExistenceFilter filter;
  filter.InitializeWithOptimalParameters(100, 0.01);
  std::mt19937_64 random(7);
  std::vector<uint64_t> keys;
  for (int i = 0; i < 100; ++i) {
    keys.push_back(random());
    filter.Insert(keys.back());
  }
  const std::string bytes = PersistedBytes(filter);
  EXPECT_EQ(bytes.size(), filter.GetSerializedSizeInBytes());
  MemoryChunk chunk = ChunkOf(bytes);
  ExistenceFilter loaded;
  // Load returns the bytes it used, which must be the whole image with its fill.
  EXPECT_EQ(loaded.Load(chunk), bytes.size());
  chunk.SetZeroMemory();  // the loaded filter keeps bits of its own
  // An inserted key must always be found; only keys that were not inserted may be answered
  // wrongly.
  for (uint64_t key : keys) EXPECT_TRUE(loaded.Exists(key));
  EXPECT_EQ(loaded.num_hashes(), filter.num_hashes());

  // The copy shares its bits at first, so its first write must split them and leave the image of
  // `loaded` as it was.
  ExistenceFilter copy(loaded);
  copy.Insert(1);
  EXPECT_EQ(PersistedBytes(loaded), bytes) << "a copy writes into bits of its own";
}

TEST(ExistenceFilterTest, RefusesMalformedImages) {
  // 24 header bytes and 2 array bytes padded to 8 make 32. The cuts below fall after the probe
  // count (8), after the bit count (16) and after the first array byte (25).
  const std::string good = Image(2, 16, std::string(2, '\0'));
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"probe count only", good.substr(0, 8)},
      {"no array", good.substr(0, 16)},
      {"truncated array", good.substr(0, 25)},
      {"array length beyond the chunk", Image(2, 16, "").substr(0, 16) + Le64(1000)},
      {"bit count beyond the array", Image(2, 17, std::string(2, '\0'))},
      {"bit count 0", Image(2, 0, std::string(2, '\0'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExistenceFilter filter;
    EXPECT_EQ(filter.Load(ChunkOf(c.bytes)), 0u);
    // A refused load must not leave a filter that passes for initialized.
    EXPECT_FALSE(filter.initialized());
  }
  ExistenceFilter filter;
  // The uncut image loads, so the rows above fail because of what was changed in them.
  EXPECT_EQ(filter.Load(ChunkOf(good)), good.size());
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
