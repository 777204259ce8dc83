// Runs recorded work. The scheduler owns the device manager on which sessions
// load their pipelines and turns command encoders into submissions: encoders
// submitted since the last flush merge into one pending command buffer, which
// a flush optimizes and evaluates with one fence; callers wait on the fence
// through wait handles.
//
//   Scheduler scheduler;                 // its own device manager
//   ... record into an encoder ...
//   RETURN_IF_ERROR(scheduler.Execute(std::move(encoder)));  // waits
//
// No thread is started: work runs on the calling thread and device queues may
// complete it on theirs. The mutex guards the pending buffer, its fence and
// the count of flushed submissions not yet resolved by a waiter; it is never
// held while a buffer is evaluated or a fence waited on, so every operation
// may be called from several threads.
//
// A recorded submission (recorded_submission.h) is optimized once by Record
// and evaluated by every Replay, which runs like Execute: pending work is
// flushed first, the replay gets its own fence, counts as in flight until
// that fence is resolved, and returns when its work finished or failed.
//
// A flushed submission stays counted until somebody waits on its handle
// (Execute and Replay always do). The destructor resolves every submission still
// counted, waiting for the device work of each, so that a handle dropped
// without waiting neither blocks the shutdown forever nor leaks a fence; a
// submission that failed is resolved with its failure.
#ifndef TOLVANE_DEVICE_INFERENCE_SCHEDULER_H_
#define TOLVANE_DEVICE_INFERENCE_SCHEDULER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "tolvane/device/base/ref_ptr.h"
#include "tolvane/device/base/wait_handle.h"
#include "tolvane/device/inference/command_buffer.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/fence.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/recorded_submission.h"
#include "tolvane/device/inference/target.h"

namespace tolvane {
namespace device {
namespace inference {

class Scheduler {
 public:
  enum class ScheduleMode : int32_t {
    kImmediate = 0,
    kDeferred = 1,
  };

  Scheduler();
  explicit Scheduler(std::shared_ptr<DeviceManager> device_manager);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();

  // Registers one driver per device type (duplicates included) from the
  // process-wide registry; the first error is returned.
  static absl::StatusOr<std::shared_ptr<Scheduler>> CreateForDeviceTypes(
      absl::Span<const std::string> device_types);
  static absl::StatusOr<std::shared_ptr<Scheduler>> CreateForTargets(
      absl::Span<const Target> targets);

  const std::shared_ptr<DeviceManager>& device_manager() const { return device_manager_; }

  // Submits and waits: returns when the recorded work finished or failed.
  absl::Status Execute(std::unique_ptr<CommandEncoder> encoder);
  // A handle that completes when the submission's fence is resolved. An
  // encoder without commands gets a handle that is already complete. With
  // kImmediate the submission is flushed here and a flush error returned.
  absl::StatusOr<WaitHandle> Submit(ScheduleMode mode, std::unique_ptr<CommandEncoder> encoder);
  // Evaluates the pending submission, if any.
  absl::Status Flush();
  // Optimizes the encoder's work for replays on this scheduler's devices;
  // nothing runs. The result must not outlive the device manager.
  absl::StatusOr<std::unique_ptr<RecordedSubmission>> Record(
      std::unique_ptr<CommandEncoder> encoder);
  // Flushes the pending work, then evaluates `recorded` and waits for it. A
  // submission that recorded nothing returns OK at once. A flush or
  // evaluation error is returned; the recorded submission stays usable.
  absl::Status Replay(RecordedSubmission* recorded);

  using RecordFn = std::function<absl::StatusOr<std::unique_ptr<CommandEncoder>>()>;
  // Runs the work that `record` records. With --command_buffer_replay (the
  // default) the recording is kept in `*recorded` and replayed by later
  // calls; `record` is called only when `*recorded` is empty or was
  // optimized at another level than --command_buffer_opt now gives. Without
  // it every call records and executes afresh and `*recorded` is left alone.
  // Recording errors are returned as they are (`*recorded` is then empty).
  absl::Status RunRecorded(std::unique_ptr<RecordedSubmission>* recorded, const RecordFn& record);
  // DeadlineExceeded "Deadline expired waiting for idle" when flushed
  // submissions are still unresolved at the deadline. Pending work that was
  // never flushed is not waited for.
  absl::Status WaitIdle(absl::Time deadline);

 private:
  absl::Status EnsureFenceReady() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // A fence whose resolution counts its submission as finished; with
  // `flush_before_wait` a waiter first flushes the pending work.
  absl::StatusOr<ref_ptr<Fence>> NewSubmissionFence(bool flush_before_wait)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Fails the fence of a submission whose evaluation failed and resolves it.
  static void FailSubmission(Fence* fence, const absl::Status& status);
  void FinishSubmission(Fence* fence);

  std::shared_ptr<DeviceManager> device_manager_;
  absl::Mutex mutex_;
  std::unique_ptr<CommandBuffer> pending_ ABSL_GUARDED_BY(mutex_);
  ref_ptr<Fence> pending_fence_ ABSL_GUARDED_BY(mutex_);
  int32_t in_flight_count_ ABSL_GUARDED_BY(mutex_) = 0;
  // The fences of flushed submissions not yet resolved.
  std::vector<ref_ptr<Fence>> in_flight_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_SCHEDULER_H_
