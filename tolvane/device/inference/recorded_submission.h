// A submission recorded and optimized once and evaluated again on every
// replay. A runner whose work keeps its structure from run to run (the same
// commands over the same buffers; only the bytes in those buffers change)
// records it once per shape through Scheduler::Record and runs it with
// Scheduler::Replay: the optimizer pipeline runs once, when recording, and
// each replay only evaluates the optimized block with a new fence, as a flush
// would.
//
// A replay reads what is in the buffers when it runs. What the recording
// fixed stays fixed: constants (gather indices given as a list become fixed
// offsets), executable sets, placements and the optimization level of
// --command_buffer_opt at recording time (level()). Data that changes from
// run to run must therefore reach the work through buffers written before the
// replay (loads, gather indices loaded from a buffer), never as recorded
// constants.
//
// Transient values are bound to new memory at each evaluation and released
// when the evaluation's fence is resolved, as after a flush. The events by
// which the work orders itself across queues (signalled and waited on inside
// the block) are one-shot, so every evaluation after the first renews them;
// an event the block only signals or only waits on is the caller's and is
// never renewed (a second signal fails with the event's FailedPrecondition).
//
// An evaluation may start only once the previous one's fence is resolved;
// Scheduler::Replay evaluates and waits while holding the submission's mutex,
// so replays of one submission from several threads run one after the other.
// The submission borrows the placement resolver of the scheduler's device
// manager and must not outlive it; it keeps the executable sets it dispatches
// alive.
#ifndef TOLVANE_DEVICE_INFERENCE_RECORDED_SUBMISSION_H_
#define TOLVANE_DEVICE_INFERENCE_RECORDED_SUBMISSION_H_

#include <memory>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "tolvane/device/inference/command_buffer.h"
#include "tolvane/device/inference/device_placement_resolver.h"
#include "tolvane/device/inference/fence.h"
#include "tolvane/device/inference/ir/command_encoder.h"

namespace tolvane {
namespace device {
namespace inference {

class RecordedSubmission {
 public:
  // Takes the encoder and runs the optimizer pipeline over its block at the
  // current --command_buffer_opt; a pass failure is returned as the command
  // buffer reports it. A null encoder or one without commands records
  // nothing (empty() is true).
  static absl::StatusOr<std::unique_ptr<RecordedSubmission>> Create(
      const DevicePlacementResolver* resolver, std::unique_ptr<CommandEncoder> encoder);

  RecordedSubmission(const RecordedSubmission&) = delete;
  RecordedSubmission& operator=(const RecordedSubmission&) = delete;

  // The --command_buffer_opt level the block was optimized at.
  int level() const { return level_; }
  // Whether nothing was recorded; replaying it runs nothing.
  bool empty() const { return block_ == nullptr; }

  // Evaluates the optimized block with `fence` (see
  // CommandBuffer::EvaluateOptimizedBlock). Not for an empty submission.
  absl::Status Evaluate(Fence* fence) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  // Held by Scheduler::Replay from the evaluation until its fence is
  // resolved.
  absl::Mutex& mutex() ABSL_LOCK_RETURNED(mutex_) { return mutex_; }

 private:
  RecordedSubmission(const DevicePlacementResolver* resolver, int level);

  // New events in place of the ones the block both signals and waits on.
  void RenewInternalEvents() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  absl::Mutex mutex_;
  // Keeps the recorded encoder (and with it the block) pending for good.
  CommandBuffer buffer_;
  const int level_;
  Block* block_ = nullptr;
  // The block's event commands, found once: optimization is over.
  std::vector<SignalEventsCommand*> signals_;
  std::vector<WaitEventsCommand*> waits_;
  bool evaluated_ ABSL_GUARDED_BY(mutex_) = false;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_RECORDED_SUBMISSION_H_
