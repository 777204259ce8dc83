/*
 * Chooses queues for commands that have none, then orders work that crosses queues. The first pass
 * gathers the unplaced commands and calls TryPlacement on them in repeated sweeps, so that a
 * command placed once can anchor its neighbours; when a round places nothing, the rest takes the
 * default queue. The second pass relies on the queue pointers set by then and walks the block
 * once, adding a signal and wait pair where a command with side effects changes queue.
 */
#include "tolvane/device/inference/optimizer/placement_passes.h"

#include <glog/logging.h>

#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

DeviceQueue* GetCompatibleDeviceQueue(const Command* command, DeviceQueue* candidate) {
  DeviceDriver* driver = candidate->driver();
  if (command->type() == Command::Type::kDispatch) {
    if (AnyBitSet(candidate->caps(), DeviceQueueCaps::kDispatch)) return candidate;
    // Needs a driver with at least one dispatch queue, as there is no fallback for an empty list.
    return driver->dispatch_queues().front();
  }
  if (AnyBitSet(candidate->caps(), DeviceQueueCaps::kTransfer)) return candidate;
  DeviceQueue* transfer = driver->transfer_queue();
  return transfer != nullptr ? transfer : candidate;
}

namespace {

bool HasDeviceBit(MemoryType type) { return AnyBitSet(type, MemoryType::kDeviceLocal); }

void Place(Command* command, DeviceQueue* queue, const char* how) {
  command->set_target_queue(queue);
  VLOG(2) << how << queue->driver()->name() << " queue " << queue->name() << ": "
          << command->DebugStringShort();
}

}  // namespace

// Tries the rules in a fixed order and stops at the first that applies: memory location,
// producers, consumers. False means that no neighbour is placed yet, so a later sweep may still
// succeed.
absl::StatusOr<bool> DevicePlacementPass::TryPlacement(Command* command) {
  Buffer* buffer = nullptr;
  if (command->type() == Command::Type::kLoad) {
    buffer = static_cast<LoadCommand*>(command)->buffer().get();
  } else if (command->type() == Command::Type::kStore) {
    buffer = static_cast<StoreCommand*>(command)->buffer().get();
  }
  // A load or store of memory without the device bit falls through and follows its neighbours like
  // other commands.
  if (buffer != nullptr && HasDeviceBit(buffer->memory_type())) {
    TOLVANE_ASSIGN_OR_RETURN(DeviceDriver * driver, resolver_->ResolveForAllocator(
                                                        buffer->allocated_buffer()->allocator()));
    DeviceQueue* queue = driver->transfer_queue();
    if (queue == nullptr) queue = driver->dispatch_queues().front();
    Place(command, queue, "Placed device-local load/store to driver ");
    return true;
  }
  CHECK(command->type() != Command::Type::kDispatch)
      << "DevicePlacementPass requires that all dispatch commands have been placed; unplaced "
         "command: "
      << command->DebugString();
  for (int i = 0; i < command->inputs().size(); ++i) {
    Command* producer = command->inputs()[i]->definition();
    if (producer != nullptr && producer->target_queue() != nullptr) {
      // The producer's queue settles the driver, not always the queue: a reshape fed from a queue
      // without the transfer cap goes to that driver's transfer queue if it has one.
      Place(command, GetCompatibleDeviceQueue(command, producer->target_queue()),
            "Placed command alongside producer on driver ");
      return true;
    }
  }
  for (Value* output : command->outputs()) {
    // An output slot can be empty, since set_output accepts null.
    if (output == nullptr) continue;
    for (Value::Use* use = output->first_use(); use != nullptr; use = use->next) {
      if (use->user->target_queue() != nullptr) {
        Place(command, GetCompatibleDeviceQueue(command, use->user->target_queue()),
              "Placed command alongside consumer on driver ");
        return true;
      }
    }
  }
  return false;
}

absl::Status DevicePlacementPass::Run(Block* block) {
  std::vector<Command*> work;
  for (Command* command = block->front(); command != nullptr; command = Block::next(command)) {
    if (command->target_queue() == nullptr) work.push_back(command);
  }
  bool progress = true;
  // Ends because a round either places at least one command, which shrinks the list, or clears
  // `progress`.
  while (!work.empty() && progress) {
    progress = false;
    // Forwards, then backwards, so placement spreads along chains of
    // producers and consumers in either direction within one round.
    for (int direction = 0; direction < 2; ++direction) {
      // Take a host load feeding a reshape that feeds a placed dispatch: the forward sweep can
      // place just the reshape, and the backward sweep then reaches the load through it.
      for (size_t k = 0; k < work.size(); ++k) {
        Command* command = direction == 0 ? work[k] : work[work.size() - 1 - k];
        if (command == nullptr) continue;
        TOLVANE_ASSIGN_OR_RETURN(const bool placed, TryPlacement(command));
        if (placed) {
          progress = true;
          (direction == 0 ? work[k] : work[work.size() - 1 - k]) = nullptr;
        }
      }
    }
    std::vector<Command*> left;
    for (Command* command : work) {
      if (command != nullptr) left.push_back(command);
    }
    work = std::move(left);
  }
  // These have no placed producer or consumer to follow, so they share one default placement.
  for (Command* command : work) {
    command->set_placement(DevicePlacement());
    TOLVANE_ASSIGN_OR_RETURN(DeviceQueue * queue, resolver_->Resolve(command->placement()));
    Place(command, GetCompatibleDeviceQueue(command, queue),
          "Defaulted placement of command to driver ");
  }
  return absl::OkStatus();
}

absl::Status CrossQueueTransferInsertionPass::Run(Block* block) {
  if (block->empty()) return absl::OkStatus();
  // The first command sets the starting queue; nothing comes before it that would need a signal.
  DeviceQueue* current = block->front()->target_queue();
  int sync_points = 0;
  Command* command = Block::next(block->front());
  while (command != nullptr) {
    // Read before the insertion. Signal and wait go in front of `command`, so the walk never
    // visits them.
    Command* next = Block::next(command);
    DeviceQueue* queue = command->target_queue();
    // A command without side effects neither causes a sync point nor changes `current`. Side
    // effects on queues A, A, B, A give e0 before the third command and e1 before the fourth.
    if (queue != current && command->HasSideEffects()) {
      VLOG(2) << "Inserting cross-queue sync point " << (current ? current->name() : "(none)")
              << " => " << (queue ? queue->name() : "(none)");
      ref_ptr<Event> event = make_ref<Event>(absl::StrCat("e", sync_points++));
      TOLVANE_ASSIGN_OR_RETURN(SignalEventsCommand * signal,
                               SignalEventsCommand::Append(block, {event}));
      signal->set_target_queue(current);
      TOLVANE_ASSIGN_OR_RETURN(WaitEventsCommand * wait,
                               WaitEventsCommand::Append(block, {event}, absl::InfiniteDuration()));
      wait->set_target_queue(queue);
      // Both moves aim at the slot right before `command`, so moving the signal first yields
      // signal, wait, command.
      TOLVANE_RETURN_IF_ERROR(block->MoveCommandBefore(command, signal));
      TOLVANE_RETURN_IF_ERROR(block->MoveCommandBefore(command, wait));
      current = queue;
    }
    command = next;
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
