/*
 * Keeps an event's binding and outcome under one mutex, so waiters see them change together.
 * Signalling and failing both go through one binding step, which wakes threads blocked for a
 * descriptor. Resolving then swaps in the no-wait marker and turns the stored status into the
 * waiter's result.
 */
#include "tolvane/device/inference/event.h"

#include <utility>

namespace tolvane {
namespace device {
namespace inference {

std::atomic<uint32_t> Event::next_id_{0};

Event::Event(std::string name) : id_(next_id_++), name_(std::move(name)) {}

absl::Status Event::Signal() { return BindSignalFd(0, kCompleteFd, absl::OkStatus()); }

absl::Status Event::Fail(absl::Status status) {
  return BindSignalFd(0, kCompleteFd, std::move(status));
}

absl::Status Event::BindSignalFd(FdType fd_type, int fd, absl::Status status) {
  absl::MutexLock lock(&mutex_);
  // The first binding wins: Fail after Signal returns this error and leaves the stored status OK.
  if (has_signaled_ || fd_ != kUnboundFd) {
    return absl::FailedPreconditionError("Event already bound to fd or already signaled");
  }
  live_ = true;
  fd_type_ = fd_type;
  fd_ = fd;
  status_ = std::move(status);
  return absl::OkStatus();
}

WaitHandle Event::OnSignal() { return WaitHandle(ref_ptr<WaitableObject>(this)); }

bool Event::is_live() const {
  absl::MutexLock lock(&mutex_);
  return live_;
}

void Event::set_live() {
  absl::MutexLock lock(&mutex_);
  live_ = true;
}

absl::Status Event::status() const {
  absl::MutexLock lock(&mutex_);
  return status_;
}

std::string Event::DebugString() const { return name_; }

void Event::SerializeDebugJson(std::ostream& os) const {
  os << "{\"id\": \"" << id_ << "\", \"debugName\": \"" << name_ << "\" }";
}

absl::StatusOr<std::pair<FdType, int>> Event::AcquireFdForWait(absl::Time deadline) {
  absl::MutexLock lock(&mutex_);
  // Abseil re-evaluates this condition when the mutex is released, so binding needs no explicit
  // notification.
  auto bound = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return fd_ != kUnboundFd; };
  if (!mutex_.AwaitWithDeadline(absl::Condition(&bound), deadline)) {
    return absl::DeadlineExceededError("Timeout expired waiting for sync handle");
  }
  return std::make_pair(fd_type_, fd_);
}

// Expects a bound event; on an unbound one it would return Unavailable and block later binding.
absl::StatusOr<bool> Event::TryResolveWakeOnFd(int) {
  absl::MutexLock lock(&mutex_);
  fd_type_ = 0;
  fd_ = kNoWaitFd;
  has_signaled_ = true;
  // A StatusOr cannot be built from an OK status, hence the separate branch.
  if (status_.ok()) return true;
  return status_;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
