/*
 * Merges repeated work in two independent passes. For dispatches, Run groups candidates by
 * executable set, grows clusters by asking CanJoin about later dispatches, and hands slices of a
 * cluster to MergeDispatches, which builds concatenations, one wide dispatch and splits where the
 * slice's last dispatch stood. For fusion, one walk over the block rewires the users of casts,
 * splits and concatenations and leaves bypassed splits and concatenations in place. Both depend on
 * block order: a new command has to come after what it reads and before what reads it.
 */
#include "tolvane/device/inference/optimizer/coalescing_passes.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Copies the users out first, because callers change uses while they loop and the use list is
// linked through the very nodes being changed.
std::vector<Command*> UsersOf(const Value* value) {
  std::vector<Command*> users;
  for (Value::Use* use = value->first_use(); use != nullptr; use = use->next) {
    users.push_back(use->user);
  }
  return users;
}

// Later commands of the same kind and result over the same input become
// identities of this command's result.
absl::Status FuseDuplicates(Block* block, Command* command) {
  Value* result = command->outputs()[0];
  for (Command* other : UsersOf(command->inputs()[0])) {
    // An earlier twin is skipped, as it would otherwise read a result defined after it. The
    // attributes count as well as the type: reshapes of a [6, 2] value to [12] and to [3, 4] must
    // both stay.
    if (other == command || other->type() != command->type() ||
        !TensorAttr::Equal(other->outputs()[0]->attr(), result->attr()) ||
        block->CompareCommandOrder(other, command) < 0) {
      continue;
    }
    VLOG(2) << "Replacing redundant " << other->DebugStringShort() << " with first found "
            << command->DebugStringShort();
    Value* duplicate = other->outputs()[0];
    // The value is detached first, since the identity takes it over as its own output. Readers of
    // the duplicate keep the same value and need no rewiring.
    other->set_output(0, nullptr);
    TOLVANE_ASSIGN_OR_RETURN(IdentityCommand * identity,
                             IdentityCommand::Append(block, result, duplicate));
    TOLVANE_RETURN_IF_ERROR(block->ReplaceCommand(other, identity));
  }
  return absl::OkStatus();
}

// Builds one split of the original input with the inner sizes spliced in for piece j, then moves
// the readers of both old splits to it. Sizes {2, 4} whose second piece is split into {1, 3}
// become {2, 1, 3}.
absl::Status FuseSplits(Block* block, SplitCommand* first) {
  const std::vector<int32_t>& sizes = first->split_size();
  for (int j = 0; j < first->outputs().size(); ++j) {
    for (Command* user : UsersOf(first->outputs()[j])) {
      if (user->type() != Command::Type::kSplit) continue;
      auto* second = static_cast<SplitCommand*>(user);
      if (second->axis() != first->axis()) continue;
      // Only a split of the whole piece keeps the following pieces' offsets.
      int64_t covered = 0;
      for (int32_t size : second->split_size()) covered += size;
      if (covered != sizes[j]) continue;
      std::vector<int32_t> fused(sizes.begin(), sizes.begin() + j);
      fused.insert(fused.end(), second->split_size().begin(), second->split_size().end());
      fused.insert(fused.end(), sizes.begin() + j + 1, sizes.end());
      TOLVANE_ASSIGN_OR_RETURN(
          SplitCommand * third,
          SplitCommand::Append(block, first->inputs()[0], std::move(fused), first->axis()));
      // Append leaves the new split at the end of the block; without this move the readers rewired
      // below would come before their definition.
      TOLVANE_RETURN_IF_ERROR(block->MoveCommandAfter(first, third));
      const int inner = second->outputs().size();
      for (int i = 0; i < first->outputs().size(); ++i) {
        // Piece j has no single counterpart in the fused split. Its other readers keep using
        // `first`.
        if (i == j) continue;
        // Pieces before j keep their index, later ones shift by the inner count less one: with
        // sizes {2, 4, 6}, j = 1 and two inner pieces, output 2 becomes output 2 + 2 - 1 = 3.
        TOLVANE_RETURN_IF_ERROR(block->ReplaceValueUsage(
            first->outputs()[i], third->outputs()[i < j ? i : i + inner - 1]));
      }
      for (int k = 0; k < inner; ++k) {
        TOLVANE_RETURN_IF_ERROR(
            block->ReplaceValueUsage(second->outputs()[k], third->outputs()[j + k]));
      }
      VLOG(2) << "Fused " << first->DebugStringShort() << " and " << second->DebugStringShort()
              << " into " << third->DebugStringShort();
    }
  }
  return absl::OkStatus();
}

// Flattens this concatenation into users that concatenate along the same axis: ab = (a, b)
// followed by (ab, c) gives (a, b, c). Input order decides the layout of the result, so the inner
// inputs go exactly where `result` stood.
absl::Status FuseConcats(Block* block, ConcatCommand* first) {
  Value* result = first->outputs()[0];
  for (Command* user : UsersOf(result)) {
    if (user->type() != Command::Type::kConcat) continue;
    auto* second = static_cast<ConcatCommand*>(user);
    if (second->axis() != first->axis()) continue;
    std::vector<Value*> inputs;
    int position = -1;
    for (int i = 0; i < second->inputs().size(); ++i) {
      // Just the first occurrence is expanded. A repeat of `result` stays an ordinary input, which
      // gives the same contents: (ab, ab) becomes (a, b, ab).
      if (position < 0 && second->inputs()[i] == result) {
        position = i;
        for (int k = 0; k < first->inputs().size(); ++k) inputs.push_back(first->inputs()[k]);
      } else {
        inputs.push_back(second->inputs()[i]);
      }
    }
    TOLVANE_ASSIGN_OR_RETURN(ConcatCommand * third,
                             ConcatCommand::Append(block, inputs, first->axis()));
    // Placed after `second` rather than `first`, because the other inputs of `second` may be
    // defined between the two.
    TOLVANE_RETURN_IF_ERROR(block->MoveCommandAfter(second, third));
    TOLVANE_RETURN_IF_ERROR(block->ReplaceValueUsage(second->outputs()[0], third->outputs()[0]));
    VLOG(2) << "Fused " << first->DebugStringShort() << " and " << second->DebugStringShort()
            << " into " << third->DebugStringShort();
  }
  return absl::OkStatus();
}

}  // namespace

// --------------------------------------------------------- dispatch coalescing

namespace {

// Checks what one dispatch and its set can tell; relations between dispatches are left to CanJoin.
// A set without strided edges is refused, as nothing in it would grow with the stride.
bool IsCandidate(const DispatchCommand* dispatch) {
  if (dispatch->is_predicated()) {
    VLOG(2) << "Predicated dispatches cannot be coalesced";
    return false;
  }
  const ExecutableEdgeMap& edges = dispatch->executable_set()->edge_map();
  if (edges.strided_inputs.empty() && edges.strided_outputs.empty()) return false;
  if (!edges.general_outputs.empty()) return false;
  // MergeDispatches takes each piece's size from dimension 0 of its shape, which is wrong for
  // another axis.
  for (const auto& [output, axis] : edges.strided_outputs) {
    if (axis != 0) return false;
  }
  return true;
}

// Whether state flows from `from` (an output of the earlier dispatch) to `to`
// (an input of the later one) through identities alone, every value on the
// way having exactly one use; the identities are added to `identities`.
bool StateFlows(Value* from, Value* to, std::vector<Command*>* identities) {
  // Walks back from the consumer, so the identity nearest `to` comes first. The chain stays local
  // until the whole path is accepted, and a failed walk adds nothing to `identities`.
  std::vector<Command*> chain;
  Value* value = to;
  while (value != from) {
    Command* definition = value->definition();
    if (definition == nullptr || definition->type() != Command::Type::kIdentity) return false;
    if (value != to && value->use_count() != 1) return false;
    chain.push_back(definition);
    value = definition->inputs()[0];
  }
  // Also covers a direct hand-over, where `from` and `to` are one value and the loop never runs.
  // The merged dispatch yields just the final state, so a second reader of this one would lose its
  // source.
  if (from->use_count() != 1) return false;
  identities->insert(identities->end(), chain.begin(), chain.end());
  return true;
}

// Dispatches that may merge, in block order. The order matters: within a merged slice the first
// member supplies the starting state and the last one the final state.
struct Cluster {
  std::vector<DispatchCommand*> dispatches;
  // Identities that carried state between members; unused after the merge.
  std::vector<Command*> state_identities;
};

// Whether `next` can join the cluster after its last member.
bool CanJoin(Block* block, Cluster* cluster, DispatchCommand* next) {
  // Queue, shared inputs and state are compared with the last member only, as each earlier member
  // was compared with its own predecessor when it joined.
  DispatchCommand* last = cluster->dispatches.back();
  const DeviceExecutableSet& set = *last->executable_set();
  const ExecutableEdgeMap& edges = set.edge_map();
  if (next->target_queue() != last->target_queue()) return false;
  for (int32_t e : edges.general_inputs) {
    if (!block->AreValuesConnected(last->inputs()[e], next->inputs()[e])) {
      VLOG(2) << "Shared input edge " << set.inputs()[e].name()
              << " differs: " << last->DebugStringShort() << " !!-> " << next->DebugStringShort();
      return false;
    }
  }
  // Kept apart from the cluster until the end, because a later state edge or the dependency test
  // can still refuse `next`.
  std::vector<Command*> identities;
  for (const ExecutableStateEdge& edge : set.state_edges()) {
    if (!StateFlows(last->outputs()[edge.output], next->inputs()[edge.input], &identities)) {
      VLOG(2) << "State edge does not flow: " << edge.input_edge->name() << " -> "
              << edge.output_edge->name() << " " << last->outputs()[edge.output]->DebugStringShort()
              << " -> " << next->inputs()[edge.input]->DebugStringShort() << " "
              << last->DebugStringShort() << " -> " << next->DebugStringShort();
      return false;
    }
    VLOG(2) << "State edge flows through: " << edge.input_edge->name() << " -> "
            << edge.output_edge->name() << " " << last->DebugStringShort() << " -> "
            << next->DebugStringShort();
  }
  // Every member, not only the last: the merged dispatch cannot read what an
  // earlier member computes.
  for (DispatchCommand* member : cluster->dispatches) {
    for (int32_t o = 0; o < member->outputs().size(); ++o) {
      bool state = false;
      for (int32_t s : edges.state_outputs) state = state || s == o;
      // State outputs are exempt: `next` is meant to read them, and the state edge test above has
      // already accepted that path.
      if (state) continue;
      if (block->HasDependency(member->outputs()[o], next)) {
        VLOG(2) << "Unable to coalesce dispatches as a data dependency exists: \nLHS: "
                << member->DebugString() << "\nRHS: " << next->DebugString();
        return false;
      }
    }
  }
  cluster->state_identities.insert(cluster->state_identities.end(), identities.begin(),
                                   identities.end());
  return true;
}

// Replaces the group by one dispatch of stride group.size(). The caller must pass members in block
// order and a stride the set supports. Results keep their Value objects, which move from the old
// dispatches to the new commands, so readers need no new inputs.
absl::Status MergeDispatches(Block* block, const std::vector<DispatchCommand*>& group) {
  const int s = static_cast<int>(group.size());
  DispatchCommand* last = group.back();
  std::shared_ptr<DeviceExecutableSet> set = last->executable_set();
  const ExecutableEdgeMap& edges = set->edge_map();
  CHECK(edges.general_outputs.empty()) << "edge_map.general_outputs.empty()";
  if (VLOG_IS_ON(2)) {
    std::string text;
    for (DispatchCommand* d : group)
      absl::StrAppend(&text, text.empty() ? "" : "   \n", d->DebugStringShort());
    VLOG(2) << "Merging " << s << " dispatches:  \n" << text;
  }
  std::vector<Value*> inputs(set->inputs().size(), nullptr);
  // Starts from the first member's inputs: shared inputs agree throughout, and the state input has
  // to be the state before the first step. Strided entries are overwritten below.
  for (size_t e = 0; e < inputs.size(); ++e) inputs[e] = group.front()->inputs()[e];
  for (const auto& [e, axis] : edges.strided_inputs) {
    std::vector<Value*> pieces;
    for (DispatchCommand* d : group) pieces.push_back(d->inputs()[e]);
    TOLVANE_ASSIGN_OR_RETURN(ConcatCommand * concat, ConcatCommand::Append(block, pieces, axis));
    // Each piece is defined before its own dispatch and therefore before `last`, so all of them
    // exist at this point.
    TOLVANE_RETURN_IF_ERROR(block->MoveCommandBefore(last, concat));
    inputs[e] = concat->outputs()[0];
  }
  for (const auto& [e, axis] : edges.strided_outputs) {
    for (int i = 0; i + 1 < s; ++i) {
      // The results of earlier members will come from splits placed at `last`, so commands reading
      // them have to move behind it. The last member needs no move, as its readers already follow
      // it.
      TOLVANE_RETURN_IF_ERROR(block->MoveUsageTreeAfter(last, group[i]->outputs()[e]));
    }
  }
  TOLVANE_ASSIGN_OR_RETURN(DispatchCommand * merged,
                           DispatchCommand::Append(block, set, nullptr, inputs, last->placement()));
  merged->set_target_queue(last->target_queue());
  TOLVANE_RETURN_IF_ERROR(block->MoveCommandBefore(last, merged));
  for (int32_t o : edges.state_outputs) {
    // The last member's state is the one that survives; those in between are consumed inside the
    // group. Its readers keep the old value, so the wider variant must yield the same attributes.
    Value* state = last->outputs()[o];
    if (!TensorAttr::Equal(state->attr(), merged->outputs()[o]->attr())) {
      return absl::InternalError(absl::StrCat(
          "State output ", set->outputs()[o].name(), " of the merged dispatch differs: ",
          state->DebugString(), " != ", merged->outputs()[o]->DebugString()));
    }
    // Cleared first, so that the value is never an output of two commands at once.
    last->set_output(o, nullptr);
    merged->set_output(o, state);
  }
  Command* position = merged;
  for (const auto& [e, axis] : edges.strided_outputs) {
    std::vector<int32_t> sizes;
    // One size per member: four members with results of shape [1, 2] give {1, 1, 1, 1}, which
    // takes a merged [4, 2] apart again.
    for (DispatchCommand* d : group) {
      const Shape& shape = d->outputs()[e]->attr().shape;
      sizes.push_back(shape.rank == 0 ? 1 : shape[0]);
    }
    TOLVANE_ASSIGN_OR_RETURN(SplitCommand * split,
                             SplitCommand::Append(block, merged->outputs()[e], sizes, axis));
    TOLVANE_RETURN_IF_ERROR(block->MoveCommandAfter(position, split));
    position = split;
    for (int i = 0; i < s; ++i) {
      Value* original = group[i]->outputs()[e];
      CHECK(TensorAttr::Equal(original->attr(), split->outputs()[i]->attr()))
          << "TensorAttr::Equal(original_output->attr(), split_command->output(dispatch_index)->"
             "attr())"
          << original->attr().DebugStringShort()
          << " != " << split->outputs()[i]->attr().DebugStringShort();
      group[i]->set_output(e, nullptr);
      split->set_output(i, original);
    }
  }
  // Erased at the very end, after the new commands have taken over the results; until then `last`
  // also served as the anchor for placing them.
  for (DispatchCommand* d : group) TOLVANE_RETURN_IF_ERROR(block->EraseCommand(d));
  return absl::OkStatus();
}

}  // namespace

// Collects the dispatches before changing anything, so that merging cannot disturb the walk over
// the block.
absl::Status DispatchCoalescingPass::Run(Block* block) {
  // A flat_hash_map iterates in no fixed order. This list keeps the sets in order of first
  // appearance, so equal blocks are rewritten alike.
  std::vector<std::string> order;
  absl::flat_hash_map<std::string, std::vector<DispatchCommand*>> groups;
  for (Command* command = block->front(); command != nullptr; command = Block::next(command)) {
    if (command->type() != Command::Type::kDispatch) continue;
    auto* dispatch = static_cast<DispatchCommand*>(command);
    if (!IsCandidate(dispatch)) continue;
    auto [it, inserted] = groups.try_emplace(dispatch->executable_set()->name());
    if (inserted) order.push_back(it->first);
    it->second.push_back(dispatch);
  }
  for (const std::string& name : order) {
    std::vector<DispatchCommand*>& group = groups[name];
    if (group.size() < 2) continue;
    std::vector<Cluster> clusters;
    std::vector<bool> taken(group.size(), false);
    for (size_t i = 0; i < group.size(); ++i) {
      if (taken[i]) continue;
      Cluster cluster;
      cluster.dispatches.push_back(group[i]);
      taken[i] = true;
      for (size_t j = i + 1; j < group.size(); ++j) {
        // A refused dispatch stays untaken and can start or join a later cluster, while the loop
        // goes on to those behind it.
        if (taken[j] || !CanJoin(block, &cluster, group[j])) continue;
        cluster.dispatches.push_back(group[j]);
        taken[j] = true;
      }
      if (cluster.dispatches.size() >= 2) clusters.push_back(std::move(cluster));
    }
    for (Cluster& cluster : clusters) {
      std::vector<DispatchCommand*> left = cluster.dispatches;
      const DeviceExecutableSet& set = *left.front()->executable_set();
      while (left.size() >= 2) {
        // Greedy from the front: five dispatches with strides 1 and 4 try 5, then 4, merge four
        // and leave one. Three with strides 1, 2 and 4 give a pair and a single.
        int stride = static_cast<int>(left.size());
        while (stride >= 2 && !set.SupportsDispatchStride(stride)) --stride;
        if (stride < 2) {
          // No wider variant fits what is left: those dispatches stay.
          VLOG(2) << "Executable " << set.name() << " has no dispatch stride of at most "
                  << left.size() << " above 1";
          break;
        }
        std::vector<DispatchCommand*> merge(left.begin(), left.begin() + stride);
        TOLVANE_RETURN_IF_ERROR(MergeDispatches(block, merge));
        // The members that remain still chain up, because the state value they read is now defined
        // by the merged dispatch.
        left.erase(left.begin(), left.begin() + stride);
      }
      // Identities that carried state between merged members are unused
      // now. Each chain was recorded from its consumer's side, so erasing in
      // order drops each identity's input's last use in turn; those feeding
      // a dispatch that stayed are still used and stay.
      for (Command* identity : cluster.state_identities) {
        if (identity->block() == block && !identity->outputs()[0]->has_uses()) {
          TOLVANE_RETURN_IF_ERROR(block->EraseCommand(identity));
        }
      }
    }
  }
  return absl::OkStatus();
}

// The current command is never replaced itself, only later duplicates of it are, so its pointer is
// still good when the next command is read.
absl::Status CommandFusionPass::Run(Block* block) {
  Command* command = block->front();
  while (command != nullptr) {
    switch (command->type()) {
      case Command::Type::kBitcast:
      case Command::Type::kCast:
      case Command::Type::kReshape:
        TOLVANE_RETURN_IF_ERROR(FuseDuplicates(block, command));
        break;
      case Command::Type::kSplit:
        TOLVANE_RETURN_IF_ERROR(FuseSplits(block, static_cast<SplitCommand*>(command)));
        break;
      case Command::Type::kConcat:
        TOLVANE_RETURN_IF_ERROR(FuseConcats(block, static_cast<ConcatCommand*>(command)));
        break;
      default:
        break;
    }
    // Read after the edits: a fused split or concatenation placed right
    // after this command is visited next and may fuse again.
    command = Block::next(command);
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
