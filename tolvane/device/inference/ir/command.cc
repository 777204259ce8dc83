/*
 * Implements the recorded commands: how each kind checks its arguments, derives the attributes of
 * its outputs, joins the block and describes itself as text and JSON. An Append factory validates,
 * appends through Block::AppendCommand and connects values from the block's value allocator.
 * set_input and set_output keep the values' use lists and definitions in step with the command's
 * slots, and the destructor undoes both. The base class lays out the debug text and JSON and calls
 * hooks for the parts that differ by kind. Several kinds decide whether they have side effects by
 * comparing buffers, so the answer can change once buffers are assigned.
 */
#include "tolvane/device/inference/ir/command.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <sstream>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "tolvane/device/inference/ir/block.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Indexed by the numeric value of Command::Type, so the names must stay in the order of the
// enumerators. A type added to one must be added at the same place in the other.
constexpr const char* kTypeNames[] = {
    "load",  "store",   "discard",  "constant",       "identity",      "bitcast",
    "cast",  "reshape", "gather",   "scatter_update", "concat",        "split",
    "stack", "unstack", "dispatch", "print",          "signal_events", "wait_events",
};

// Each output is a value and a slot of the command; far more than any model
// unstacks.
constexpr int kMaxUnstackOutputs = 65536;

// `attr` with the size of dimension `axis` replaced.
TensorAttr WithSize(TensorAttr attr, int axis, int size) {
  // `attr` is a copy, so the caller's attributes keep their size. The axis must already be
  // resolved to a valid, non-negative index.
  attr.shape.dims[axis] = size;
  return attr;
}

void WriteEscaped(std::ostream& os, const std::string& text) {
  for (char c : text) {
    // A quote or backslash in the text would otherwise end the JSON string early or start an
    // escape.
    if (c == '\\' || c == '"') os << '\\';
    os << c;
  }
}

}  // namespace

// --------------------------------------------------------------------- Command

Command::Command(Block* block, int ordinal, Type type, int num_inputs, int num_outputs)
    : block_(block), ordinal_(ordinal), type_(type) {
  // The slot arrays are sized once, from the arena, and a count of zero gives a null array. Each
  // use records its command here, so that a value can find its users through its use list;
  // set_input later fills in only the value.
  inputs_.count_ = num_inputs;
  inputs_.uses_ = block->arena()->NewArray<Value::Use>(num_inputs);
  for (int i = 0; i < num_inputs; ++i) inputs_.uses_[i].user = this;
  outputs_.count_ = num_outputs;
  outputs_.values_ = block->arena()->NewArray<Value*>(num_outputs);
  for (int i = 0; i < num_outputs; ++i) outputs_.values_[i] = nullptr;
}

// Leaves no value pointing at the dead command: its uses come off the values' use lists and its
// outputs lose their definition. The arena does not run this destructor, so the block has to,
// while the values still exist.
Command::~Command() {
  for (int i = 0; i < inputs_.count_; ++i) {
    Value::Use* use = &inputs_.uses_[i];
    if (use->value != nullptr) use->value->RemoveUse(use);
    use->value = nullptr;
  }
  for (int i = 0; i < outputs_.count_; ++i) {
    Value* value = outputs_.values_[i];
    // Another command may have taken over the value through set_output. Its definition then names
    // that command and must stay.
    if (value != nullptr && value->definition() == this) value->set_definition(nullptr);
    outputs_.values_[i] = nullptr;
  }
}

const char* Command::TypeToString(Type type) {
  const int code = static_cast<int>(type);
  // A code outside the table reads as "load" instead of indexing past the end.
  if (code < 0 || code >= static_cast<int>(std::size(kTypeNames))) return "load";
  return kTypeNames[code];
}

Arena* Command::arena() const { return block_->arena(); }

// Inputs can be replaced but not cleared: a null value aborts. The use leaves the old value's list
// before it joins the new one, because the same use object is linked into both in turn.
void Command::set_input(int index, Value* value) {
  CHECK(value != nullptr) << "value != nullptr";
  Value::Use* use = &inputs_.uses_[index];
  // Setting the same value again changes nothing, so the use keeps its place in the value's use
  // list.
  if (use->value == value) return;
  if (use->value != nullptr) use->value->RemoveUse(use);
  use->value = value;
  value->AddUse(use);
}

// The old value's definition is cleared before the new one is set. In the reverse order, setting
// the same value again would leave it without a definition. A null value empties the slot.
void Command::set_output(int index, Value* value) {
  Value* old = outputs_.values_[index];
  if (old != nullptr && old->definition() == this) old->set_definition(nullptr);
  if (value != nullptr) value->set_definition(this);
  outputs_.values_[index] = value;
}

// Empty by default; an override writes a suffix directly behind the type name, such as
// "_broadcast" for a store.
void Command::AppendDebugStringAttribs(std::ostream&) const {}

// Kept apart from the overridable version below, so that an override can print the plain input
// list and then add its own arguments, as gather does with its axis.
void Command::AppendDefaultDebugStringInputs(std::ostream& os) const {
  for (int i = 0; i < inputs_.count_; ++i) {
    if (i > 0) os << ", ";
    Value* value = inputs_[i];
    os << (value != nullptr ? value->DebugStringShort() : "(null)");
  }
}

void Command::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
}

// Slots are labelled by index unless the command knows better names; a dispatch uses the names
// from its executable set.
void Command::AppendDebugStringInputName(int index, std::ostream& os) const { os << index; }

void Command::AppendDebugStringOutputName(int index, std::ostream& os) const { os << index; }

// Lists each slot with the full text of its value. Overrides call this and put their own lines
// before or after it: a load prints its source first, a store its target last.
void Command::AppendDefaultDebugStringDetails(std::ostream& os) const {
  for (int i = 0; i < inputs_.count_; ++i) {
    os << "   in[";
    AppendDebugStringInputName(i, os);
    os << "]: " << (inputs_[i] != nullptr ? inputs_[i]->DebugString() : "(null)") << "\n";
  }
  for (int i = 0; i < outputs_.count_; ++i) {
    os << "  out[";
    AppendDebugStringOutputName(i, os);
    os << "]: " << (outputs_[i] != nullptr ? outputs_[i]->DebugString() : "(null)") << "\n";
  }
}

void Command::AppendDebugStringDetails(std::ostream& os) const {
  AppendDefaultDebugStringDetails(os);
}

// An override writes complete members separated by commas, with no comma at either end, because
// SerializeDebugJson adds the one in front.
void Command::SerializeDebugJsonFields(std::ostream&) const {}

std::string Command::DebugStringShort() const {
  std::ostringstream os;
  // The prefix shows how far placement has come: the queue's name in square brackets once a queue
  // is set, the placement in round brackets when only that is known, and blanks when neither is.
  if (target_queue_ != nullptr) {
    os << "[" << target_queue_->name() << "] ";
  } else if (placement_.device.empty()) {
    os << "(    ) ";
  } else {
    os << "(" << placement_.ToString() << ") ";
  }
  // One output prints bare, several print in brackets, and a command without outputs starts
  // directly with its type name.
  if (outputs_.count_ == 1) {
    os << (outputs_[0] != nullptr ? outputs_[0]->DebugStringShort() : "(null)") << " = ";
  } else if (outputs_.count_ > 1) {
    os << "(";
    for (int i = 0; i < outputs_.count_; ++i) {
      if (i > 0) os << ", ";
      os << (outputs_[i] != nullptr ? outputs_[i]->DebugStringShort() : "(null)");
    }
    os << ") = ";
  }
  os << TypeToString(type_);
  AppendDebugStringAttribs(os);
  os << "(";
  AppendDebugStringInputs(os);
  os << ")";
  // The marker reflects the buffers at the time of the call, so the same command can print with
  // and without it.
  if (!HasSideEffects()) os << " //NO-OP//";
  return os.str();
}

std::string Command::DebugString() const {
  std::ostringstream os;
  os << DebugStringShort() << "\n";
  AppendDebugStringDetails(os);
  return os.str();
}

void Command::SerializeDebugJson(std::ostream& os) const {
  os << "{";
  bool first = true;
  // Writes the separator and the key. `first` is shared by all members, so a comma is written only
  // when something precedes it, whichever optional members are left out.
  auto member = [&](const char* key) {
    if (!first) os << ", ";
    first = false;
    os << "\"" << key << "\": ";
  };
  if (inputs_.count_ > 0) {
    member("inputs");
    os << "[";
    for (int i = 0; i < inputs_.count_; ++i) {
      if (i > 0) os << ", ";
      // Inputs are written as ordinals that refer to values described in the outputs of their
      // defining commands; -1 stands for an empty slot.
      os << (inputs_[i] != nullptr ? inputs_[i]->ordinal() : -1);
    }
    os << "]";
  }
  if (outputs_.count_ > 0) {
    member("outputs");
    os << "[";
    for (int i = 0; i < outputs_.count_; ++i) {
      if (i > 0) os << ", ";
      if (outputs_[i] != nullptr) {
        outputs_[i]->SerializeDebugJson(os);
      } else {
        os << "null";
      }
    }
    os << "]";
  }
  // Collected in a separate stream first, because a comma is due only if the command has fields of
  // its own.
  std::ostringstream fields;
  SerializeDebugJsonFields(fields);
  if (!fields.str().empty()) {
    if (!first) os << ", ";
    first = false;
    os << fields.str();
  }
  member("id");
  // The address identifies the command within one run. It is quoted because a JSON reader that
  // stores numbers as doubles keeps integers exact only up to 2^53.
  os << "\"" << reinterpret_cast<uintptr_t>(this) << "\"";
  member("type");
  os << "\"" << TypeToString(type_) << "\"";
  // Written only when true, so a missing member means a no-op.
  if (HasSideEffects()) {
    member("sideEffects");
    os << "true";
  }
  // A resolved queue takes precedence over the requested placement, as in the short text.
  if (target_queue_ != nullptr) {
    member("devicePlacement");
    os << "\"" << target_queue_->name() << "\"";
  } else if (!placement_.device.empty()) {
    member("devicePlacement");
    os << "\"" << placement_.ToString() << "\"";
  }
  os << "}";
}

// ------------------------------------------------------------------------ load

absl::StatusOr<LoadCommand*> LoadCommand::Append(Block* block, const TensorAttr& attr,
                                                 std::shared_ptr<Buffer> buffer, uint64_t offset) {
  // The span covers exactly the bytes of `attr`, starting at `offset`. Taking it before the
  // command is appended means that a bad range returns an error and leaves the block as it was.
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> source,
                           Buffer::Subspan(buffer, offset, AttrByteLength(attr)));
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
  TOLVANE_ASSIGN_OR_RETURN(LoadCommand * command, block->AppendCommand<LoadCommand>(0, 1));
  command->buffer_ = std::move(source);
  command->set_output(0, output);
  return command;
}

bool LoadCommand::HasSideEffects() const {
  // Nothing needs copying when the output was given the very buffer the load reads from.
  return !Value::AreBuffersIdentical(buffer_.get(), outputs()[0]->buffer().get());
}

void LoadCommand::AppendDebugStringInputs(std::ostream& os) const {
  os << buffer_->DebugStringShort();
}

void LoadCommand::AppendDebugStringDetails(std::ostream& os) const {
  os << "  source: " << buffer_->DebugString() << "\n";
  AppendDefaultDebugStringDetails(os);
}

void LoadCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"buffer\": ";
  buffer_->SerializeDebugJson(os);
}

// ----------------------------------------------------------------------- store

absl::StatusOr<StoreCommand*> StoreCommand::Append(Block* block, Value* source,
                                                   const Tensor& target) {
  // The shapes must match unless the source is a scalar, which may fill a target of another shape.
  TOLVANE_RETURN_IF_ERROR(CheckTensorCompatibility(source->attr(), target.attr));
  const Shape& source_shape = source->attr().shape;
  // The rank is compared first because std::equal is given no end for the target and would
  // otherwise read as many dimensions as the source has.
  if (source_shape.rank > 0 &&
      (source_shape.rank != target.attr.shape.rank ||
       !std::equal(source_shape.begin(), source_shape.end(), target.attr.shape.begin()))) {
    return absl::InvalidArgumentError(absl::StrCat("Source tensor ", source_shape.DebugString(),
                                                   " does not match store target ",
                                                   target.attr.shape.DebugString()));
  }
  // The length comes from the target, not the source, so that a scalar covers the whole target: a
  // 4-byte float stored to a shape of four floats gets a span of 16 bytes.
  return Append(block, source, target.buffer, 0, AttrByteLength(target.attr));
}

absl::StatusOr<StoreCommand*> StoreCommand::Append(Block* block, Value* source,
                                                   std::shared_ptr<Buffer> buffer, uint64_t offset,
                                                   uint64_t length) {
  // This overload compares no shapes; what it checks is the byte range. A failure here comes
  // before the append and leaves the block unchanged.
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> target, Buffer::Subspan(buffer, offset, length));
  TOLVANE_ASSIGN_OR_RETURN(StoreCommand * command, block->AppendCommand<StoreCommand>(1, 0));
  command->buffer_ = std::move(target);
  command->set_input(0, source);
  return command;
}

bool StoreCommand::HasSideEffects() const {
  // When the source value already lives in the target buffer, the store has nothing to copy.
  return !Value::AreBuffersIdentical(inputs()[0]->buffer().get(), buffer_.get());
}

void StoreCommand::AppendDebugStringAttribs(std::ostream& os) const {
  const TensorAttr& attr = inputs()[0]->attr();
  // A scalar stored into more bytes than one element has to be repeated. A 32-bit scalar with a
  // 16-byte target prints as "store_broadcast", with a 4-byte target as plain "store".
  if (attr.shape.rank == 0 && buffer_->byte_length() > DataTypeSize(attr.data_type)) {
    os << "_broadcast";
  }
}

void StoreCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  os << ", " << buffer_->DebugStringShort();
}

void StoreCommand::AppendDebugStringDetails(std::ostream& os) const {
  AppendDefaultDebugStringDetails(os);
  os << "  target: " << buffer_->DebugString() << "\n";
}

void StoreCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"buffer\": ";
  buffer_->SerializeDebugJson(os);
}

// --------------------------------------------------------------------- discard

absl::StatusOr<DiscardCommand*> DiscardCommand::Append(Block* block,
                                                       std::shared_ptr<Buffer> buffer) {
  // Has neither inputs nor outputs, so the buffer is visible neither in use lists nor as a
  // definition; the command holds its own reference to it.
  TOLVANE_ASSIGN_OR_RETURN(DiscardCommand * command, block->AppendCommand<DiscardCommand>(0, 0));
  command->buffer_ = std::move(buffer);
  return command;
}

void DiscardCommand::AppendDebugStringInputs(std::ostream& os) const {
  os << buffer_->DebugStringShort();
}

void DiscardCommand::AppendDebugStringDetails(std::ostream& os) const {
  os << "  buffer: " << buffer_->DebugString() << "\n";
  AppendDefaultDebugStringDetails(os);
}

void DiscardCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"buffer\": ";
  buffer_->SerializeDebugJson(os);
}

// -------------------------------------------------------------------- constant

absl::StatusOr<ConstantCommand*> ConstantCommand::Append(Block* block, const TensorAttr& attr,
                                                         const ScalarValue& scalar) {
  // The allocator may hand back a value that an earlier command already defines, which is why the
  // result goes through AppendOrReuse and is not appended directly.
  TOLVANE_ASSIGN_OR_RETURN(Value * value, block->value_allocator()->AllocateConstant(attr, scalar));
  return AppendOrReuse(block, value);
}

absl::StatusOr<ConstantCommand*> ConstantCommand::Append(Block* block, const TensorAttr& attr,
                                                         const ArrayValue& array) {
  TOLVANE_ASSIGN_OR_RETURN(Value * value, block->value_allocator()->AllocateConstant(attr, array));
  return AppendOrReuse(block, value);
}

absl::StatusOr<ConstantCommand*> ConstantCommand::AppendOrReuse(Block* block,
                                                                Value* constant_value) {
  // A value has one definition, so a second constant command for it would take the definition away
  // from the first. Returning the existing command avoids that, and callers must not assume that
  // the result is the last command of the block.
  if (constant_value->definition() != nullptr) {
    CHECK(constant_value->definition()->type() == Type::kConstant)
        << "constant_value->definition()->type() == Type::kConstant";
    return static_cast<ConstantCommand*>(constant_value->definition());
  }
  return Append(block, constant_value);
}

absl::StatusOr<ConstantCommand*> ConstantCommand::Append(Block* block, Value* constant_value) {
  TOLVANE_ASSIGN_OR_RETURN(ConstantCommand * command, block->AppendCommand<ConstantCommand>(0, 1));
  // The value already carries its contents, so making it an output is all that is left to do.
  command->set_output(0, constant_value);
  return command;
}

void ConstantCommand::AppendDebugStringInputs(std::ostream& os) const {
  const Value* value = outputs()[0];
  // A constant has no inputs; a summary of its contents is printed in their place.
  os << SummarizeBuffer(value->attr().data_type, value->attr().shape, value->buffer().get(), 32);
}

// -------------------------------------------------------------------- identity

absl::StatusOr<IdentityCommand*> IdentityCommand::Append(Block* block, Value* input) {
  // The output gets the input's attributes, so the attribute check in the overload below holds for
  // it.
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(input->attr()));
  return Append(block, input, output);
}

absl::StatusOr<IdentityCommand*> IdentityCommand::Append(Block* block, Value* input,
                                                         Value* output) {
  // A command that reads and defines the same value would come before its own input, an order that
  // Block::Validate rejects.
  if (input == output) {
    return absl::InvalidArgumentError("Cannot have a command with the same input and output");
  }
  // An identity passes data on unchanged, so a different type, shape or quantization belongs to a
  // cast, bitcast or reshape.
  if (!TensorAttr::Equal(input->attr(), output->attr())) {
    return absl::InvalidArgumentError(
        absl::StrCat("Input and output values for identity must match attributes exactly: ",
                     input->DebugString(), " != ", output->DebugString()));
  }
  TOLVANE_ASSIGN_OR_RETURN(IdentityCommand * command, block->AppendCommand<IdentityCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

bool IdentityCommand::HasSideEffects() const {
  // With input and output in one buffer the copy falls away, while the two values stay distinct in
  // the block.
  return !Value::AreBuffersIdentical(inputs()[0], outputs()[0]);
}

// --------------------------------------------------------------------- bitcast

absl::StatusOr<BitcastCommand*> BitcastCommand::Append(Block* block, Value* input,
                                                       const TensorAttr& output_attr) {
  const TensorAttr& input_attr = input->attr();
  // Equal attributes would make this an identity. Keeping the two kinds apart matters to
  // Block::AreValuesConnected, which follows identity commands and stops at a bitcast.
  if (TensorAttr::Equal(input_attr, output_attr)) {
    return absl::InvalidArgumentError(
        absl::StrCat("BitcastCommand cannot be used as an identity; use IdentityCommand instead: ",
                     output_attr.DebugStringShort()));
  }
  // The bytes are reinterpreted, not converted, so both sides must have the same length. Four
  // 32-bit floats can become a 2x2 tensor of 32-bit integers, 16 bytes each, but not four 16-bit
  // values, which take 8.
  if (AttrByteLength(input_attr) != AttrByteLength(output_attr)) {
    return absl::InvalidArgumentError(
        absl::StrCat("BitcastCommand sizes don't match: input=", input_attr.DebugStringShort(),
                     ", output=", output_attr.DebugStringShort()));
  }
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(output_attr));
  TOLVANE_ASSIGN_OR_RETURN(BitcastCommand * command, block->AppendCommand<BitcastCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

bool BitcastCommand::HasSideEffects() const {
  return !Value::AreBuffersIdentical(inputs()[0], outputs()[0]);
}

// ------------------------------------------------------------------------ cast

absl::StatusOr<CastCommand*> CastCommand::Append(Block* block, Value* input, DataType type,
                                                 const QuantizationParams& qparams) {
  // The output keeps the input's shape and takes the new type and quantization; a combination that
  // AsCast refuses returns before anything is allocated.
  TOLVANE_ASSIGN_OR_RETURN(TensorAttr attr, input->attr().AsCast(type, qparams));
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
  TOLVANE_ASSIGN_OR_RETURN(CastCommand * command, block->AppendCommand<CastCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

bool CastCommand::HasSideEffects() const {
  const TensorAttr& in = inputs()[0]->attr();
  const TensorAttr& out = outputs()[0]->attr();
  // Sharing a buffer is not enough to skip a cast: if the type or the quantization differs, the
  // stored bytes still have to be converted in place.
  return !(in.data_type == out.data_type && QuantizationParams::Equal(in.qparams, out.qparams) &&
           Value::AreBuffersIdentical(inputs()[0], outputs()[0]));
}

// --------------------------------------------------------------------- reshape

absl::StatusOr<ReshapeCommand*> ReshapeCommand::Append(Block* block, Value* input,
                                                       const Shape& shape) {
  // AsReshape yields the output attributes or an error, so an impossible shape is refused before a
  // value is allocated.
  TOLVANE_ASSIGN_OR_RETURN(TensorAttr attr, input->attr().AsReshape(shape));
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
  return AppendWithOutput(block, input, output);
}

absl::StatusOr<ReshapeCommand*> ReshapeCommand::AppendWithOutput(Block* block, Value* input,
                                                                 Value* output) {
  // Repeats the shape check because callers can also arrive here with an output of their own. Only
  // the status matters, as the output already has its attributes.
  TOLVANE_RETURN_IF_ERROR(input->attr().AsReshape(output->attr().shape).status());
  TOLVANE_ASSIGN_OR_RETURN(ReshapeCommand * command, block->AppendCommand<ReshapeCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

bool ReshapeCommand::HasSideEffects() const {
  // A reshape leaves the bytes and their order alone, so it costs nothing once both values share a
  // buffer.
  return !Value::AreBuffersIdentical(inputs()[0], outputs()[0]);
}

// ---------------------------------------------------------------------- gather

absl::StatusOr<GatherCommand*> GatherCommand::Append(Block* block, Value* params, Value* indices,
                                                     int axis) {
  if (indices->attr().element_count() < 1) {
    return absl::InvalidArgumentError("Input indices are invalid");
  }
  const Shape& shape = params->attr().shape;
  // A negative axis counts from the end: -1 on rank 2 becomes 1, while -3 becomes -1 and is
  // rejected below. Scalar params have no valid axis at all.
  const int resolved = axis < 0 ? axis + shape.rank : axis;
  if (resolved < 0 || resolved >= shape.rank) {
    return absl::InvalidArgumentError(
        absl::StrCat("Axis ", resolved, " invalid; must be between 0 and ", shape.rank));
  }
  const Shape& index_shape = indices->attr().shape;
  // The index dimensions replace the gathered one, so the result has params rank - 1 + index rank
  // dimensions. This is checked before the shape is built by repeated push_back.
  if (shape.rank - 1 + index_shape.rank > Shape::kMaxRank) {
    return absl::InvalidArgumentError(absl::StrCat("Gather result of rank ",
                                                   shape.rank - 1 + index_shape.rank,
                                                   " exceeds the maximum rank ", Shape::kMaxRank));
  }
  TensorAttr attr = params->attr();
  // The type and quantization come from params; only the shape is rebuilt, from the dimensions
  // before the axis, those of the indices and those after it. Params of [5,7] with indices of [3]
  // along axis 1 give [5,3].
  attr.shape = Shape();
  for (int d = 0; d < resolved; ++d) attr.shape.push_back(shape[d]);
  for (int size : index_shape) attr.shape.push_back(size);
  for (int d = resolved + 1; d < shape.rank; ++d) attr.shape.push_back(shape[d]);
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
  TOLVANE_ASSIGN_OR_RETURN(GatherCommand * command, block->AppendCommand<GatherCommand>(2, 1));
  // The resolved axis is stored, so the text and JSON show a non-negative number even when the
  // caller passed a negative one.
  command->axis_ = resolved;
  command->set_input(0, params);
  command->set_input(1, indices);
  command->set_output(0, output);
  return command;
}

void GatherCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  os << ", " << axis_;
}

void GatherCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"axis\": " << axis_;
}

// -------------------------------------------------------------- scatter update

absl::StatusOr<ScatterUpdateCommand*> ScatterUpdateCommand::Append(Block* block, Value* input,
                                                                   Value* indices, Value* updates) {
  if (indices->attr().shape.rank != 1) {
    return absl::UnimplementedError("ScatterUpdate currently only supports 1-D indices");
  }
  TOLVANE_RETURN_IF_ERROR(CheckTensorCompatibility(input->attr(), updates->attr()));
  if (input->attr().shape.rank != updates->attr().shape.rank) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Input inner shape and update element shape mismatch; input: ", input->DebugStringShort(),
        ", updates: ", updates->DebugStringShort()));
  }
  // The output takes all attributes of the input, because an update replaces elements without
  // changing the shape.
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(input->attr()));
  TOLVANE_ASSIGN_OR_RETURN(ScatterUpdateCommand * command,
                           block->AppendCommand<ScatterUpdateCommand>(3, 1));
  // The slot order is fixed as input, indices, updates, and whoever reads the inputs by index
  // depends on it.
  command->set_input(0, input);
  command->set_input(1, indices);
  command->set_input(2, updates);
  command->set_output(0, output);
  return command;
}

// ---------------------------------------------------------------------- concat

absl::StatusOr<ConcatCommand*> ConcatCommand::Append(Block* block, absl::Span<Value* const> inputs,
                                                     int axis) {
  if (inputs.empty()) return absl::InvalidArgumentError("Concat requires at least one input");
  const Shape& first = inputs[0]->attr().shape;
  if (first.rank == 0) {
    return absl::InvalidArgumentError("Cannot concatenate scalars (use Stack instead)");
  }
  // The axis is resolved against the first input and then used for all of them, so the rank check
  // in the loop must come before shape[resolved] is read.
  TOLVANE_ASSIGN_OR_RETURN(const int resolved, first.ResolveAxis(axis));
  // Summed in 64 bits, so that adding many 32-bit sizes cannot wrap before the limit is checked.
  int64_t total = first[resolved];
  for (size_t i = 1; i < inputs.size(); ++i) {
    const Shape& shape = inputs[i]->attr().shape;
    absl::Status compatible = CheckTensorCompatibility(inputs[0]->attr(), inputs[i]->attr());
    if (!compatible.ok()) {
      return AnnotateStatus(compatible, "Quantization param mismatch in call to ConcatCommand");
    }
    if (shape.rank != first.rank) {
      return absl::InvalidArgumentError(
          absl::StrCat("Concat input[0] has shape ", first.DebugString(), " but input[", i,
                       "] does not match in rank: ", shape.DebugString()));
    }
    for (int d = 0; d < first.rank; ++d) {
      // Inputs may differ in size along the concatenated axis only. Shapes [2,3] and [4,3] join
      // along axis 0 to [6,3], but along axis 1 they fail because 2 and 4 differ in dimension 0.
      if (d != resolved && shape[d] != first[d]) {
        return absl::InvalidArgumentError(
            absl::StrCat("Concat axis=", axis, " input[", i, "] ", shape.DebugString(),
                         " differs along dimension ", d, " from input[0] ", first.DebugString()));
      }
    }
    total += shape[resolved];
  }
  // A dimension is stored as an int, so the total has to fit before the cast below.
  if (total > std::numeric_limits<int32_t>::max()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Concat size ", total, " along axis ", resolved, " is too large"));
  }
  TOLVANE_ASSIGN_OR_RETURN(Value * output,
                           block->value_allocator()->Allocate(
                               WithSize(inputs[0]->attr(), resolved, static_cast<int>(total))));
  TOLVANE_ASSIGN_OR_RETURN(ConcatCommand * command,
                           block->AppendCommand<ConcatCommand>(static_cast<int>(inputs.size()), 1));
  command->axis_ = resolved;
  // The inputs keep the caller's order, which is the order of the pieces along the axis. A value
  // may appear more than once, as each slot has its own use.
  for (size_t i = 0; i < inputs.size(); ++i) command->set_input(static_cast<int>(i), inputs[i]);
  command->set_output(0, output);
  return command;
}

void ConcatCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  os << ", " << axis_;
}

void ConcatCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"axis\": " << axis_;
}

// ----------------------------------------------------------------------- split

absl::StatusOr<SplitCommand*> SplitCommand::Append(Block* block, Value* input,
                                                   std::vector<int32_t> split_size, int axis) {
  if (axis != 0) return absl::UnimplementedError("Split currently only supports axis 0");
  int64_t sum = 0;
  for (int32_t size : split_size) {
    // Without this check a negative size could be hidden by the others: 5 and -1 also sum to 4.
    if (size < 0) {
      return absl::InvalidArgumentError(
          absl::StrCat("Split of [", absl::StrJoin(split_size, ","), "] has a negative size"));
    }
    sum += size;
  }
  // An empty list ends up here too. The test also protects the remainder below from a division by
  // zero.
  if (sum == 0) return absl::InvalidArgumentError("Split size sums to zero");
  const Shape& shape = input->attr().shape;
  // Sizes 1 and 3 sum to 4, so an axis of length 4 is accepted and one of length 6 is not, as 6 %
  // 4 is 2. An axis of length 0 would pass the remainder test and is caught by the comparison with
  // the sum.
  if (shape.rank == 0 || shape[0] < sum || shape[0] % sum != 0) {
    return absl::InvalidArgumentError(absl::StrCat("Split of [", absl::StrJoin(split_size, ","),
                                                   "] does not evenly divide axis ", axis, " of ",
                                                   shape.DebugString()));
  }
  TOLVANE_ASSIGN_OR_RETURN(SplitCommand * command, block->AppendCommand<SplitCommand>(
                                                       1, static_cast<int>(split_size.size())));
  // The number of outputs was read from `split_size` above, before this move empties it; from here
  // on the sizes are read from the command.
  command->split_size_ = std::move(split_size);
  command->set_input(0, input);
  for (size_t i = 0; i < command->split_size_.size(); ++i) {
    // Each piece keeps the input's type and other dimensions and takes its own size along axis 0,
    // so an input of [4,2] split into 1 and 3 gives [1,2] and [3,2].
    TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(WithSize(
                                                 input->attr(), 0, command->split_size_[i])));
    command->set_output(static_cast<int>(i), output);
  }
  command->axis_ = 0;
  return command;
}

void SplitCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  os << ", [" << absl::StrJoin(split_size_, ",") << "], " << axis_;
}

void SplitCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"splitSize\": [" << absl::StrJoin(split_size_, ",") << "], \"axis\": " << axis_;
}

// ----------------------------------------------------------------------- stack

absl::StatusOr<StackCommand*> StackCommand::Append(Block* block, absl::Span<Value* const> inputs,
                                                   int axis) {
  if (axis != 0) return absl::UnimplementedError("Stack currently only supports axis 0");
  if (inputs.empty()) return absl::InvalidArgumentError("Stack requires at least one input");
  const Shape& first = inputs[0]->attr().shape;
  for (Value* input : inputs) {
    const Shape& shape = input->attr().shape;
    // Unlike concat, stack allows no differing dimension. Ranks are compared first so that
    // std::equal does not run past the shorter shape.
    if (shape.rank != first.rank || !std::equal(shape.begin(), shape.end(), first.begin())) {
      return absl::InvalidArgumentError(absl::StrCat("Stack inputs do not have the same shape (",
                                                     shape.DebugString(),
                                                     " != ", first.DebugString(), ")"));
    }
  }
  // Stacking adds a dimension, so inputs that already have the maximum rank leave no room for it.
  if (first.rank >= Shape::kMaxRank) {
    return absl::InvalidArgumentError(
        absl::StrCat("Stack result exceeds the maximum rank ", Shape::kMaxRank));
  }
  TensorAttr attr = inputs[0]->attr();
  // The number of inputs becomes the new leading dimension: two inputs of shape [2] give [2,2].
  attr.shape.insert(attr.shape.begin(), static_cast<int>(inputs.size()));
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
  TOLVANE_ASSIGN_OR_RETURN(StackCommand * command,
                           block->AppendCommand<StackCommand>(static_cast<int>(inputs.size()), 1));
  command->axis_ = 0;
  // Input i becomes slice i of the result, so the order of the slots matters.
  for (size_t i = 0; i < inputs.size(); ++i) command->set_input(static_cast<int>(i), inputs[i]);
  command->set_output(0, output);
  return command;
}

void StackCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  os << ", " << axis_;
}

void StackCommand::SerializeDebugJsonFields(std::ostream& os) const { os << "\"axis\": " << axis_; }

// --------------------------------------------------------------------- unstack

absl::StatusOr<UnstackCommand*> UnstackCommand::Append(Block* block, Value* input, int axis) {
  if (axis != 0) return absl::UnimplementedError("Unstack currently only supports axis 0");
  const TensorAttr& input_attr = input->attr();
  if (input_attr.shape.rank == 0) {
    return absl::InvalidArgumentError("Cannot unstack a scalar");
  }
  // All outputs share these attributes, the input's without its leading dimension. An input of
  // [3,4] gives three outputs of [4].
  TensorAttr attr = input_attr;
  attr.shape.erase(attr.shape.begin());
  const int count = input_attr.shape[0];
  // Checked before the append, because the append reserves an output slot in the arena for each
  // slice.
  if (count > kMaxUnstackOutputs) {
    return absl::InvalidArgumentError(
        absl::StrCat("Unstack of ", count, " slices exceeds the limit of ", kMaxUnstackOutputs));
  }
  TOLVANE_ASSIGN_OR_RETURN(UnstackCommand * command,
                           block->AppendCommand<UnstackCommand>(1, count));
  command->axis_ = 0;
  command->set_input(0, input);
  // Output i stands for slice i along axis 0.
  for (int i = 0; i < count; ++i) {
    TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
    command->set_output(i, output);
  }
  return command;
}

void UnstackCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  os << ", " << axis_;
}

void UnstackCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"axis\": " << axis_;
}

// -------------------------------------------------------------------- dispatch

absl::StatusOr<DispatchCommand*> DispatchCommand::Append(Block* block,
                                                         std::shared_ptr<DeviceExecutableSet> set,
                                                         Value* predicate,
                                                         absl::Span<Value* const> inputs,
                                                         const DevicePlacement& placement) {
  // The placement selects both the executable and the queue. Either lookup can fail, and it does
  // so before the block is touched.
  TOLVANE_ASSIGN_OR_RETURN(DeviceExecutable * executable, set->Find(placement));
  TOLVANE_ASSIGN_OR_RETURN(DeviceQueue * queue, executable->driver()->ResolvePlacement(placement));
  // The predicate is passed separately and does not count as an input here.
  if (inputs.size() != set->inputs().size()) {
    return absl::InvalidArgumentError(absl::StrCat("Executable requires ", set->inputs().size(),
                                                   " inputs but only ", inputs.size(),
                                                   " were provided"));
  }

  // The first strided input whose size matches one variant's stride picks
  // that variant.
  const std::vector<DeviceExecutable::Variant>& variants = executable->variants();
  // Variant 0 is used when no strided input matches, so the executable needs at least one variant.
  int variant = 0;
  bool strided = false;
  for (const auto& [input, axis] : set->edge_map().strided_inputs) {
    const Shape& shape = inputs[input]->attr().shape;
    TOLVANE_ASSIGN_OR_RETURN(const int resolved, shape.ResolveAxis(axis));
    const int size = shape.rank == 0 ? 1 : shape[resolved];
    for (size_t v = 0; v < variants.size(); ++v) {
      const Shape& variant_shape = variants[v].input_attrs[input].shape;
      // A variant may declare this input with fewer dimensions; it is passed over so that the
      // index below stays in range.
      if (resolved >= variant_shape.rank) continue;
      const int variant_size = variant_shape[resolved];
      // Integer division accepts sizes from the variant's size up to just under twice that. For a
      // size of 6, a variant of 4 matches (6 / 4 = 1), while 8 gives 0 and 3 gives 2. The first
      // match in variant order wins, and the zero test guards the division.
      if (variant_size > 0 && size / variant_size == 1) {
        variant = static_cast<int>(v);
        strided = true;
        break;
      }
    }
    if (strided) break;
  }

  const DeviceExecutable::Variant& chosen = variants[variant];
  for (size_t j = 0; j < inputs.size(); ++j) {
    // The inputs are checked against the chosen variant, so this has to follow the selection. The
    // error names the input as the executable set declares it.
    absl::Status compatible = CheckTensorCompatibility(inputs[j]->attr(), chosen.input_attrs[j]);
    if (!compatible.ok()) {
      return AnnotateStatus(compatible,
                            absl::StrCat("Input ", set->inputs()[j].name(),
                                         " attributes do not match the expectations of the "
                                         "executable"));
    }
  }

  if (predicate != nullptr) {
    // A predicate known to be true changes nothing and can be dropped; any other one is refused.
    if (!predicate->is_constant_true()) {
      const flatbuffers::String* name = executable->def()->name();
      return absl::InvalidArgumentError(absl::StrCat(
          "Executable set ", name != nullptr ? name->str() : std::string(),
          " does not support predication but a non-constant predicate value was specified "
          "during dispatch"));
    }
    // The dropped predicate would leave a constant command that nobody reads, so it is erased if
    // no recorded command uses it. EraseCommand aborts on a command of another block, so the
    // predicate must be defined in this one.
    if (!predicate->has_uses() && predicate->definition() != nullptr) {
      TOLVANE_RETURN_IF_ERROR(block->EraseCommand(predicate->definition()));
    }
  }

  TOLVANE_ASSIGN_OR_RETURN(DispatchCommand * command, block->AppendCommand<DispatchCommand>(
                                                          static_cast<int>(inputs.size()),
                                                          static_cast<int>(set->outputs().size())));
  for (size_t j = 0; j < inputs.size(); ++j) command->set_input(static_cast<int>(j), inputs[j]);
  // A dispatch gets its placement and queue while it is recorded, so its text shows the queue's
  // name from the start.
  command->set_placement(placement);
  command->set_target_queue(queue);
  // Holds a reference to the set, which the text and JSON methods below read for names.
  command->executable_set_ = set;
  command->is_predicated_ = false;
  command->variant_ = variant;
  for (size_t j = 0; j < set->outputs().size(); ++j) {
    const TensorAttr& attr = chosen.output_attrs[j];
    if (strided) {
      std::optional<int32_t> axis =
          set->edge_map().GetOutputDispatchStrideAxis(static_cast<int32_t>(j));
      // Only the validity of the axis matters here; the output keeps the shape that the variant
      // declares.
      if (axis.has_value()) TOLVANE_RETURN_IF_ERROR(attr.shape.ResolveAxis(*axis).status());
    }
    TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
    command->set_output(static_cast<int>(j), output);
  }
  return command;
}

void DispatchCommand::AppendDebugStringAttribs(std::ostream& os) const {
  if (is_predicated_) os << "_pred";
}

void DispatchCommand::AppendDebugStringInputs(std::ostream& os) const {
  // The number after the dot is the index of the variant picked in Append.
  os << executable_set_->name() << "." << variant_ << ", ";
  AppendDefaultDebugStringInputs(os);
}

void DispatchCommand::AppendDebugStringInputName(int index, std::ostream& os) const {
  // An index past the set's inputs has no declared name, so it gets a fixed label instead of
  // reading beyond the list.
  if (static_cast<size_t>(index) < executable_set_->inputs().size()) {
    os << executable_set_->inputs()[index].name();
  } else {
    os << "_pred";
  }
}

void DispatchCommand::AppendDebugStringOutputName(int index, std::ostream& os) const {
  os << executable_set_->outputs()[index].name();
}

void DispatchCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"isPredicated\": " << (is_predicated_ ? "true" : "false") << ", \"executableSet\": ";
  executable_set_->SerializeDebugJson(os);
}

// ----------------------------------------------------------------------- print

absl::StatusOr<PrintCommand*> PrintCommand::Append(Block* block, PrintDisplayMode mode,
                                                   std::string message, Value* input) {
  // The output is a new value with the input's attributes, so later commands can read the printed
  // tensor from it and thereby stay ordered behind the print.
  TOLVANE_ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(input->attr()));
  TOLVANE_ASSIGN_OR_RETURN(PrintCommand * command, block->AppendCommand<PrintCommand>(1, 1));
  command->print_display_mode_ = mode;
  command->message_ = std::move(message);
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

void PrintCommand::SerializeDebugJsonFields(std::ostream& os) const {
  os << "\"printDisplayMode\": " << static_cast<int32_t>(print_display_mode_)
     << ", \"message\": \"";
  // The message is free text from the caller, so its quotes and backslashes are escaped before it
  // goes between the JSON quotes.
  WriteEscaped(os, message_);
  os << "\"";
}

// ---------------------------------------------------------------------- events

namespace {

// Both event commands share these helpers, so their text and JSON have the same form.
void AppendEventInputs(std::ostream& os, const std::vector<ref_ptr<Event>>& events) {
  for (const ref_ptr<Event>& event : events) os << ", " << event->DebugString();
}

void AppendEventDetails(std::ostream& os, const std::vector<ref_ptr<Event>>& events) {
  for (const ref_ptr<Event>& event : events) os << "  event: " << event->DebugString() << "\n";
}

void SerializeEvents(std::ostream& os, const std::vector<ref_ptr<Event>>& events) {
  os << "\"events\": [";
  for (size_t i = 0; i < events.size(); ++i) {
    // The comma goes in front of all but the first event, and an empty list still gives a valid
    // "[]".
    if (i > 0) os << ", ";
    events[i]->SerializeDebugJson(os);
  }
  os << "]";
}

}  // namespace

absl::StatusOr<SignalEventsCommand*> SignalEventsCommand::Append(
    Block* block, std::vector<ref_ptr<Event>> events) {
  // With no inputs or outputs, this command is tied to the others by its place in the block alone;
  // no value keeps it in order when commands are moved.
  TOLVANE_ASSIGN_OR_RETURN(SignalEventsCommand * command,
                           block->AppendCommand<SignalEventsCommand>(0, 0));
  // The command takes over the caller's list and, through ref_ptr, holds a reference to each
  // event.
  command->events_ = std::move(events);
  return command;
}

void SignalEventsCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  AppendEventInputs(os, events_);
}

void SignalEventsCommand::AppendDebugStringDetails(std::ostream& os) const {
  AppendDefaultDebugStringDetails(os);
  AppendEventDetails(os, events_);
}

void SignalEventsCommand::SerializeDebugJsonFields(std::ostream& os) const {
  SerializeEvents(os, events_);
}

absl::StatusOr<WaitEventsCommand*> WaitEventsCommand::Append(Block* block,
                                                             std::vector<ref_ptr<Event>> events,
                                                             absl::Duration timeout) {
  TOLVANE_ASSIGN_OR_RETURN(WaitEventsCommand * command,
                           block->AppendCommand<WaitEventsCommand>(0, 0));
  command->events_ = std::move(events);
  // The timeout is kept beside the events; neither the text nor the JSON written below includes
  // it.
  command->timeout_ = timeout;
  return command;
}

void WaitEventsCommand::AppendDebugStringInputs(std::ostream& os) const {
  AppendDefaultDebugStringInputs(os);
  AppendEventInputs(os, events_);
}

void WaitEventsCommand::AppendDebugStringDetails(std::ostream& os) const {
  AppendDefaultDebugStringDetails(os);
  AppendEventDetails(os, events_);
}

void WaitEventsCommand::SerializeDebugJsonFields(std::ostream& os) const {
  SerializeEvents(os, events_);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
