// One submission's recorded work: the command encoders merged since the last
// flush, joined into one block, optimized and evaluated on the device queues
// with one fence.
//
// The optimizer pipeline is a fixed list of steps, each gated by a minimum
// optimization level (--command_buffer_opt, read once per block):
//
//    1 ConstantPropagationPass          1     8 DevicePlacementPass          0
//    2 RedundantAccessEliminationPass   2     9 ConstantAllocationPass       0
//    3 IdentitySimplificationPass       2    10 TransientAllocationPass      0
//    4 DispatchCoalescingPass           2    11 CrossQueueTransferInsertion  0
//    5 CommandFusionPass                2    12 BufferCopyElisionPass        2
//    6 IdentitySimplificationPass       2    13 IdentitySimplificationPass   2
//    7 DeadCommandEliminationPass       1    14 DeadCommandEliminationPass   2
//
// Steps 8 to 11 always run: without placement, buffers and cross-queue
// ordering nothing can be evaluated. Transient allocation aliases and packs
// into arenas from level 3 on. A block emptied by a pass stops the pipeline.
// With --command_buffer_validation the block is validated before the first
// step and after every step that ran.
//
// Evaluation issues every command on its queue in block order, hands the
// buffers the work touches to the fence to keep alive, and asks the queue of
// the last command to notify the fence; an empty block notifies it on the
// default queue.
//
// Used by one thread at a time; the scheduler merges under its own lock and
// evaluates after taking the buffer out from under it.
#ifndef TOLVANE_DEVICE_INFERENCE_COMMAND_BUFFER_H_
#define TOLVANE_DEVICE_INFERENCE_COMMAND_BUFFER_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/base/intrusive_list.h"
#include "tolvane/device/inference/device_placement_resolver.h"
#include "tolvane/device/inference/fence.h"
#include "tolvane/device/inference/ir/block.h"
#include "tolvane/device/inference/ir/command_encoder.h"

namespace tolvane {
namespace device {
namespace inference {

class CommandBuffer {
 public:
  struct PipelineStep {
    int min_level;
    std::string name;
    std::function<absl::Status(Block*)> run;
  };

  // The resolver is borrowed.
  explicit CommandBuffer(const DevicePlacementResolver* resolver);
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;
  ~CommandBuffer();

  // Takes the encoder; always OK.
  absl::Status Merge(std::unique_ptr<CommandEncoder> encoder);
  // Deletes every pending encoder; always OK.
  absl::Status Reset();
  size_t pending_count() const { return pending_.size(); }

  // The first pending encoder's block with every later encoder's commands
  // appended in order; null without pending encoders.
  absl::StatusOr<Block*> CombinePendingBlocks() const;
  // The pipeline for `level`, in order, skipped steps included.
  std::vector<PipelineStep> BuildPipeline(int level) const;
  // Runs the pipeline at the level of --command_buffer_opt.
  absl::Status OptimizeBlock(Block* block) const;
  absl::Status OptimizeBlock(Block* block, int level) const;
  // Combines, optimizes and evaluates the pending work; OK without touching
  // the fence when nothing is pending.
  absl::Status Evaluate(Fence* fence);
  absl::Status EvaluateBlock(Block* block, Fence* fence);
  // Evaluates a block that went through the pipeline, leaving it and the
  // pending encoders as they are: an empty block notifies the fence on the
  // default queue. Evaluation does not change the block, so a recorded
  // submission evaluates its block again on every replay.
  absl::Status EvaluateOptimizedBlock(Block* block, Fence* fence) const;

 private:
  const DevicePlacementResolver* const resolver_;
  IntrusiveList<CommandEncoder, &CommandEncoder::link> pending_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_COMMAND_BUFFER_H_
