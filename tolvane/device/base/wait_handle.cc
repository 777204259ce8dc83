/*
 * Waits on a set of handles with poll(2) and implements the constant objects, the handle and a
 * pipe-backed event. A wait first asks each object for a descriptor and puts it in a poll table,
 * then runs poll passes in which woken objects confirm their completion. WaitAll repeats the pass
 * until nothing is pending, while WaitAny makes one. The Try forms take the same path with a
 * deadline in the infinite past. The event keeps its state as bytes in its pipe, so readable means
 * set.
 */
#include "tolvane/device/base/wait_handle.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <glog/logging.h>

#include "absl/container/inlined_vector.h"
#include "absl/strings/str_cat.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

class AlwaysSignalingObject : public WaitableObject {
 public:
  std::string DebugString() const override { return "signal"; }
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time) override {
    return std::make_pair(FdType{0}, kCompleteFd);
  }
  absl::StatusOr<bool> TryResolveWakeOnFd(int) override { return true; }
};

class AlwaysFailingObject : public WaitableObject {
 public:
  std::string DebugString() const override { return "fail"; }
  absl::StatusOr<std::pair<FdType, int>> AcquireFdForWait(absl::Time) override {
    return absl::InternalError("AlwaysFailingObject");
  }
  absl::StatusOr<bool> TryResolveWakeOnFd(int) override {
    return absl::InternalError("AlwaysFailingObject");
  }
};

// Up to 32 handles are waited on without allocating.
using PollTable = absl::InlinedVector<pollfd, 32>;

absl::Status AcquireWaitHandles(absl::Span<WaitHandle* const> handles, absl::Time deadline,
                                PollTable* table) {
  table->resize(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    pollfd& entry = (*table)[i];
    entry.events = POLLIN | POLLPRI | POLLERR | POLLHUP | POLLNVAL;
    entry.revents = 0;
    // Stays in place for a null handle or one without object, so that its entry counts as done.
    entry.fd = kNoWaitFd;
    if (handles[i] == nullptr || handles[i]->object() == nullptr) continue;
    absl::StatusOr<std::pair<FdType, int>> fd = handles[i]->object()->AcquireFdForWait(deadline);
    if (!fd.ok()) return fd.status();
    entry.fd = fd->second;
    // Acquiring can itself use up time, so the deadline is checked after each object. InfinitePast
    // is exempt because the current time is always later, and every Try call with an object would
    // fail here.
    if (deadline != absl::InfinitePast() && absl::Now() > deadline) {
      return absl::DeadlineExceededError("Deadline exceeded acquiring for fds");
    }
  }
  return absl::OkStatus();
}

// One poll pass over the table. Entries resolved by this pass get kNoWaitFd,
// so that later passes skip them.
absl::Status MultiPoll(absl::Span<WaitHandle* const> handles, PollTable* table,
                       absl::Time deadline, int* signaled_index, int* pending_count) {
  *signaled_index = -1;
  *pending_count = 0;
  bool any_fd = false;
  for (pollfd& entry : *table) {
    entry.revents = 0;
    any_fd = any_fd || entry.fd >= 0;
  }
  // Without a real descriptor poll(2) has to be skipped: it ignores negative entries, so a table
  // of {-2, -1} with an InfiniteFuture deadline would block forever.
  if (any_fd) {
    int timeout_ms;
    if (deadline == absl::InfinitePast()) {
      timeout_ms = 0;
    } else if (deadline == absl::InfiniteFuture()) {
      timeout_ms = -1;
    } else {
      const absl::Duration left = deadline - absl::Now();
      // A negative timeout means no limit to poll(2), so an expired deadline has to leave here.
      if (left < absl::ZeroDuration()) return absl::DeadlineExceededError("");
      timeout_ms = static_cast<int>(std::min<int64_t>(absl::ToInt64Milliseconds(left), INT_MAX));
    }
    int result;
    do {
      result = poll(table->data(), table->size(), timeout_ms);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return absl::ErrnoToStatus(errno, "poll failed");
    if (result == 0) return absl::DeadlineExceededError("");
  }
  for (size_t i = 0; i < table->size(); ++i) {
    pollfd& entry = (*table)[i];
    // POLLIN is tested before the error bits, so a descriptor that reports both POLLIN and POLLHUP
    // counts as woken.
    if (entry.fd == kCompleteFd || (entry.fd >= 0 && (entry.revents & POLLIN) != 0)) {
      absl::StatusOr<bool> resolved = handles[i]->object()->TryResolveWakeOnFd(entry.fd);
      if (!resolved.ok()) return resolved.status();
      if (*resolved) {
        // Later entries overwrite the index: if 0 and 2 both resolve in this pass, 2 is reported.
        entry.fd = kNoWaitFd;
        *signaled_index = static_cast<int>(i);
      } else {
        ++*pending_count;
      }
    } else if (entry.fd >= 0 && entry.revents != 0) {
      if (entry.revents & POLLERR) return absl::InternalError("");
      if (entry.revents & POLLHUP) return absl::CancelledError("");
      if (entry.revents & POLLNVAL) return absl::InvalidArgumentError("");
      return absl::UnknownError("");
    } else if (entry.fd != kNoWaitFd) {
      ++*pending_count;
    }
  }
  return absl::OkStatus();
}

// close(2) is called once: on Linux the descriptor is released even when the
// call is interrupted, and a retry could close a descriptor that another
// thread has opened since.
void CloseFd(int fd) {
  if (close(fd) != 0 && errno != EINTR) {
    LOG(FATAL) << "close(" << fd << ") failed: " << std::strerror(errno);
  }
}

}  // namespace

std::atomic<uint64_t> WaitHandle::next_unique_id_{0};

WaitHandle::WaitHandle() : unique_id_(++next_unique_id_) {}

WaitHandle::WaitHandle(ref_ptr<WaitableObject> object)
    : unique_id_(++next_unique_id_), object_(std::move(object)) {}

// The id moves along with the object, but the source also keeps it and, having no object left,
// counts as complete in a wait.
WaitHandle::WaitHandle(WaitHandle&& other) noexcept
    : unique_id_(other.unique_id_), object_(std::move(other.object_)) {}

WaitHandle& WaitHandle::operator=(WaitHandle&& other) noexcept {
  if (this != &other) {
    unique_id_ = other.unique_id_;
    object_ = std::move(other.object_);
  }
  return *this;
}

WaitHandle::~WaitHandle() { Dispose(); }

void WaitHandle::Dispose() { object_.reset(); }

WaitHandle WaitHandle::AlwaysSignaling() {
  // The creation reference is never dropped, so handles can come and go without the count reaching
  // zero.
  static WaitableObject* const object = new AlwaysSignalingObject();
  return WaitHandle(ref_ptr<WaitableObject>(object));
}

WaitHandle WaitHandle::AlwaysFailing() {
  static WaitableObject* const object = new AlwaysFailingObject();
  return WaitHandle(ref_ptr<WaitableObject>(object));
}

std::string WaitHandle::DebugString() const {
  if (object_) return object_->DebugString();
  return absl::StrCat("wh_", unique_id_);
}

absl::Status WaitHandle::WaitAll(absl::Span<WaitHandle* const> handles, absl::Time deadline) {
  if (handles.empty()) return absl::OkStatus();
  PollTable table;
  absl::Status status = AcquireWaitHandles(handles, deadline, &table);
  if (!status.ok()) return status;
  while (true) {
    int signaled_index, pending_count;
    status = MultiPoll(handles, &table, deadline, &signaled_index, &pending_count);
    if (!status.ok()) return status;
    // With descriptors 5 and 7 and only 5 ready, the first pass sets entry 0 to kNoWaitFd and
    // leaves one pending; the next pass polls 7 alone.
    if (pending_count == 0) return absl::OkStatus();
    // With InfinitePast this holds after the first pass, so a Try call never loops.
    if (absl::Now() >= deadline) return absl::DeadlineExceededError("");
  }
}

absl::StatusOr<bool> WaitHandle::TryWaitAll(absl::Span<WaitHandle* const> handles) {
  absl::Status status = WaitAll(handles, absl::InfinitePast());
  if (status.ok()) return true;
  if (absl::IsDeadlineExceeded(status)) return false;
  return status;
}

absl::StatusOr<int> WaitHandle::WaitAny(absl::Span<WaitHandle* const> handles,
                                        absl::Time deadline) {
  if (handles.empty()) {
    return absl::InvalidArgumentError("At least one wait handle is required for WaitAny");
  }
  PollTable table;
  absl::Status status = AcquireWaitHandles(handles, deadline, &table);
  if (!status.ok()) return status;
  int signaled_index, pending_count;
  status = MultiPoll(handles, &table, deadline, &signaled_index, &pending_count);
  if (!status.ok()) return status;
  return signaled_index < 0 ? 0 : signaled_index;
}

absl::StatusOr<int> WaitHandle::TryWaitAny(absl::Span<WaitHandle* const> handles) {
  absl::StatusOr<int> index = WaitAny(handles, absl::InfinitePast());
  if (!index.ok() && absl::IsDeadlineExceeded(index.status())) return -1;
  return index;
}

absl::StatusOr<bool> WaitHandle::TryWait() {
  WaitHandle* self = this;
  return TryWaitAll(absl::MakeConstSpan(&self, 1));
}

ManualResetEvent::ManualResetEvent(const char* debug_name) : debug_name_(debug_name) {
  Initialize();
}

// The base is not in the initializer list, so the new event starts with its own count of one;
// references to the source stay with the source.
ManualResetEvent::ManualResetEvent(ManualResetEvent&& other) noexcept
    : fd_type_(std::exchange(other.fd_type_, 0)),
      read_fd_(std::exchange(other.read_fd_, -1)),
      write_fd_(std::exchange(other.write_fd_, -1)),
      debug_name_(std::exchange(other.debug_name_, nullptr)) {}

ManualResetEvent& ManualResetEvent::operator=(ManualResetEvent&& other) noexcept {
  if (this != &other) {
    Dispose();
    fd_type_ = other.fd_type_;
    read_fd_ = std::exchange(other.read_fd_, -1);
    write_fd_ = std::exchange(other.write_fd_, -1);
    debug_name_ = other.debug_name_;
    // The source gets a new, empty pipe, so it is not set even if it was before; both events now
    // share the name pointer.
    other.Initialize();
  }
  return *this;
}

ManualResetEvent::~ManualResetEvent() { Dispose(); }

void ManualResetEvent::Initialize() {
  fd_type_ = 1;
  int fds[2];
  int result;
  do {
    result = pipe2(fds, O_CLOEXEC);
  } while (result < 0 && errno == EINTR);
  PCHECK(result == 0) << "pipe2 failed";
  // Both ends are non-blocking: reads of an empty pipe mean "not set", and a
  // write into a full pipe means the event is already set.
  for (int fd : fds) {
    do {
      result = fcntl(fd, F_SETFL, O_NONBLOCK);
    } while (result < 0 && errno == EINTR);
    PCHECK(result == 0) << "fcntl(O_NONBLOCK) failed";
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

// The value of the byte does not matter, only its presence, which makes the read end readable.
// Repeated calls add further bytes.
absl::Status ManualResetEvent::Set() {
  const char byte = '\n';
  ssize_t written;
  do {
    written = write(write_fd_, &byte, 1);
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno != EAGAIN) return absl::ErrnoToStatus(errno, "write failed");
  return absl::OkStatus();
}

// Reads until the pipe is empty, since several Set calls leave several bytes: 70 of them take one
// read of 64, one of 6 and a last one that gives EAGAIN.
absl::Status ManualResetEvent::Reset() {
  char bytes[64];
  while (true) {
    const ssize_t n = read(read_fd_, bytes, sizeof(bytes));
    if (n > 0) continue;
    if (n == 0) return absl::OkStatus();  // no writer left: nothing more to drain
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return absl::OkStatus();
    return absl::Status(absl::ErrnoToStatusCode(errno), "ClearFd failed");
  }
}

// The handle adds its own reference, so a heap-allocated event stays alive after the creator's
// release while the handle exists.
WaitHandle ManualResetEvent::OnSet() { return WaitHandle(ref_ptr<WaitableObject>(this)); }

void ManualResetEvent::Dispose() {
  if (read_fd_ != -1) {
    // This Set has to precede closing the read end, because a write to a pipe without readers
    // raises SIGPIPE or fails with EPIPE.
    CHECK(Set().ok()) << "Set() is OK";
    CloseFd(read_fd_);
    read_fd_ = -1;
  }
  if (write_fd_ != -1) {
    CloseFd(write_fd_);
    write_fd_ = -1;
  }
}

std::string ManualResetEvent::DebugString() const {
  if (debug_name_ != nullptr) return debug_name_;
  return absl::StrCat("pipe_", read_fd_, "_", write_fd_);
}

// The pipe exists from construction on, so the deadline is not needed. After Dispose the value is
// -1, which equals kNoWaitFd and counts as done.
absl::StatusOr<std::pair<FdType, int>> ManualResetEvent::AcquireFdForWait(absl::Time) {
  return std::make_pair(fd_type_, read_fd_);
}

// Reads nothing from the pipe, so the event remains set for other waiters until Reset.
absl::StatusOr<bool> ManualResetEvent::TryResolveWakeOnFd(int) { return true; }

}  // namespace inference
}  // namespace device
}  // namespace tolvane
