/*
 * Keeps a fence as one mutex-guarded record of descriptor, status and resolved flag. Notifying or
 * failing only binds the descriptor and stores the status; releasing resources and running
 * post-notify callbacks is left to the waiter. A wait passes through AcquireFdForWait, which
 * blocks until the fence is bound, and then TryResolveWakeOnFd.
 */
#include "tolvane/device/inference/fence.h"

#include <glog/logging.h>

#include <utility>

namespace tolvane {
namespace device {
namespace inference {

Fence::Fence(std::string name) : name_(std::move(name)) {}

Fence::~Fence() {
  absl::MutexLock lock(&mutex_);
  // A fence that was never bound is freed silently. Resolution leaves fd_ bound, so has_notified_
  // is what tells a waited fence from a forgotten one.
  if (fd_ != kUnboundFd && !has_notified_) {
    LOG(WARNING) << "Fence freed without waiting; all fences must be waited upon after "
                    "notification: "
                 << name_;
  }
  resource_sets_.clear();
}

absl::Status Fence::Notify() { return BindNotifyFd(0, kCompleteFd, absl::OkStatus()); }

absl::Status Fence::Fail(absl::Status status) {
  return BindNotifyFd(0, kCompleteFd, std::move(status));
}

absl::Status Fence::BindNotifyFd(FdType fd_type, int fd, absl::Status status) {
  absl::MutexLock lock(&mutex_);
  // A refused call changes nothing: after Notify(), a Fail() returns this error and the stored
  // status stays OK.
  if (has_notified_ || fd_ != kUnboundFd) {
    return absl::FailedPreconditionError("Fence already bound to fd or already notified");
  }
  fd_type_ = fd_type;
  fd_ = fd;
  status_ = std::move(status);
  return absl::OkStatus();
}

WaitHandle Fence::OnNotify() { return WaitHandle(ref_ptr<WaitableObject>(this)); }

bool Fence::is_bound() const {
  absl::MutexLock lock(&mutex_);
  return fd_ != kUnboundFd;
}

absl::Status Fence::status() const {
  absl::MutexLock lock(&mutex_);
  return status_;
}

absl::Status Fence::AttachResourceSet(std::unique_ptr<ResourceSet> resource_set) {
  absl::MutexLock lock(&mutex_);
  resource_sets_.push_back(std::move(resource_set));
  return absl::OkStatus();
}

absl::Status Fence::AddPreWaitCallback(Callback callback) {
  absl::MutexLock lock(&mutex_);
  if (!has_notified_) pre_wait_callbacks_.push_back(std::move(callback));
  return absl::OkStatus();
}

absl::Status Fence::AddPostNotifyCallback(Callback callback) {
  absl::Status status;
  {
    absl::MutexLock lock(&mutex_);
    // has_notified_ is set by the resolving waiter, not by Notify(), so a callback added between
    // the two is still queued.
    if (!has_notified_) {
      post_notify_callbacks_.push_back(std::move(callback));
      return absl::OkStatus();
    }
    status = status_;
  }
  return callback(status);
}

std::string Fence::DebugString() const { return name_; }

absl::StatusOr<std::pair<FdType, int>> Fence::AcquireFdForWait(absl::Time deadline) {
  Callbacks callbacks;
  absl::Status status;
  {
    absl::MutexLock lock(&mutex_);
    // Copied rather than moved, so the callbacks survive a failure or a timeout for the next wait.
    // A bound fence skips them.
    if (fd_ == kUnboundFd) callbacks = pre_wait_callbacks_;
    status = status_;
  }
  for (const Callback& callback : callbacks) {
    absl::Status result = callback(status);
    if (!result.ok()) return result;
  }
  absl::MutexLock lock(&mutex_);
  auto bound = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return fd_ != kUnboundFd; };
  // Returns at once if a callback or another thread has bound the fence since the first lock was
  // released.
  if (!mutex_.AwaitWithDeadline(absl::Condition(&bound), deadline)) {
    return absl::DeadlineExceededError("Timeout expired waiting for sync handle");
  }
  return std::make_pair(fd_type_, fd_);
}

absl::StatusOr<bool> Fence::TryResolveWakeOnFd(int) {
  Callbacks callbacks;
  absl::Status status;
  {
    absl::MutexLock lock(&mutex_);
    fd_type_ = 0;
    fd_ = kNoWaitFd;
    // When several waiters get here, only the first takes the callbacks.
    if (!has_notified_) {
      has_notified_ = true;
      resource_sets_.clear();
      pre_wait_callbacks_.clear();
      callbacks = std::move(post_notify_callbacks_);
      post_notify_callbacks_.clear();
    }
    status = status_;
  }
  // Outside the lock: a callback may take its owner's locks, which other
  // threads hold while they call into this fence.
  for (const Callback& callback : callbacks) {
    // A callback's failure hides the fence's own status from this waiter, and the remaining
    // callbacks are destroyed without running.
    absl::Status result = callback(status);
    if (!result.ok()) return result;
  }
  if (status.ok()) return true;
  return status;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
