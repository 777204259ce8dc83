// What each command kind asks of its device queue when a block is evaluated.
#include <glog/logging.h>

#include <iostream>
#include <sstream>
#include <vector>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/buffer_conversion.h"
#include "tolvane/device/inference/ir/command.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Product of the sizes of dimensions [first, last).
uint64_t Product(const Shape& shape, int first, int last) {
  // An empty range leaves 1, the right factor when the axis is the first or last dimension. For
  // shape [2,3,4], the range [1, 3) gives 12 and [0, 0) gives 1.
  uint64_t product = 1;
  for (int d = first; d < last; ++d) product *= static_cast<uint64_t>(shape[d]);
  return product;
}

// The length is that of the input's buffer, so the output's buffer must be at least as long. It
// suits commands that keep every byte in its place.
absl::Status CopyWhole(DeviceQueue* queue, const Value* input, const Value* output) {
  Buffer* source = input->buffer().get();
  return queue->CopyBuffer(source, 0, output->buffer().get(), 0, source->byte_length());
}

void AddBuffer(ResourceSet* resource_set, const Value* value) {
  // A null value or one without a buffer is passed over, so callers can offer their inputs and
  // outputs unchecked.
  if (value != nullptr && value->buffer() != nullptr) resource_set->Add(value->buffer());
}

// Reads `count` int32 indices and checks each against [0, limit): an index
// outside would address bytes beyond the source (or, multiplied out, wrap
// around into the wrong ones).
absl::StatusOr<std::vector<int32_t>> ReadIndices(const Value* indices, uint64_t count,
                                                 int64_t limit, const char* what) {
  std::vector<int32_t> values(count);
  // This is a host read at the time of the call, not queued work, so indices written by the queue
  // must have been synchronized by the caller.
  TOLVANE_RETURN_IF_ERROR(indices->buffer()->ReadData(0, values.data(), count * sizeof(int32_t)));
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] < 0 || values[i] >= limit) {
      return absl::InvalidArgumentError(absl::StrCat(what, " index ", values[i], " at position ", i,
                                                     " is out of range [0, ", limit, ")"));
    }
  }
  return values;
}

}  // namespace

// Entry point for every kind. It checks the placement, skips commands without side effects,
// registers the resources and only then calls the kind's own Evaluate(DeviceQueue*). An unplaced
// command fails even if it would have been skipped.
absl::Status Command::Evaluate(EvaluationContext* context) const {
  if (target_queue_ == nullptr) {
    return absl::FailedPreconditionError("Command has not yet been placed; no target device queue");
  }
  if (!HasSideEffects()) {
    VLOG(3) << "Skipping side-effect free command:\n" << DebugString() << "\n";
    return absl::OkStatus();
  }
  VLOG(3) << "Evaluating command:\n" << DebugString() << "\n";
  // Done before anything is queued: the kinds pass bare pointers to the queue, and by then the
  // context's set must already have the resources behind them.
  TOLVANE_RETURN_IF_ERROR(AddUsedResources(context->resource_set));
  return Evaluate(target_queue_);
}

void Command::AddValueBuffers(ResourceSet* resource_set) const {
  for (int i = 0; i < inputs_.size(); ++i) AddBuffer(resource_set, inputs_[i]);
  for (Value* output : outputs_) AddBuffer(resource_set, output);
}

// The default, enough for kinds that touch nothing but the buffers of their values. Kinds with a
// buffer, events or executables of their own add those too, while gather and scatter leave
// constant indices out.
absl::Status Command::AddUsedResources(ResourceSet* resource_set) const {
  AddValueBuffers(resource_set);
  return absl::OkStatus();
}

// ------------------------------------------------------------- memory kinds

absl::Status LoadCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddValueBuffers(resource_set);
  // The source buffer is a member of the command and not reached through its inputs and outputs,
  // so it has to be added by itself.
  resource_set->Add(buffer_);
  return absl::OkStatus();
}

// Offset 0 is relative to buffer_, which for an indexed load is already the selected part: row 1
// of a [2,3,4] float tensor is a 48-byte buffer of its own.
absl::Status LoadCommand::Evaluate(DeviceQueue* queue) const {
  return queue->CopyBuffer(buffer_.get(), 0, outputs()[0]->buffer().get(), 0,
                           buffer_->byte_length());
}

absl::Status StoreCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddValueBuffers(resource_set);
  resource_set->Add(buffer_);
  return absl::OkStatus();
}

absl::Status StoreCommand::Evaluate(DeviceQueue* queue) const {
  const Value* source = inputs()[0];
  // Any constant of one element, whatever its rank, becomes a fill of the whole target: 1.0f
  // stored to 16 bytes writes four floats. If the target holds just one element, this equals a
  // copy.
  if (source->attr().element_count() == 1 && source->is_constant()) {
    TOLVANE_ASSIGN_OR_RETURN(ScalarValue scalar, source->AsScalarValue());
    return queue->FillBuffer(buffer_.get(), 0, buffer_->byte_length(), scalar);
  }
  // Constant scalars have returned above, so this is a computed one. A copy would write only the
  // first element and leave the rest of a longer target untouched; a target of exactly one element
  // goes on to the copy below.
  if (source->attr().shape.rank == 0 &&
      buffer_->byte_length() > DataTypeSize(source->attr().data_type)) {
    return absl::UnimplementedError(
        "StoreCommand does not yet support broadcasting non-constant scalars");
  }
  Buffer* from = source->buffer().get();
  return queue->CopyBuffer(from, 0, buffer_.get(), 0, from->byte_length());
}

absl::Status DiscardCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddValueBuffers(resource_set);
  resource_set->Add(buffer_);
  return absl::OkStatus();
}

absl::Status DiscardCommand::Evaluate(DeviceQueue* queue) const {
  return queue->DiscardBuffer(buffer_.get());
}

// Queues nothing, since a constant's data is there before evaluation: gather and scatter read
// constant indices on the host without synchronizing.
absl::Status ConstantCommand::Evaluate(DeviceQueue*) const { return absl::OkStatus(); }

// ------------------------------------------------------ value transformations

absl::Status IdentityCommand::Evaluate(DeviceQueue* queue) const {
  return CopyWhole(queue, inputs()[0], outputs()[0]);
}

// The bits are kept and only the output's attributes give them another type; CastCommand is the
// one that converts values.
absl::Status BitcastCommand::Evaluate(DeviceQueue* queue) const {
  return CopyWhole(queue, inputs()[0], outputs()[0]);
}

// A reshape changes the sizes but not the order of the elements, so the bytes can be copied as
// they are.
absl::Status ReshapeCommand::Evaluate(DeviceQueue* queue) const {
  return CopyWhole(queue, inputs()[0], outputs()[0]);
}

absl::Status CastCommand::Evaluate(DeviceQueue* queue) const {
  // ConvertBuffer gets no queue and works on the buffers directly, so the queued work that writes
  // the input has to be finished first.
  TOLVANE_RETURN_IF_ERROR(queue->Synchronize("CastCommand"));
  const Value* input = inputs()[0];
  const Value* output = outputs()[0];
  return ConvertBuffer(input->attr(), input->buffer().get(), output->attr(),
                       output->buffer().get());
}

// --------------------------------------------------------- tensor operations

absl::Status GatherCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddBuffer(resource_set, inputs()[0]);
  // Constant indices are only read on the host during Evaluate and no queued work touches them, so
  // they need no place in the set.
  if (!inputs()[1]->is_constant()) AddBuffer(resource_set, inputs()[1]);
  for (Value* output : outputs()) AddBuffer(resource_set, output);
  return absl::OkStatus();
}

absl::Status GatherCommand::Evaluate(DeviceQueue* queue) const {
  const Value* params = inputs()[0];
  const Value* indices = inputs()[1];
  const Value* output = outputs()[0];
  if (!indices->is_constant()) {
    // Indices computed or loaded by the work are read on the host once the
    // queue has written them.
    if (indices->attr().data_type != DataType::kInt32) {
      return absl::InvalidArgumentError(absl::StrCat("Gather indices must be int32; got ",
                                                     DataTypeString(indices->attr().data_type)));
    }
    TOLVANE_RETURN_IF_ERROR(queue->Synchronize("GatherCommand"));
  }
  const Shape& shape = params->attr().shape;
  // Indices of any rank are taken as one flat list: a [2,2] value counts as four.
  const uint64_t n = static_cast<uint64_t>(indices->attr().element_count());
  const uint64_t axis_size = static_cast<uint64_t>(shape[axis_]);
  TOLVANE_ASSIGN_OR_RETURN(std::vector<int32_t> index,
                           ReadIndices(indices, n, shape[axis_], "Gather"));
  const uint64_t outer = Product(shape, 0, axis_);
  const uint64_t row =
      Product(shape, axis_ + 1, shape.rank) * DataTypeSize(params->attr().data_type);
  // For float params [2,3,4], axis 1 and indices {2, 0}, outer is 2, axis_size 3 and row 16 bytes.
  // With i = 1 and j = 0 the copy reads at 16 * (1 * 3 + 2) = 80 and writes at 16 * (1 * 2 + 0) =
  // 32.
  for (uint64_t i = 0; i < outer; ++i) {
    for (uint64_t j = 0; j < n; ++j) {
      TOLVANE_RETURN_IF_ERROR(queue->CopyBuffer(params->buffer().get(),
                                                row * (i * axis_size + index[j]),
                                                output->buffer().get(), row * (i * n + j), row));
    }
  }
  return absl::OkStatus();
}

absl::Status ScatterUpdateCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddBuffer(resource_set, inputs()[0]);
  if (!inputs()[1]->is_constant()) AddBuffer(resource_set, inputs()[1]);
  AddBuffer(resource_set, inputs()[2]);
  for (Value* output : outputs()) AddBuffer(resource_set, output);
  return absl::OkStatus();
}

absl::Status ScatterUpdateCommand::Evaluate(DeviceQueue* queue) const {
  const Value* input = inputs()[0];
  const Value* indices = inputs()[1];
  const Value* updates = inputs()[2];
  const Value* output = outputs()[0];
  if (!indices->is_constant()) {
    return absl::UnimplementedError("Dynamic ScatterUpdate not yet implemented");
  }
  const Shape& shape = input->attr().shape;
  const uint64_t n = static_cast<uint64_t>(indices->attr().shape[0]);
  // A rank 0 input has no dimension 0 and counts as a single row, so 0 is its only valid index;
  // the row size below then comes to one element.
  TOLVANE_ASSIGN_OR_RETURN(
      std::vector<int32_t> index,
      ReadIndices(indices, n, shape.rank == 0 ? 1 : shape[0], "ScatterUpdate"));
  const uint64_t row = Product(shape, 1, shape.rank) * DataTypeSize(input->attr().data_type);
  // Updated in place only when the output took over the input's memory;
  // otherwise the rows that are not updated come from the input.
  if (!Value::AreBuffersIdentical(input, output)) {
    // This copy must be queued before the row updates, or it would overwrite them with the old
    // rows.
    TOLVANE_RETURN_IF_ERROR(queue->CopyBuffer(input->buffer().get(), 0, output->buffer().get(), 0,
                                              AttrByteLength(input->attr())));
  }
  // With 8-byte rows and indices {3, 0}, update row 0 goes to byte 24 and row 1 to byte 0. If an
  // index occurs twice, its later update is queued last. The product with row is unsigned, which
  // relies on ReadIndices having refused negative indices.
  for (uint64_t i = 0; i < n; ++i) {
    TOLVANE_RETURN_IF_ERROR(queue->CopyBuffer(updates->buffer().get(), i * row,
                                              output->buffer().get(), index[i] * row, row));
  }
  return absl::OkStatus();
}

absl::Status ConcatCommand::Evaluate(DeviceQueue* queue) const {
  const Value* output = outputs()[0];
  const Shape& shape = output->attr().shape;
  const uint64_t outer = Product(shape, 0, axis_);
  const uint64_t inner = Product(shape, axis_ + 1, shape.rank);
  // Never reset between outer steps, because the output is filled from front to back. Joining
  // int32 [2,1] and [2,3] on axis 1 gives blocks of 4 and 12 bytes, written at 0, 4, 16 and 20.
  uint64_t offset = 0;
  for (uint64_t i = 0; i < outer; ++i) {
    for (int k = 0; k < inputs().size(); ++k) {
      const Value* input = inputs()[k];
      // Uses the input's own size on the axis, since that is where the inputs may differ; inner
      // comes from the output and is common to them.
      const uint64_t block = inner * static_cast<uint64_t>(input->attr().shape[axis_]) *
                             DataTypeSize(input->attr().data_type);
      TOLVANE_RETURN_IF_ERROR(queue->CopyBuffer(input->buffer().get(), i * block,
                                                output->buffer().get(), offset, block));
      offset += block;
    }
  }
  return absl::OkStatus();
}

absl::Status SplitCommand::Evaluate(DeviceQueue* queue) const {
  // Along axis 0 each output is one contiguous range of the input, so one copy per output is
  // enough. On another axis the pieces would be interleaved.
  if (axis_ != 0) return absl::UnimplementedError("Split currently only supports axis 0");
  const Value* input = inputs()[0];
  uint64_t offset = 0;
  for (Value* output : outputs()) {
    // Lengths come from the outputs, so uneven splits work the same way. Float [6,4] split in
    // three gives 32 bytes each, read at 0, 32 and 64.
    const uint64_t length = AttrByteLength(output->attr());
    TOLVANE_RETURN_IF_ERROR(
        queue->CopyBuffer(input->buffer().get(), offset, output->buffer().get(), 0, length));
    offset += length;
  }
  return absl::OkStatus();
}

absl::Status StackCommand::Evaluate(DeviceQueue*) const {
  return absl::UnimplementedError("Not yet implemented");
}

absl::Status UnstackCommand::Evaluate(DeviceQueue*) const {
  return absl::UnimplementedError("Not yet implemented");
}

// ------------------------------------------------------------------ dispatch

absl::Status DispatchCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddValueBuffers(resource_set);
  // The queue is given a bare executable pointer found in this set, so the set is registered along
  // with the buffers.
  resource_set->Add(std::static_pointer_cast<Resource>(executable_set_));
  return absl::OkStatus();
}

absl::Status DispatchCommand::Evaluate(DeviceQueue* queue) const {
  TOLVANE_ASSIGN_OR_RETURN(DeviceExecutable * executable, executable_set_->Find(placement()));
  // A predicate is the last input and must not be bound as an ordinary one: of three inputs in a
  // predicated dispatch, two are bound and the third becomes the predication.
  const int input_count = is_predicated_ ? inputs().size() - 1 : inputs().size();
  std::vector<BufferBinding> input_bindings;
  input_bindings.reserve(input_count);
  for (int i = 0; i < input_count; ++i) {
    input_bindings.push_back({inputs()[i]->buffer().get(), inputs()[i]->attr()});
  }
  std::vector<BufferBinding> output_bindings;
  output_bindings.reserve(outputs().size());
  for (Value* output : outputs())
    output_bindings.push_back({output->buffer().get(), output->attr()});
  DeviceQueue::DispatchRequest request;
  request.executable = executable;
  request.variant = variant_;
  if (is_predicated_) {
    const Value* predicate = inputs()[inputs().size() - 1];
    request.predication = {predicate->buffer().get(), predicate->attr()};
  }
  request.input_buffers = input_bindings;
  request.output_buffers = output_bindings;
  return queue->Dispatch(request);
}

// ------------------------------------------------------------ print, events

absl::Status PrintCommand::Print(DeviceQueue* queue, std::ostream& os) const {
  // The values are read on the host, so the queued work writing them has to finish first. The wait
  // also applies when only the message is printed.
  TOLVANE_RETURN_IF_ERROR(queue->Synchronize("PrintCommand"));
  // Read as bits: 1 allows the message and the values, 2 the line with type, shape and
  // quantization parameters, 4 the values as stored. Without bit 2 nothing but the message can
  // appear, so modes 1 and 5 print the same.
  const int32_t mode = static_cast<int32_t>(print_display_mode_);
  const bool message = (mode & 1) != 0 && !message_.empty();
  const Value* input = inputs()[0];
  if ((mode & 2) == 0) {
    if (message) os << message_ << "\n" << std::flush;
    return absl::OkStatus();
  }
  const TensorAttr& attr = input->attr();
  if (message) os << message_ << " ";
  os << DataTypeString(attr.data_type) << " " << attr.shape.DebugString() << " "
     << attr.qparams.DebugString() << "\n"
     << std::flush;
  constexpr int kMaxElements = 1048576;
  if ((mode & 1) != 0) {
    os << SummarizeDequantizedBuffer(attr, input->buffer().get(), kMaxElements) << "\n"
       << std::flush;
    // Only for quantized values do the stored numbers differ from the dequantized ones just
    // printed; otherwise this would repeat them.
    if ((mode & 4) != 0 && attr.qparams.is_quantized()) {
      os << SummarizeBuffer(attr.data_type, attr.shape, input->buffer().get(), kMaxElements) << "\n"
         << std::flush;
    }
  }
  return absl::OkStatus();
}

// Printing passes its input on as its output, so the contents are copied unless both share the
// same memory. A failed print returns before the copy.
absl::Status PrintCommand::Evaluate(DeviceQueue* queue) const {
  TOLVANE_RETURN_IF_ERROR(Print(queue, std::cerr));
  if (Value::AreBuffersIdentical(inputs()[0], outputs()[0])) return absl::OkStatus();
  return CopyWhole(queue, inputs()[0], outputs()[0]);
}

absl::Status SignalEventsCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddValueBuffers(resource_set);
  // Evaluate hands the queue a bare pointer to each event, so a counted reference goes into the
  // set first.
  for (const ref_ptr<Event>& event : events_) resource_set->Add(ref_ptr<WaitableObject>(event));
  return absl::OkStatus();
}

absl::Status SignalEventsCommand::Evaluate(DeviceQueue* queue) const {
  // Events are signalled in list order, and the first failure returns with the later ones not
  // signalled.
  for (const ref_ptr<Event>& event : events_) {
    TOLVANE_RETURN_IF_ERROR(queue->SignalEvent(event.get()));
  }
  return absl::OkStatus();
}

absl::Status WaitEventsCommand::AddUsedResources(ResourceSet* resource_set) const {
  AddValueBuffers(resource_set);
  for (const ref_ptr<Event>& event : events_) resource_set->Add(ref_ptr<WaitableObject>(event));
  return absl::OkStatus();
}

absl::Status WaitEventsCommand::Evaluate(DeviceQueue* queue) const {
  for (const ref_ptr<Event>& event : events_) {
    // The deadline is worked out anew as each event's turn comes, so timeout_ counts per event and
    // not for the whole list. An infinite duration gives a deadline in the infinite future.
    TOLVANE_RETURN_IF_ERROR(queue->WaitEvent(event.get(), absl::Now() + timeout_));
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
