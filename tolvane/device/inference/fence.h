// The completion of a whole submission. The scheduler creates one per
// pending command buffer and registers callbacks on it, the command buffer
// attaches the resource sets that must outlive the work, and a queue notifies
// it when the work is done.
//
// Lifecycle: unbound -> callbacks and resource sets added while pending ->
// notified or failed once (a second time is FailedPrecondition "Fence already
// bound to fd or already notified") -> resolved by the first waiter: its
// resource sets are destroyed (first attached first), the pre-wait callbacks
// dropped and the post-notify callbacks run in order (the first failure is
// returned to that waiter and stops the rest). Later waits complete at once;
// a post-notify callback added after resolution runs at once.
//
// Waiting on a fence that is not yet notified runs the pre-wait callbacks
// first, in order, with the fence's status; the first failure fails the wait
// (they stay registered and run again on the next wait, until someone
// notifies the fence). Callbacks of both kinds run without the fence's mutex
// held: a pre-wait callback may notify or fail the fence it guards (the
// scheduler's flush does), and a post-notify callback may take locks that
// other threads hold while they call into the fence.
//
// Every notified fence should be waited on before it is destroyed. One that
// is not is a programming error, reported as a warning "Fence freed without
// waiting; all fences must be waited upon after notification"; its resource
// sets are released and its callbacks dropped without being called.
#ifndef TOLVANE_DEVICE_INFERENCE_FENCE_H_
#define TOLVANE_DEVICE_INFERENCE_FENCE_H_

#include <functional>
#include <memory>
#include <string>

#include "absl/container/inlined_vector.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "tolvane/device/base/intrusive_list.h"
#include "tolvane/device/base/wait_handle.h"
#include "tolvane/device/inference/resource_set.h"

namespace tolvane {
namespace device {
namespace inference {

class Fence : public WaitableObject {
 public:
  using Callback = std::function<absl::Status(const absl::Status& fence_status)>;

  explicit Fence(std::string name);
  ~Fence() override;

  absl::Status Notify();
  absl::Status Fail(absl::Status status);
  absl::Status BindNotifyFd(FdType fd_type, int fd, absl::Status status);
  // A handle on this fence (adds a reference).
  WaitHandle OnNotify();

  bool is_bound() const;
  absl::Status status() const;

  absl::Status AttachResourceSet(std::unique_ptr<ResourceSet> resource_set);
  // Dropped when the fence was already resolved.
  absl::Status AddPreWaitCallback(Callback callback);
  // Run at once (outside the mutex) when the fence was already resolved.
  absl::Status AddPostNotifyCallback(Callback callback);

  std::string DebugString() const override;
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) override;
  absl::StatusOr<bool> TryResolveWakeOnFd(int fd) override;

 private:
  using Callbacks = absl::InlinedVector<Callback, 2>;

  const std::string name_;
  mutable absl::Mutex mutex_;
  FdType fd_type_ ABSL_GUARDED_BY(mutex_) = 0;
  int fd_ ABSL_GUARDED_BY(mutex_) = kUnboundFd;
  bool has_notified_ ABSL_GUARDED_BY(mutex_) = false;
  absl::Status status_ ABSL_GUARDED_BY(mutex_) = absl::UnavailableError("");
  IntrusiveList<ResourceSet, &ResourceSet::link> resource_sets_ ABSL_GUARDED_BY(mutex_);
  Callbacks pre_wait_callbacks_ ABSL_GUARDED_BY(mutex_);
  Callbacks post_notify_callbacks_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_FENCE_H_
