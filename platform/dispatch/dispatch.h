// Work queues in the style the toolkit is written against: serial queues with
// one worker each, a global concurrent queue, delayed dispatch, and a main queue
// drained by the process's run loop on the main thread.
#ifndef PLATFORM_DISPATCH_DISPATCH_H_
#define PLATFORM_DISPATCH_DISPATCH_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

using DispatchBlock = std::function<void()>;

// Names a block queued by DispatchQueue::after while it waits for its time;
// kNoDelayedBlock names none.
using DelayedBlockToken = uint64_t;
inline constexpr DelayedBlockToken kNoDelayedBlock = 0;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  virtual ~DispatchQueue() = default;

  // Queues `block`; it runs later on one of the queue's threads.
  virtual void async(DispatchBlock block) = 0;

  // Queues `block` and waits until it has run. Calling it for a serial queue
  // from that queue's own thread would wait forever and is a programming error.
  void sync(DispatchBlock block);

  // Queues `block` once `delay` has passed. The block waits on the
  // process's timer thread, which holds it (and what it captures) until it
  // is due or called off (CancelDelayedBlock); the answer names it for that.
  // A block already due goes straight onto the queue: its answer is
  // kNoDelayedBlock.
  DelayedBlockToken after(std::chrono::nanoseconds delay, DispatchBlock block);

  // True when the calling thread is running a block of this queue.
  virtual bool isCurrent() const = 0;

  const std::string& label() const { return label_; }

 protected:
  explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
};

// A new serial queue: blocks run one at a time, in the order queued, on a
// worker thread of the queue's own. Blocks still queued when the last
// reference goes away still run.
std::shared_ptr<DispatchQueue> CreateSerialQueue(std::string label);

// The process-wide concurrent queue. Blocks may run in parallel; the pool grows
// when every worker is busy, so blocks that wait on each other do not starve.
std::shared_ptr<DispatchQueue> GlobalQueue();

// The main queue: its blocks run on the main thread, in order, whenever the
// main thread runs its run loop (RunMainLoop*, below).
std::shared_ptr<DispatchQueue> MainQueue();

// Calls off the delayed block `token` while it still waits for its time:
// it never runs, and it is destroyed before this returns (on the calling
// thread, outside the timer's lock, so its captures may call back into
// dispatch). Answers whether it was called off; false for a block already
// handed to its queue (it runs, or has run), for one called off before and
// for kNoDelayedBlock. Callable from any thread; a block that was handed on
// at the same moment runs, so one that must not act late checks its own
// state when it runs.
bool CancelDelayedBlock(DelayedBlockToken token);

// The delayed blocks of the process still waiting for their time (for
// tests that check nothing stays armed).
size_t WaitingDelayedBlockCount();

// True on the process's main thread (the thread that started the process).
bool IsMainThread();

// Runs the main queue on the main thread until `done` holds or `timeout`
// passes. Returns whether `done` held. `done` is checked after every block and
// every few milliseconds, so it may wait on work of other threads.
bool RunMainLoopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout);

// Runs the main queue on the main thread until StopMainLoop() is called.
void RunMainLoop();

// Ends RunMainLoop() (callable from any thread).
void StopMainLoop();

}  // namespace platform

#endif  // PLATFORM_DISPATCH_DISPATCH_H_
