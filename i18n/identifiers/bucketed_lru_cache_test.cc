/*
 * Checks the cache's bucket count, replacement order, clock wrap and locking. A new entry is
 * stamped with the current clock without advancing it, while a hit or a replaced equal key
 * advances the clock first; the replacement tests rely on this.
 */
#include "i18n/identifiers/bucketed_lru_cache.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/hash/hash.h"
#include "gtest/gtest.h"

namespace i18n_identifiers {
namespace {

using Cache = BucketedLruCache<std::string, int, absl::Hash<std::string>>;

TEST(BucketedLruCacheTest, Geometry) {
  // (424 + 8) / 9 is 48, and a tenth entry already needs a second bucket.
  EXPECT_EQ(Cache(424).num_buckets(), 48u);
  EXPECT_EQ(Cache(9).num_buckets(), 1u);
  EXPECT_EQ(Cache(10).num_buckets(), 2u);
  Cache empty(0);
  empty.Insert("a", 1);
  int value = 0;
  EXPECT_FALSE(empty.Lookup("a", &value));
}

// With one bucket the replacement order is fully visible.
TEST(BucketedLruCacheTest, ReplacesLeastRecentlyUsedEntry) {
  Cache cache(9);
  for (int i = 0; i < 9; ++i) cache.Insert("k" + std::to_string(i), i);
  int value = -1;
  for (int i = 0; i < 9; ++i) {
    if (i == 4) continue;
    ASSERT_TRUE(cache.Lookup("k" + std::to_string(i), &value));
    EXPECT_EQ(value, i);
  }
  // The nine inserts left the stamps at 0 and the lookups gave the others 1 to 8, so k4 has the
  // lowest stamp.
  cache.Insert("new", 100);
  EXPECT_FALSE(cache.Lookup("k4", &value));
  ASSERT_TRUE(cache.Lookup("new", &value));
  EXPECT_EQ(value, 100);
  for (int i = 0; i < 9; ++i) {
    if (i != 4) {
      EXPECT_TRUE(cache.Lookup("k" + std::to_string(i), &value));
    }
  }
  // An equal key is replaced in place.
  cache.Insert("k0", 7);
  ASSERT_TRUE(cache.Lookup("k0", &value));
  EXPECT_EQ(value, 7);
}

// Hundreds of uses wrap the 8-bit clock; recency must survive the halving.
TEST(BucketedLruCacheTest, RecencySurvivesClockWrap) {
  Cache cache(9);
  for (int i = 0; i < 9; ++i) cache.Insert("k" + std::to_string(i), i);
  int value = 0;
  // These 800 hits pass 255 several times; the stamps are then halved and the clock restarts at
  // 128, so k0 stays lowest at 0.
  for (int round = 0; round < 100; ++round) {
    for (int i = 1; i < 9; ++i) cache.Lookup("k" + std::to_string(i), &value);
  }
  cache.Insert("new", 1);
  EXPECT_FALSE(cache.Lookup("k0", &value));
  EXPECT_TRUE(cache.Lookup("k8", &value));
}

TEST(BucketedLruCacheTest, ConcurrentUse) {
  // 40 keys compete for 18 slots, so the threads keep evicting one another's entries while a hit
  // must still match its key.
  Cache cache(18);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      int value = 0;
      for (int i = 0; i < 2000; ++i) {
        const std::string key = std::to_string((i + t) % 40);
        if (cache.Lookup(key, &value)) {
          EXPECT_EQ(std::to_string(value), key);
        } else {
          cache.Insert(key, (i + t) % 40);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace i18n_identifiers
