// A fixed set of worker threads that run scheduled tasks in the order they
// were scheduled, for the engine paths that spread work over several threads
// when a caller hands them a pool.
//
// Tasks may be scheduled from any thread, including from a task. The
// destructor runs every task still queued and then joins the workers, so a
// pool must not be destroyed from one of its own tasks.
#ifndef UTIL_THREAD_THREAD_POOL_H_
#define UTIL_THREAD_THREAD_POOL_H_

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/functional/any_invocable.h"

namespace util {

class ThreadPool {
 public:
  // `num_threads` workers (at least one is started); `name` labels them in
  // diagnostics.
  ThreadPool(std::string name, int num_threads);
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void Schedule(absl::AnyInvocable<void() &&> task);

  int NumThreads() const { return static_cast<int>(workers_.size()); }
  const std::string& name() const { return name_; }

 private:
  void Work();

  const std::string name_;
  // std::mutex rather than absl::Mutex: the thread sanitizer sees a task
  // handed from the scheduling thread to a worker without abseil being
  // built for it.
  std::mutex mu_;
  std::condition_variable work_;
  // Guarded by mu_.
  std::deque<absl::AnyInvocable<void() &&>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace util

#endif  // UTIL_THREAD_THREAD_POOL_H_
