/*
 * Appends the command that forwards a value to a given output, choosing between identity and
 * reshape by comparing the two shapes.
 */
#include "tolvane/device/inference/optimizer/block_pass.h"

#include <algorithm>

#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

absl::StatusOr<Command*> AppendIdentityCommand(Block* block, Value* input, Value* output) {
  const Shape& in = input->attr().shape;
  const Shape& out = output->attr().shape;
  // Ranks are compared first, so std::equal cannot read past the end of `out`. {4} to {4} gives an
  // identity, {4} to {2, 2} a reshape.
  if (in.rank == out.rank && std::equal(in.begin(), in.end(), out.begin())) {
    TOLVANE_ASSIGN_OR_RETURN(IdentityCommand * identity,
                             IdentityCommand::Append(block, input, output));
    return identity;
  }
  TOLVANE_ASSIGN_OR_RETURN(ReshapeCommand * reshape,
                           ReshapeCommand::AppendWithOutput(block, input, output));
  return reshape;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
