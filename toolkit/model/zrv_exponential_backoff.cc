/*
 * Keeps a delay in seconds that grows on failure and clears on success, and turns it into a
 * randomly shortened wait when a block is dispatched. One mutex guards both the delay and the
 * calls to the random source. It is released before the block is passed on, so an override may run
 * the block at once and the block may call back into this object.
 */
#include "toolkit/model/zrv_exponential_backoff.h"

#include <cmath>
#include <cstdlib>
#include <utility>

ZRVExponentialBackoff::ZRVExponentialBackoff()
    : ZRVExponentialBackoff([] { return static_cast<uint32_t>(arc4random()); }) {}

ZRVExponentialBackoff::ZRVExponentialBackoff(RandomSource random) : random_(std::move(random)) {}

void ZRVExponentialBackoff::increase() {
  std::lock_guard<std::mutex> lock(mu_);
  // Doubling 0 gives 0, so the lower bound is what starts the sequence at 1.
  double next = current_backoff_ * 2;
  if (next < kMinimumBackoff) next = kMinimumBackoff;
  if (next > kMaximumBackoff) next = kMaximumBackoff;
  current_backoff_ = next;
}

void ZRVExponentialBackoff::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  current_backoff_ = 0;
}

double ZRVExponentialBackoff::currentBackoff() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_backoff_;
}

// The caller must hold `mu_`; locking it here again would deadlock, since the mutex is not
// recursive.
double ZRVExponentialBackoff::RandomFactorLocked() {
  return static_cast<double>(random_()) / 4294967295.0;
}

double ZRVExponentialBackoff::randomFactor() {
  std::lock_guard<std::mutex> lock(mu_);
  return RandomFactorLocked();
}

void ZRVExponentialBackoff::dispatchBlock_onDispatchQueue(
    platform::DispatchBlock block, std::shared_ptr<platform::DispatchQueue> queue) {
  double delay;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Without a backoff there is nothing to draw: the system's random
    // source costs a system call, and every translation passes here.
    delay = current_backoff_ == 0 ? 0 : RandomFactorLocked() * current_backoff_;
  }
  dispatchBlock_onDispatchQueue_afterDelay(std::move(block), std::move(queue), delay);
}

void ZRVExponentialBackoff::dispatchBlock_onDispatchQueue_afterDelay(
    platform::DispatchBlock block, std::shared_ptr<platform::DispatchQueue> queue, double delay) {
  if (!block) return;
  if (queue == nullptr) queue = platform::GlobalQueue();
  // Not-a-number and negative delays mean no wait.
  double nanoseconds = std::isfinite(delay) && delay > 0 ? std::trunc(delay * 1e9) : 0;
  // The largest int64_t is about 9.22e18, so the cast below cannot overflow.
  if (nanoseconds > 9e18) nanoseconds = 9e18;  // stays within the clock's range
  queue->after(std::chrono::nanoseconds(static_cast<int64_t>(nanoseconds)), std::move(block));
}
