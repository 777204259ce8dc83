/*
 * Exercises the memory behind the search: TransHyp records with their arrays in the same
 * allocation, the RecordPool that can hold them, and the NodeCache behind the nodes of the
 * search's maps. Except in the death test, every block taken from a pool goes back before the pool
 * leaves scope, because destroying a pool with blocks outstanding ends the process. The last test
 * runs a cached map and a heap map through the same random edits and compares them entry by entry.
 */
#include "nlp/vesk/mt/trans_hyp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_mt {
namespace {

TEST(TransHypTest, ArraysFollowTheRecordZeroedAndAligned) {
  RecordPool pool;
  for (int num_values : {0, 1, 3, 8}) {
    for (int num_states : {0, 1, 2}) {
      // The counts appear twice: the first pair goes to operator new, which must size the block
      // for the trailing arrays, the second to the constructor. They have to agree.
      std::unique_ptr<TransHyp> own(new (num_values, num_states) TransHyp(num_values, num_states));
      const std::shared_ptr<TransHyp> pooled = TransHyp::Create(&pool, num_values, num_states);
      for (TransHyp* hyp : {own.get(), pooled.get()}) {
        EXPECT_EQ(hyp->edge, nullptr);
        EXPECT_EQ(hyp->prev, nullptr);
        EXPECT_EQ(hyp->frontier, 0);
        uint32_t bits;
        std::memcpy(&bits, &hyp->score, sizeof(bits));
        EXPECT_EQ(bits, 0xff7fffffu);  // the lowest finite float
        const char* values = reinterpret_cast<const char*>(hyp->GetValues());
        const char* states = reinterpret_cast<const char*>(hyp->GetStates(num_values));
        EXPECT_EQ(values, reinterpret_cast<const char*>(hyp + 1));
        // The states start at the first multiple of 8 at or after the end of the values. Three
        // floats take 12 bytes, so the states start at byte 16; eight floats take 32, so no
        // padding is needed.
        EXPECT_GE(states, values + sizeof(float) * num_values);
        EXPECT_LT(states, values + sizeof(float) * num_values + 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(states) % 8, 0u);
        for (int i = 0; i < num_values; ++i) EXPECT_EQ(hyp->GetValues()[i], 0.0f);
        for (int i = 0; i < num_states; ++i) EXPECT_EQ(hyp->GetStates(num_values)[i], 0u);
        // Writing every slot stays inside the allocation (checked by the
        // sanitizer builds).
        for (int i = 0; i < num_states; ++i) hyp->GetStates(num_values)[i] = ~uint64_t{0};
      }
    }
  }
}

TEST(RecordPoolTest, FreedBlocksServeTheirSizeAgain) {
  RecordPool pool;
  void* a = pool.Allocate(40);
  void* b = pool.Allocate(48);  // the same size class
  void* c = pool.Allocate(8);
  EXPECT_NE(a, b);
  for (void* block : {a, b, c}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
  }
  pool.Deallocate(a, 40);
  pool.Trim(0);  // blocks are taken: nothing goes back
  // A request for 33 bytes gets the block freed as 40, so reuse goes by size class and not by
  // exact size.
  EXPECT_EQ(pool.Allocate(33), a);
  void* d = pool.Allocate(40);
  EXPECT_NE(d, a);
  // Blocks above the largest class come from the heap.
  void* large = pool.Allocate(RecordPool::kMaxBlock + 1);
  std::memset(large, 0, RecordPool::kMaxBlock + 1);
  pool.Deallocate(large, RecordPool::kMaxBlock + 1);
  // Even empty blocks are blocks of their own.
  void* empty = pool.Allocate(0);
  void* other = pool.Allocate(0);
  EXPECT_NE(other, empty);
  // The size given back need only fall in the block's class: a was last taken as 33, b as 48 and d
  // as 40.
  for (void* block : {a, b, d}) pool.Deallocate(block, 48);
  pool.Deallocate(c, 8);
  for (void* block : {empty, other}) pool.Deallocate(block, 0);
}

TEST(RecordPoolTest, ATrimmedPoolServesAgain) {
  RecordPool pool;
  {
    const std::shared_ptr<TransHyp> hyp = TransHyp::Create(&pool, 2, 1);
    hyp->prev = std::allocate_shared<BackPtr>(PoolAllocator<BackPtr>(&pool), 1);
    hyp->prev->hyps.push_back(TransHyp::Create(&pool, 2, 1));
  }
  // Dropping hyp also released its BackPtr and the record that one held, so no block is taken any
  // more and the trim may give memory back. The next Create must still work and find zeroed
  // values.
  pool.Trim(0);
  const std::shared_ptr<TransHyp> again = TransHyp::Create(&pool, 2, 1);
  EXPECT_EQ(again->GetValues()[1], 0.0f);
}

TEST(RecordPoolDeathTest, RecordsMustNotOutliveTheirPool) {
  EXPECT_DEATH(
      {
        RecordPool pool;
        pool.Allocate(8);
      },
      "records outlive their pool");
}

TEST(NodeCacheTest, GivenBlocksServeTheirSizeOnTheirThread) {
  void* a = NodeCache::Take(24);
  void* b = NodeCache::Take(NodeCache::kMaxBlock);
  for (void* block : {a, b}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
  }
  std::memset(b, 0, NodeCache::kMaxBlock);
  NodeCache::Give(a, 24);
  EXPECT_EQ(NodeCache::Take(32), a);  // the same size class
  NodeCache::Give(a, 32);
  // A block given on another thread serves that thread's next take.
  std::thread([b] {
    // The block was taken on the main thread, so giving it here moves it to this thread's cache.
    NodeCache::Give(b, NodeCache::kMaxBlock);
    void* again = NodeCache::Take(NodeCache::kMaxBlock - 1);
    EXPECT_EQ(again, b);
    NodeCache::Give(again, NodeCache::kMaxBlock - 1);
  }).join();
  NodeCache::Give(NodeCache::Take(24), 24);
}

// The maps of the search iterate in the same order whether their nodes
// come from the cache or from the heap: the search's results depend on it.
TEST(NodeAllocatorTest, MapsIterateLikeTheirHeapTwins) {
  using HeapSignatureMap = std::unordered_map<uint64_t, std::shared_ptr<BackPtr>>;
  using HeapCoverageMap = std::unordered_map<std::vector<bool>, HeapSignatureMap,
                                             std::hash<std::vector<bool>>, CoverageEqual>;
  // The fixed seed makes every run repeat the same edits.
  std::mt19937_64 rng(5);
  CoverageMap cached;
  HeapCoverageMap heap;
  for (int step = 0; step < 20000; ++step) {
    std::vector<bool> coverage(8);
    // Each of the 8 bits is set one time in four, and there are only 64 signatures, so keys repeat
    // often enough for erases and overwrites to hit.
    for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = (rng() & 3) == 0;
    const uint64_t signature = rng() % 64;
    if (rng() % 3 == 0) {
      auto c = cached.find(coverage);
      auto h = heap.find(coverage);
      ASSERT_EQ(c == cached.end(), h == heap.end());
      // Also skips the comparison below when it falls on such a step.
      if (c == cached.end()) continue;
      EXPECT_EQ(c->second.erase(signature), h->second.erase(signature));
      if (c->second.empty()) {
        cached.erase(c);
        heap.erase(h);
      }
    } else {
      // Both maps share one BackPtr, so comparing pointers is enough to match the entries.
      auto backptr = std::make_shared<BackPtr>(step);
      cached[coverage][signature] = backptr;
      heap[coverage][signature] = backptr;
    }
    if (step % 1000 != 0) continue;
    // Equal sizes must be asserted first, since the loop tests only the cached map's end while
    // advancing both iterators.
    ASSERT_EQ(cached.size(), heap.size());
    auto h = heap.begin();
    for (auto c = cached.begin(); c != cached.end(); ++c, ++h) {
      ASSERT_EQ(c->first, h->first);
      ASSERT_EQ(c->second.size(), h->second.size());
      auto hs = h->second.begin();
      for (auto cs = c->second.begin(); cs != c->second.end(); ++cs, ++hs) {
        ASSERT_EQ(cs->first, hs->first);
        ASSERT_EQ(cs->second, hs->second);
      }
    }
  }
}

}  // namespace
}  // namespace vesk_mt
