/*
 * Exercises the pool with counted tasks, checking that they run away from the calling thread and
 * that destruction does not drop queued ones.
 */
#include "util/thread/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "util/thread/blocking_counter.h"

namespace util {
namespace {

TEST(ThreadPoolTest, RunsEveryTaskOnItsWorkers) {
  ThreadPool pool("test", 4);
  EXPECT_EQ(pool.NumThreads(), 4);
  constexpr int kTasks = 200;
  BlockingCounter done(kTasks);
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::atomic<int> sum{0};
  for (int i = 0; i < kTasks; ++i) {
    // Move-only tasks are accepted.
    auto value = std::make_unique<int>(i);
    pool.Schedule([&, value = std::move(value)] {
      sum += *value;
      {
        std::lock_guard<std::mutex> lock(mu);
        threads.insert(std::this_thread::get_id());
      }
      // Comes last in the task, so that the sum and the thread set are complete once Wait returns.
      done.DecrementCount();
    });
  }
  done.Wait();
  // The values 0 to 199 add up to 200 * 199 / 2 = 19900.
  EXPECT_EQ(sum.load(), kTasks * (kTasks - 1) / 2);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadPoolTest, DestructionRunsQueuedTasks) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool("drain", 1);
    std::mutex gate;
    gate.lock();
    // The first task holds the only worker until the rest are queued.
    pool.Schedule([&] {
      std::lock_guard<std::mutex> lock(gate);
      ++ran;
    });
    for (int i = 0; i < 10; ++i) pool.Schedule([&] { ++ran; });
    gate.unlock();
  }
  // One gated task and ten queued ones; the destructor has joined the worker by now, so the count
  // is final.
  EXPECT_EQ(ran.load(), 11);
}

TEST(ThreadPoolTest, AtLeastOneWorker) {
  // The request for 0 is raised to 1; with no worker, Wait below would block forever.
  ThreadPool pool("none", 0);
  EXPECT_EQ(pool.NumThreads(), 1);
  util::BlockingCounter done(1);
  pool.Schedule([&] { done.DecrementCount(); });
  done.Wait();
}

}  // namespace
}  // namespace util
