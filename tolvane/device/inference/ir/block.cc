/*
 * Keeps commands in a doubly linked list threaded through the commands themselves, and edits,
 * queries, validates and evaluates that list. Link and Unlink maintain the ends, the neighbours
 * and the count, and moves, merges and erasure go through them. Ordinals are a cached copy of the
 * list order: an edit marks them stale, keeps them valid, or leaves the repair to its caller.
 * Validate checks that inputs are defined before they are used, and Evaluate binds the transient
 * buffers and then runs the commands in list order.
 */
#include "tolvane/device/inference/ir/block.h"

#include <glog/logging.h>

#include <sstream>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

Block::Block(Arena* arena, ValueAllocator* value_allocator, int number)
    : arena_(arena), value_allocator_(value_allocator), number_(number) {}

// The link is stored inside the command, so unlinking comes before the destructor. That destructor
// also detaches the command from its values, so the values and the arena must still be alive here.
Block::~Block() {
  while (head_ != nullptr) {
    Command* command = head_;
    Unlink(command);
    command->~Command();
  }
}

// The command must be unlinked. Its own link is filled first, from the old neighbour or the tail;
// then the neighbours, or head_ and tail_ where there is none, are pointed at it. Ordinals are
// left to the caller.
void Block::Link(Command* position, Command* command) {
  IntrusiveListLink<Command>& link = command->block_link;
  link.next = position;
  link.prev = position != nullptr ? position->block_link.prev : tail_;
  if (link.prev != nullptr) {
    link.prev->block_link.next = command;
  } else {
    head_ = command;
  }
  if (position != nullptr) {
    position->block_link.prev = command;
  } else {
    tail_ = command;
  }
  command->set_block(this);
  ++count_;
}

// The command must be in this block, whose ends and count are adjusted. It stays alive, and its
// block pointer keeps the old value until the next Link overwrites it.
void Block::Unlink(Command* command) {
  IntrusiveListLink<Command>& link = command->block_link;
  if (link.prev != nullptr) {
    link.prev->block_link.next = link.next;
  } else {
    head_ = link.next;
  }
  if (link.next != nullptr) {
    link.next->block_link.prev = link.prev;
  } else {
    tail_ = link.prev;
  }
  // Cleared last, because the branches above still read the old neighbours.
  link.prev = link.next = nullptr;
  --count_;
}

std::vector<Command*> Block::commands() const {
  std::vector<Command*> list;
  list.reserve(count_);
  for (Command* c = head_; c != nullptr; c = next(c)) list.push_back(c);
  return list;
}

// ---------------------------------------------------------------------- order

int Block::CompareCommandOrder(const Command* a, const Command* b) const {
  if (a == b) return 0;
  // After a move the ordinals may still describe the old places, so they are refreshed before the
  // comparison. Both commands must be in this block.
  RenumberCommands();
  return a->ordinal() < b->ordinal() ? -1 : 1;
}

void Block::RenumberCommands() const {
  if (!order_stale_) return;
  int ordinal = 0;
  for (Command* c = head_; c != nullptr; c = next(c)) c->set_ordinal(ordinal++);
  // Later appends continue from here: with three commands numbered 0 to 2, the next one gets 3.
  next_command_ordinal_ = ordinal;
  order_stale_ = false;
}

// Numbers `first` through `last` consecutively from `ordinal` and leaves order_stale_ alone. A
// null `first` with a non-null `last` means the head. If `last` does not follow `first`, the loop
// runs to the end of the list, which MoveUsageTreeAfter relies on.
void Block::RenumberCommandsInRange(int ordinal, Command* first, Command* last) {
  if (first == nullptr && last != nullptr) first = head_;
  if (first == last) return;
  Command* c = first;
  for (; c != nullptr; c = next(c)) {
    c->set_ordinal(ordinal++);
    if (c == last) {
      c = next(c);
      break;
    }
  }
  // Past `last`, keep going while the numbering still disagrees.
  if (last != nullptr && c != nullptr && c->ordinal() <= ordinal) {
    // With ordinals 2, 0, 1 and the first two renumbered from 5, the third has 1 <= 7 and becomes
    // 7. Had it been 9 it would have stayed, since a gap does not disturb the order.
    for (; c != nullptr; c = next(c)) c->set_ordinal(ordinal++);
  }
}

// -------------------------------------------------------------------- editing

absl::Status Block::MoveCommandBeforeAndDirty(Command* position, Command* command) {
  // Both checks come before the unlinking, so a refused move leaves the list as it was.
  if (position == command) {
    return absl::InvalidArgumentError("Attempting to insert a command before itself");
  }
  if (position != nullptr && position->block() != this) {
    return absl::InvalidArgumentError("position is not within the block");
  }
  // The command may come from another block, so its own block unlinks it. The numbering is not
  // marked stale here; the caller has to do that or repair the ordinals.
  command->block()->Unlink(command);
  Link(position, command);
  return absl::OkStatus();
}

absl::Status Block::MoveCommandBefore(Command* position, Command* command) {
  TOLVANE_RETURN_IF_ERROR(MoveCommandBeforeAndDirty(position, command));
  order_stale_ = true;
  return absl::OkStatus();
}

absl::Status Block::MoveCommandAfter(Command* position, Command* command) {
  Command* target = position != nullptr ? next(position) : nullptr;
  // Already directly behind `position`, so nothing moves and the numbering stays valid.
  if (target == command && target != nullptr) return absl::OkStatus();
  return MoveCommandBefore(target, command);
}

absl::Status Block::ReplaceCommand(Command* old_command, Command* new_command) {
  // Taking over the ordinal together with the place keeps the numbering in order without marking
  // it stale. Users of the old outputs are not rewired here; ReplaceValueUsage does that
  // beforehand.
  new_command->set_ordinal(old_command->ordinal());
  TOLVANE_RETURN_IF_ERROR(MoveCommandBeforeAndDirty(old_command, new_command));
  return EraseCommand(old_command);
}

absl::Status Block::EraseCommand(Command* command) {
  // Unlinking a command of another block would adjust the wrong ends and count, so this aborts
  // instead. After the erasure the pointer must not be used, although its arena memory is not
  // given back.
  CHECK(command->block() == this) << "command->block() == this: Command is not within the block";
  Unlink(command);
  command->~Command();
  return absl::OkStatus();
}

absl::Status Block::EraseCommandIfUnused(Command* command) {
  // A store has no outputs, so the loop below would take it for unused.
  if (command->type() == Command::Type::kStore) return absl::OkStatus();
  for (Value* output : command->outputs()) {
    if (output != nullptr && output->has_uses()) return absl::OkStatus();
  }
  return EraseCommand(command);
}

// Moves the users of `value`, and recursively the users of their outputs, to just behind
// `command`. Deeper users go first and the shallower ones are then put in front of them, so
// definitions stay ahead of uses: x, a(x), b(a), y becomes x, a, y, b and then x, y, a, b.
absl::Status Block::MoveUsageTreeAfterAndDirty(Command* command, Value* value) {
  // Collect the users first: moving one edits nothing of the use list, but
  // the recursion may reorder what follows.
  std::vector<Command*> users;
  for (Value::Use* use = value->first_use(); use != nullptr; use = use->next) {
    users.push_back(use->user);
  }
  for (Command* user : users) {
    if (user == command) break;
    RenumberCommands();
    if (user->ordinal() > command->ordinal()) break;
    for (Value* output : user->outputs()) {
      if (output != nullptr) TOLVANE_RETURN_IF_ERROR(MoveUsageTreeAfterAndDirty(command, output));
    }
    TOLVANE_RETURN_IF_ERROR(MoveCommandBeforeAndDirty(next(command), user));
  }
  return absl::OkStatus();
}

absl::Status Block::MoveUsageTreeAfter(Command* command, Value* value) {
  TOLVANE_RETURN_IF_ERROR(MoveUsageTreeAfterAndDirty(command, value));
  // When the definition of `value` precedes `command`, the range never meets its last command, so
  // everything from `command` to the end is renumbered.
  RenumberCommandsInRange(command->ordinal(), command, value->definition());
  return absl::OkStatus();
}

absl::Status Block::ReplaceValueUsage(Value* old_value, Value* new_value) {
  // set_input takes the use off the old value's list, so the first use is a new one in each round
  // until none is left. The two values must differ, since set_input leaves a slot alone when its
  // value is unchanged.
  while (old_value->first_use() != nullptr) {
    Value::Use* use = old_value->first_use();
    Command* user = use->user;
    // The uses of one command lie in one array, so the distance from slot 0 is the input index.
    const int index = static_cast<int>(use - user->inputs().use(0));
    user->set_input(index, new_value);
  }
  return absl::OkStatus();
}

absl::Status Block::MergeFrom(Block* other) {
  while (other->head_ != nullptr) {
    Command* command = other->head_;
    other->Unlink(command);
    Link(nullptr, command);
  }
  // The appended commands carry ordinals from the other block, which can repeat numbers already
  // used here.
  order_stale_ = true;
  // Both blocks' transient buffers stay attached.
  std::vector<std::shared_ptr<DeferredBuffer>> buffers = std::move(other->deferred_buffers_);
  other->deferred_buffers_.clear();
  return AttachDeferredBuffers(std::move(buffers));
}

absl::Status Block::AttachDeferredBuffers(std::vector<std::shared_ptr<DeferredBuffer>> buffers) {
  if (deferred_buffers_.empty()) {
    deferred_buffers_ = std::move(buffers);
  } else {
    for (auto& buffer : buffers) deferred_buffers_.push_back(std::move(buffer));
  }
  return absl::OkStatus();
}

// -------------------------------------------------------------------- queries

bool Block::AreValuesConnected(Value* a, Value* b) const {
  // Walks back from `b` through identity commands until it meets `a`. Another kind of definition,
  // or none, ends the chain, so the relation has a direction: `a` is the earlier value.
  while (b != nullptr) {
    if (b == a) return true;
    Command* definition = b->definition();
    if (definition == nullptr || definition->type() != Command::Type::kIdentity) return false;
    b = definition->inputs()[0];
  }
  return false;
}

bool Block::AreValuesConnected(Value* a, Value* b, bool require_single_use) const {
  if (!AreValuesConnected(a, b)) return false;
  return !require_single_use || a->use_count() == 1;
}

bool Block::AreValuesTriviallyConnected(Value* a, Value* b) const {
  return AreValuesConnected(a, b, true);
}

bool Block::HasDependency(Value* value, Command* command) const {
  Command* definition = value->definition();
  if (definition == command) return false;
  // A command that comes before the definition of `value` cannot depend on it, which cuts off this
  // branch of the recursive search through the inputs.
  if (definition != nullptr && CompareCommandOrder(command, definition) < 0) return false;
  for (int i = 0; i < command->inputs().size(); ++i) {
    Value* input = command->inputs()[i];
    if (input == value) return true;
    if (input != nullptr && input->definition() != nullptr &&
        HasDependency(value, input->definition())) {
      return true;
    }
  }
  return false;
}

// ----------------------------------------------------- validation, evaluation

absl::Status Block::Validate() const {
  RenumberCommands();
  int last_ordinal = -1;
  for (Command* c = head_; c != nullptr; c = next(c)) {
    if (c->ordinal() < last_ordinal) {
      return absl::FailedPreconditionError(
          absl::StrCat("Command is out of order; last_ordinal=", last_ordinal, " but command has ",
                       c->ordinal(), ":\n", c->DebugString()));
    }
    for (int i = 0; i < c->inputs().size(); ++i) {
      Value* input = c->inputs()[i];
      Command* definition = input != nullptr ? input->definition() : nullptr;
      // The strict comparison also rejects a command that reads its own output. A null input or a
      // value without a definition fails with the same error.
      if (definition == nullptr || definition->block() != this ||
          definition->ordinal() >= c->ordinal()) {
        return absl::FailedPreconditionError(
            absl::StrCat("Command input is used before it is defined; input: ",
                         input != nullptr ? input->DebugStringShort() : "(null)", ", command:\n",
                         c->DebugString()));
      }
    }
    last_ordinal = c->ordinal();
  }
  return absl::OkStatus();
}

absl::Status Block::Evaluate(EvaluationContext* context) const {
  context->resource_set->Add(deferred_buffers_);
  // Memory is bound before the first command runs, so a failed allocation or binding returns with
  // no command evaluated.
  for (const std::shared_ptr<DeferredBuffer>& deferred : deferred_buffers_) {
    Allocator* allocator = deferred->allocated_buffer()->allocator();
    TOLVANE_ASSIGN_OR_RETURN(
        std::shared_ptr<Buffer> buffer,
        allocator->Allocate(deferred->memory_type(), deferred->usage(), deferred->byte_length()));
    VLOG(2) << "Committing transient allocation for " << deferred->DebugString() << ": "
            << buffer->DebugString();
    TOLVANE_RETURN_IF_ERROR(deferred->BindAllocation(buffer, 0, kWholeBuffer));
  }
  for (Command* c = head_; c != nullptr; c = next(c)) {
    // Stops at the first failure; the commands before it have already been evaluated. The failing
    // command's full text is added to the status.
    absl::Status status = c->Evaluate(context);
    if (!status.ok()) return AnnotateStatus(status, absl::StrCat("\n", c->DebugString()));
  }
  return absl::OkStatus();
}

// ----------------------------------------------------------------------- text

std::string Block::DebugString() const {
  std::string text = absl::StrCat("block", number_, ":\n");
  for (Command* c = head_; c != nullptr; c = next(c)) absl::StrAppend(&text, c->DebugString());
  return text;
}

std::string Block::DebugStringShort() const {
  std::string text = absl::StrCat("block", number_, ":");
  for (Command* c = head_; c != nullptr; c = next(c)) {
    // Commands without effects shrink to a dot on the current line, so a load, two no-op reshapes
    // and a store take two indented lines with two dots after the first.
    if (c->HasSideEffects()) {
      absl::StrAppend(&text, "\n  ", c->DebugStringShort());
    } else {
      absl::StrAppend(&text, ".");
    }
  }
  return text;
}

void Block::SerializeDebugJson(std::ostream& os) const {
  os << "{\"commands\": [\n";
  for (Command* c = head_; c != nullptr; c = next(c)) {
    if (c != head_) os << ",\n";
    c->SerializeDebugJson(os);
  }
  os << "]}";
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
