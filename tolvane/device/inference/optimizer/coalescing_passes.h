// Passes that merge work.
//
// DispatchCoalescingPass: dispatches of one executable set on one queue whose
// shared inputs agree, whose state flows straight from one to the next and
// that do not depend on each other's results merge into dispatches of a wider
// variant (the largest stride the set supports): inputs that differ per
// dispatch are concatenated along their stride axis, results are split back
// into the values the single dispatches defined, and the final state is the
// merged dispatch's. Sets with a general output, or whose strided outputs are
// not strided along axis 0 (which no split can take apart), are left alone,
// and so is a group for which no stride of 2 or more fits.
//
// CommandFusionPass: later bitcasts, casts and reshapes of one value that
// give the same result as an earlier one become identities of it; a split of
// one piece of a split becomes one split; a concatenation of a concatenation
// becomes one concatenation. The commands left unused go with dead command
// elimination.
#ifndef TOLVANE_DEVICE_INFERENCE_OPTIMIZER_COALESCING_PASSES_H_
#define TOLVANE_DEVICE_INFERENCE_OPTIMIZER_COALESCING_PASSES_H_

#include "tolvane/device/inference/optimizer/block_pass.h"

namespace tolvane {
namespace device {
namespace inference {

class DispatchCoalescingPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

class CommandFusionPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_OPTIMIZER_COALESCING_PASSES_H_
