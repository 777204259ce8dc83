// A count that threads take down by one and that one thread waits on until
// it reaches zero: the work a caller spread over a pool is done.
//
// It rests on std::mutex and std::condition_variable rather than on
// abseil's synchronization, so that the thread sanitizer sees the waiting
// thread take what the workers wrote without abseil being built for it.
#ifndef UTIL_THREAD_BLOCKING_COUNTER_H_
#define UTIL_THREAD_BLOCKING_COUNTER_H_

#include <condition_variable>
#include <mutex>

namespace util {

class BlockingCounter {
 public:
  explicit BlockingCounter(int count) : count_(count) {}

  BlockingCounter(const BlockingCounter&) = delete;
  BlockingCounter& operator=(const BlockingCounter&) = delete;

  // Takes the count down by one, waking the waiter when it reaches zero.
  void DecrementCount() {
    std::lock_guard<std::mutex> lock(mu_);
    if (--count_ == 0) zero_.notify_all();
  }

  // Returns once the count is zero (at once for a count of zero or less).
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    zero_.wait(lock, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable zero_;
  int count_;
};

}  // namespace util

#endif  // UTIL_THREAD_BLOCKING_COUNTER_H_
