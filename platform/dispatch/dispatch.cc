#include "platform/dispatch/dispatch.h"

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <glog/logging.h>

namespace platform {
namespace {

// Captured during static initialization, which runs on the initial thread.
const std::thread::id g_main_thread_id = std::this_thread::get_id();

thread_local const DispatchQueue* t_current_queue = nullptr;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const DispatchQueue* q) : saved_(t_current_queue) {
    t_current_queue = q;
  }
  ~CurrentQueueScope() { t_current_queue = saved_; }

 private:
  const DispatchQueue* saved_;
};

// State shared between a serial queue and its worker, so the worker can finish
// the queued blocks after the queue object itself is gone.
//
// An idle worker sleeps on a semaphore rather than a condition variable: a
// thread woken from a condition variable takes the lock back marked as
// contended, so that releasing it costs one more system call, and every
// block handed to an idle worker paid for it.
struct SerialState {
  SerialState() { ::sem_init(&wake, 0, 0); }
  ~SerialState() { ::sem_destroy(&wake); }
  SerialState(const SerialState&) = delete;
  SerialState& operator=(const SerialState&) = delete;

  // Called with `mu` held: whether the worker sleeps (or is about to) and
  // must be woken, once the lock is released, by Wake().
  bool TakeSleeper() {
    const bool was = sleeping;
    sleeping = false;
    return was;
  }
  void Wake() { ::sem_post(&wake); }

  std::mutex mu;
  std::deque<DispatchBlock> blocks;
  bool closed = false;
  // The worker starts with the first block: many queues never get one, and
  // every thread started costs the process page-table work on all the
  // processors it runs on.
  bool started = false;
  // Set by the worker before it waits on `wake`; whoever clears it posts
  // `wake` once, so the semaphore never counts more than one.
  bool sleeping = false;
  sem_t wake;
};

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label)
      : DispatchQueue(std::move(label)), state_(std::make_shared<SerialState>()) {}

  ~SerialQueue() override {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->closed = true;
      wake = state_->TakeSleeper();
    }
    if (wake) state_->Wake();
  }

  void async(DispatchBlock block) override {
    bool start = false;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->blocks.push_back(std::move(block));
      start = !state_->started;
      state_->started = true;
      wake = state_->TakeSleeper();
    }
    if (wake) state_->Wake();
    if (start) {
      std::thread([state = state_, self = static_cast<const DispatchQueue*>(this)] {
        Run(*state, self);
      }).detach();
    }
  }

  bool isCurrent() const override { return t_current_queue == this; }

 private:
  static void Run(SerialState& state, const DispatchQueue* self) {
    CurrentQueueScope scope(self);
    for (;;) {
      DispatchBlock block;
      {
        std::unique_lock<std::mutex> lock(state.mu);
        while (!state.closed && state.blocks.empty()) {
          state.sleeping = true;
          lock.unlock();
          while (::sem_wait(&state.wake) != 0 && errno == EINTR) {
          }
          lock.lock();
        }
        if (state.blocks.empty()) return;  // closed and drained
        block = std::move(state.blocks.front());
        state.blocks.pop_front();
      }
      block();
    }
  }

  std::shared_ptr<SerialState> state_;
};

class ConcurrentQueue final : public DispatchQueue {
 public:
  static constexpr int kMaxWorkers = 64;

  explicit ConcurrentQueue(std::string label) : DispatchQueue(std::move(label)) {}

  void async(DispatchBlock block) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      blocks_.push_back(std::move(block));
      if (idle_ == 0 && workers_ < kMaxWorkers) {
        ++workers_;
        std::thread([this] { Run(); }).detach();  // the global queue is never freed
        return;
      }
    }
    cv_.notify_one();  // outside the lock, which the woken worker takes at once
  }

  bool isCurrent() const override { return t_current_queue == this; }

 private:
  void Run() {
    CurrentQueueScope scope(this);
    for (;;) {
      DispatchBlock block;
      {
        std::unique_lock<std::mutex> lock(mu_);
        ++idle_;
        cv_.wait(lock, [&] { return !blocks_.empty(); });
        --idle_;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      block();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<DispatchBlock> blocks_;
  int workers_ = 0;
  int idle_ = 0;
};

class MainDispatchQueue final : public DispatchQueue {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{5};

  // The main thread sleeps on a semaphore, as serial-queue workers do.
  MainDispatchQueue() : DispatchQueue("main") { ::sem_init(&wake_, 0, 0); }

  void async(DispatchBlock block) override {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mu_);
      blocks_.push_back(std::move(block));
      wake = TakeSleeper();
    }
    if (wake) ::sem_post(&wake_);
  }

  bool isCurrent() const override { return IsMainThread(); }

  // Runs blocks until `done` holds, the deadline passes or StopMainLoop() is
  // called once the queue is empty; `*stopped` tells the last case. With
  // `poll`, `done` is also looked at every few milliseconds.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::steady_clock::time_point deadline, bool poll, bool* stopped) {
    for (;;) {
      if (done()) return true;
      DispatchBlock block;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (blocks_.empty() && !stop_) {
          // Wakes now and then to look at `done` again: it may be made true
          // by work on other threads that queues nothing here.
          const auto wake = poll ? std::min(deadline, std::chrono::steady_clock::now() +
                                                          kPollInterval)
                                 : deadline;
          sleeping_ = true;
          lock.unlock();
          const bool woken = SleepUntil(wake);
          lock.lock();
          // Not taken when the wait timed out; a wake-up posted meanwhile
          // only makes the next wait return at once.
          sleeping_ = false;
          if (blocks_.empty() && !stop_) {
            if (!woken && wake >= deadline) return done();
            continue;
          }
        }
        if (blocks_.empty()) {  // woken by StopMainLoop
          stop_ = false;
          if (stopped != nullptr) *stopped = true;
          return done();
        }
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      block();
    }
  }

  void Stop() {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
      wake = TakeSleeper();
    }
    if (wake) ::sem_post(&wake_);
  }

 private:
  bool TakeSleeper() {
    const bool was = sleeping_;
    sleeping_ = false;
    return was;
  }

  // Waits for a post until `when` (the steady clock is the monotonic one);
  // false when the time passed first.
  bool SleepUntil(std::chrono::steady_clock::time_point when) {
    const auto since_epoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    struct timespec at;
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
    for (;;) {
      if (::sem_clockwait(&wake_, CLOCK_MONOTONIC, &at) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  std::mutex mu_;
  std::deque<DispatchBlock> blocks_;
  bool stop_ = false;
  // Set while the main thread waits on `wake_`; cleared by whoever posts.
  bool sleeping_ = false;
  sem_t wake_;
};

MainDispatchQueue& MainQueueImpl() {
  static auto* queue = new std::shared_ptr<MainDispatchQueue>(std::make_shared<MainDispatchQueue>());
  return **queue;
}

// One thread that hands delayed blocks to their queues when they are due.
class DelayedDispatcher {
 public:
  static DelayedDispatcher& Get() {
    static auto* d = new DelayedDispatcher();
    return *d;
  }

  DelayedBlockToken Schedule(std::chrono::steady_clock::time_point when,
                             std::shared_ptr<DispatchQueue> queue, DispatchBlock block) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    const DelayedBlockToken token = next_token_++;
    due_.emplace(Key{when, token}, Entry{std::move(queue), std::move(block)});
    when_[token] = when;
    // The timer thread is woken only when the block is due before the time
    // it sleeps until: most blocks are time-outs that are called off long
    // before they are due, and waking the thread for each costs the process
    // two context switches.
    if (when < wake_at_) cv_.notify_one();
    return token;
  }

  bool Cancel(DelayedBlockToken token) {
    Entry cancelled;  // destroyed after the lock is released
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = when_.find(token);
      if (it == when_.end()) return false;
      auto entry = due_.find(Key{it->second, token});
      cancelled = std::move(entry->second);
      due_.erase(entry);
      when_.erase(it);
    }
    return true;
  }

  size_t Waiting() {
    std::lock_guard<std::mutex> lock(mu_);
    return due_.size();
  }

 private:
  // Due time first; blocks due at the same time keep the order they were
  // scheduled in.
  using Key = std::pair<std::chrono::steady_clock::time_point, DelayedBlockToken>;
  struct Entry {
    std::shared_ptr<DispatchQueue> queue;
    DispatchBlock block;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (due_.empty()) {
        wake_at_ = std::chrono::steady_clock::time_point::max();
        cv_.wait(lock);
        wake_at_ = std::chrono::steady_clock::time_point::min();
        continue;
      }
      auto first = due_.begin();
      if (std::chrono::steady_clock::now() < first->first.first) {
        // A block called off meanwhile leaves the thread to wake at its
        // time and find nothing due.
        wake_at_ = first->first.first;
        cv_.wait_until(lock, first->first.first);
        wake_at_ = std::chrono::steady_clock::time_point::min();
        continue;
      }
      Entry entry = std::move(first->second);
      when_.erase(first->first.second);
      due_.erase(first);
      lock.unlock();
      entry.queue->async(std::move(entry.block));
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, Entry> due_;
  std::unordered_map<DelayedBlockToken, std::chrono::steady_clock::time_point> when_;
  DelayedBlockToken next_token_ = kNoDelayedBlock + 1;
  bool started_ = false;
  // What the timer thread sleeps until while it waits. While it does not
  // wait it looks at the blocks again before it does, so no block need wake
  // it: the earliest time then.
  std::chrono::steady_clock::time_point wake_at_ = std::chrono::steady_clock::time_point::min();
};

}  // namespace

void DispatchQueue::sync(DispatchBlock block) {
  if (this == MainQueue().get() && IsMainThread()) {
    block();
    return;
  }
  CHECK(!isCurrent() || this == GlobalQueue().get())
      << "sync onto the current serial queue " << label();
  std::promise<void> done;
  async([&] {
    block();
    done.set_value();
  });
  done.get_future().wait();
}

DelayedBlockToken DispatchQueue::after(std::chrono::nanoseconds delay, DispatchBlock block) {
  // Already due: straight onto the queue, without a detour through the
  // timer thread.
  if (delay <= std::chrono::nanoseconds::zero()) {
    async(std::move(block));
    return kNoDelayedBlock;
  }
  return DelayedDispatcher::Get().Schedule(
      std::chrono::steady_clock::now() +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay),
      shared_from_this(), std::move(block));
}

std::shared_ptr<DispatchQueue> CreateSerialQueue(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> GlobalQueue() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(
      std::make_shared<ConcurrentQueue>("global"));
  return *queue;
}

std::shared_ptr<DispatchQueue> MainQueue() {
  return MainQueueImpl().shared_from_this();
}

bool CancelDelayedBlock(DelayedBlockToken token) {
  return DelayedDispatcher::Get().Cancel(token);
}

size_t WaitingDelayedBlockCount() { return DelayedDispatcher::Get().Waiting(); }

bool IsMainThread() { return std::this_thread::get_id() == g_main_thread_id; }

bool RunMainLoopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout) {
  CHECK(IsMainThread()) << "the main queue runs on the main thread only";
  return MainQueueImpl().RunUntil(done, std::chrono::steady_clock::now() + timeout,
                                  /*poll=*/true, nullptr);
}

void RunMainLoop() {
  CHECK(IsMainThread()) << "the main queue runs on the main thread only";
  bool stopped = false;
  while (!stopped) {
    MainQueueImpl().RunUntil([] { return false; },
                             std::chrono::steady_clock::now() + std::chrono::hours(1),
                             /*poll=*/false, &stopped);
  }
}

void StopMainLoop() { MainQueueImpl().Stop(); }

}  // namespace platform
