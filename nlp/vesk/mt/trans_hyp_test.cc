#include "nlp/vesk/mt/trans_hyp.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "gtest/gtest.h"

namespace vesk_mt {
namespace {

TEST(TransHypTest, ArraysFollowTheRecordZeroedAndAligned) {
  for (int num_values : {0, 1, 3, 8}) {
    for (int num_states : {0, 1, 2}) {
      std::unique_ptr<TransHyp> hyp(new (num_values, num_states) TransHyp(num_values, num_states));
      EXPECT_EQ(hyp->edge, nullptr);
      EXPECT_EQ(hyp->prev, nullptr);
      EXPECT_EQ(hyp->frontier, 0);
      uint32_t bits;
      std::memcpy(&bits, &hyp->score, sizeof(bits));
      EXPECT_EQ(bits, 0xff7fffffu);  // the lowest finite float
      const char* values = reinterpret_cast<const char*>(hyp->GetValues());
      const char* states = reinterpret_cast<const char*>(hyp->GetStates(num_values));
      EXPECT_EQ(values, reinterpret_cast<const char*>(hyp.get() + 1));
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

}  // namespace
}  // namespace vesk_mt
