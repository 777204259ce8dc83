// Values of the command IR: one typed tensor each, defined by at most one
// command, read by any number of commands through the use records embedded
// in their input arrays, and bound to a buffer either when made (constants)
// or later by the allocation passes.
//
// A ValueAllocator makes every value of one command encoder, numbers them in
// creation order and shares equal constants: asking twice for a constant of
// the same attributes and content returns the same value.
//
// Constants are always given their full size: a constant made from one
// scalar under an attribute of n elements holds n copies of it, so every
// command that copies, concatenates or dispatches it reads real elements.
//
// Values live in the encoder's arena and are owned by the allocator;
// commands refer to them by plain pointers. Nothing here locks: one thread
// at a time uses an encoder and its values.
#ifndef TOLVANE_DEVICE_INFERENCE_IR_VALUE_H_
#define TOLVANE_DEVICE_INFERENCE_IR_VALUE_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/ir/arena.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

class Command;

class Value {
 public:
  // One input slot of a command: linked into the read value's use list while
  // the slot holds a value.
  struct Use {
    Use* prev = nullptr;
    Use* next = nullptr;
    Value* value = nullptr;
    Command* user = nullptr;
  };

  Value(int ordinal, TensorAttr attr);
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  // Releases the buffer and unlinks the uses still listed.
  ~Value();

  int ordinal() const { return ordinal_; }
  const TensorAttr& attr() const { return attr_; }
  Command* definition() const { return definition_; }
  void set_definition(Command* command) { definition_ = command; }
  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }

  // The uses in the order they were added.
  Use* first_use() const { return uses_head_; }
  int use_count() const { return use_count_; }
  bool has_uses() const { return use_count_ > 0; }
  // Links and unlinks a use record (set by Command::set_input).
  void AddUse(Use* use);
  void RemoveUse(Use* use);

  // True without uses, or when no user comes after `command` in its block.
  bool IsLastUse(Command* command) const;
  // The OR of the buffer usages of every user; 0 without uses.
  BufferUsage ComputeBufferUsage() const;

  bool is_constant() const;
  bool is_constant_true() const;

  // For bool, uint8_t, int16_t, int32_t and float.
  template <typename T>
  absl::StatusOr<T> AsScalar() const {
    T result{};
    absl::Status status = ReadScalar(DataTypeValue<T>::value, &result);
    if (!status.ok()) return status;
    return result;
  }
  // FailedPrecondition "Value is not constant or does not yet have a buffer
  // assigned: <DebugString>" or "Value is non-scalar: <DebugStringShort>";
  // Unimplemented "Implicit conversion from <type> to <requested> not yet
  // implemented".
  absl::Status ReadScalar(DataType requested, void* out) const;
  absl::StatusOr<ScalarValue> AsScalarValue() const;

  // Bind a new read-only host buffer holding the content: for a scalar,
  // element_count copies of its bytes. InvalidArgument when the scalar is
  // not zero and its element size differs from the value's.
  absl::Status MakeConstant(const ScalarValue& scalar);
  // InvalidArgument when the array's byte size differs from the value's.
  absl::Status MakeConstant(const ArrayValue& array);
  // Binds `buffer`, replacing an earlier one.
  absl::Status MakeBuffer(std::shared_ptr<Buffer> buffer);

  // Both buffers exist and cover the same range of one allocation.
  static bool AreBuffersIdentical(const Value* a, const Value* b);
  static bool AreBuffersIdentical(Buffer* a, Buffer* b);

  // "%v12.f32", "%c3.i32".
  std::string DebugStringShort() const;
  // "%c3.i32 {int32 [2]} host_buffer_7[8].h.tcmd = [1 2]".
  std::string DebugString() const;
  // {"ordinal": 3, "attr": {...}, "buffer": {...}}
  void SerializeDebugJson(std::ostream& os) const;

 private:
  friend class ValueAllocator;

  const int ordinal_;
  const TensorAttr attr_;
  Command* definition_ = nullptr;
  Use* uses_head_ = nullptr;
  Use* uses_tail_ = nullptr;
  int use_count_ = 0;
  std::shared_ptr<Buffer> buffer_;
  Value* next_value_ = nullptr;
};

// The bytes of a dense tensor of `attr` (its element count as the shape
// gives it).
inline uint64_t AttrByteLength(const TensorAttr& attr) {
  return uint64_t{DataTypeSize(attr.data_type)} * static_cast<uint64_t>(attr.element_count());
}

// The handle of a value that the command encoder hands out.
struct TensorRef {
  TensorRef() = default;
  explicit TensorRef(Value* value) : value(value) {}
  Value* operator->() const { return value; }
  Value* value = nullptr;
};
static_assert(sizeof(TensorRef) == sizeof(Value*), "a TensorRef is one pointer");

// The first sizeof(T) bytes of `buffer` as a scalar of T's data type.
template <typename T>
absl::StatusOr<ScalarValue> ReadToScalarValue(Buffer* buffer) {
  T value{};
  absl::Status status = buffer->ReadData(0, &value, sizeof(T));
  if (!status.ok()) return status;
  return ScalarValue::Of<T>(value);
}

class ValueAllocator {
 public:
  explicit ValueAllocator(Arena* arena) : arena_(arena) {}
  ValueAllocator(const ValueAllocator&) = delete;
  ValueAllocator& operator=(const ValueAllocator&) = delete;
  ~ValueAllocator();

  // InvalidArgument "Value is unshaped: <attr>" for an unknown (or negative)
  // size, "Element count of <shape> exceeds 2147483647" for one too large.
  absl::StatusOr<Value*> Allocate(const TensorAttr& attr);
  // An earlier equal constant, or a new one.
  absl::StatusOr<Value*> AllocateConstant(const TensorAttr& attr, const ScalarValue& scalar);
  absl::StatusOr<Value*> AllocateConstant(const TensorAttr& attr, const ArrayValue& array);

  static uint64_t MakeScalarValueKey(const TensorAttr& attr, const ScalarValue& scalar);
  static uint64_t MakeArrayValueKey(const TensorAttr& attr, const ArrayValue& array);

  // Destroys every value without definition and uses, and forgets the
  // constants.
  void Reclaim();

 private:
  Arena* const arena_;
  uint32_t next_ordinal_ = 0;
  Value* all_values_ = nullptr;
  absl::flat_hash_map<uint64_t, std::vector<Value*>> scalar_constants_;
  absl::flat_hash_map<uint64_t, std::vector<Value*>> array_constants_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_IR_VALUE_H_
