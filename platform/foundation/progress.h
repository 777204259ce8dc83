// Progress of a unit of work: completed units out of a total. Thread-safe.
#ifndef PLATFORM_FOUNDATION_PROGRESS_H_
#define PLATFORM_FOUNDATION_PROGRESS_H_

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

// Each accessor takes the mutex for itself, so a single read or write is atomic but a sequence of
// them is not: between setting the total and the completed count, another thread may see the new
// total with the old count.
class Progress {
 public:
  static std::shared_ptr<Progress> discreteProgressWithTotalUnitCount(int64_t total) {
    auto p = std::make_shared<Progress>();
    p->setTotalUnitCount(total);
    return p;
  }

  int64_t totalUnitCount() const { std::lock_guard<std::mutex> l(mu_); return total_; }
  void setTotalUnitCount(int64_t v) { std::lock_guard<std::mutex> l(mu_); total_ = v; }
  int64_t completedUnitCount() const { std::lock_guard<std::mutex> l(mu_); return completed_; }
  void setCompletedUnitCount(int64_t v) { std::lock_guard<std::mutex> l(mu_); completed_ = v; }
  bool isCancellable() const { std::lock_guard<std::mutex> l(mu_); return cancellable_; }
  void setCancellable(bool v) { std::lock_guard<std::mutex> l(mu_); cancellable_ = v; }
  bool isPausable() const { std::lock_guard<std::mutex> l(mu_); return pausable_; }
  void setPausable(bool v) { std::lock_guard<std::mutex> l(mu_); pausable_ = v; }

  // Completed over total; 0 while the total is not positive.
  double fractionCompleted() const {
    // Reads both counts under one lock so they belong together; calling the getters here would
    // lock the non-recursive mutex twice. Nothing is clamped: 1500 of 1200 units gives 1.25.
    std::lock_guard<std::mutex> l(mu_);
    return total_ > 0 ? static_cast<double>(completed_) / static_cast<double>(total_) : 0.0;
  }

 private:
  // Mutable so that the const getters can lock it.
  mutable std::mutex mu_;
  int64_t total_ = 0;
  int64_t completed_ = 0;
  bool cancellable_ = true;
  bool pausable_ = false;
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_PROGRESS_H_
