// Commands of the IR: each reads values (its inputs), defines values (its
// outputs) and, when evaluated, issues work to one device queue. Commands live
// in the ordered list of a Block, are recorded through the CommandEncoder and
// rewritten by the optimizer passes, which all create them with the static
// Append functions of the kinds below. Append checks its operands, allocates
// the output values, adds the command at the end of the block and sets its
// inputs and outputs; a failed check returns its status with the block
// unchanged (except where a kind says otherwise).
//
// Debug text, for example:
//   short: [tfl0] %v5.f32 = reshape(%v4.f32) //NO-OP//
//   long:  the short text, then "   in[0]: <value>" and "  out[0]: <value>"
//          lines.
//
// Commands, their input and output arrays come from the block's arena; the
// block destroys them. Not thread-safe.
#ifndef TOLVANE_DEVICE_INFERENCE_IR_COMMAND_H_
#define TOLVANE_DEVICE_INFERENCE_IR_COMMAND_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "tolvane/device/base/intrusive_list.h"
#include "tolvane/device/base/ref_ptr.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_executable_set.h"
#include "tolvane/device/inference/device_queue.h"
#include "tolvane/device/inference/event.h"
#include "tolvane/device/inference/ir/value.h"
#include "tolvane/device/inference/resource_set.h"
#include "tolvane/device/inference/tensor.h"

namespace tolvane {
namespace device {
namespace inference {

class Block;

// What one block evaluation collects: the resources the evaluated commands
// use, so that the submission's fence keeps them alive.
struct EvaluationContext {
  ResourceSet* resource_set = nullptr;
};

class Command {
 public:
  enum class Type : int32_t {
    kLoad = 0,
    kStore = 1,
    kDiscard = 2,
    kConstant = 3,
    kIdentity = 4,
    kBitcast = 5,
    kCast = 6,
    kReshape = 7,
    kGather = 8,
    kScatterUpdate = 9,
    kConcat = 10,
    kSplit = 11,
    kStack = 12,
    kUnstack = 13,
    kDispatch = 14,
    kPrint = 15,
    kSignalEvents = 16,
    kWaitEvents = 17,
  };

  class InputList {
   public:
    int32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Value* operator[](int index) const { return uses_[index].value; }
    Value::Use* use(int index) const { return &uses_[index]; }

   private:
    friend class Command;
    int32_t count_ = 0;
    Value::Use* uses_ = nullptr;
  };

  class OutputList {
   public:
    int32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Value* operator[](int index) const { return values_[index]; }
    Value* const* begin() const { return values_; }
    Value* const* end() const { return values_ + count_; }

   private:
    friend class Command;
    int32_t count_ = 0;
    Value** values_ = nullptr;
  };

  Command(Block* block, int ordinal, Type type, int num_inputs, int num_outputs);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  // Unlinks every input's use and clears the definition of every output.
  virtual ~Command();

  // "load" ... "wait_events"; "load" for codes outside the table.
  static const char* TypeToString(Type type);

  Block* block() const { return block_; }
  void set_block(Block* block) { block_ = block; }
  int ordinal() const { return ordinal_; }
  void set_ordinal(int ordinal) { ordinal_ = ordinal; }
  Type type() const { return type_; }
  const InputList& inputs() const { return inputs_; }
  const OutputList& outputs() const { return outputs_; }
  Arena* arena() const;

  // `value` must not be null.
  void set_input(int index, Value* value);
  void set_output(int index, Value* value);

  const DevicePlacement& placement() const { return placement_; }
  void set_placement(DevicePlacement placement) { placement_ = std::move(placement); }
  DeviceQueue* target_queue() const { return target_queue_; }
  void set_target_queue(DeviceQueue* queue) { target_queue_ = queue; }

  virtual BufferUsage buffer_usage() const { return BufferUsage::kTransfer; }
  virtual bool HasSideEffects() const { return true; }

  std::string DebugStringShort() const;
  std::string DebugString() const;
  std::string DebugStringLong() const { return DebugString(); }
  void SerializeDebugJson(std::ostream& os) const;

  // Issues the command's work to its target queue (skipping commands without
  // side effects) after adding its resources to the context's set.
  // FailedPrecondition "Command has not yet been placed; no target device
  // queue".
  absl::Status Evaluate(EvaluationContext* context) const;
  virtual absl::Status AddUsedResources(ResourceSet* resource_set) const;
  virtual absl::Status Evaluate(DeviceQueue* queue) const = 0;

  void CaptureStackTrace() {}

  // The links of the block's list and of the passes' work lists.
  IntrusiveListLink<Command> block_link;
  IntrusiveListLink<Command> work_link;

 protected:
  virtual void AppendDebugStringAttribs(std::ostream& os) const;
  virtual void AppendDebugStringInputs(std::ostream& os) const;
  virtual void AppendDebugStringInputName(int index, std::ostream& os) const;
  virtual void AppendDebugStringOutputName(int index, std::ostream& os) const;
  virtual void AppendDebugStringDetails(std::ostream& os) const;
  virtual void SerializeDebugJsonFields(std::ostream& os) const;

  // The default pieces, for kinds that add to them.
  void AppendDefaultDebugStringInputs(std::ostream& os) const;
  void AppendDefaultDebugStringDetails(std::ostream& os) const;
  // Adds the buffers of every input and output value.
  void AddValueBuffers(ResourceSet* resource_set) const;

 private:
  Block* block_;
  int ordinal_;
  const Type type_;
  InputList inputs_;
  OutputList outputs_;
  DevicePlacement placement_;
  DeviceQueue* target_queue_ = nullptr;
};

// ------------------------------------------------------------- memory kinds

class LoadCommand : public Command {
 public:
  static constexpr Type kType = Type::kLoad;
  using Command::Command;

  // Loads DataTypeSize * element count bytes of `buffer` from `offset`.
  static absl::StatusOr<LoadCommand*> Append(Block* block, const TensorAttr& attr,
                                             std::shared_ptr<Buffer> buffer, uint64_t offset);

  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
  bool HasSideEffects() const override;
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void AppendDebugStringDetails(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  std::shared_ptr<Buffer> buffer_;
};

class StoreCommand : public Command {
 public:
  static constexpr Type kType = Type::kStore;
  using Command::Command;

  // A scalar source is broadcast over any target; other sources need the
  // target's shape. InvalidArgument "Source tensor <shape> does not match
  // store target <shape>".
  static absl::StatusOr<StoreCommand*> Append(Block* block, Value* source, const Tensor& target);
  static absl::StatusOr<StoreCommand*> Append(Block* block, Value* source,
                                              std::shared_ptr<Buffer> buffer, uint64_t offset,
                                              uint64_t length);

  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
  bool HasSideEffects() const override;
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringAttribs(std::ostream& os) const override;
  void AppendDebugStringInputs(std::ostream& os) const override;
  void AppendDebugStringDetails(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  std::shared_ptr<Buffer> buffer_;
};

class DiscardCommand : public Command {
 public:
  static constexpr Type kType = Type::kDiscard;
  using Command::Command;

  static absl::StatusOr<DiscardCommand*> Append(Block* block, std::shared_ptr<Buffer> buffer);

  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
  bool HasSideEffects() const override { return false; }
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void AppendDebugStringDetails(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  std::shared_ptr<Buffer> buffer_;
};

class ConstantCommand : public Command {
 public:
  static constexpr Type kType = Type::kConstant;
  using Command::Command;

  // An equal constant recorded earlier returns its command and appends
  // nothing.
  static absl::StatusOr<ConstantCommand*> Append(Block* block, const TensorAttr& attr,
                                                 const ScalarValue& scalar);
  static absl::StatusOr<ConstantCommand*> Append(Block* block, const TensorAttr& attr,
                                                 const ArrayValue& array);
  static absl::StatusOr<ConstantCommand*> Append(Block* block, Value* constant_value);

  bool HasSideEffects() const override { return false; }
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;

 private:
  static absl::StatusOr<ConstantCommand*> AppendOrReuse(Block* block, Value* constant_value);
};

// ------------------------------------------------------ value transformations

class IdentityCommand : public Command {
 public:
  static constexpr Type kType = Type::kIdentity;
  using Command::Command;

  static absl::StatusOr<IdentityCommand*> Append(Block* block, Value* input);
  // InvalidArgument "Cannot have a command with the same input and output";
  // "Input and output values for identity must match attributes exactly:
  // <input> != <output>".
  static absl::StatusOr<IdentityCommand*> Append(Block* block, Value* input, Value* output);

  bool HasSideEffects() const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;
};

class BitcastCommand : public Command {
 public:
  static constexpr Type kType = Type::kBitcast;
  using Command::Command;

  static absl::StatusOr<BitcastCommand*> Append(Block* block, Value* input,
                                                const TensorAttr& output_attr);

  bool HasSideEffects() const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;
};

class CastCommand : public Command {
 public:
  static constexpr Type kType = Type::kCast;
  using Command::Command;

  static absl::StatusOr<CastCommand*> Append(Block* block, Value* input, DataType type,
                                             const QuantizationParams& qparams);

  BufferUsage buffer_usage() const override {
    return BufferUsage::kTransfer | BufferUsage::kMapping;
  }
  bool HasSideEffects() const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;
};

class ReshapeCommand : public Command {
 public:
  static constexpr Type kType = Type::kReshape;
  using Command::Command;

  static absl::StatusOr<ReshapeCommand*> Append(Block* block, Value* input, const Shape& shape);
  static absl::StatusOr<ReshapeCommand*> AppendWithOutput(Block* block, Value* input,
                                                          Value* output);

  bool HasSideEffects() const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;
};

// --------------------------------------------------------- tensor operations

class GatherCommand : public Command {
 public:
  static constexpr Type kType = Type::kGather;
  using Command::Command;

  // Inputs: params, indices (int32, read at evaluation).
  static absl::StatusOr<GatherCommand*> Append(Block* block, Value* params, Value* indices,
                                               int axis);

  int32_t axis() const { return axis_; }
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  int32_t axis_ = 0;
};

class ScatterUpdateCommand : public Command {
 public:
  static constexpr Type kType = Type::kScatterUpdate;
  using Command::Command;

  // Inputs: input, indices (1-D int32), updates.
  static absl::StatusOr<ScatterUpdateCommand*> Append(Block* block, Value* input, Value* indices,
                                                      Value* updates);

  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;
};

class ConcatCommand : public Command {
 public:
  static constexpr Type kType = Type::kConcat;
  using Command::Command;

  static absl::StatusOr<ConcatCommand*> Append(Block* block, absl::Span<Value* const> inputs,
                                               int axis);

  int32_t axis() const { return axis_; }
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  int32_t axis_ = 0;
};

class SplitCommand : public Command {
 public:
  static constexpr Type kType = Type::kSplit;
  using Command::Command;

  // Axis 0 only; the sizes must be non-negative and their sum must divide
  // the input's first size.
  static absl::StatusOr<SplitCommand*> Append(Block* block, Value* input,
                                              std::vector<int32_t> split_size, int axis);

  const std::vector<int32_t>& split_size() const { return split_size_; }
  int32_t axis() const { return axis_; }
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  std::vector<int32_t> split_size_;
  int32_t axis_ = 0;
};

class StackCommand : public Command {
 public:
  static constexpr Type kType = Type::kStack;
  using Command::Command;

  static absl::StatusOr<StackCommand*> Append(Block* block, absl::Span<Value* const> inputs,
                                              int axis);

  int32_t axis() const { return axis_; }
  // Stacking cannot be evaluated; it keeps its side effects so that no pass
  // removes it silently.
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  int32_t axis_ = 0;
};

class UnstackCommand : public Command {
 public:
  static constexpr Type kType = Type::kUnstack;
  using Command::Command;

  // Axis 0 only, at most 65536 slices.
  static absl::StatusOr<UnstackCommand*> Append(Block* block, Value* input, int axis);

  int32_t axis() const { return axis_; }
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  int32_t axis_ = 0;
};

// ------------------------------------------------------------------ dispatch

class DispatchCommand : public Command {
 public:
  static constexpr Type kType = Type::kDispatch;
  using Command::Command;

  // Runs the set's executable for `placement` on the queue it resolves to,
  // choosing the variant by the strided inputs' sizes. A constant true
  // predicate is dropped (its constant command erased when left unused); any
  // other predicate is refused.
  static absl::StatusOr<DispatchCommand*> Append(Block* block,
                                                 std::shared_ptr<DeviceExecutableSet> set,
                                                 Value* predicate, absl::Span<Value* const> inputs,
                                                 const DevicePlacement& placement);

  const std::shared_ptr<DeviceExecutableSet>& executable_set() const { return executable_set_; }
  bool is_predicated() const { return is_predicated_; }
  int32_t variant() const { return variant_; }

  BufferUsage buffer_usage() const override { return BufferUsage::kDispatch; }
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringAttribs(std::ostream& os) const override;
  void AppendDebugStringInputs(std::ostream& os) const override;
  void AppendDebugStringInputName(int index, std::ostream& os) const override;
  void AppendDebugStringOutputName(int index, std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  std::shared_ptr<DeviceExecutableSet> executable_set_;
  bool is_predicated_ = false;
  int32_t variant_ = 0;
};

// ------------------------------------------------------------ print, events

// Flags: what a print command writes to standard error.
enum class PrintDisplayMode : int32_t {
  kMessage = 1,
  kValue = 2,
  kRawValues = 4,
};

class PrintCommand : public Command {
 public:
  static constexpr Type kType = Type::kPrint;
  using Command::Command;

  // The output is the input passed through.
  static absl::StatusOr<PrintCommand*> Append(Block* block, PrintDisplayMode mode,
                                              std::string message, Value* input);

  PrintDisplayMode print_display_mode() const { return print_display_mode_; }
  const std::string& message() const { return message_; }
  BufferUsage buffer_usage() const override {
    return BufferUsage::kTransfer | BufferUsage::kMapping;
  }
  absl::Status Evaluate(DeviceQueue* queue) const override;
  // The text that evaluation writes (to standard error), without the copy.
  absl::Status Print(DeviceQueue* queue, std::ostream& os) const;

 protected:
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  PrintDisplayMode print_display_mode_ = PrintDisplayMode::kMessage;
  std::string message_;
};

class SignalEventsCommand : public Command {
 public:
  static constexpr Type kType = Type::kSignalEvents;
  using Command::Command;

  static absl::StatusOr<SignalEventsCommand*> Append(Block* block,
                                                     std::vector<ref_ptr<Event>> events);

  const std::vector<ref_ptr<Event>>& events() const { return events_; }
  void set_events(std::vector<ref_ptr<Event>> events) { events_ = std::move(events); }
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void AppendDebugStringDetails(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  std::vector<ref_ptr<Event>> events_;
};

class WaitEventsCommand : public Command {
 public:
  static constexpr Type kType = Type::kWaitEvents;
  using Command::Command;

  static absl::StatusOr<WaitEventsCommand*> Append(Block* block, std::vector<ref_ptr<Event>> events,
                                                   absl::Duration timeout);

  const std::vector<ref_ptr<Event>>& events() const { return events_; }
  void set_events(std::vector<ref_ptr<Event>> events) { events_ = std::move(events); }
  absl::Duration timeout() const { return timeout_; }
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;
  // Each wait gets its own deadline, `timeout` after it starts.
  absl::Status Evaluate(DeviceQueue* queue) const override;

 protected:
  void AppendDebugStringInputs(std::ostream& os) const override;
  void AppendDebugStringDetails(std::ostream& os) const override;
  void SerializeDebugJsonFields(std::ostream& os) const override;

 private:
  std::vector<ref_ptr<Event>> events_;
  absl::Duration timeout_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_IR_COMMAND_H_
