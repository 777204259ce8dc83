// Passes that shrink a block without changing what it computes:
//   ConstantPropagationPass         a gather along axis 0 of constant indices
//                                   becomes loads of the selected rows and a
//                                   concatenation;
//   RedundantAccessEliminationPass  loads that repeat a store or a load of the
//                                   same range read the earlier value instead,
//                                   and stores overwritten (or discarded)
//                                   before anyone reads them go away;
//   IdentitySimplificationPass      commands that pass a value through
//                                   unchanged are dropped and their users read
//                                   the source;
//   DeadCommandEliminationPass      commands whose results nobody uses go;
//   BufferCopyElisionPass           nothing yet.
// Every pass saves the next command before editing the current one, and the
// first error of a block or command operation ends it.
#ifndef TOLVANE_DEVICE_INFERENCE_OPTIMIZER_SIMPLIFICATION_PASSES_H_
#define TOLVANE_DEVICE_INFERENCE_OPTIMIZER_SIMPLIFICATION_PASSES_H_

#include "tolvane/device/inference/optimizer/block_pass.h"

namespace tolvane {
namespace device {
namespace inference {

// Stores, signal_events and wait_events always stay; a command without
// results (a discard) never does. Walks backwards, so whole chains of unused
// commands go in one run.
class DeadCommandEliminationPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

// Gathers of other axes or of indices that are not a vector are left alone:
// the row-wise rewrite would not compute their result.
class ConstantPropagationPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

class RedundantAccessEliminationPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

class IdentitySimplificationPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

class BufferCopyElisionPass : public BlockPass {
 public:
  absl::Status Run(Block*) override { return absl::OkStatus(); }
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_OPTIMIZER_SIMPLIFICATION_PASSES_H_
