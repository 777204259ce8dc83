/*
 * Checks the backoff arithmetic without real waiting: a subclass overrides the virtual delayed
 * dispatch to record the computed delay and run the block at once, and a lambda supplies chosen
 * random values, so the expected delays are known beforehand. The last test uses the real dispatch
 * and has to drive the main loop while it waits for its blocks.
 */
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "toolkit/model/zrv_exponential_backoff.h"

namespace {

using std::chrono::milliseconds;

// Records the delays instead of waiting them out.
class RecordingBackoff : public ZRVExponentialBackoff {
 public:
  using ZRVExponentialBackoff::ZRVExponentialBackoff;
  // The dispatch without an explicit delay ends in this virtual call, so the value seen here
  // already includes the random factor. The block runs on the calling thread, which lets a test
  // check its counters straight away.
  void dispatchBlock_onDispatchQueue_afterDelay(platform::DispatchBlock block,
                                                std::shared_ptr<platform::DispatchQueue>,
                                                double delay) override {
    delays.push_back(delay);
    block();
  }
  std::vector<double> delays;
};

TEST(ZRVExponentialBackoffTest, DelayDoublesFromOneUpToSixty) {
  ZRVExponentialBackoff backoff([] { return 0u; });
  EXPECT_EQ(backoff.currentBackoff(), 0);
  // Doubling 32 gives 64, which is cut to 60; from there 120 is cut the same way, so more failures
  // change nothing.
  const double expected[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
  for (double delay : expected) {
    backoff.increase();
    EXPECT_EQ(backoff.currentBackoff(), delay);
  }
  backoff.reset();
  EXPECT_EQ(backoff.currentBackoff(), 0);
  backoff.increase();
  EXPECT_EQ(backoff.currentBackoff(), 1);
}

TEST(ZRVExponentialBackoffTest, RandomFactorCoversBothEnds) {
  uint32_t next = 0;
  ZRVExponentialBackoff backoff([&] { return next; });
  next = 0;
  EXPECT_EQ(backoff.randomFactor(), 0.0);
  next = 0xFFFFFFFFu;
  EXPECT_EQ(backoff.randomFactor(), 1.0);
  // The divisor is the largest 32-bit value, so this draw lands about 1.2e-10 above one half and
  // needs a tolerance, unlike the two ends.
  next = 0x80000000u;
  EXPECT_NEAR(backoff.randomFactor(), 0.5, 1e-9);

  ZRVExponentialBackoff system_random;
  for (int i = 0; i < 100; ++i) {
    double f = system_random.randomFactor();
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
}

TEST(ZRVExponentialBackoffTest, DispatchWaitsARandomFractionOfTheDelay) {
  uint32_t next = 0xFFFFFFFFu;
  int draws = 0;
  RecordingBackoff backoff([&] {
    ++draws;
    return next;
  });
  int runs = 0;
  backoff.dispatchBlock_onDispatchQueue([&] { ++runs; }, nullptr);  // fresh: no wait at all
  for (int i = 0; i < 10; ++i) backoff.increase();
  backoff.dispatchBlock_onDispatchQueue([&] { ++runs; }, nullptr);  // factor 1: the whole delay
  // About a quarter of the 32-bit range, so the 60 second delay shrinks to about 15.
  next = 0x40000000u;
  backoff.dispatchBlock_onDispatchQueue([&] { ++runs; }, nullptr);
  next = 0;
  backoff.dispatchBlock_onDispatchQueue([&] { ++runs; }, nullptr);
  backoff.reset();
  next = 0xFFFFFFFFu;
  backoff.dispatchBlock_onDispatchQueue([&] { ++runs; }, nullptr);  // reset: immediate again
  EXPECT_EQ(runs, 5);
  // Only the delays of a backoff draw from the random source.
  EXPECT_EQ(draws, 3);
  ASSERT_EQ(backoff.delays.size(), 5u);
  EXPECT_EQ(backoff.delays[0], 0.0);
  EXPECT_EQ(backoff.delays[1], 60.0);
  EXPECT_NEAR(backoff.delays[2], 15.0, 1e-6);
  EXPECT_EQ(backoff.delays[3], 0.0);
  EXPECT_EQ(backoff.delays[4], 0.0);
}

TEST(ZRVExponentialBackoffTest, BlocksRunOnTheGivenQueue) {
  ZRVExponentialBackoff backoff;
  auto queue = platform::CreateSerialQueue("test.backoff");
  std::atomic<bool> ran{false};
  std::atomic<bool> on_queue{false};
  backoff.dispatchBlock_onDispatchQueue(
      [&] {
        // Stored before `ran`, so that once the wait below sees `ran`, this value is already in
        // place.
        on_queue = queue->isCurrent();
        ran = true;
        platform::MainQueue()->async([] {});  // wakes the main loop
      },
      queue);
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return ran.load(); }, milliseconds(5000)));
  EXPECT_TRUE(on_queue);

  // An explicit short delay on the main queue.
  bool delayed = false;
  backoff.dispatchBlock_onDispatchQueue_afterDelay([&] { delayed = true; }, platform::MainQueue(),
                                                   0.02);
  EXPECT_FALSE(delayed);
  EXPECT_TRUE(platform::RunMainLoopUntil([&] { return delayed; }, milliseconds(5000)));
}

}  // namespace
