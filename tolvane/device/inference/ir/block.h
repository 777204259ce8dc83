// The ordered list of commands that a command encoder records and a command
// buffer optimizes and evaluates. The block owns its commands and numbers
// them (ordinal) so that "does this command come before that one" compares two
// integers; editing operations that break the numbering mark it stale and
// the next order query renumbers the whole list.
//
// Evaluation binds the transient buffers that the allocation pass attached,
// then evaluates every command in order on its target queue.
//
// Not thread-safe; the const order queries renumber lazily and so modify the
// block.
#ifndef TOLVANE_DEVICE_INFERENCE_IR_BLOCK_H_
#define TOLVANE_DEVICE_INFERENCE_IR_BLOCK_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/inference/deferred_buffer.h"
#include "tolvane/device/inference/ir/arena.h"
#include "tolvane/device/inference/ir/command.h"
#include "tolvane/device/inference/ir/value.h"

namespace tolvane {
namespace device {
namespace inference {

class Block {
 public:
  Block(Arena* arena, ValueAllocator* value_allocator, int number);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // Destroys every command, front to back.
  ~Block();

  Arena* arena() const { return arena_; }
  ValueAllocator* value_allocator() const { return value_allocator_; }
  int number() const { return number_; }

  // A new T at the end of the list with the next ordinal; never fails.
  template <typename T>
  absl::StatusOr<T*> AppendCommand(int num_inputs, int num_outputs) {
    T* command = arena_->New<T>(this, next_command_ordinal_++, T::kType, num_inputs, num_outputs);
    Link(nullptr, command);
    return command;
  }

  Command* front() const { return head_; }
  Command* back() const { return tail_; }
  static Command* next(const Command* command) { return command->block_link.next; }
  static Command* previous(const Command* command) { return command->block_link.prev; }
  int size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The commands in order (a snapshot, safe to edit while walking).
  std::vector<Command*> commands() const;

  // 0 for the same command; otherwise -1 when a comes first, 1 otherwise.
  int CompareCommandOrder(const Command* a, const Command* b) const;
  void RenumberCommands() const;
  void RenumberCommandsInRange(int ordinal, Command* first, Command* last);
  bool order_stale() const { return order_stale_; }
  void set_order_stale() { order_stale_ = true; }

  // InvalidArgument "Attempting to insert a command before itself" or
  // "position is not within the block". A null position is the end.
  absl::Status MoveCommandBeforeAndDirty(Command* position, Command* command);
  absl::Status MoveCommandBefore(Command* position, Command* command);
  // A null position (or the last command) moves the command to the end.
  absl::Status MoveCommandAfter(Command* position, Command* command);
  absl::Status ReplaceCommand(Command* old_command, Command* new_command);
  // The command must belong to this block (a broken invariant otherwise).
  absl::Status EraseCommand(Command* command);
  // Keeps stores and commands with a used output.
  absl::Status EraseCommandIfUnused(Command* command);
  absl::Status MoveUsageTreeAfterAndDirty(Command* command, Value* value);
  absl::Status MoveUsageTreeAfter(Command* command, Value* value);
  absl::Status ReplaceValueUsage(Value* old_value, Value* new_value);
  // Appends the other block's commands; the other block is left empty.
  absl::Status MergeFrom(Block* other);
  absl::Status AttachDeferredBuffers(std::vector<std::shared_ptr<DeferredBuffer>> buffers);
  const std::vector<std::shared_ptr<DeferredBuffer>>& deferred_buffers() const {
    return deferred_buffers_;
  }

  bool AreValuesConnected(Value* a, Value* b) const;
  bool AreValuesConnected(Value* a, Value* b, bool require_single_use) const;
  bool AreValuesTriviallyConnected(Value* a, Value* b) const;
  bool HasDependency(Value* value, Command* command) const;

  // FailedPrecondition "Command is out of order; ..." or "Command input is
  // used before it is defined; ...".
  absl::Status Validate() const;
  absl::Status Evaluate(EvaluationContext* context) const;

  std::string DebugString() const;
  std::string DebugStringShort() const;
  void SerializeDebugJson(std::ostream& os) const;

 private:
  // Links `command` before `position` (null: at the end).
  void Link(Command* position, Command* command);
  void Unlink(Command* command);

  Arena* const arena_;
  ValueAllocator* const value_allocator_;
  const int number_;
  mutable int next_command_ordinal_ = 0;
  mutable bool order_stale_ = false;
  Command* head_ = nullptr;
  Command* tail_ = nullptr;
  int count_ = 0;
  std::vector<std::shared_ptr<DeferredBuffer>> deferred_buffers_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_IR_BLOCK_H_
