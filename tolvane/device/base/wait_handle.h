// Waiting on several waitable objects at once, until a deadline.
//
// A WaitableObject (an event or fence, a ManualResetEvent, or one of the two
// constant objects) hands out a descriptor to poll for its completion. One
// poll(2) covers every handle of a wait; objects that are already complete
// hand out the marker kCompleteFd instead of a descriptor and resolve without
// a system call.
//
// Descriptor values:
//   kUnboundFd (-3)   the object is not yet bound or signalled (internal to
//                     events and fences; never handed to the waiting code)
//   kCompleteFd (-2)  complete: resolved at once, without polling
//   kNoWaitFd (-1)    nothing to wait for (resolved, or a handle without
//                     object); never polled, counted as done
//   0 and above       a real descriptor, polled for reading (0 included: a
//                     process started with standard input closed can get a
//                     pipe on descriptor 0)
//
// Deadlines are absolute: absl::InfinitePast() checks without waiting,
// absl::InfiniteFuture() waits without limit. A wait that times out returns
// DeadlineExceeded; the Try forms turn that into a "not yet" answer.
#ifndef TOLVANE_DEVICE_BASE_WAIT_HANDLE_H_
#define TOLVANE_DEVICE_BASE_WAIT_HANDLE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "tolvane/device/base/ref_ptr.h"

namespace tolvane {
namespace device {
namespace inference {

// The kind of a wait descriptor; travels with it and is not interpreted by the
// waiting code. 0 for events, fences and the constant objects, 1 for the pipe
// of a ManualResetEvent.
using FdType = uint16_t;

inline constexpr int kUnboundFd = -3;
inline constexpr int kCompleteFd = -2;
inline constexpr int kNoWaitFd = -1;

class WaitableObject : public RefObject {
 public:
  virtual std::string DebugString() const = 0;
  // Waits, up to the deadline, until the object has something to poll and
  // returns the descriptor with its kind.
  virtual absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) = 0;
  // Called when the descriptor woke (at once for kCompleteFd): true when the
  // object is now complete, false to keep waiting, or the object's failure.
  virtual absl::StatusOr<bool> TryResolveWakeOnFd(int fd) = 0;
};

// A movable reference to a waitable object (possibly none) with a process-wide
// unique id for debug output.
class WaitHandle {
 public:
  // A handle without object: complete for every wait.
  WaitHandle();
  explicit WaitHandle(ref_ptr<WaitableObject> object);
  WaitHandle(WaitHandle&& other) noexcept;
  WaitHandle& operator=(WaitHandle&& other) noexcept;
  WaitHandle(const WaitHandle&) = delete;
  WaitHandle& operator=(const WaitHandle&) = delete;
  ~WaitHandle();

  // Constant objects, created once per process and never freed: one that is
  // always complete ("signal") and one whose every wait fails with Internal
  // "AlwaysFailingObject" ("fail").
  static WaitHandle AlwaysSignaling();
  static WaitHandle AlwaysFailing();

  // OK when every handle completed; DeadlineExceeded when the deadline passed
  // first; otherwise the first failure. Null entries count as complete.
  static absl::Status WaitAll(absl::Span<WaitHandle* const> handles, absl::Time deadline);
  // WaitAll without waiting: true when complete, false when not yet.
  static absl::StatusOr<bool> TryWaitAll(absl::Span<WaitHandle* const> handles);
  // The index of a completed handle. An empty list is InvalidArgument.
  static absl::StatusOr<int> WaitAny(absl::Span<WaitHandle* const> handles, absl::Time deadline);
  // WaitAny without waiting: -1 when nothing is complete yet.
  static absl::StatusOr<int> TryWaitAny(absl::Span<WaitHandle* const> handles);

  // TryWaitAll over this handle alone.
  absl::StatusOr<bool> TryWait();

  // Drops the object reference.
  void Dispose();

  uint64_t unique_id() const { return unique_id_; }
  WaitableObject* object() const { return object_.get(); }
  // The object's text, or "wh_" + id for a handle without object.
  std::string DebugString() const;

 private:
  static std::atomic<uint64_t> next_unique_id_;

  uint64_t unique_id_;
  ref_ptr<WaitableObject> object_;
};

// An event that stays set for every waiter until it is reset, over a pipe: Set
// writes one byte, Reset drains it, waiters poll the read end. Not used on the
// translation road; a complete implementation of the waitable interface.
//
// Created with one reference (the creator's). Destroying it sets it one last
// time, so that every waiter wakes, and closes the pipe.
class ManualResetEvent : public WaitableObject {
 public:
  // `debug_name` is borrowed and may be null.
  explicit ManualResetEvent(const char* debug_name = nullptr);
  // Takes the pipe; the source is left without one.
  ManualResetEvent(ManualResetEvent&& other) noexcept;
  // Disposes of this event's pipe, takes the other's, and gives the other a
  // fresh pipe.
  ManualResetEvent& operator=(ManualResetEvent&& other) noexcept;
  ~ManualResetEvent() override;

  absl::Status Set();
  absl::Status Reset();
  WaitHandle OnSet();

  // Sets the event and closes the pipe.
  void Dispose();

  std::string DebugString() const override;
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time deadline) override;
  absl::StatusOr<bool> TryResolveWakeOnFd(int fd) override;

 private:
  void Initialize();

  FdType fd_type_ = 0;
  int read_fd_ = -1;
  int write_fd_ = -1;
  const char* debug_name_ = nullptr;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_BASE_WAIT_HANDLE_H_
