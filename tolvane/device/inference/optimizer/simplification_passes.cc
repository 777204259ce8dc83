/*
 * Rewrites a block of recorded commands in place so that it does less work for the same results.
 * The passes share no state except the block: they walk its command list, append replacement
 * commands and then move or swap them to where the old ones stood. Some leave work for others.
 * Access elimination turns repeated loads into identities or reshapes that identity simplification
 * can drop, and a resolved gather or a bypassed split and concatenation may leave commands without
 * users for dead command elimination. Values are rewired before their old producer is erased.
 */
#include "tolvane/device/inference/optimizer/simplification_passes.h"

#include <glog/logging.h>

#include <algorithm>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// The ranks are compared first, so std::equal does not run past the end of the shorter shape.
// Shapes [4] and [2, 2] differ here although they hold the same number of elements.
bool SameDimensions(const Shape& a, const Shape& b) {
  return a.rank == b.rank && std::equal(a.begin(), a.end(), b.begin());
}

// Whether `from` can stand in for `to` through an identity or a reshape: the
// same element type, quantization and element count.
bool CanPassThrough(const Value* from, const Value* to) {
  // The dimensions may differ: a [4] value can stand in for a [2, 2] one through a reshape. A
  // float32 and an int32 value of equal size cannot, since their bytes mean different things.
  return from->attr().data_type == to->attr().data_type &&
         QuantizationParams::Equal(from->attr().qparams, to->attr().qparams) &&
         from->attr().element_count() == to->attr().element_count();
}

}  // namespace

// ------------------------------------------------------- dead command removal

absl::Status DeadCommandEliminationPass::Run(Block* block) {
  // Starting at the end means users are visited before producers. Once an unused reshape is
  // erased, the cast that fed it has no uses left by the time the walk reaches it.
  Command* command = block->back();
  while (command != nullptr) {
    Command* previous = Block::previous(command);
    bool keep = false;
    switch (command->type()) {
      case Command::Type::kStore:
      case Command::Type::kSignalEvents:
      case Command::Type::kWaitEvents:
        keep = true;
        break;
      default:
        // One used result keeps the whole command, so a split with a single piece in use stays.
        // Output slots may be null, and a command without outputs leaves keep false.
        for (Value* output : command->outputs()) {
          if (output != nullptr && output->has_uses()) keep = true;
        }
        break;
    }
    if (!keep) {
      VLOG(2) << "Removing unused command: " << command->DebugStringShort();
      TOLVANE_RETURN_IF_ERROR(block->EraseCommand(command));
    }
    command = previous;
  }
  return absl::OkStatus();
}

// ------------------------------------------------------- constant propagation

absl::Status ConstantPropagationPass::Run(Block* block) {
  Command* command = block->front();
  while (command != nullptr) {
    Command* next = Block::next(command);
    if (command->type() != Command::Type::kGather) {
      command = next;
      continue;
    }
    auto* gather = static_cast<GatherCommand*>(command);
    // Moving on before the checks below lets each of them use continue without coming back to the
    // same gather.
    command = next;
    Value* params = gather->inputs()[0];
    Value* indices = gather->inputs()[1];
    if (!indices->is_constant()) continue;
    // The row-wise rewrite computes the gather only along axis 0 with a
    // vector of indices; anything else stays a gather.
    if (gather->axis() != 0 || indices->attr().shape.rank != 1 || params->attr().shape.rank < 1) {
      VLOG(1) << "Leaving constant gather " << gather->DebugStringShort()
              << " as it is not a row gather";
      continue;
    }
    // Params that already hold a buffer, such as a constant, are read from it directly, and the
    // new loads then go right before the gather. Otherwise the source can come from the load that
    // defines the params; a value made by another command has no bytes to load from yet.
    std::shared_ptr<Buffer> source = params->buffer();
    // Loads made from a load's source go right after that load, so they read
    // the bytes it read even when the buffer is written later.
    Command* insert_after = nullptr;
    if (source == nullptr && params->definition() != nullptr &&
        params->definition()->type() == Command::Type::kLoad) {
      insert_after = params->definition();
      source = static_cast<LoadCommand*>(insert_after)->buffer();
    }
    if (source == nullptr) {
      VLOG(1) << "Unable to resolve constant gather " << gather->DebugStringShort()
              << " as the params are non-constant";
      continue;
    }
    // The encoder records int32 indices; anything else stays a gather.
    if (indices->attr().data_type != DataType::kInt32) continue;
    std::vector<int32_t> index(static_cast<size_t>(indices->attr().element_count()));
    TOLVANE_RETURN_IF_ERROR(
        indices->buffer()->ReadData(0, index.data(), index.size() * sizeof(int32_t)));
    // The range check runs before any command is added, so a gather that is left alone leaves no
    // stray loads behind. It also rules out negative indices, which would turn into huge offsets
    // in the unsigned multiplication below.
    const int rows = params->attr().shape[0];
    // An index outside the params is reported by the gather itself.
    if (std::any_of(index.begin(), index.end(), [&](int32_t i) { return i < 0 || i >= rows; })) {
      continue;
    }
    // A slice is one row with the rank of the params kept, so the slices can be joined along axis
    // 0. For float32 params of [4, 3] it is [1, 3] and 12 bytes, and index 2 loads from offset 24.
    Shape slice_shape = params->attr().shape;
    slice_shape[0] = 1;
    const TensorAttr slice_attr(params->attr().data_type, slice_shape, params->attr().qparams);
    const uint64_t slice_bytes = AttrByteLength(slice_attr);
    std::vector<Value*> slices;
    slices.reserve(index.size());
    Command* position = insert_after;
    // A repeated index gets a load of its own: {3, 1, 1} gives three loads. Both ways of placing
    // them keep index order, either by chaining each load after the last one or by putting each
    // right before the gather.
    for (int32_t i : index) {
      TOLVANE_ASSIGN_OR_RETURN(LoadCommand * load,
                               LoadCommand::Append(block, slice_attr, source, i * slice_bytes));
      if (position != nullptr) {
        TOLVANE_RETURN_IF_ERROR(block->MoveCommandAfter(position, load));
        position = load;
      } else {
        TOLVANE_RETURN_IF_ERROR(block->MoveCommandBefore(gather, load));
      }
      slices.push_back(load->outputs()[0]);
    }
    TOLVANE_ASSIGN_OR_RETURN(ConcatCommand * concat, ConcatCommand::Append(block, slices, 0));
    // The users move to the concatenation first, because the next step takes the gather and its
    // result out of the block.
    TOLVANE_RETURN_IF_ERROR(block->ReplaceValueUsage(gather->outputs()[0], concat->outputs()[0]));
    VLOG(2) << "Resolved constant gather " << gather->DebugStringShort()
            << " into loads+concats: " << concat->DebugStringShort();
    TOLVANE_RETURN_IF_ERROR(block->ReplaceCommand(gather, concat));
  }
  return absl::OkStatus();
}

// ------------------------------------------------ redundant access elimination

namespace {

enum class AccessKind { kRead, kWrite, kDiscard };

// One load, store or discard, linked by index to its neighbours on the same allocation; -1 ends
// the chain. A null command marks an entry whose command was replaced or erased, while its links
// stay so walks can pass through it.
struct Access {
  Command* command = nullptr;
  Buffer* buffer = nullptr;
  AccessKind kind = AccessKind::kRead;
  int32_t previous = -1;
  int32_t next = -1;
};

struct AllocationLink {
  int32_t first = -1;
  int32_t last = -1;
};

// Used for log text only, where a discard prints as W like a store.
char Letter(AccessKind kind) { return kind == AccessKind::kRead ? 'R' : 'W'; }

// Puts a pass-through of `forwarded` in the load's place; the load's result
// keeps its users.
absl::Status ReplaceLoadWithPassThrough(Block* block, Command* load, Value* forwarded) {
  Value* result = load->outputs()[0];
  // The result is detached from the load before the pass-through takes it as its own output.
  // Otherwise replacing the load would act on a value that now belongs to another command.
  load->set_output(0, nullptr);
  TOLVANE_ASSIGN_OR_RETURN(Command * pass_through, AppendIdentityCommand(block, forwarded, result));
  return block->ReplaceCommand(load, pass_through);
}

}  // namespace

// Works in two phases. The first records the block's buffer accesses as one chain per allocation;
// the second visits each chain in block order and compares an access with the ones before it,
// nearest first, until one settles the matter. The cost can grow with the square of a chain's
// length.
absl::Status RedundantAccessEliminationPass::Run(Block* block) {
  std::vector<Access> accesses;
  accesses.reserve(block->size());
  absl::flat_hash_map<Buffer*, AllocationLink> allocations;
  // Hash map order is not stable, so this list fixes the order in which allocations are handled to
  // that of their first access.
  std::vector<Buffer*> allocation_order;
  for (Command* command = block->front(); command != nullptr; command = Block::next(command)) {
    Access access;
    access.command = command;
    switch (command->type()) {
      case Command::Type::kLoad:
        access.buffer = static_cast<LoadCommand*>(command)->buffer().get();
        access.kind = AccessKind::kRead;
        break;
      case Command::Type::kStore:
        access.buffer = static_cast<StoreCommand*>(command)->buffer().get();
        access.kind = AccessKind::kWrite;
        break;
      case Command::Type::kDiscard:
        access.buffer = static_cast<DiscardCommand*>(command)->buffer().get();
        access.kind = AccessKind::kDiscard;
        break;
      default:
        continue;
    }
    const int32_t index = static_cast<int32_t>(accesses.size());
    // The key is the underlying allocation, so views of different ranges of one buffer share a
    // chain and are told apart by the overlap test later. The reference to the entry is used
    // before the next insertion, which could move it.
    auto [it, inserted] = allocations.try_emplace(access.buffer->allocated_buffer());
    if (inserted) allocation_order.push_back(access.buffer->allocated_buffer());
    AllocationLink& link = it->second;
    access.previous = link.last;
    if (link.last >= 0) accesses[link.last].next = index;
    if (link.first < 0) link.first = index;
    link.last = index;
    accesses.push_back(access);
  }
  auto remove = [&](int32_t index) {
    accesses[index].command = nullptr;
    accesses[index].buffer = nullptr;
  };

  for (Buffer* allocation : allocation_order) {
    for (int32_t a = allocations[allocation].first; a >= 0; a = accesses[a].next) {
      Access& access = accesses[a];
      if (access.command == nullptr) continue;
      for (int32_t p = access.previous; p >= 0; p = accesses[p].previous) {
        Access& prev = accesses[p];
        // Stepping over removed entries is what lets edits build on each other. For store W1, load
        // R1, store W2 of one range, R1 is forwarded and removed, so W2 then reaches W1 and can
        // erase it.
        if (prev.command == nullptr) continue;
        const Overlap overlap =
            Buffer::TestOverlap(access.buffer, 0, kWholeBuffer, prev.buffer, 0, kWholeBuffer);
        if (overlap == Overlap::kNone) continue;
        if (overlap == Overlap::kPartial) {
          // Two reads cannot disturb each other, so the search goes on past a partly overlapping
          // read. If either side writes or discards, the range holds a mix of contents and
          // anything earlier no longer describes it.
          if (access.kind != AccessKind::kRead || prev.kind != AccessKind::kRead) {
            VLOG(2) << "Unable to resolve " << Letter(access.kind) << "A" << Letter(prev.kind)
                    << ": partial overlap not yet implemented;\nprev_access="
                    << prev.command->DebugStringShort()
                    << "\naccess=" << access.command->DebugStringShort();
            break;
          }
          continue;
        }
        if (access.kind == AccessKind::kRead) {
          if (prev.kind == AccessKind::kDiscard) continue;
          Value* result = access.command->outputs()[0];
          // A store offers the value it wrote, an earlier load the value it produced.
          Value* forwarded = prev.kind == AccessKind::kWrite ? prev.command->inputs()[0]
                                                             : prev.command->outputs()[0];
          // A stored scalar fills the range, so it has fewer elements than a shaped load and
          // cannot be passed on as that load's result.
          if (prev.kind == AccessKind::kWrite && forwarded->attr().shape.rank == 0 &&
              result->attr().shape.rank != 0) {
            VLOG(1) << "Unable to resolve RAW: previous access is a scalar broadcast: "
                    << prev.command->DebugStringShort();
            break;
          }
          // A read under another element type or quantization reinterprets
          // the bytes; it stays a load.
          if (!CanPassThrough(forwarded, result)) break;
          VLOG(2) << (prev.kind == AccessKind::kWrite ? "RAW" : "RAR")
                  << " resolved: " << prev.command->DebugStringShort() << " -> "
                  << access.command->DebugStringShort() << "; replacing following read with "
                  << forwarded->DebugStringShort();
          TOLVANE_RETURN_IF_ERROR(ReplaceLoadWithPassThrough(block, access.command, forwarded));
          // Later accesses no longer see this load as a reader, so a following overwrite can drop
          // the store that fed it.
          remove(a);
          break;
        }
        // A write or a discard.
        if (prev.kind == AccessKind::kDiscard) {
          if (access.kind == AccessKind::kWrite) continue;
          break;
        }
        // A load still in the block needs the contents from before it, so the search ends and
        // earlier writes stay.
        if (prev.kind == AccessKind::kRead) break;
        VLOG(2) << (access.kind == AccessKind::kWrite ? "WAW" : "DAW")
                << " resolved: " << prev.command->DebugStringShort() << " -> "
                << access.command->DebugStringShort() << "; neutering previous write of "
                << prev.command->inputs()[0]->DebugStringShort();
        TOLVANE_RETURN_IF_ERROR(block->EraseCommand(prev.command));
        remove(p);
        // One erased write is enough for each later write or discard, because the erased one
        // already did its own search. With W1, W2, W3 of one range, W2 drops W1 and W3 drops W2.
        break;
      }
    }
  }
  return absl::OkStatus();
}

// ---------------------------------------------------- identity simplification

namespace {

// The concatenation that puts a split's results back together, following
// identities; null when there is none.
Command* FindSplitPassThrough(Command* split) {
  Value* input = split->inputs()[0];
  // Starting from the first piece is enough, since a concatenation that rebuilds the input has to
  // use that piece too.
  std::vector<Value*> frontier = {split->outputs()[0]};
  while (!frontier.empty()) {
    Value* value = frontier.back();
    frontier.pop_back();
    for (Value::Use* use = value->first_use(); use != nullptr; use = use->next) {
      Command* user = use->user;
      if (user->type() == Command::Type::kIdentity) {
        frontier.push_back(user->outputs()[0]);
        continue;
      }
      if (user->type() != Command::Type::kConcat) continue;
      auto* concat = static_cast<ConcatCommand*>(user);
      // Equal counts are checked first because the loop below indexes both lists with the same i.
      // For a split into two pieces, a concatenation of pieces 0, 1 matches and one of 1, 0 does
      // not.
      if (concat->inputs().size() != split->outputs().size()) continue;
      if (concat->axis() != static_cast<SplitCommand*>(split)->axis()) continue;
      bool in_order = true;
      for (int i = 0; i < concat->inputs().size(); ++i) {
        if (concat->inputs()[i] != split->outputs()[i]) in_order = false;
      }
      if (in_order && TensorAttr::Equal(concat->outputs()[0]->attr(), input->attr())) return concat;
    }
  }
  return nullptr;
}

}  // namespace

absl::Status IdentitySimplificationPass::Run(Block* block) {
  Command* command = block->front();
  while (command != nullptr) {
    // Only the current command is ever erased in this loop, so the saved one stays valid, even
    // when it is the concatenation matched by a split. Walking forward also shortens chains in one
    // run, as each command sees the source its input was already replaced with.
    Command* next = Block::next(command);
    Value* result = command->outputs().empty() ? nullptr : command->outputs()[0];
    Value* source = command->inputs().empty() ? nullptr : command->inputs()[0];
    bool simplify = false;
    bool split = false;
    switch (command->type()) {
      case Command::Type::kIdentity:
        simplify = source != nullptr;
        break;
      case Command::Type::kBitcast:
      case Command::Type::kCast:
        // Equal attributes, quantization included: consumers read the
        // quantization of their input.
        simplify = source != nullptr && TensorAttr::Equal(source->attr(), result->attr());
        break;
      case Command::Type::kReshape:
        // A reshape that changes the dimensions stays, even though its bytes are the same, because
        // users would otherwise see the source's shape.
        simplify = source != nullptr && SameDimensions(source->attr().shape, result->attr().shape);
        break;
      case Command::Type::kConcat:
        simplify = command->inputs().size() == 1 && source != nullptr;
        break;
      case Command::Type::kSplit:
        if (Command* concat = FindSplitPassThrough(command)) {
          // What gets replaced is the concatenation's result, not the split's. Both commands stay
          // in the block, since other users may still read single pieces.
          result = concat->outputs()[0];
          simplify = split = true;
          VLOG(2) << "Simplifying split->concat pass-through of " << source->DebugStringShort()
                  << " -> " << result->DebugStringShort();
        }
        break;
      default:
        break;
    }
    // Once values hold buffers, a result with a buffer of its own is left
    // alone: its users would otherwise read the source's memory after the
    // allocation pass released it for reuse, or memory that another device
    // cannot use.
    if (simplify && result->buffer() != nullptr && !Value::AreBuffersIdentical(result, source)) {
      VLOG(2) << "Cannot simplify pass-through " << command->DebugStringShort() << " as value "
              << source->DebugStringShort() << " cannot replace " << result->DebugStringShort()
              << " as it holds its own buffer";
      simplify = false;
    }
    if (simplify) {
      VLOG(2) << "Simplifying pass-through " << command->DebugStringShort()
              << " and replacing all uses of " << result->DebugStringShort() << " with "
              << source->DebugStringShort();
      TOLVANE_RETURN_IF_ERROR(block->ReplaceValueUsage(result, source));
      if (!split) TOLVANE_RETURN_IF_ERROR(block->EraseCommand(command));
    }
    command = next;
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
