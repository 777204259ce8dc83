// The optimizer's passes: each rewrites one block in place and must leave
// what the block computes unchanged. Passes keep no state between runs apart
// from what they are constructed with; the command buffer makes a fresh one
// for every step of its pipeline.
//
// Helpers shared by several passes live here too.
#ifndef TOLVANE_DEVICE_INFERENCE_OPTIMIZER_BLOCK_PASS_H_
#define TOLVANE_DEVICE_INFERENCE_OPTIMIZER_BLOCK_PASS_H_

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/inference/ir/block.h"
#include "tolvane/device/inference/ir/command.h"
#include "tolvane/device/inference/ir/value.h"

namespace tolvane {
namespace device {
namespace inference {

class BlockPass {
 public:
  virtual ~BlockPass() = default;
  virtual absl::Status Run(Block* block) = 0;

  // Runs a default-constructed T on the block.
  template <typename T>
  static absl::Status Apply(Block* block) {
    T pass;
    return pass.Run(block);
  }
};

// Appends a command that defines `output` (which must have no definition)
// from `input`: an identity when both have the same dimensions, otherwise a
// reshape to the output's shape.
absl::StatusOr<Command*> AppendIdentityCommand(Block* block, Value* input, Value* output);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_OPTIMIZER_BLOCK_PASS_H_
