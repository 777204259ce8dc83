/*
 * Turns the commands of one encoder into a single optimized block that can be evaluated
 * repeatedly. Create merges, combines and optimizes once, then remembers the signal and wait
 * commands of the result. Each Evaluate after the first replaces the events that the block both
 * signals and waits on, then runs the same block again.
 */
#include "tolvane/device/inference/recorded_submission.h"

#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/flags/flag.h"
#include "tolvane/device/inference/event.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

RecordedSubmission::RecordedSubmission(const DevicePlacementResolver* resolver, int level)
    : buffer_(resolver), level_(level) {}

absl::StatusOr<std::unique_ptr<RecordedSubmission>> RecordedSubmission::Create(
    const DevicePlacementResolver* resolver, std::unique_ptr<CommandEncoder> encoder) {
  std::unique_ptr<RecordedSubmission> recorded(
      new RecordedSubmission(resolver, absl::GetFlag(FLAGS_command_buffer_opt)));
  // With nothing to record, block_ is left unset and both command lists stay empty.
  if (encoder == nullptr || encoder->block() == nullptr || encoder->block()->empty()) {
    return recorded;
  }
  TOLVANE_RETURN_IF_ERROR(recorded->buffer_.Merge(std::move(encoder)));
  TOLVANE_ASSIGN_OR_RETURN(Block * block, recorded->buffer_.CombinePendingBlocks());
  TOLVANE_RETURN_IF_ERROR(recorded->buffer_.OptimizeBlock(block, recorded->level_));
  recorded->block_ = block;
  // The scan must follow OptimizeBlock, so that the raw pointers kept here refer to commands of
  // the final block.
  for (Command* c = block->front(); c != nullptr; c = Block::next(c)) {
    if (c->type() == Command::Type::kSignalEvents) {
      recorded->signals_.push_back(static_cast<SignalEventsCommand*>(c));
    } else if (c->type() == Command::Type::kWaitEvents) {
      recorded->waits_.push_back(static_cast<WaitEventsCommand*>(c));
    }
  }
  return recorded;
}

absl::Status RecordedSubmission::Evaluate(Fence* fence) {
  if (evaluated_) RenewInternalEvents();
  // Set before the outcome is known, so a failed first run also makes the next one renew its
  // events.
  evaluated_ = true;
  return buffer_.EvaluateOptimizedBlock(block_, fence);
}

// Replaces only events found on both sides. If the block signals A and B and waits on B and C, B
// gets a new event while A and C, whose other side is not in this block, keep their identity.
void RecordedSubmission::RenewInternalEvents() {
  if (signals_.empty() || waits_.empty()) return;
  absl::flat_hash_set<Event*> signalled;
  for (SignalEventsCommand* signal : signals_) {
    for (const ref_ptr<Event>& event : signal->events()) signalled.insert(event.get());
  }
  // The old events stay referenced until every command is rewritten, so no
  // key of the map can be freed and its address reused meanwhile.
  std::vector<ref_ptr<Event>> old;
  absl::flat_hash_map<Event*, ref_ptr<Event>> renewed;
  for (WaitEventsCommand* wait : waits_) {
    for (const ref_ptr<Event>& event : wait->events()) {
      // The second test gives an event that is waited on several times a single replacement.
      if (signalled.contains(event.get()) && !renewed.contains(event.get())) {
        old.push_back(event);
        renewed.emplace(event.get(), make_ref<Event>(event->DebugString()));
      }
    }
  }
  const auto renew = [&renewed](const std::vector<ref_ptr<Event>>& events) {
    std::vector<ref_ptr<Event>> result = events;
    for (ref_ptr<Event>& event : result) {
      auto it = renewed.find(event.get());
      if (it != renewed.end()) event = it->second;
    }
    return result;
  };
  // Both sides look up the same map, so each wait stays paired with its signal through the shared
  // new event.
  for (SignalEventsCommand* signal : signals_) signal->set_events(renew(signal->events()));
  for (WaitEventsCommand* wait : waits_) wait->set_events(renew(wait->events()));
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
