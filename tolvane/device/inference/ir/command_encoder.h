// The recording surface of the command IR. Model runs record loads, stores,
// constants, reshapes, gathers, dispatches of pipeline executables and so on
// into one encoder, which appends commands to its single block and hands
// back TensorRef handles to the resulting values; the scheduler then takes
// the encoder over for optimization and evaluation. Nothing runs while
// recording.
//
//   CommandEncoder encoder;
//   ASSIGN_OR_RETURN(TensorRef ids, encoder.Load(feed));
//   ASSIGN_OR_RETURN(auto outputs, encoder.Dispatch(set, {ids}, DevicePlacement()));
//   RETURN_IF_ERROR(encoder.Store(outputs[0], fetch));
//
// Every operation returns the status of its first failing step; commands
// appended before that step stay in the block. Constants are made once per
// encoder: equal constants (the zeros of StoreZeros, the true predicate of
// every Dispatch) share one value. A constant made from a scalar for a shape
// of several elements holds the scalar in every element.
//
// One thread at a time; values recorded into one encoder are used only with
// its own commands.
#ifndef TOLVANE_DEVICE_INFERENCE_IR_COMMAND_ENCODER_H_
#define TOLVANE_DEVICE_INFERENCE_IR_COMMAND_ENCODER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "tolvane/device/base/intrusive_list.h"
#include "tolvane/device/inference/device_executable_set.h"
#include "tolvane/device/inference/ir/arena.h"
#include "tolvane/device/inference/ir/block.h"
#include "tolvane/device/inference/ir/command.h"
#include "tolvane/device/inference/ir/value.h"
#include "tolvane/device/inference/tensor.h"

namespace tolvane {
namespace device {
namespace inference {

class CommandEncoder {
 public:
  using TensorRefMap = absl::flat_hash_map<std::string, TensorRef>;

  CommandEncoder();
  CommandEncoder(const CommandEncoder&) = delete;
  CommandEncoder& operator=(const CommandEncoder&) = delete;
  // Destroys the block and its commands, then the values, then the arena.
  ~CommandEncoder();

  Block* block() const { return block_.get(); }
  ValueAllocator* value_allocator() const { return value_allocator_.get(); }
  Arena* arena() const { return arena_.get(); }

  std::string DebugString() const { return block_->DebugString(); }
  std::string DebugStringShort() const { return block_->DebugStringShort(); }

  static absl::Span<Value* const> TensorRefValues(absl::Span<const TensorRef> refs);
  static std::vector<TensorRef> ValueTensorRefs(const Command::OutputList& outputs);

  // ------------------------------------------------------ loads and stores
  absl::StatusOr<TensorRef> Load(const TensorAttr& attr, std::shared_ptr<Buffer> buffer,
                                 uint64_t offset);
  absl::StatusOr<TensorRef> Load(const Tensor& tensor);
  // The sub-tensor the leading indices select, keeping the tensor's rank
  // (the indexed sizes become 1).
  absl::StatusOr<TensorRef> Load(const Tensor& tensor, absl::Span<const int> indices);
  absl::Status Store(TensorRef value, const Tensor& tensor);
  // A scalar value fills the whole buffer (the offset must then be 0).
  absl::Status Store(TensorRef value, std::shared_ptr<Buffer> buffer, uint64_t offset);
  absl::Status Store(TensorRef value, const Tensor& tensor, absl::Span<const int> indices);
  absl::Status StoreZeros(const Tensor& tensor);
  absl::Status StoreConstant(ScalarValue scalar, std::shared_ptr<Buffer> buffer, uint64_t offset,
                             uint64_t length);
  absl::Status Copy(const Tensor& source, absl::Span<const int> source_indices,
                    const Tensor& target, absl::Span<const int> target_indices);
  absl::Status Discard(std::shared_ptr<Buffer> buffer);
  absl::Status Discard(const Tensor& tensor);

  // ------------------------------------------------------------ constants
  absl::StatusOr<TensorRef> Constant(const TensorAttr& attr, const ScalarValue& scalar);
  absl::StatusOr<TensorRef> Constant(const TensorAttr& attr, const ArrayValue& array);
  absl::StatusOr<TensorRef> Zeros(const TensorAttr& attr);
  absl::StatusOr<TensorRef> ZerosLike(TensorRef value);
  // A load of the tensor's buffer when it is constant, else of a read-only
  // copy of it.
  absl::StatusOr<TensorRef> Constant(const Tensor& tensor);

  // ------------------------------------------------ value transformations
  absl::StatusOr<TensorRef> Identity(TensorRef value);
  absl::StatusOr<TensorRef> Bitcast(TensorRef value, DataType type);
  absl::StatusOr<TensorRef> Bitcast(TensorRef value, DataType type,
                                    const QuantizationParams& qparams);
  absl::StatusOr<TensorRef> Cast(TensorRef value, DataType type);
  absl::StatusOr<TensorRef> Cast(TensorRef value, DataType type, const QuantizationParams& qparams);
  absl::StatusOr<TensorRef> Reshape(TensorRef value, const Shape& shape);
  absl::StatusOr<TensorRef> ExpandDims(TensorRef value, int axis);
  absl::StatusOr<TensorRef> Gather(TensorRef params, TensorRef indices, int axis);
  absl::StatusOr<TensorRef> Gather(TensorRef params, absl::Span<const int> indices, int axis);
  absl::StatusOr<TensorRef> ScatterUpdate(TensorRef input, TensorRef indices, TensorRef updates);
  absl::StatusOr<TensorRef> ScatterUpdate(TensorRef input, absl::Span<const int> indices,
                                          TensorRef updates);
  absl::StatusOr<TensorRef> Concat(absl::Span<const TensorRef> values, int axis);
  absl::StatusOr<TensorRef> Stack(absl::Span<const TensorRef> values, int axis);

  // --------------------------------------------- several results, dispatch
  absl::StatusOr<std::vector<TensorRef>> Split(TensorRef value, int num_splits, int axis);
  absl::StatusOr<std::vector<TensorRef>> Split(TensorRef value, std::vector<int> sizes, int axis);
  absl::StatusOr<std::vector<TensorRef>> Unstack(TensorRef value, int axis);
  absl::StatusOr<std::vector<TensorRef>> Dispatch(std::shared_ptr<DeviceExecutableSet> set,
                                                  absl::Span<const TensorRef> inputs,
                                                  const DevicePlacement& placement);
  absl::StatusOr<std::vector<TensorRef>> DispatchPredicated(
      std::shared_ptr<DeviceExecutableSet> set, TensorRef predicate,
      absl::Span<const TensorRef> inputs, const DevicePlacement& placement);
  // By edge name: InvalidArgument "Executable set <name> required input
  // <edge> not provided". The result maps each output edge's name to its
  // value (the first edge of a name wins).
  absl::StatusOr<TensorRefMap> Dispatch(std::shared_ptr<DeviceExecutableSet> set,
                                        const TensorRefMap& inputs,
                                        const DevicePlacement& placement);
  absl::StatusOr<TensorRefMap> DispatchPredicated(std::shared_ptr<DeviceExecutableSet> set,
                                                  TensorRef predicate, const TensorRefMap& inputs,
                                                  const DevicePlacement& placement);

  // ------------------------------------------------------------------ other
  absl::StatusOr<TensorRef> Print(PrintDisplayMode mode, std::string message, TensorRef value);
  absl::Status SignalEvents(std::vector<ref_ptr<Event>> events, DeviceQueue* queue);
  absl::Status WaitEvents(std::vector<ref_ptr<Event>> events, absl::Duration timeout,
                          DeviceQueue* queue);

  // The link of a command buffer's list of pending encoders.
  IntrusiveListLink<CommandEncoder> link;

 private:
  absl::StatusOr<TensorRef> TruePredicate();

  std::unique_ptr<Arena> arena_;
  std::unique_ptr<ValueAllocator> value_allocator_;
  std::unique_ptr<Block> block_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_IR_COMMAND_ENCODER_H_
