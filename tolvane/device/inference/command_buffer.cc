/*
 * Joins the blocks of the pending encoders, transforms the result with a list of passes and issues
 * it on the device queues. Evaluate drives the whole path: it combines, then hands the block to
 * EvaluateBlock, which optimizes, evaluates and finally clears the pending list. The block is
 * reached through the first pending encoder, so that encoder has to stay pending until evaluation
 * is over. OptimizeBlock and EvaluateOptimizedBlock leave the pending list alone, so a caller can
 * run them separately.
 */
#include "tolvane/device/inference/command_buffer.h"

#include <glog/logging.h>

#include <iostream>

#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/optimizer/allocation_passes.h"
#include "tolvane/device/inference/optimizer/coalescing_passes.h"
#include "tolvane/device/inference/optimizer/placement_passes.h"
#include "tolvane/device/inference/optimizer/simplification_passes.h"
#include "tolvane/device/inference/resource_set.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

CommandBuffer::CommandBuffer(const DevicePlacementResolver* resolver) : resolver_(resolver) {}

CommandBuffer::~CommandBuffer() { Reset().IgnoreError(); }

absl::Status CommandBuffer::Merge(std::unique_ptr<CommandEncoder> encoder) {
  if (absl::GetFlag(FLAGS_command_buffer_tracing) > 0) {
    VLOG(3) << "Merging command encoder:\n" << encoder->DebugStringShort();
  }
  pending_.push_back(std::move(encoder));
  return absl::OkStatus();
}

absl::Status CommandBuffer::Reset() {
  pending_.clear();
  return absl::OkStatus();
}

absl::StatusOr<Block*> CommandBuffer::CombinePendingBlocks() const {
  if (pending_.empty()) return nullptr;
  // Merging happens in place: the first encoder's block grows while pending_ keeps every encoder,
  // so the result is borrowed and must not be used after Reset. With a single encoder its block is
  // returned unchanged.
  Block* block = pending_.front()->block();
  for (CommandEncoder* encoder = pending_.next(pending_.front()); encoder != nullptr;
       encoder = pending_.next(encoder)) {
    TOLVANE_RETURN_IF_ERROR(block->MergeFrom(encoder->block()));
  }
  return block;
}

std::vector<CommandBuffer::PipelineStep> CommandBuffer::BuildPipeline(int level) const {
  // The placement step captures this local pointer rather than `this`, so the returned steps
  // depend on the resolver's lifetime and not on the CommandBuffer's.
  const DevicePlacementResolver* resolver = resolver_;
  // Levels 0, 1 and 2 all give strategy 0; level 3 and anything above give 3. This is the only way
  // level 3 differs from level 2, since no step has a min_level above 2.
  const int32_t strategy = level < 3 ? 0 : 3;
  return {
      {1, "ConstantPropagationPass", &BlockPass::Apply<ConstantPropagationPass>},
      {2, "RedundantAccessEliminationPass", &BlockPass::Apply<RedundantAccessEliminationPass>},
      {2, "IdentitySimplificationPass", &BlockPass::Apply<IdentitySimplificationPass>},
      {2, "DispatchCoalescingPass", &BlockPass::Apply<DispatchCoalescingPass>},
      {2, "CommandFusionPass", &BlockPass::Apply<CommandFusionPass>},
      {2, "IdentitySimplificationPass", &BlockPass::Apply<IdentitySimplificationPass>},
      {1, "DeadCommandEliminationPass", &BlockPass::Apply<DeadCommandEliminationPass>},
      {0, "DevicePlacementPass",
       [resolver](Block* block) { return DevicePlacementPass(resolver).Run(block); }},
      {0, "ConstantAllocationPass", &BlockPass::Apply<ConstantAllocationPass>},
      {0, "TransientAllocationPass",
       [strategy](Block* block) { return TransientAllocationPass(strategy).Run(block); }},
      {0, "CrossQueueTransferInsertionPass", &BlockPass::Apply<CrossQueueTransferInsertionPass>},
      {2, "BufferCopyElisionPass", &BlockPass::Apply<BufferCopyElisionPass>},
      {2, "IdentitySimplificationPass", &BlockPass::Apply<IdentitySimplificationPass>},
      {2, "DeadCommandEliminationPass", &BlockPass::Apply<DeadCommandEliminationPass>},
  };
}

absl::Status CommandBuffer::OptimizeBlock(Block* block) const {
  return OptimizeBlock(block, absl::GetFlag(FLAGS_command_buffer_opt));
}

absl::Status CommandBuffer::OptimizeBlock(Block* block, int level) const {
  const bool validate = absl::GetFlag(FLAGS_command_buffer_validation);
  VLOG(2) << "CommandBuffer unoptimized input:\n" << block->DebugStringShort() << "\n\n";
  if (validate) {
    absl::Status status = block->Validate();
    if (!status.ok())
      return AnnotateStatus(status, "Validation failed on unoptimized input buffer");
  }
  for (const PipelineStep& step : BuildPipeline(level)) {
    // Tested before each step, skipped ones too, so a block that arrives empty runs no pass at
    // all.
    if (block->empty()) return absl::OkStatus();
    if (step.min_level > level) {
      VLOG(2) << "Skipping pass " << step.name
              << " as it requires at least --command_buffer_opt=" << step.min_level;
      continue;
    }
    VLOG(2) << "Applying pass " << step.name << " to commands...";
    absl::Status status = step.run(block);
    if (!status.ok())
      return AnnotateStatus(status, absl::StrCat("Optimization pass ", step.name, " failed"));
    // VLOG_IS_ON(2) also holds at verbosity 3, so the fuller dump has to be tested first.
    if (VLOG_IS_ON(3)) {
      std::cerr << "Completed pass " << step.name << ":\n" << block->DebugString() << "\n\n";
    } else if (VLOG_IS_ON(2)) {
      std::cerr << "Completed pass " << step.name << ":\n" << block->DebugStringShort() << "\n\n";
    }
    if (validate) {
      status = block->Validate();
      if (!status.ok()) {
        return AnnotateStatus(status,
                              absl::StrCat("Validation failed after applying pass ", step.name));
      }
    }
  }
  return absl::OkStatus();
}

absl::Status CommandBuffer::Evaluate(Fence* fence) {
  TOLVANE_ASSIGN_OR_RETURN(Block * block, CombinePendingBlocks());
  if (block == nullptr) return absl::OkStatus();
  return EvaluateBlock(block, fence);
}

absl::Status CommandBuffer::EvaluateBlock(Block* block, Fence* fence) {
  // An error from either stage returns before Reset, so the encoders stay pending, with whatever
  // changes the completed passes made to the block.
  TOLVANE_RETURN_IF_ERROR(OptimizeBlock(block));
  TOLVANE_RETURN_IF_ERROR(EvaluateOptimizedBlock(block, fence));
  return Reset();
}

absl::Status CommandBuffer::EvaluateOptimizedBlock(Block* block, Fence* fence) const {
  if (VLOG_IS_ON(2)) {
    std::cerr << "Evaluating command buffer:\n" << block->DebugString() << "\n\n";
  } else if (VLOG_IS_ON(1)) {
    std::cerr << "Evaluating command buffer:\n" << block->DebugStringShort() << "\n\n";
  }
  if (block->empty()) {
    TOLVANE_ASSIGN_OR_RETURN(DeviceQueue * queue, resolver_->Resolve(DevicePlacement()));
    return queue->NotifyFence(fence);
  }
  auto resources = std::make_unique<ResourceSet>();
  // The context holds a raw pointer to the set, so evaluation has to finish before ownership moves
  // to the fence. Attaching comes before the notify request, so the set is already with the fence
  // when that request can signal it.
  EvaluationContext context{resources.get()};
  TOLVANE_RETURN_IF_ERROR(block->Evaluate(&context));
  TOLVANE_RETURN_IF_ERROR(fence->AttachResourceSet(std::move(resources)));
  // The queue of the last command that issues work: work after it issues
  // nothing, and a later queue may not have waited for it.
  Command* last = block->back();
  // If no command has side effects, the loop ends at null and `last` is still the final command,
  // so there is a queue to notify in either case.
  for (Command* c = last; c != nullptr; c = Block::previous(c)) {
    if (c->HasSideEffects()) {
      last = c;
      break;
    }
  }
  return last->target_queue()->NotifyFence(fence);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
