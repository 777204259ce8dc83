// Spaces out repeated work after failures: each dispatch waits a uniformly
// random fraction of a delay that doubles with every failure, from 1 up to 60
// seconds, and drops to 0 after a success.
#ifndef TOOLKIT_MODEL_ZRV_EXPONENTIAL_BACKOFF_H_
#define TOOLKIT_MODEL_ZRV_EXPONENTIAL_BACKOFF_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/dispatch.h"

class ZRVExponentialBackoff {
 public:
  // Uniformly random 32-bit values.
  using RandomSource = std::function<uint32_t()>;

  static constexpr double kMinimumBackoff = 1.0;
  static constexpr double kMaximumBackoff = 60.0;

  // Draws from the system's random source.
  ZRVExponentialBackoff();
  explicit ZRVExponentialBackoff(RandomSource random);
  virtual ~ZRVExponentialBackoff() = default;

  ZRVExponentialBackoff(const ZRVExponentialBackoff&) = delete;
  ZRVExponentialBackoff& operator=(const ZRVExponentialBackoff&) = delete;

  // Doubles the delay, kept between 1 and 60 seconds.
  void increase();
  // The delay becomes 0.
  void reset();
  // The current delay in seconds.
  double currentBackoff() const;
  // A random value in [0, 1]; both ends can occur.
  double randomFactor();

  // Runs `block` on `queue` (the global queue when none) after a random
  // fraction of the current delay.
  void dispatchBlock_onDispatchQueue(platform::DispatchBlock block,
                                     std::shared_ptr<platform::DispatchQueue> queue);
  // Runs `block` on `queue` (the global queue when none) after `delay`
  // seconds, truncated to whole nanoseconds.
  virtual void dispatchBlock_onDispatchQueue_afterDelay(
      platform::DispatchBlock block, std::shared_ptr<platform::DispatchQueue> queue,
      double delay);

 private:
  double RandomFactorLocked();

  mutable std::mutex mu_;
  RandomSource random_;
  double current_backoff_ = 0;
};

#endif  // TOOLKIT_MODEL_ZRV_EXPONENTIAL_BACKOFF_H_
