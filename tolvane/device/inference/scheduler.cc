/*
 * Turns command encoders into evaluated submissions and tracks those not yet resolved. Submit
 * merges an encoder into the pending buffer, whose submitters share one fence; Flush takes buffer
 * and fence out under the mutex and evaluates after releasing it. Replay does the same with a
 * recorded block and a fence of its own. Both enter the fence as in flight before evaluating, and
 * its post-notify callback removes it through FinishSubmission, which is what WaitIdle waits for.
 */
#include "tolvane/device/inference/scheduler.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/flags/flag.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

Scheduler::Scheduler() : Scheduler(std::make_shared<DeviceManager>()) {}

Scheduler::Scheduler(std::shared_ptr<DeviceManager> device_manager)
    : device_manager_(std::move(device_manager)) {}

Scheduler::~Scheduler() {
  // Work still pending runs now: its handles could otherwise only complete
  // through this scheduler after it is gone.
  Flush().IgnoreError();
  std::vector<ref_ptr<Fence>> unresolved;
  {
    // Works on a copy because resolving a fence calls FinishSubmission, which takes this mutex and
    // erases from the list.
    absl::MutexLock lock(&mutex_);
    unresolved = in_flight_;
  }
  // Resolving a fence runs its post-notify callback, which counts the
  // submission as finished; a failed one resolves with its failure.
  for (const ref_ptr<Fence>& fence : unresolved) {
    WaitHandle handle = fence->OnNotify();
    WaitHandle* handles[] = {&handle};
    WaitHandle::WaitAll(handles, absl::InfiniteFuture()).IgnoreError();
  }
  absl::Status idle = WaitIdle(absl::InfiniteFuture());
  CHECK(idle.ok()) << "WaitIdle() is OK: Scheduler failed to shut down with in-flight submissions";
}

absl::StatusOr<std::shared_ptr<Scheduler>> Scheduler::CreateForDeviceTypes(
    absl::Span<const std::string> device_types) {
  auto scheduler = std::make_shared<Scheduler>();
  for (const std::string& type : device_types) {
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<DeviceDriver> driver,
                             DeviceDriverRegistry::Get()->Create(type));
    TOLVANE_RETURN_IF_ERROR(scheduler->device_manager_->RegisterDevice(std::move(driver)));
  }
  return scheduler;
}

absl::StatusOr<std::shared_ptr<Scheduler>> Scheduler::CreateForTargets(
    absl::Span<const Target> targets) {
  std::vector<std::string> types;
  for (const Target& target : targets) types.push_back(target.device_type);
  return CreateForDeviceTypes(types);
}

// Work deferred earlier sits in the same pending buffer, so it is flushed and waited for here too,
// and its failure is returned as well.
absl::Status Scheduler::Execute(std::unique_ptr<CommandEncoder> encoder) {
  TOLVANE_ASSIGN_OR_RETURN(WaitHandle handle, Submit(ScheduleMode::kImmediate, std::move(encoder)));
  WaitHandle* handles[] = {&handle};
  return WaitHandle::WaitAll(handles, absl::InfiniteFuture());
}

absl::StatusOr<WaitHandle> Scheduler::Submit(ScheduleMode mode,
                                             std::unique_ptr<CommandEncoder> encoder) {
  if (encoder == nullptr || encoder->block() == nullptr || encoder->block()->empty()) {
    return WaitHandle::AlwaysSignaling();
  }
  ref_ptr<Fence> fence;
  {
    absl::MutexLock lock(&mutex_);
    if (pending_ == nullptr) {
      pending_ = std::make_unique<CommandBuffer>(&device_manager_->resolver());
    }
    TOLVANE_RETURN_IF_ERROR(pending_->Merge(std::move(encoder)));
    TOLVANE_RETURN_IF_ERROR(EnsureFenceReady());
    fence = pending_fence_;
  }
  // The local reference keeps the fence alive even if another thread flushes the submission right
  // after the lock is released.
  WaitHandle handle = fence->OnNotify();
  if (mode == ScheduleMode::kImmediate) TOLVANE_RETURN_IF_ERROR(Flush());
  return handle;
}

absl::Status Scheduler::EnsureFenceReady() {
  // Submissions merged into one pending buffer share its fence. Flush clears it, so the next
  // submission gets a new one.
  if (pending_fence_) return absl::OkStatus();
  TOLVANE_ASSIGN_OR_RETURN(pending_fence_, NewSubmissionFence(/*flush_before_wait=*/true));
  return absl::OkStatus();
}

absl::StatusOr<ref_ptr<Fence>> Scheduler::NewSubmissionFence(bool flush_before_wait) {
  ref_ptr<Fence> fence = make_ref<Fence>("");
  // A waiter on a deferred submission flushes it first. Fence callbacks run
  // without the fence's lock held, so they may take this scheduler's.
  if (flush_before_wait) {
    TOLVANE_RETURN_IF_ERROR(
        fence->AddPreWaitCallback([this](const absl::Status&) { return Flush(); }));
  }
  // A raw pointer, since the fence holds the callback: a counted reference in it would make the
  // fence keep itself alive.
  Fence* raw = fence.get();
  TOLVANE_RETURN_IF_ERROR(fence->AddPostNotifyCallback([this, raw](const absl::Status& status) {
    FinishSubmission(raw);
    return status;
  }));
  return fence;
}

// Call it without mutex_ held, because resolving the fence ends in FinishSubmission, which locks
// it.
void Scheduler::FailSubmission(Fence* fence, const absl::Status& status) {
  absl::Status failed = fence->Fail(status);
  CHECK(failed.ok()) << "pending_fence->Fail(status) is OK: " << failed;
  // Resolves the fence: its post-notify callback counts the submission as
  // finished, and every waiter of it gets the failure.
  WaitHandle handle = fence->OnNotify();
  handle.TryWait().IgnoreError();
}

void Scheduler::FinishSubmission(Fence* fence) {
  absl::MutexLock lock(&mutex_);
  --in_flight_count_;
  auto it = std::find_if(in_flight_.begin(), in_flight_.end(),
                         [fence](const ref_ptr<Fence>& f) { return f.get() == fence; });
  if (it != in_flight_.end()) in_flight_.erase(it);
}

absl::Status Scheduler::Flush() {
  std::unique_ptr<CommandBuffer> buffer;
  ref_ptr<Fence> fence;
  {
    absl::MutexLock lock(&mutex_);
    // Of several threads flushing at once, one gets the buffer. The others find null and return
    // OK, possibly before the work has been evaluated.
    buffer = std::move(pending_);
    if (buffer == nullptr) return absl::OkStatus();
    fence = std::move(pending_fence_);
    pending_fence_ = nullptr;
    // Counted before evaluation, because a failed evaluation resolves the fence and counts it down
    // again.
    ++in_flight_count_;
    in_flight_.push_back(fence);
  }
  absl::Status status = buffer->Evaluate(fence.get());
  if (!status.ok()) FailSubmission(fence.get(), status);
  fence.reset();
  buffer.reset();
  return status;
}

absl::StatusOr<std::unique_ptr<RecordedSubmission>> Scheduler::Record(
    std::unique_ptr<CommandEncoder> encoder) {
  return RecordedSubmission::Create(&device_manager_->resolver(), std::move(encoder));
}

absl::Status Scheduler::Replay(RecordedSubmission* recorded) {
  if (recorded->empty()) return absl::OkStatus();
  TOLVANE_RETURN_IF_ERROR(Flush());
  // The transient memory of one evaluation is bound until its fence is
  // resolved, which the wait below does before the lock is released.
  absl::MutexLock replay_lock(&recorded->mutex());
  ref_ptr<Fence> fence;
  {
    absl::MutexLock lock(&mutex_);
    // Pending work was flushed above, so waiting on this fence need not flush, and it leaves alone
    // what other threads have deferred since.
    TOLVANE_ASSIGN_OR_RETURN(fence, NewSubmissionFence(/*flush_before_wait=*/false));
    ++in_flight_count_;
    in_flight_.push_back(fence);
  }
  WaitHandle handle = fence->OnNotify();
  absl::Status status = recorded->Evaluate(fence.get());
  if (!status.ok()) {
    FailSubmission(fence.get(), status);
    // The fence is already resolved with this failure, so the handle needs no wait.
    return status;
  }
  WaitHandle* handles[] = {&handle};
  return WaitHandle::WaitAll(handles, absl::InfiniteFuture());
}

absl::Status Scheduler::RunRecorded(std::unique_ptr<RecordedSubmission>* recorded,
                                    const RecordFn& record) {
  if (!absl::GetFlag(FLAGS_command_buffer_replay)) {
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<CommandEncoder> encoder, record());
    return Execute(std::move(encoder));
  }
  if (*recorded == nullptr || (*recorded)->level() != absl::GetFlag(FLAGS_command_buffer_opt)) {
    // Dropped before recording, so that an error below leaves *recorded null and the next call
    // records again.
    recorded->reset();
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<CommandEncoder> encoder, record());
    TOLVANE_ASSIGN_OR_RETURN(*recorded, Record(std::move(encoder)));
  }
  return Replay(recorded->get());
}

absl::Status Scheduler::WaitIdle(absl::Time deadline) {
  absl::MutexLock lock(&mutex_);
  auto idle = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return in_flight_count_ == 0; };
  // Releases the mutex while waiting, so FinishSubmission can count down. It resolves no fence
  // itself: a flushed submission that nobody waits on keeps this waiting until the deadline.
  if (!mutex_.AwaitWithDeadline(absl::Condition(&idle), deadline)) {
    return absl::DeadlineExceededError("Deadline expired waiting for idle");
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
