/*
 * Records tensor operations as commands of one block that the encoder owns. Most methods unwrap
 * their TensorRef handles to values, call the matching kind's static Append, and wrap the output
 * values again, so that the result of one call can be an operand of the next. The convenience
 * forms are first reduced to simpler ones: index lists become int32 constants, a copy becomes a
 * load and a store, and a dispatch without a predicate gets a constant true one. A failed step
 * returns its status to the caller at once, but commands recorded by earlier steps of the same
 * call are not taken back here. Work is only recorded, except that making a constant from a
 * non-constant buffer copies that buffer during the call.
 */
#include "tolvane/device/inference/ir/command_encoder.h"

#include <glog/logging.h>

#include <cstdint>
#include <limits>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Reads output 0 without checking the count, so it may be used only for kinds that define at least
// one output. Kinds with several outputs go through ValueTensorRefs instead.
absl::StatusOr<TensorRef> OutputOf(absl::StatusOr<Command*> command) {
  if (!command.ok()) return command.status();
  return TensorRef((*command)->outputs()[0]);
}

// Turns the typed result of an Append into the base pointer that OutputOf takes, so that OutputOf
// need not be a template. An error passes through unchanged.
template <typename T>
absl::StatusOr<Command*> AsCommand(absl::StatusOr<T*> command) {
  if (!command.ok()) return command.status();
  return static_cast<Command*>(*command);
}

// Builds a one-dimensional int32 constant with one element per index: {4, 0, 2} becomes a value of
// shape [3]. It lets the overloads that take plain index lists share the path of those that take
// an index value.
absl::StatusOr<TensorRef> IndexConstant(CommandEncoder* encoder, absl::Span<const int> indices) {
  // The reinterpret_cast below reads the caller's ints as int32_t, which needs both to have the
  // same size.
  static_assert(sizeof(int) == sizeof(int32_t), "indices are int32");
  // The count becomes an int dimension in the next step, so a larger one must be refused before
  // the narrowing cast.
  if (indices.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return absl::InvalidArgumentError("Too many indices");
  }
  const TensorAttr attr(DataType::kInt32, Shape({static_cast<int>(indices.size())}));
  return encoder->Constant(
      attr, ArrayValue(absl::Span<const int32_t>(reinterpret_cast<const int32_t*>(indices.data()),
                                                 indices.size())));
}

}  // namespace

// The value allocator takes a pointer to the arena, and the block takes pointers to both. Members
// are initialized in the order of their declaration in the class, whatever the order written here,
// so the arena must stay declared first and the block last.
CommandEncoder::CommandEncoder()
    : arena_(std::make_unique<Arena>()),
      value_allocator_(std::make_unique<ValueAllocator>(arena_.get())),
      block_(std::make_unique<Block>(arena_.get(), value_allocator_.get(), 0)) {}

CommandEncoder::~CommandEncoder() {
  // The block goes first because it destroys its commands, which live in arena memory and unlink
  // themselves from their values on destruction. The arena goes last, once nothing uses its
  // memory.
  block_.reset();
  value_allocator_.reset();
  arena_.reset();
}

// Views the array of refs as an array of value pointers without copying. This holds only while
// TensorRef consists of exactly one Value pointer; adding a field or a virtual method to it would
// break every caller. The span points into the caller's array and must not outlive it.
absl::Span<Value* const> CommandEncoder::TensorRefValues(absl::Span<const TensorRef> refs) {
  return absl::Span<Value* const>(reinterpret_cast<Value* const*>(refs.data()), refs.size());
}

// Keeps the order of the outputs: element i refers to output i. The map form of DispatchPredicated
// depends on this when it pairs results with names.
std::vector<TensorRef> CommandEncoder::ValueTensorRefs(const Command::OutputList& outputs) {
  std::vector<TensorRef> refs;
  refs.reserve(outputs.size());
  for (Value* value : outputs) refs.emplace_back(value);
  return refs;
}

// ---------------------------------------------------------- loads and stores

absl::StatusOr<TensorRef> CommandEncoder::Load(const TensorAttr& attr,
                                               std::shared_ptr<Buffer> buffer, uint64_t offset) {
  return OutputOf(AsCommand(LoadCommand::Append(block_.get(), attr, std::move(buffer), offset)));
}

absl::StatusOr<TensorRef> CommandEncoder::Load(const Tensor& tensor) {
  return Load(tensor.attr, tensor.buffer, 0);
}

absl::StatusOr<TensorRef> CommandEncoder::Load(const Tensor& tensor,
                                               absl::Span<const int> indices) {
  TOLVANE_ASSIGN_OR_RETURN(const uint64_t offset, tensor.attr.CalculateOffset(indices));
  TensorAttr attr = tensor.attr;
  // Each indexed dimension becomes 1 instead of being dropped, so the rank stays the same: indices
  // {2} on shape [4, 3] load a value of shape [1, 3]. The change is made on a copy, and the
  // tensor's own attributes stay as they are.
  for (size_t i = 0; i < indices.size(); ++i) attr.shape.dims[i] = 1;
  return Load(attr, tensor.buffer, offset);
}

absl::Status CommandEncoder::Store(TensorRef value, const Tensor& tensor) {
  // Passing the whole tensor lets Append compare the shapes; the buffer overloads hand over only
  // an offset and a length.
  return StoreCommand::Append(block_.get(), value.value, tensor).status();
}

absl::Status CommandEncoder::Store(TensorRef value, std::shared_ptr<Buffer> buffer,
                                   uint64_t offset) {
  const TensorAttr& attr = value->attr();
  const uint64_t length = attr.shape.rank >= 1 ? AttrByteLength(attr) : buffer->byte_length();
  // The length is computed in a statement of its own because the buffer is moved away in this
  // call.
  return StoreCommand::Append(block_.get(), value.value, std::move(buffer), offset, length)
      .status();
}

absl::Status CommandEncoder::Store(TensorRef value, const Tensor& tensor,
                                   absl::Span<const int> indices) {
  TOLVANE_ASSIGN_OR_RETURN(const uint64_t offset, tensor.attr.CalculateOffset(indices));
  return Store(value, tensor.buffer, offset);
}

absl::Status CommandEncoder::StoreZeros(const Tensor& tensor) {
  // The zero takes the target's data type and quantization parameters but has rank 0. The store
  // then broadcasts it over the whole target, so no array of zeros is built.
  const ScalarValue zero(tensor.attr.data_type, tensor.attr.qparams, 0.0f);
  TOLVANE_ASSIGN_OR_RETURN(
      TensorRef value,
      Constant(TensorAttr(tensor.attr.data_type, Shape(), tensor.attr.qparams), zero));
  return Store(value, tensor);
}

absl::Status CommandEncoder::StoreConstant(ScalarValue scalar, std::shared_ptr<Buffer> buffer,
                                           uint64_t offset, uint64_t length) {
  TOLVANE_ASSIGN_OR_RETURN(
      ConstantCommand * constant,
      ConstantCommand::Append(block_.get(), TensorAttr(scalar.type, Shape()), scalar));
  // Calls Append directly rather than a Store overload, because the caller gives the length of the
  // range to fill and Store would work out its own.
  return StoreCommand::Append(block_.get(), constant->outputs()[0], std::move(buffer), offset,
                              length)
      .status();
}

absl::Status CommandEncoder::Copy(const Tensor& source, absl::Span<const int> source_indices,
                                  const Tensor& target, absl::Span<const int> target_indices) {
  // The source indices set the shape that is copied, the target indices only where it lands. If
  // the store is refused, the load recorded here stays in the block.
  TOLVANE_ASSIGN_OR_RETURN(TensorRef value, Load(source, source_indices));
  return Store(value, target, target_indices);
}

absl::Status CommandEncoder::Discard(std::shared_ptr<Buffer> buffer) {
  return DiscardCommand::Append(block_.get(), std::move(buffer)).status();
}

// Acts on the tensor's whole buffer, so any other tensor that shares the buffer is affected too.
absl::Status CommandEncoder::Discard(const Tensor& tensor) { return Discard(tensor.buffer); }

// ------------------------------------------------------------------ constants

absl::StatusOr<TensorRef> CommandEncoder::Constant(const TensorAttr& attr,
                                                   const ScalarValue& scalar) {
  return OutputOf(AsCommand(ConstantCommand::Append(block_.get(), attr, scalar)));
}

absl::StatusOr<TensorRef> CommandEncoder::Constant(const TensorAttr& attr,
                                                   const ArrayValue& array) {
  return OutputOf(AsCommand(ConstantCommand::Append(block_.get(), attr, array)));
}

absl::StatusOr<TensorRef> CommandEncoder::Zeros(const TensorAttr& attr) {
  return Constant(attr, ScalarValue::Of(0.0f));
}

absl::StatusOr<TensorRef> CommandEncoder::ZerosLike(TensorRef value) {
  return Zeros(value->attr());
}

absl::StatusOr<TensorRef> CommandEncoder::Constant(const Tensor& tensor) {
  // A buffer already marked as constant is loaded in place, without a copy.
  if (AllBitsSet(tensor.buffer->usage(), BufferUsage::kConstant)) return Load(tensor);
  VLOG(1) << "Non-constant buffer provided to a Constant command; copying! "
          << tensor.DebugStringShort();
  // The copy is taken while recording, not at evaluation, so the value does not follow later
  // writes to the source buffer. It is allocated with constant usage and read access, in line with
  // its role.
  absl::StatusOr<std::shared_ptr<Buffer>> copy =
      Allocator::host_local()->AllocateCopy(MemoryType::kHostLocal,
                                            BufferUsage::kConstant | BufferUsage::kTransfer |
                                                BufferUsage::kMapping | BufferUsage::kDispatch,
                                            MemoryAccess::kRead, tensor.buffer.get());
  if (!copy.ok()) {
    return AnnotateStatus(copy.status(), "Unable to allocate constant copy of source tensor");
  }
  // The load command receives the only reference to the copy and so keeps it alive.
  return Load(tensor.attr, *std::move(copy), 0);
}

// ------------------------------------------------------ value transformations

absl::StatusOr<TensorRef> CommandEncoder::Identity(TensorRef value) {
  return OutputOf(AsCommand(IdentityCommand::Append(block_.get(), value.value)));
}

absl::StatusOr<TensorRef> CommandEncoder::Bitcast(TensorRef value, DataType type) {
  // Passes default quantization parameters; those of the value are not carried over.
  return Bitcast(value, type, QuantizationParams());
}

absl::StatusOr<TensorRef> CommandEncoder::Bitcast(TensorRef value, DataType type,
                                                  const QuantizationParams& qparams) {
  TOLVANE_ASSIGN_OR_RETURN(TensorAttr attr, value->attr().AsBitcast(type, qparams));
  // When type, shape and quantization stay equal there is nothing to reinterpret, and an identity
  // is recorded instead. Callers still get the output of a newly requested command either way.
  if (TensorAttr::Equal(attr, value->attr())) return Identity(value);
  return OutputOf(AsCommand(BitcastCommand::Append(block_.get(), value.value, attr)));
}

absl::StatusOr<TensorRef> CommandEncoder::Cast(TensorRef value, DataType type) {
  return Cast(value, type, QuantizationParams());
}

absl::StatusOr<TensorRef> CommandEncoder::Cast(TensorRef value, DataType type,
                                               const QuantizationParams& qparams) {
  return OutputOf(AsCommand(CastCommand::Append(block_.get(), value.value, type, qparams)));
}

absl::StatusOr<TensorRef> CommandEncoder::Reshape(TensorRef value, const Shape& shape) {
  return OutputOf(AsCommand(ReshapeCommand::Append(block_.get(), value.value, shape)));
}

absl::StatusOr<TensorRef> CommandEncoder::ExpandDims(TensorRef value, int axis) {
  Shape shape = value->attr().shape;
  absl::StatusOr<int> resolved = shape.ResolveAxis(axis);
  if (!resolved.ok()) {
    return AnnotateStatus(resolved.status(),
                          absl::StrCat("ExpandDims axis=", axis, " is out of bounds"));
  }
  // Must come before the insertion, which adds one dimension to a shape that may hold at most
  // kMaxRank of them.
  if (shape.rank >= Shape::kMaxRank) {
    return absl::InvalidArgumentError(absl::StrCat(
        "ExpandDims of ", shape.DebugString(), " would exceed the maximum rank ", Shape::kMaxRank));
  }
  // Inserts a dimension of size 1 in front of the resolved axis: axis 1 on [2, 3] gives [2, 1, 3].
  // The element count is unchanged, so a reshape is enough.
  shape.insert(shape.begin() + *resolved, 1);
  return Reshape(value, shape);
}

absl::StatusOr<TensorRef> CommandEncoder::Gather(TensorRef params, TensorRef indices, int axis) {
  return OutputOf(
      AsCommand(GatherCommand::Append(block_.get(), params.value, indices.value, axis)));
}

absl::StatusOr<TensorRef> CommandEncoder::Gather(TensorRef params, absl::Span<const int> indices,
                                                 int axis) {
  // Equal constants are reused by ConstantCommand::Append, so gathering repeatedly with the same
  // index list records the list once.
  TOLVANE_ASSIGN_OR_RETURN(TensorRef index_value, IndexConstant(this, indices));
  return Gather(params, index_value, axis);
}

absl::StatusOr<TensorRef> CommandEncoder::ScatterUpdate(TensorRef input, TensorRef indices,
                                                        TensorRef updates) {
  return OutputOf(AsCommand(
      ScatterUpdateCommand::Append(block_.get(), input.value, indices.value, updates.value)));
}

absl::StatusOr<TensorRef> CommandEncoder::ScatterUpdate(TensorRef input,
                                                        absl::Span<const int> indices,
                                                        TensorRef updates) {
  // The index list becomes a one-dimensional int32 value, the form that the scatter command
  // requires.
  TOLVANE_ASSIGN_OR_RETURN(TensorRef index_value, IndexConstant(this, indices));
  return ScatterUpdate(input, index_value, updates);
}

absl::StatusOr<TensorRef> CommandEncoder::Concat(absl::Span<const TensorRef> values, int axis) {
  return OutputOf(AsCommand(ConcatCommand::Append(block_.get(), TensorRefValues(values), axis)));
}

absl::StatusOr<TensorRef> CommandEncoder::Stack(absl::Span<const TensorRef> values, int axis) {
  return OutputOf(AsCommand(StackCommand::Append(block_.get(), TensorRefValues(values), axis)));
}

// ------------------------------------------------- several results, dispatch

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Split(TensorRef value, int num_splits,
                                                             int axis) {
  const Shape& shape = value->attr().shape;
  TOLVANE_ASSIGN_OR_RETURN(const int resolved, shape.ResolveAxis(axis));
  // A value of rank 0 counts as one element, so the check below lets through only a split into one
  // part.
  const int size = shape.rank == 0 ? 1 : shape[resolved];
  // The test for a positive count must stand first: it keeps the remainder from dividing by zero.
  if (num_splits <= 0 || size % num_splits != 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("Split num_splits must divide evenly into the split axis; input shape=",
                     shape.DebugString(), " axis=", resolved, ", shape[axis]=", size));
  }
  // Size 6 with num_splits 3 gives the sizes {2, 2, 2}. The resolved axis is passed on rather than
  // the caller's, since the split command accepts only axis 0.
  return Split(value, std::vector<int>(num_splits, size / num_splits), resolved);
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Split(TensorRef value,
                                                             std::vector<int> sizes, int axis) {
  TOLVANE_ASSIGN_OR_RETURN(SplitCommand * command,
                           SplitCommand::Append(block_.get(), value.value, std::move(sizes), axis));
  return ValueTensorRefs(command->outputs());
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Unstack(TensorRef value, int axis) {
  TOLVANE_ASSIGN_OR_RETURN(UnstackCommand * command,
                           UnstackCommand::Append(block_.get(), value.value, axis));
  // The number of results comes from the command's outputs; the caller does not state it.
  return ValueTensorRefs(command->outputs());
}

absl::StatusOr<TensorRef> CommandEncoder::TruePredicate() {
  return Constant(TensorAttr(DataType::kBool, Shape()), ScalarValue::Of(true));
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Dispatch(
    std::shared_ptr<DeviceExecutableSet> set, absl::Span<const TensorRef> inputs,
    const DevicePlacement& placement) {
  // The constant only serves to share the predicated path. DispatchCommand::Append drops a
  // constant true predicate, so the recorded dispatch does not carry it as an input.
  TOLVANE_ASSIGN_OR_RETURN(TensorRef predicate, TruePredicate());
  return DispatchPredicated(std::move(set), predicate, inputs, placement);
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::DispatchPredicated(
    std::shared_ptr<DeviceExecutableSet> set, TensorRef predicate,
    absl::Span<const TensorRef> inputs, const DevicePlacement& placement) {
  TOLVANE_ASSIGN_OR_RETURN(DispatchCommand * command,
                           DispatchCommand::Append(block_.get(), std::move(set), predicate.value,
                                                   TensorRefValues(inputs), placement));
  return ValueTensorRefs(command->outputs());
}

absl::StatusOr<CommandEncoder::TensorRefMap> CommandEncoder::Dispatch(
    std::shared_ptr<DeviceExecutableSet> set, const TensorRefMap& inputs,
    const DevicePlacement& placement) {
  TOLVANE_ASSIGN_OR_RETURN(TensorRef predicate, TruePredicate());
  return DispatchPredicated(std::move(set), predicate, inputs, placement);
}

absl::StatusOr<CommandEncoder::TensorRefMap> CommandEncoder::DispatchPredicated(
    std::shared_ptr<DeviceExecutableSet> set, TensorRef predicate, const TensorRefMap& inputs,
    const DevicePlacement& placement) {
  // Turns the named inputs into the positional list that the other overload takes, in the order of
  // the set's input edges. Names in the map that the set does not know are ignored.
  std::vector<TensorRef> values;
  values.reserve(set->inputs().size());
  for (const ExecutableEdge& edge : set->inputs()) {
    auto it = inputs.find(edge.name());
    // A missing input is reported by name before the dispatch is recorded.
    if (it == inputs.end()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Executable set ", set->name(), " required input ", edge.name(), " not provided"));
    }
    values.push_back(it->second);
  }
  const std::vector<ExecutableEdge>& output_edges = set->outputs();
  // The set is copied here, not moved as in the other overloads, because its output edges are
  // still read below.
  TOLVANE_ASSIGN_OR_RETURN(std::vector<TensorRef> outputs,
                           DispatchPredicated(set, predicate, values, placement));
  TensorRefMap result;
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Output i is named after output edge i, so the dispatch must not define more outputs than the
    // set has edges. Should two edges share a name, emplace keeps the first.
    result.emplace(std::string(output_edges[i].name()), outputs[i]);
  }
  return result;
}

// ---------------------------------------------------------------------- other

absl::StatusOr<TensorRef> CommandEncoder::Print(PrintDisplayMode mode, std::string message,
                                                TensorRef value) {
  // The returned ref is the print command's own output, not the ref that was passed in.
  return OutputOf(
      AsCommand(PrintCommand::Append(block_.get(), mode, std::move(message), value.value)));
}

absl::Status CommandEncoder::SignalEvents(std::vector<ref_ptr<Event>> events, DeviceQueue* queue) {
  TOLVANE_ASSIGN_OR_RETURN(SignalEventsCommand * command,
                           SignalEventsCommand::Append(block_.get(), std::move(events)));
  // Append takes no queue, so the target is set afterwards. While it is null, Command::Evaluate
  // answers with FailedPrecondition.
  command->set_target_queue(queue);
  return absl::OkStatus();
}

absl::Status CommandEncoder::WaitEvents(std::vector<ref_ptr<Event>> events, absl::Duration timeout,
                                        DeviceQueue* queue) {
  TOLVANE_ASSIGN_OR_RETURN(WaitEventsCommand * command,
                           WaitEventsCommand::Append(block_.get(), std::move(events), timeout));
  // Set after Append for the same reason as in SignalEvents. The command keeps a plain pointer, so
  // the queue must still exist when the block is evaluated.
  command->set_target_queue(queue);
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
