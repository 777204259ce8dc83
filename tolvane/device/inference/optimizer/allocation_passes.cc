/*
 * Walks a block's commands in order and binds buffers to their values, tracking when reserved
 * memory falls free. The transient walk takes each command through four steps whose order matters:
 * share an existing buffer, copy inputs the device cannot use, bind the outputs, then release
 * inputs at their last use. Releasing last keeps an output from landing on memory its own command
 * still reads. Reservations go through one of two allocators behind a common interface; the arena
 * one tracks blocks in a bitmap and knows its final length only in Finalize, which therefore has
 * to follow the last Reserve.
 */
#include "tolvane/device/inference/optimizer/allocation_passes.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

// ----------------------------------------------------------------- allocators

absl::StatusOr<std::shared_ptr<Buffer>> IndividualBufferAllocator::Reserve(
    Allocator* allocator, MemoryType type, BufferUsage usage, MemoryAccess access, uint64_t size) {
  // MakeCompatible takes pointers and may adjust the requested type and usage, so it runs before
  // the deferred buffer is built from them.
  TOLVANE_RETURN_IF_ERROR(allocator->MakeCompatible(&type, &usage));
  auto buffer = std::make_shared<DeferredBuffer>(allocator, type, access, usage, size);
  // The list and the caller share one deferred buffer object, so memory bound through the list
  // from Finalize is what the value sees.
  buffers_.push_back(buffer);
  return std::shared_ptr<Buffer>(std::move(buffer));
}

absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> IndividualBufferAllocator::Finalize() {
  // Moves the list out, so the allocator no longer holds its reservations; call this once, after
  // the last Reserve.
  return std::move(buffers_);
}

// One bit stands for one 256-byte block and is set while the block is reserved. The 16 words start
// clear and cover 512 blocks, or 131072 bytes; TryReserveRange enlarges the map when a request
// does not fit.
ArenaBufferAllocator::Allocation::Allocation(std::shared_ptr<DeferredBuffer> buffer)
    : buffer_(std::move(buffer)), bits_(512 / 32, 0) {}

namespace {

uint64_t BlockCount(uint64_t size) {
  // Rounds up to whole blocks: 256 bytes give 1, 257 give 2, and 300 give (300 + 255) / 256 = 2.
  // Reserving and releasing both count this way, so a release clears exactly the blocks that were
  // taken.
  const uint64_t blocks =
      (size + ArenaBufferAllocator::kBlockSize - 1) / ArenaBufferAllocator::kBlockSize;
  return blocks == 0 ? 1 : blocks;
}

}  // namespace

// On a collision the search resumes just past the last reserved block in the window; every run
// starting earlier would contain that block, so no fit is missed. With block 0 clear, blocks 1 and
// 2 reserved and 300 bytes wanted (2 blocks), window 0-1 hits block 1, the search resumes at 2,
// and blocks 3-4 give offset 768.
uint64_t ArenaBufferAllocator::Allocation::TryReserveRange(uint64_t size) {
  const uint64_t count = BlockCount(size);
  uint64_t i = 0;
  while (true) {
    const uint64_t bit_count = bits_.size() * 32;
    uint64_t first_clear = i;
    while (first_clear < bit_count && test(first_clear)) ++first_clear;
    if (first_clear >= bit_count || first_clear + count > bit_count) {
      // Adding at least 2 * count blocks guarantees that the retry fits even if the old tail is
      // reserved. `i` is kept, so blocks already ruled out are not scanned again.
      const uint64_t grown = std::max(bit_count * 2, bit_count + 2 * count);
      bits_.resize((grown + 31) / 32, 0);
      continue;
    }
    // The last reserved block inside the candidate range, if any.
    int64_t last_set = -1;
    // Scans downwards to find the highest reserved block first. Comparing before the decrement
    // ends the loop correctly for an unsigned `b` when first_clear is 0.
    for (uint64_t b = first_clear + count; b-- > first_clear;) {
      if (test(b)) {
        last_set = static_cast<int64_t>(b);
        break;
      }
    }
    if (last_set < 0) {
      for (uint64_t b = first_clear; b < first_clear + count; ++b) bits_[b / 32] |= 1u << (b % 32);
      // Keeps the highest end of any range, which Finalize uses as the arena's length. Blocks 1-2
      // give (1 + 2) * 256 = 768, and releasing them does not lower it.
      size_ = std::max(size_, (first_clear + count) * kBlockSize);
      return first_clear * kBlockSize;
    }
    i = static_cast<uint64_t>(last_set) + 1;
  }
}

// Expects the offset and length of one reservation. Offsets are multiples of the block size, so
// the division is exact. Only bits change: size_ and the arena's buffer stay as they are.
void ArenaBufferAllocator::Allocation::ReleaseRange(uint64_t offset, uint64_t length) {
  const uint64_t first = offset / kBlockSize;
  const uint64_t count = BlockCount(length);
  for (uint64_t b = first; b < first + count && b / 32 < bits_.size(); ++b) {
    bits_[b / 32] &= ~(1u << (b % 32));
  }
}

namespace {

// A window of an arena with the usage and access of its reservation.
class TransientSubspanBuffer : public SubspanBuffer {
 public:
  // The arena is created with usage kAll and read/write access. Overriding both fields makes the
  // window answer for its own reservation, which matters to checks that look at a buffer's usage,
  // such as IsTransient.
  TransientSubspanBuffer(std::shared_ptr<Buffer> arena, BufferUsage usage, MemoryAccess access,
                         uint64_t offset, uint64_t length)
      : SubspanBuffer(std::move(arena), offset, length) {
    usage_ = usage;
    allowed_access_ = access;
  }
};

// Compares only the device-local bit: both types have it or both lack it.
bool DeviceBitsMatch(MemoryType a, MemoryType b) {
  return AnyBitSet(a, MemoryType::kDeviceLocal) == AnyBitSet(b, MemoryType::kDeviceLocal);
}

}  // namespace

absl::StatusOr<std::shared_ptr<Buffer>> ArenaBufferAllocator::Reserve(
    Allocator* allocator, MemoryType type, BufferUsage usage, MemoryAccess access, uint64_t size) {
  Allocation* found = nullptr;
  // Arenas are tried in creation order and the first compatible one wins. Its free space plays no
  // part in the choice, because TryReserveRange grows the bitmap when nothing fits.
  for (const auto& allocation : allocations_) {
    const DeferredBuffer* buffer = allocation->buffer().get();
    if (DeviceBitsMatch(type, buffer->memory_type()) &&
        allocator->CanUseBufferLike(buffer->allocator(), buffer->memory_type(), buffer->usage(),
                                    usage)) {
      found = allocation.get();
      break;
    }
  }
  TOLVANE_RETURN_IF_ERROR(allocator->MakeCompatible(&type, &usage));
  if (found == nullptr) {
    // The length stays open (kWholeBuffer) until Finalize sets it, and usage kAll lets
    // reservations with different usages share the arena.
    auto arena = std::make_shared<DeferredBuffer>(allocator, type,
                                                  MemoryAccess::kRead | MemoryAccess::kWrite,
                                                  BufferUsage::kAll, kWholeBuffer);
    allocations_.push_back(std::make_unique<Allocation>(std::move(arena)));
    found = allocations_.back().get();
  }
  const uint64_t offset = found->TryReserveRange(size);
  return std::shared_ptr<Buffer>(
      std::make_shared<TransientSubspanBuffer>(found->buffer(), usage, access, offset, size));
}

// Finds the arena through the window's allocated buffer, then frees the blocks given by the
// window's own offset and length. Call it once per reservation: a second call after the range was
// reused would free blocks that belong to another value.
void ArenaBufferAllocator::Discard(Buffer* buffer) {
  for (const auto& allocation : allocations_) {
    if (allocation->buffer().get() == buffer->allocated_buffer()) {
      allocation->ReleaseRange(buffer->byte_offset(), buffer->byte_length());
      return;
    }
  }
  LOG(FATAL) << "Allocation for reserved buffer " << buffer->DebugString()
             << " not found; perhaps calling code is using a buffer allocated with "
                "MemoryType::kTransient?";
}

absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> ArenaBufferAllocator::Finalize() {
  std::vector<std::shared_ptr<DeferredBuffer>> buffers;
  for (const auto& allocation : allocations_) {
    // The peak is final only now, so this is where the arena gets its real length.
    TOLVANE_RETURN_IF_ERROR(allocation->buffer()->GrowByteLength(allocation->size()));
    VLOG(2) << "Finalizing transient allocation as deferred "
            << allocation->buffer()->DebugString();
    buffers.push_back(allocation->buffer());
  }
  return buffers;
}

// ------------------------------------------------------------------- constants

absl::Status ConstantAllocationPass::Run(Block* block) {
  // The queue of each constant's command decides which allocator has to accept the buffer.
  // AllocateConstant may hand back the buffer it was given, so the value is rebound only when the
  // pointer differs. An error ends the walk, and constants handled before it keep their new
  // buffers.
  for (Command* command = block->front(); command != nullptr; command = Block::next(command)) {
    if (command->type() != Command::Type::kConstant) continue;
    if (command->target_queue() == nullptr) {
      return absl::FailedPreconditionError(
          absl::StrCat("ConstantAllocationPass requires that all commands have been placed prior "
                       "to running; command is missing placement: ",
                       command->DebugStringShort()));
    }
    Value* value = command->outputs()[0];
    Allocator* allocator = command->target_queue()->driver()->allocator();
    TOLVANE_ASSIGN_OR_RETURN(
        std::shared_ptr<Buffer> buffer,
        allocator->AllocateConstant(value->ComputeBufferUsage(), value->buffer()));
    if (buffer != value->buffer()) {
      VLOG(2) << "Reallocated constant buffer from " << command->DebugStringShort()
              << " for use on device as " << buffer->DebugString();
      TOLVANE_RETURN_IF_ERROR(value->MakeBuffer(std::move(buffer)));
    }
  }
  return absl::OkStatus();
}

// ------------------------------------------------------------------ transients

namespace {

// Kinds whose result is the bytes of their single input, so the output can share the input's
// buffer; Run checks that there is one input and one output.
bool IsPassThroughKind(Command::Type type) {
  return type == Command::Type::kIdentity || type == Command::Type::kBitcast ||
         type == Command::Type::kReshape || type == Command::Type::kPrint;
}

bool IsAliasingKind(Command::Type type) {
  return IsPassThroughKind(type) || type == Command::Type::kScatterUpdate ||
         type == Command::Type::kLoad;
}

// The buffer a load reads or a store writes; null for other kinds.
Buffer* AddressedBuffer(const Command* command) {
  if (command->type() == Command::Type::kLoad) {
    return static_cast<const LoadCommand*>(command)->buffer().get();
  }
  if (command->type() == Command::Type::kStore) {
    return static_cast<const StoreCommand*>(command)->buffer().get();
  }
  return nullptr;
}

// Compares whole buffers, not the bytes a particular load or store addresses. An overlap reported
// too often costs memory or a copy but does not change a result.
bool Overlaps(Buffer* a, Buffer* b) {
  return Buffer::TestOverlap(a, 0, kWholeBuffer, b, 0, kWholeBuffer) != Overlap::kNone;
}

// Whether a store after `load` writes bytes that the load reads: then its
// result cannot simply be the source buffer.
bool IsSourceWrittenLater(const Command* load, Buffer* source) {
  // Starts after the load, because earlier stores are already part of the bytes it reads.
  for (Command* c = Block::next(load); c != nullptr; c = Block::next(c)) {
    if (c->type() == Command::Type::kStore && Overlaps(AddressedBuffer(c), source)) return true;
  }
  return false;
}

// Whether `value` may take the store's target as its buffer, produced by
// `producer`: nothing between the producer and the store touches the target,
// no earlier load reads it (a value loaded from it would see the new bytes)
// and the store is the value's last use.
bool CanAliasThroughStore(Block* block, Command* producer, Value* value, Command* store) {
  Buffer* target = AddressedBuffer(store);
  // A load from the target anywhere before the store rules out sharing, while a store does so only
  // after the producer, where it would overwrite the value. So "store to T, produce v, store v to
  // T" may share, but "produce v, store to T, store v to T" may not.
  for (Command* c = block->front(); c != store; c = Block::next(c)) {
    Buffer* addressed = AddressedBuffer(c);
    if (addressed == nullptr || !Overlaps(addressed, target)) continue;
    if (c->type() == Command::Type::kLoad) return false;
    if (block->CompareCommandOrder(producer, c) < 0) return false;
  }
  // A use after the store would rely on the target staying unchanged from then on, which nothing
  // here checks.
  for (Value::Use* use = value->first_use(); use != nullptr; use = use->next) {
    if (block->CompareCommandOrder(use->user, store) > 0) return false;
  }
  return true;
}

// Memory this block's transient reservations own: the only memory a command
// may update in place.
bool IsTransient(const Buffer* buffer) {
  return buffer != nullptr && AnyBitSet(buffer->memory_type(), MemoryType::kTransient) &&
         !AnyBitSet(buffer->usage(), BufferUsage::kConstant);
}

}  // namespace

absl::Status TransientAllocationPass::Run(Block* block) {
  std::unique_ptr<TransientBufferAllocator> transients;
  // The strategy bits combine: 0 gives each reservation its own buffer without aliasing, and 3
  // selects both arenas and aliasing.
  if (strategy_ & kArenas) {
    transients = std::make_unique<ArenaBufferAllocator>();
  } else {
    transients = std::make_unique<IndividualBufferAllocator>();
  }
  const bool aliasing = (strategy_ & kAliasing) != 0;
  // Only what this run reserved is handed back for reuse.
  absl::flat_hash_set<Buffer*> reserved;
  auto reserve = [&](Allocator* allocator, MemoryType type, BufferUsage usage,
                     uint64_t size) -> absl::StatusOr<std::shared_ptr<Buffer>> {
    TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                             transients->Reserve(allocator, type, usage, MemoryAccess::kAll, size));
    // Step 4 asks this set before it calls Discard, because the arena allocator aborts on a buffer
    // it did not make.
    reserved.insert(buffer.get());
    return buffer;
  };

  Command* command = block->front();
  while (command != nullptr) {
    // Copies inserted by step 2 land before `command`, so the walk does not visit them; step 2 has
    // to place and bind them itself.
    Command* next = Block::next(command);
    DeviceQueue* queue = command->target_queue();
    if (queue == nullptr) {
      return absl::FailedPreconditionError(
          absl::StrCat("TransientAllocationPass requires that all commands have been placed prior "
                       "to running; command is missing placement: ",
                       command->DebugStringShort()));
    }
    Allocator* allocator = queue->driver()->allocator();
    const Command::Type type = command->type();

    // 1. Aliasing by kind.
    if (aliasing && !command->outputs().empty() && command->outputs()[0] != nullptr &&
        command->outputs()[0]->buffer() == nullptr) {
      Value* result = command->outputs()[0];
      if (IsPassThroughKind(type)) {
        CHECK_EQ(command->inputs().size(), 1) << "command->inputs().size() == 1";
        CHECK_EQ(command->outputs().size(), 1) << "command->outputs().size() == 1";
        Value* input = command->inputs()[0];
        // Requiring the last use leaves one live value per shared buffer. Were the input still
        // needed, a scatter on the output could overwrite it in place, or the output's last use
        // could release its memory too early.
        if (input->buffer() != nullptr && input->IsLastUse(command) &&
            allocator->CanUseBuffer(input->buffer().get(), result->ComputeBufferUsage())) {
          VLOG(2) << "Aliasing pass-through command " << command->DebugStringShort()
                  << " output to input buffer " << input->buffer()->DebugString();
          TOLVANE_RETURN_IF_ERROR(result->MakeBuffer(input->buffer()));
        }
      } else if (type == Command::Type::kScatterUpdate) {
        // In place only over memory the block owns: never a constant or a
        // caller's buffer.
        Value* input = command->inputs()[0];
        // If another operand shares memory with the input, writing in place could change data the
        // scatter has yet to read.
        bool shared = false;
        for (int i = 1; i < command->inputs().size(); ++i) {
          Buffer* other = command->inputs()[i]->buffer().get();
          if (other != nullptr && Overlaps(other, input->buffer().get())) shared = true;
        }
        if (!shared && IsTransient(input->buffer().get()) && input->IsLastUse(command) &&
            allocator->CanUseBuffer(input->buffer().get(), result->ComputeBufferUsage())) {
          VLOG(2) << "Aliasing scatter command " << command->DebugStringShort()
                  << " output to input buffer " << input->buffer()->DebugString();
          TOLVANE_RETURN_IF_ERROR(result->MakeBuffer(input->buffer()));
        }
      } else if (type == Command::Type::kLoad) {
        const std::shared_ptr<Buffer>& source = static_cast<LoadCommand*>(command)->buffer();
        // The result then reads the source directly, so the source must serve the result's usage
        // and keep its bytes. It is not in `reserved`, so step 4 does not release it.
        if (allocator->CanUseBuffer(source.get(), result->ComputeBufferUsage()) &&
            !IsSourceWrittenLater(command, source.get())) {
          VLOG(2) << "Aliasing load command " << command->DebugStringShort()
                  << " output to input buffer " << source->DebugString();
          TOLVANE_RETURN_IF_ERROR(result->MakeBuffer(source));
        }
      }
    }

    // 2. Inputs the device cannot use get a copy on its queue.
    const BufferUsage usage = command->buffer_usage();
    for (int i = 0; i < command->inputs().size(); ++i) {
      Value* input = command->inputs()[i];
      if (input->buffer() == nullptr || allocator->CanUseBuffer(input->buffer().get(), usage)) {
        continue;
      }
      TOLVANE_ASSIGN_OR_RETURN(
          std::shared_ptr<Buffer> copy_buffer,
          reserve(allocator, kDeviceTransientMemory, usage, input->buffer()->byte_length()));
      VLOG(2) << "Reserved transient buffer for input allocation requiring cross-queue copy: "
              << input->DebugStringShort() << " => " << copy_buffer->DebugString();
      // The copy is appended at the end of the block and then moved in front of `command`, so that
      // it runs before its first reader.
      TOLVANE_ASSIGN_OR_RETURN(IdentityCommand * copy, IdentityCommand::Append(block, input));
      copy->set_target_queue(queue);
      Value* copied = copy->outputs()[0];
      TOLVANE_RETURN_IF_ERROR(copied->MakeBuffer(std::move(copy_buffer)));
      TOLVANE_RETURN_IF_ERROR(block->MoveCommandBefore(command, copy));
      command->set_input(i, copied);
      // Uses are collected first and rewritten afterwards, because set_input changes the list
      // being walked. Later users on the same queue then share this one copy.
      std::vector<Value::Use*> later;
      for (Value::Use* use = input->first_use(); use != nullptr; use = use->next) {
        if (use->user != copy && use->user->target_queue() == queue &&
            block->CompareCommandOrder(use->user, copy) > 0) {
          later.push_back(use);
        }
      }
      for (Value::Use* use : later) {
        Command* user = use->user;
        // Uses lie side by side in the user's input array, so the pointer difference is the input
        // index: the third input gives 2.
        const int index = static_cast<int>(use - user->inputs().use(0));
        VLOG(2) << "Also replacing future use of " << input->DebugStringShort() << " by "
                << user->DebugStringShort() << " at index " << index << " with "
                << copied->DebugStringShort();
        user->set_input(index, copied);
      }
    }

    // 3. Outputs.
    BufferUsage gathered = usage;
    for (Value* output : command->outputs()) {
      if (output == nullptr) continue;
      bool same_queue = true;
      Command* store = nullptr;
      for (Value::Use* use = output->first_use(); use != nullptr; use = use->next) {
        gathered |= use->user->buffer_usage();
        if (use->user->target_queue() != queue) same_queue = false;
        if (use->user->type() == Command::Type::kStore) {
          if (CanAliasThroughStore(block, command, output, use->user)) {
            store = use->user;
          } else {
            VLOG(2) << "Unable to alias output buffer " << output->DebugStringShort()
                    << " through store to " << use->user->DebugStringShort()
                    << " as there exists an intervening load";
            store = nullptr;
          }
        }
      }
      // Checked after the loop above, so the consumers of an output that is already bound still
      // count towards `gathered`.
      if (output->buffer() != nullptr) continue;
      if (aliasing && store != nullptr) {
        const std::shared_ptr<Buffer>& target = static_cast<StoreCommand*>(store)->buffer();
        bool usable = allocator->CanUseBuffer(target.get(), gathered);
        // Writing the result into the target would overwrite an input that shares its memory while
        // the command may still be reading it.
        if (usable && !IsAliasingKind(type)) {
          for (int i = 0; i < command->inputs().size(); ++i) {
            Buffer* input = command->inputs()[i]->buffer().get();
            if (input != nullptr && Overlaps(input, target.get())) usable = false;
          }
        }
        // Consumers on other queues read the target directly, so each different allocator among
        // them must be able to use it too. The store itself is left out.
        if (usable && !same_queue) {
          for (Value::Use* use = output->first_use(); use != nullptr; use = use->next) {
            if (use->user == store) continue;
            Allocator* other = use->user->target_queue()->driver()->allocator();
            if (other != allocator && !other->CanUseBuffer(target.get(), gathered)) usable = false;
          }
        }
        if (usable) {
          VLOG(2) << "Aliasing output buffer " << output->DebugStringShort() << " from "
                  << command->DebugStringShort()
                  << (same_queue ? " to same-queue store " : " to eventual cross-queue store ")
                  << store->DebugStringShort() << " target buffer " << target->DebugString();
          TOLVANE_RETURN_IF_ERROR(output->MakeBuffer(target));
          continue;
        }
      }
      const uint64_t size = AttrByteLength(output->attr());
      // A value that stays on one queue gets device-local memory; one read from another queue also
      // needs it host-visible. If the allocator refuses that type, usage or size, host-local
      // memory that the device can see is used instead.
      MemoryType memory = same_queue ? kDeviceTransientMemory : kSharedTransientMemory;
      if (!allocator->CanAllocate(memory, gathered, size)) {
        VLOG(1) << "Unable to allocate transient buffer on the device, falling back to host "
                   "memory";
        memory = kHostFallbackMemory;
      }
      TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                               reserve(allocator, memory, gathered, size));
      VLOG(2) << "Reserved transient buffer for allocation: " << output->DebugStringShort()
              << " => " << buffer->DebugString();
      TOLVANE_RETURN_IF_ERROR(output->MakeBuffer(std::move(buffer)));
    }

    // 4. Memory of inputs used for the last time goes back for reuse.
    for (int j = 0; j < command->inputs().size(); ++j) {
      // Skips an input listed twice, so f(x, x) releases x once, and an input whose buffer an
      // output took over, whose memory is released at that output's last use. A value without uses
      // is never an input here, so its range stays reserved to the end.
      Value* input = command->inputs()[j];
      Buffer* buffer = input->buffer().get();
      if (buffer == nullptr || !reserved.contains(buffer) || !input->IsLastUse(command)) continue;
      bool skip = false;
      for (int k = 0; k < j; ++k) {
        if (command->inputs()[k] == input) skip = true;
      }
      for (Value* output : command->outputs()) {
        if (output != nullptr && Value::AreBuffersIdentical(input, output)) skip = true;
      }
      if (skip) continue;
      VLOG(2) << "Discarded transient buffer after last use " << input->DebugStringShort() << ": "
              << buffer->DebugString();
      transients->Discard(buffer);
    }
    command = next;
  }
  // Comes after the whole walk, when no further reservation can raise an arena's peak. The list is
  // empty if aliasing covered every value.
  TOLVANE_ASSIGN_OR_RETURN(std::vector<std::shared_ptr<DeferredBuffer>> deferred,
                           transients->Finalize());
  return block->AttachDeferredBuffers(std::move(deferred));
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
