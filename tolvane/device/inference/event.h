// A point in a queue's work that other work can wait for.
//
// Lifecycle: unbound (status Unavailable) -> signalled or failed once
// (Signal, Fail or BindSignalFd; a second call is FailedPrecondition "Event
// already bound to fd or already signaled") -> resolved by the first waiter
// that reaches it, after which every wait completes at once. A failure is
// reported to the waiter that resolves the event; later waiters read it
// through status().
//
// Created through make_ref; any thread may signal or wait. Waiters block on
// the event's mutex until it is bound, then resolve it without polling.
#ifndef TOLVANE_DEVICE_INFERENCE_EVENT_H_
#define TOLVANE_DEVICE_INFERENCE_EVENT_H_

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "tolvane/device/base/wait_handle.h"

namespace tolvane {
namespace device {
namespace inference {

class Event : public WaitableObject {
 public:
  // Events are numbered from 0 in creation order, process-wide.
  explicit Event(std::string name);

  // Binds the complete marker with an OK status (Signal) or `status` (Fail).
  absl::Status Signal();
  absl::Status Fail(absl::Status status);
  absl::Status BindSignalFd(FdType fd_type, int fd, absl::Status status);
  // A handle on this event (adds a reference).
  WaitHandle OnSignal();

  bool is_live() const;
  void set_live();
  absl::Status status() const;
  uint32_t id() const { return id_; }

  // The name.
  std::string DebugString() const override;
  // {"id": "3", "debugName": "signal_a" }
  void SerializeDebugJson(std::ostream& os) const;

  // Waits until the event is bound: DeadlineExceeded "Timeout expired waiting
  // for sync handle" when the deadline passes first.
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) override;
  absl::StatusOr<bool> TryResolveWakeOnFd(int fd) override;

 private:
  static std::atomic<uint32_t> next_id_;

  const uint32_t id_;
  const std::string name_;
  mutable absl::Mutex mutex_;
  bool live_ ABSL_GUARDED_BY(mutex_) = false;
  FdType fd_type_ ABSL_GUARDED_BY(mutex_) = 0;
  int fd_ ABSL_GUARDED_BY(mutex_) = kUnboundFd;
  bool has_signaled_ ABSL_GUARDED_BY(mutex_) = false;
  absl::Status status_ ABSL_GUARDED_BY(mutex_) = absl::UnavailableError("");
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_EVENT_H_
