#include "platform/dispatch/dispatch.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/operation_queue.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

TEST(SerialQueueTest, RunsBlocksOneAtATimeInOrder) {
  auto queue = CreateSerialQueue("test.serial");
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      inside.fetch_sub(1);
    });
  }
  queue->sync([] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
}

TEST(SerialQueueTest, KnowsItsOwnThreadAndFinishesQueuedWorkAfterRelease) {
  auto queue = CreateSerialQueue("test.current");
  EXPECT_FALSE(queue->isCurrent());
  bool inside = false;
  queue->sync([&] { inside = queue->isCurrent(); });
  EXPECT_TRUE(inside);
  EXPECT_EQ(queue->label(), "test.current");

  std::promise<void> ran;
  queue->async([] { std::this_thread::sleep_for(milliseconds(20)); });
  queue->async([&] { ran.set_value(); });
  queue.reset();
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(GlobalQueueTest, BlocksThatWaitOnEachOtherAllFinish) {
  // More mutually waiting blocks than cores: a fixed-size pool would hang.
  constexpr int kBlocks = 24;
  std::atomic<int> arrived{0};
  std::promise<void> all_done;
  std::atomic<int> finished{0};
  for (int i = 0; i < kBlocks; ++i) {
    GlobalQueue()->async([&] {
      arrived.fetch_add(1);
      while (arrived.load() < kBlocks) std::this_thread::yield();
      if (finished.fetch_add(1) + 1 == kBlocks) all_done.set_value();
    });
  }
  EXPECT_EQ(all_done.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
}

TEST(MainQueueTest, RunsOnlyWhenTheMainThreadRunsItsLoop) {
  ASSERT_TRUE(IsMainThread());
  std::atomic<bool> ran{false};
  bool on_main = false;
  std::thread([&] {
    EXPECT_FALSE(IsMainThread());
    MainQueue()->async([&] {
      on_main = IsMainThread();
      ran = true;
    });
  }).join();
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(ran);  // nothing drains the main queue until its loop runs
  EXPECT_TRUE(RunMainLoopUntil([&] { return ran.load(); }, milliseconds(2000)));
  EXPECT_TRUE(on_main);
}

TEST(MainQueueTest, RunUntilTimesOutWhenTheConditionNeverHolds) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RunMainLoopUntil([] { return false; }, milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));
}

TEST(MainQueueTest, RunUntilSeesConditionsMadeTrueElsewhere) {
  std::atomic<bool> flag{false};
  auto start = std::chrono::steady_clock::now();
  std::thread([&] {
    std::this_thread::sleep_for(milliseconds(20));
    flag = true;  // nothing is queued on the main queue
  }).detach();
  EXPECT_TRUE(RunMainLoopUntil([&] { return flag.load(); }, milliseconds(5000)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
}

TEST(MainQueueTest, SyncFromTheMainThreadRunsAtOnce) {
  bool ran = false;
  MainQueue()->sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainQueueTest, StopEndsTheLoopAfterQueuedBlocks) {
  int ran = 0;
  MainQueue()->async([&] { ++ran; });
  MainQueue()->async([&] { ++ran; });
  std::thread([] {
    std::this_thread::sleep_for(milliseconds(20));
    StopMainLoop();
  }).detach();
  RunMainLoop();
  EXPECT_EQ(ran, 2);
}

TEST(DispatchAfterTest, RunsBlocksAfterTheirDelaysInDueOrder) {
  auto queue = CreateSerialQueue("test.after");
  std::mutex mu;
  std::vector<int> order;
  auto start = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::duration> last;
  // Far enough apart that a loaded machine pausing this thread between the
  // two calls cannot make the second block due first.
  queue->after(milliseconds(300), [&] {
    { std::lock_guard<std::mutex> l(mu); order.push_back(2); }
    last.set_value(std::chrono::steady_clock::now() - start);
  });
  queue->after(milliseconds(30), [&] { std::lock_guard<std::mutex> l(mu); order.push_back(1); });
  auto f = last.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_GE(f.get(), milliseconds(300));
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchAfterTest, BlocksAlreadyDueKeepTheirPlaceAmongQueuedOnes) {
  auto queue = CreateSerialQueue("test.after.due");
  std::vector<int> order;
  std::promise<void> done;
  queue->after(milliseconds(0), [&] { order.push_back(1); });
  queue->async([&] { order.push_back(2); });
  queue->after(milliseconds(-5), [&] { order.push_back(3); });
  queue->async([&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchAfterTest, ABlockDueBeforeTheTimerWakesRunsOnTime) {
  // The timer sleeps until the hour-long block is due, whether or not it is
  // called off; blocks due sooner must still wake it.
  auto queue = CreateSerialQueue("test.after.sooner");
  const DelayedBlockToken far = queue->after(std::chrono::hours(1), [] {});
  std::promise<void> first;
  queue->after(milliseconds(20), [&] { first.set_value(); });
  ASSERT_EQ(first.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(CancelDelayedBlock(far));
  const DelayedBlockToken later = queue->after(std::chrono::hours(2), [] {});
  std::promise<void> second;
  queue->after(milliseconds(20), [&] { second.set_value(); });
  ASSERT_EQ(second.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(CancelDelayedBlock(later));
}

// Calls `on_destroy` when destroyed: a stand-in for what a block captures.
struct DestroyProbe {
  explicit DestroyProbe(std::function<void()> f) : on_destroy(std::move(f)) {}
  ~DestroyProbe() { on_destroy(); }
  std::function<void()> on_destroy;
};

TEST(DispatchAfterTest, CancelledBlocksNeverRunAndAreReleasedAtOnce) {
  auto queue = CreateSerialQueue("test.after.cancel");
  const size_t waiting = WaitingDelayedBlockCount();
  std::atomic<int> ran{0};
  bool released = false;
  // The block's captures are destroyed by the cancel; one of them calls
  // back into dispatch from its destructor, which must not wait on the
  // timer's lock.
  auto probe = std::make_shared<DestroyProbe>([&] {
    released = true;
    EXPECT_FALSE(CancelDelayedBlock(kNoDelayedBlock));
    EXPECT_EQ(WaitingDelayedBlockCount(), waiting);
  });
  const DelayedBlockToken cancelled =
      queue->after(std::chrono::hours(1), [&ran, probe] { ++ran; });
  probe.reset();
  EXPECT_NE(cancelled, kNoDelayedBlock);
  EXPECT_EQ(WaitingDelayedBlockCount(), waiting + 1);
  EXPECT_TRUE(CancelDelayedBlock(cancelled));
  EXPECT_TRUE(released);
  EXPECT_EQ(WaitingDelayedBlockCount(), waiting);

  // A block that has reached its queue, one called off before and "none"
  // cannot be called off; a block due at once never waits.
  std::promise<void> done;
  const DelayedBlockToken fired = queue->after(milliseconds(1), [&] {
    ++ran;
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(CancelDelayedBlock(fired));
  EXPECT_FALSE(CancelDelayedBlock(cancelled));
  EXPECT_FALSE(CancelDelayedBlock(kNoDelayedBlock));
  EXPECT_EQ(queue->after(milliseconds(0), [&] { ++ran; }), kNoDelayedBlock);
  queue->sync([] {});
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(WaitingDelayedBlockCount(), waiting);
}

// Blocks called off from several threads while others fall due: each
// either runs once or is called off, never both, and none is left waiting.
TEST(DispatchAfterTest, CancellingWhileBlocksFallDueRunsEachAtMostOnce) {
  auto queue = CreateSerialQueue("test.after.race");
  const size_t waiting = WaitingDelayedBlockCount();
  constexpr int kBlocks = 400;
  std::vector<std::atomic<int>> runs(kBlocks);
  std::vector<DelayedBlockToken> tokens(kBlocks);
  for (int i = 0; i < kBlocks; ++i) {
    tokens[i] =
        queue->after(std::chrono::microseconds(50 * (i % 20) + 1), [&runs, i] { ++runs[i]; });
  }
  std::vector<std::atomic<bool>> cancelled(kBlocks);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kBlocks; i += 4) cancelled[i] = CancelDelayedBlock(tokens[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(RunMainLoopUntil([&] { return WaitingDelayedBlockCount() == waiting; },
                               std::chrono::seconds(5)));
  queue->sync([] {});
  for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(runs[i] + (cancelled[i] ? 1 : 0), 1) << i;
}

// The threads of the process, as the kernel lists them.
size_t ThreadCount() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(SerialQueueTest, StartsItsThreadWithItsFirstBlock) {
  // In a child process of its own, where no other test's threads come and go.
  EXPECT_EXIT(
      {
        const size_t before = ThreadCount();
        std::vector<std::shared_ptr<DispatchQueue>> queues;
        for (int i = 0; i < 8; ++i) queues.push_back(CreateSerialQueue("test.idle"));
        if (ThreadCount() != before) std::_Exit(1);
        queues[0]->sync([] {});
        queues[0]->sync([] {});
        std::_Exit(ThreadCount() == before + 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  // A queue dropped with blocks still queued runs them all.
  std::promise<void> last;
  {
    auto dropped = CreateSerialQueue("test.dropped");
    dropped->async([] { std::this_thread::sleep_for(milliseconds(20)); });
    dropped->async([&] { last.set_value(); });
  }
  EXPECT_EQ(last.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(OperationQueueTest, RunsOneOperationAtATimeIncludingAsyncOnes) {
  auto underlying = CreateSerialQueue("test.ops.underlying");
  auto ops = OperationQueue::Create("test.ops", underlying);
  std::vector<std::string> log;
  std::mutex mu;
  auto note = [&](std::string s) { std::lock_guard<std::mutex> l(mu); log.push_back(std::move(s)); };

  bool ran_on_underlying = false;
  ops->addAsyncOperation([&](std::function<void()> finish) {
    ran_on_underlying = underlying->isCurrent();
    note("a-start");
    // Finishes later from another thread; the next operation waits for it.
    std::thread([&, finish] {
      std::this_thread::sleep_for(milliseconds(30));
      note("a-end");
      finish();
      finish();  // a second call is ignored
    }).detach();
  });
  ops->addOperation([&] { note("b"); });
  ops->addOperation([&] { note("c"); });
  ops->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ops->operationCount(), 0u);
  EXPECT_TRUE(ran_on_underlying);
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(log, (std::vector<std::string>{"a-start", "a-end", "b", "c"}));
}

TEST(OperationQueueTest, WaitOnAnIdleQueueReturnsAtOnce) {
  auto ops = OperationQueue::Create("test.idle");
  ops->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ops->maxConcurrentOperationCount(), 1);
}

}  // namespace
}  // namespace platform
