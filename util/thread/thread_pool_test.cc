#include "util/thread/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "absl/synchronization/blocking_counter.h"
#include "absl/synchronization/mutex.h"

namespace util {
namespace {

TEST(ThreadPoolTest, RunsEveryTaskOnItsWorkers) {
  ThreadPool pool("test", 4);
  EXPECT_EQ(pool.NumThreads(), 4);
  constexpr int kTasks = 200;
  absl::BlockingCounter done(kTasks);
  absl::Mutex mu;
  std::set<std::thread::id> threads;
  std::atomic<int> sum{0};
  for (int i = 0; i < kTasks; ++i) {
    // Move-only tasks are accepted.
    auto value = std::make_unique<int>(i);
    pool.Schedule([&, value = std::move(value)] {
      sum += *value;
      {
        absl::MutexLock lock(&mu);
        threads.insert(std::this_thread::get_id());
      }
      done.DecrementCount();
    });
  }
  done.Wait();
  EXPECT_EQ(sum.load(), kTasks * (kTasks - 1) / 2);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadPoolTest, DestructionRunsQueuedTasks) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool("drain", 1);
    absl::Mutex gate;
    gate.Lock();
    // The first task holds the only worker until the rest are queued.
    pool.Schedule([&] {
      absl::MutexLock lock(&gate);
      ++ran;
    });
    for (int i = 0; i < 10; ++i) pool.Schedule([&] { ++ran; });
    gate.Unlock();
  }
  EXPECT_EQ(ran.load(), 11);
}

TEST(ThreadPoolTest, AtLeastOneWorker) {
  ThreadPool pool("none", 0);
  EXPECT_EQ(pool.NumThreads(), 1);
  absl::BlockingCounter done(1);
  pool.Schedule([&] { done.DecrementCount(); });
  done.Wait();
}

}  // namespace
}  // namespace util
