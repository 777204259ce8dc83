// Passes that decide where commands run and order work across queues.
//
// DevicePlacementPass gives every command without a queue one: loads and
// stores of device memory go to the transfer queue of the driver owning that
// memory, other commands follow a placed producer, then a placed consumer,
// and whatever is left goes to the resolver's default queue. Dispatches are
// placed when recorded and never move (an unplaced one is a programming
// error).
//
// CrossQueueTransferInsertionPass runs after allocation: wherever a command
// with side effects runs on another queue than the work before it, it puts a
// signal of a new event ("e0", "e1", ...) on the previous queue and a wait for
// it on the new one right before the command.
#ifndef TOLVANE_DEVICE_INFERENCE_OPTIMIZER_PLACEMENT_PASSES_H_
#define TOLVANE_DEVICE_INFERENCE_OPTIMIZER_PLACEMENT_PASSES_H_

#include "tolvane/device/inference/device_placement_resolver.h"
#include "tolvane/device/inference/optimizer/block_pass.h"

namespace tolvane {
namespace device {
namespace inference {

// The queue of `candidate`'s driver on which `command` can run: the
// candidate itself when it has the caps the command needs (kDispatch for a
// dispatch, kTransfer otherwise), else the driver's first dispatch queue or
// its transfer queue (the candidate when the driver has none).
DeviceQueue* GetCompatibleDeviceQueue(const Command* command, DeviceQueue* candidate);

class DevicePlacementPass : public BlockPass {
 public:
  // The resolver is borrowed.
  explicit DevicePlacementPass(const DevicePlacementResolver* resolver) : resolver_(resolver) {}
  absl::Status Run(Block* block) override;

 private:
  // Places the command when a rule applies; true when it did.
  absl::StatusOr<bool> TryPlacement(Command* command);

  const DevicePlacementResolver* const resolver_;
};

class CrossQueueTransferInsertionPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_OPTIMIZER_PLACEMENT_PASSES_H_
