#include "nlp/vesk/mt/trans_hyp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "gtest/gtest.h"

namespace vesk_mt {
namespace {

TEST(TransHypTest, ArraysFollowTheRecordZeroedAndAligned) {
  RecordPool pool;
  for (int num_values : {0, 1, 3, 8}) {
    for (int num_states : {0, 1, 2}) {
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

}  // namespace
}  // namespace vesk_mt
