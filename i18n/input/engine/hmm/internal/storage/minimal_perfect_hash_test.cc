#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/darts_clone/darts_clone_trie_writer.h"
#include "util/hash/murmur.h"

namespace i18n_input::engine::hmm {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::Le64;
using chunk_bytes::PersistedBytes;

std::vector<std::string> MphRandomKeys(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::unordered_set<std::string> seen;
  std::vector<std::string> keys;
  while (keys.size() < n) {
    std::string key(1 + random() % 12, ' ');
    for (char& c : key) c = static_cast<char>(1 + random() % 255);
    if (seen.insert(key).second) keys.push_back(key);
  }
  return keys;
}

BitVector MphBits(size_t size, bool value) {
  BitVector bits;
  for (size_t i = 0; i < size; ++i) bits.push_back(value);
  bits.build(false, false);
  return bits;
}

// A record from its parts, as the hash writes it.
std::string MphRecord(uint64_t seed, uint32_t m, const BitVector& selector, const BitVector& rank) {
  return Le64(seed) + Le32(m) + Le32(0) + PersistedBytes(selector) + PersistedBytes(rank);
}

// Every key of the set gets its own number below n, before and after a
// persist and load, and the record reloads to the same bytes.
TEST(MinimalPerfectHashTest, NumbersEveryKeyOnceAcrossPersistAndLoad) {
  for (size_t n : {0, 1, 5, 100, 5000}) {
    SCOPED_TRACE(n);
    const std::vector<std::string> keys = MphRandomKeys(n, static_cast<uint32_t>(n) + 7);
    const std::vector<absl::string_view> views(keys.begin(), keys.end());
    const MinimalPerfectHash built = tools::input_engine::BuildMinimalPerfectHash(views);
    ASSERT_TRUE(built.IsLoaded());
    EXPECT_EQ(built.Size(), n);

    std::unordered_map<std::string, uint32_t> numbers;
    std::unordered_set<uint32_t> used;
    for (const std::string& key : keys) {
      const uint32_t number = built.GetMinimalPerfectHash(key.data(), key.size());
      EXPECT_LT(number, n);
      EXPECT_TRUE(used.insert(number).second) << "number " << number << " given twice";
      numbers[key] = number;
    }

    const std::string bytes = PersistedBytes(built);
    ASSERT_EQ(bytes.size(), built.GetSerializedSizeInBytes());
    MinimalPerfectHash loaded;
    ASSERT_EQ(loaded.Load(ChunkOf(bytes)), bytes.size());
    EXPECT_EQ(loaded.Size(), n);
    for (const std::string& key : keys) {
      EXPECT_EQ(loaded.GetMinimalPerfectHash(key.data(), key.size()), numbers[key]);
    }
    EXPECT_EQ(PersistedBytes(loaded), bytes);
  }
}

// With equal selector bits the first probe is taken, with different bits
// the second; the number is the probe's rank (all rank bits set, so the
// rank is the probe itself).
TEST(MinimalPerfectHashTest, SelectorBitsChooseTheProbe) {
  constexpr uint32_t m = 7;
  const std::string key = "probe";
  const uint64_t h = ZARVOx_util_hash::MurmurHash64WithSeed(key.data(), key.size(), 42);
  const uint32_t p0 = static_cast<uint32_t>(h) % m;
  const uint32_t p1 = m + static_cast<uint32_t>(h >> 32) % m;

  const MinimalPerfectHash equal(42, m, MphBits(2 * m, false), MphBits(2 * m, true));
  EXPECT_EQ(equal.GetMinimalPerfectHash(key.data(), key.size()), p0);

  BitVector selector;
  for (uint32_t i = 0; i < 2 * m; ++i) selector.push_back(i == p1);
  selector.build(false, false);
  const MinimalPerfectHash differ(42, m, std::move(selector), MphBits(2 * m, true));
  EXPECT_EQ(differ.GetMinimalPerfectHash(key.data(), key.size()), p1);
  EXPECT_EQ(differ.Size(), 2 * m);
}

TEST(MinimalPerfectHashTest, UnloadedHashAnswersZero) {
  MinimalPerfectHash hash;
  EXPECT_FALSE(hash.IsLoaded());
  EXPECT_EQ(hash.Size(), 0u);
  EXPECT_EQ(hash.GetMinimalPerfectHash("a", 1), 0u);
  EXPECT_EQ(hash.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(PersistedBytes(hash), "");
}

// Records whose queries would divide by zero or read past a vector are
// refused, as are short ones; a failed load leaves the hash unloaded.
TEST(MinimalPerfectHashTest, RefusesUnsoundAndShortRecords) {
  const std::string sound = MphRecord(3, 4, MphBits(8, false), MphBits(8, true));
  const struct {
    const char* name;
    std::string record;
  } cases[] = {
      {"zero buckets", MphRecord(3, 0, MphBits(8, false), MphBits(8, true))},
      {"short selector", MphRecord(3, 4, MphBits(7, false), MphBits(8, true))},
      {"short rank vector", MphRecord(3, 4, MphBits(8, false), MphBits(7, true))},
      {"no rank vector", sound.substr(0, 16 + PersistedBytes(MphBits(8, false)).size())},
      {"seed only", sound.substr(0, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MinimalPerfectHash hash;
    ASSERT_NE(hash.Load(ChunkOf(sound)), 0u);
    EXPECT_EQ(hash.Load(ChunkOf(c.record)), 0u);
    EXPECT_FALSE(hash.IsLoaded());
    EXPECT_EQ(hash.GetMinimalPerfectHash("a", 1), 0u);
  }
  for (size_t length = 0; length < sound.size(); ++length) {
    MinimalPerfectHash hash;
    EXPECT_EQ(hash.Load(ChunkOf(sound.substr(0, length))), 0u) << length;
  }
  // Parts handed over directly follow the same rules.
  EXPECT_FALSE(MinimalPerfectHash(3, 0, MphBits(8, false), MphBits(8, true)).IsLoaded());
  EXPECT_FALSE(MinimalPerfectHash(3, 5, MphBits(8, false), MphBits(8, true)).IsLoaded());
}

}  // namespace
}  // namespace i18n_input::engine::hmm
