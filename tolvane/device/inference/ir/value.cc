/*
 * Keeps track of who reads each IR value, which buffer backs it, and which constants can be
 * shared. Allocation checks the attribute, builds the value in the arena and puts it on the
 * allocator's list; a request for a constant first looks in a hash map, and on a miss allocates a
 * value and fills a host buffer for it. Whether a value counts as constant is read from its
 * buffer's usage flags, so scalar reads and debug names depend on what is bound at that moment.
 * Reclaim walks the allocator's list and destroys the values that nothing defines or reads.
 */
#include "tolvane/device/inference/ir/value.h"

#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/ir/block.h"
#include "tolvane/device/inference/ir/command.h"
#include "tolvane/device/inference/status_util.h"
#include "tolvane/device/inference/tensor.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// The switch has no default, so a number outside the enumerators falls through to "?".
const char* TypeTag(DataType type) {
  switch (type) {
    case DataType::kBool:
      return "b";
    case DataType::kUint8:
      return "q8";
    case DataType::kInt16:
      return "q16";
    case DataType::kInt32:
      return "i32";
    case DataType::kFloat32:
      return "f32";
  }
  return "?";
}

// kConstant has to stay in this set: is_constant() tests that bit, so without it a value filled by
// MakeConstant would not be recognised as a constant.
constexpr BufferUsage kConstantUsage = BufferUsage::kConstant | BufferUsage::kTransfer |
                                       BufferUsage::kMapping | BufferUsage::kDispatch;

// Bits 31..24: the data type; bit 0: quantized.
uint64_t AttrKeyBits(const TensorAttr& attr) {
  // The shape and the exact quantization parameters are left out, so int32 [] and int32 [1] give
  // the same bits. A lookup by key must therefore still compare attributes with TensorAttr::Equal.
  return (uint64_t{static_cast<uint8_t>(attr.data_type)} << 24) |
         (attr.qparams.scale != 0.0 ? 1u : 0u);
}

absl::StatusOr<std::shared_ptr<Buffer>> AllocateConstantBuffer(const void* bytes, size_t size) {
  return Allocator::host_local()->AllocateCopy(MemoryType::kHostLocal, kConstantUsage,
                                               MemoryAccess::kRead, bytes, size);
}

}  // namespace

// ---------------------------------------------------------------------- Value

Value::Value(int ordinal, TensorAttr attr) : ordinal_(ordinal), attr_(attr) {}

Value::~Value() {
  // RemoveUse advances uses_head_, which ends the loop. Clearing use->value leaves the command's
  // slot empty instead of pointing at a destroyed value.
  while (uses_head_ != nullptr) {
    Use* use = uses_head_;
    RemoveUse(use);
    use->value = nullptr;
  }
}

// Writes only the links; value and user are left to the caller. The record must not be in a list
// already, because its old links are overwritten.
void Value::AddUse(Use* use) {
  use->prev = uses_tail_;
  use->next = nullptr;
  if (uses_tail_ != nullptr) {
    uses_tail_->next = use;
  } else {
    uses_head_ = use;
  }
  uses_tail_ = use;
  ++use_count_;
}

// The record must belong to this value's list: a null neighbour is taken to mean the head or the
// tail, so a record from elsewhere would overwrite this value's ends and lower its count.
void Value::RemoveUse(Use* use) {
  if (use->prev != nullptr) {
    use->prev->next = use->next;
  } else {
    uses_head_ = use->next;
  }
  if (use->next != nullptr) {
    use->next->prev = use->prev;
  } else {
    uses_tail_ = use->prev;
  }
  use->prev = use->next = nullptr;
  --use_count_;
}

// Goes through the list until it meets a later user, because the order in which uses were added
// need not be block order. Uses by `command` itself are skipped, so a command that reads the value
// in two slots can still be the last user.
bool Value::IsLastUse(Command* command) const {
  for (Use* use = uses_head_; use != nullptr; use = use->next) {
    if (use->user == command) continue;
    if (command->block()->CompareCommandOrder(use->user, command) > 0) return false;
  }
  return true;
}

BufferUsage Value::ComputeBufferUsage() const {
  BufferUsage usage{0};
  for (Use* use = uses_head_; use != nullptr; use = use->next) usage |= use->user->buffer_usage();
  return usage;
}

bool Value::is_constant() const {
  return buffer_ != nullptr && AllBitsSet(buffer_->usage(), BufferUsage::kConstant);
}

// Any read error counts as false: no constant buffer, more than one element, or a type other than
// bool. An int32 constant 1 is therefore not "true".
bool Value::is_constant_true() const {
  absl::StatusOr<bool> value = AsScalar<bool>();
  return value.ok() && *value;
}

// The order of the checks decides which error is reported: constness, then element count, then
// type. `out` must point to an object of the requested type and is left untouched when one of
// these checks fails.
absl::Status Value::ReadScalar(DataType requested, void* out) const {
  if (!is_constant()) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Value is not constant or does not yet have a buffer assigned: ", DebugString()));
  }
  if (attr_.element_count() != 1) {
    return absl::FailedPreconditionError(absl::StrCat("Value is non-scalar: ", DebugStringShort()));
  }
  if (requested != attr_.data_type) {
    return absl::UnimplementedError(
        absl::StrCat("Implicit conversion from ", DataTypeString(attr_.data_type), " to ",
                     DataTypeString(requested), " not yet implemented"));
  }
  if (requested == DataType::kBool) {
    // A bool element is one byte; any non-zero byte reads as true.
    uint8_t byte = 0;
    TOLVANE_RETURN_IF_ERROR(buffer_->ReadData(0, &byte, 1));
    *static_cast<bool*>(out) = byte != 0;
    return absl::OkStatus();
  }
  return buffer_->ReadData(0, out, DataTypeSize(requested));
}

absl::StatusOr<ScalarValue> Value::AsScalarValue() const {
  if (!is_constant()) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Value is not constant or does not yet have a buffer assigned: ", DebugString()));
  }
  if (attr_.element_count() != 1) {
    return absl::FailedPreconditionError(absl::StrCat("Value is non-scalar: ", DebugStringShort()));
  }
  switch (attr_.data_type) {
    case DataType::kBool: {
      // Reads the byte as uint8_t and relabels the result, so the stored byte is kept as it is,
      // whereas ReadScalar reduces it to true or false.
      TOLVANE_ASSIGN_OR_RETURN(ScalarValue value, ReadToScalarValue<uint8_t>(buffer_.get()));
      value.type = DataType::kBool;
      return value;
    }
    case DataType::kUint8:
      return ReadToScalarValue<uint8_t>(buffer_.get());
    case DataType::kInt16:
      return ReadToScalarValue<int16_t>(buffer_.get());
    case DataType::kInt32:
      return ReadToScalarValue<int32_t>(buffer_.get());
    case DataType::kFloat32:
      return ReadToScalarValue<float>(buffer_.get());
  }
  return absl::InvalidArgumentError("Invalid data type");
}

absl::Status Value::MakeConstant(const ScalarValue& scalar) {
  const absl::Span<const uint8_t> element = scalar.GetSpan();
  const size_t element_size = DataTypeSize(attr_.data_type);
  const uint64_t count = static_cast<uint64_t>(attr_.element_count());
  if (count <= 1 && attr_.shape.rank == 0) {
    // A rank-0 constant holds the scalar's own bytes.
    TOLVANE_ASSIGN_OR_RETURN(buffer_, AllocateConstantBuffer(element.data(), element.size()));
    return absl::OkStatus();
  }
  // Sizes are compared, not types, and zero is exempt because it is all zero bytes at any width:
  // 0.0f may fill uint8 elements, while 1.0f may not (4 bytes against 1).
  if (element.size() != element_size && !scalar.is_binary_zero()) {
    return absl::InvalidArgumentError(absl::StrCat("Constant ", scalar.DebugString(),
                                                   " does not fit the elements of ",
                                                   attr_.DebugStringShort()));
  }
  // Every element gets the scalar (or zeros), so readers of the whole value
  // never run past it.
  std::vector<uint8_t> bytes(count * element_size, 0);
  // For int16 [2,2] and the scalar 7, count is 4 and element_size 2, so 7 is copied to offsets 0,
  // 2, 4 and 6 of 8 bytes. Zero skips the loop because the vector starts zeroed, and because its
  // span may be shorter than element_size.
  if (!scalar.is_binary_zero()) {
    for (uint64_t i = 0; i < count; ++i) {
      std::memcpy(bytes.data() + i * element_size, element.data(), element_size);
    }
  }
  TOLVANE_ASSIGN_OR_RETURN(buffer_, AllocateConstantBuffer(bytes.data(), bytes.size()));
  return absl::OkStatus();
}

absl::Status Value::MakeConstant(const ArrayValue& array) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  GetArrayValue(array, &data, &size);
  // Checked before buffer_ is assigned, so a refused array leaves the earlier binding in place.
  // Three int32 elements give 12 bytes and are refused for int32 [4], which needs 16.
  if (size != AttrByteLength(attr_)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Constant array of ", size, " bytes does not fill ", attr_.DebugStringShort(),
                     " (", AttrByteLength(attr_), " bytes)"));
  }
  TOLVANE_ASSIGN_OR_RETURN(buffer_, AllocateConstantBuffer(data, size));
  return absl::OkStatus();
}

// Does not compare the buffer's length or usage with the attribute; the caller chooses a fitting
// one. Binding a buffer whose usage includes kConstant makes the value a constant.
absl::Status Value::MakeBuffer(std::shared_ptr<Buffer> buffer) {
  buffer_ = std::move(buffer);
  return absl::OkStatus();
}

bool Value::AreBuffersIdentical(const Value* a, const Value* b) {
  return AreBuffersIdentical(a->buffer_.get(), b->buffer_.get());
}

bool Value::AreBuffersIdentical(Buffer* a, Buffer* b) {
  // Two unbound values are not identical: a missing buffer on either side gives false.
  if (a == nullptr || b == nullptr) return false;
  return Buffer::TestOverlap(a, 0, kWholeBuffer, b, 0, kWholeBuffer) == Overlap::kComplete;
}

// The prefix is worked out on each call, so a value's name can change from "%v" to "%c" once a
// constant buffer is bound.
std::string Value::DebugStringShort() const {
  return absl::StrCat("%", is_constant() ? "c" : "v", ordinal_, ".", TypeTag(attr_.data_type));
}

std::string Value::DebugString() const {
  std::string text = absl::StrCat(DebugStringShort(), " {", attr_.DebugStringShort(), "}");
  if (buffer_ != nullptr) {
    absl::StrAppend(&text, " ", buffer_->DebugString());
    // Contents are read only for constants; for other values the text ends after the buffer's
    // description.
    if (is_constant()) {
      absl::StrAppend(&text, " = ",
                      SummarizeBuffer(attr_.data_type, attr_.shape, buffer_.get(), 32));
    }
  }
  return text;
}

void Value::SerializeDebugJson(std::ostream& os) const {
  os << "{\"ordinal\": " << ordinal_ << ", \"attr\": ";
  attr_.SerializeDebugJson(os);
  if (buffer_ != nullptr) {
    os << ", \"buffer\": ";
    buffer_->SerializeDebugJson(os);
  }
  os << "}";
}

// ------------------------------------------------------------- ValueAllocator

ValueAllocator::~ValueAllocator() { Reclaim(); }

// All checks come before next_ordinal_ is advanced, so a refused request leaves no gap in the
// numbering. Rank 0 skips the loop with a count of 1, and a size of 0 is accepted.
absl::StatusOr<Value*> ValueAllocator::Allocate(const TensorAttr& attr) {
  uint64_t count = 1;
  for (int size : attr.shape) {
    if (size < 0) {
      return absl::InvalidArgumentError(
          absl::StrCat("Value is unshaped: ", attr.DebugStringShort()));
    }
    count *= static_cast<uint64_t>(size);
    // Testing after every factor keeps the product from overflowing: both count and size are below
    // 2^31 before each multiplication, so the result stays below 2^62.
    if (count > uint64_t{std::numeric_limits<int32_t>::max()}) {
      return absl::InvalidArgumentError(
          absl::StrCat("Element count of ", attr.shape.DebugString(), " exceeds 2147483647"));
    }
  }
  if (!IsValidDataType(attr.data_type)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Invalid data type ", static_cast<int>(attr.data_type)));
  }
  Value* value = arena_->New<Value>(static_cast<int>(next_ordinal_++), attr);
  // Pushes at the front, so the list runs from the newest value to the oldest.
  value->next_value_ = all_values_;
  all_values_ = value;
  return value;
}

// The upper half holds the scalar's four bytes and the lower half the attribute bits. Bytes 1, 0,
// 0, 0 give word 1 and so a key of 2^32 plus the attribute bits. The scalar's own type is left
// out, so int32 0 and 0.0f share a key.
uint64_t ValueAllocator::MakeScalarValueKey(const TensorAttr& attr, const ScalarValue& scalar) {
  const uint64_t word = uint64_t{scalar.value[0]} | (uint64_t{scalar.value[1]} << 8) |
                        (uint64_t{scalar.value[2]} << 16) | (uint64_t{scalar.value[3]} << 24);
  return (word << 32) | AttrKeyBits(attr);
}

uint64_t ValueAllocator::MakeArrayValueKey(const TensorAttr& attr, const ArrayValue& array) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  GetArrayValue(array, &data, &size);
  // Mixes in which alternative the array holds, so equal bytes of different element types normally
  // get different keys. Only 32 bits of the hash are kept, so different contents can collide and
  // the lookup has to compare bytes.
  const size_t hash =
      std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data), size)) ^
      (array.index() * 0x9e3779b97f4a7c15ull);
  return (uint64_t{static_cast<uint32_t>(hash)} << 32) | AttrKeyBits(attr);
}

absl::StatusOr<Value*> ValueAllocator::AllocateConstant(const TensorAttr& attr,
                                                        const ScalarValue& scalar) {
  const uint64_t key = MakeScalarValueKey(attr, scalar);
  auto it = scalar_constants_.find(key);
  if (it != scalar_constants_.end()) {
    for (Value* value : it->second) {
      // The key already contains the whole scalar, so only the attributes remain to be compared.
      if (TensorAttr::Equal(value->attr(), attr)) return value;
    }
  }
  TOLVANE_ASSIGN_OR_RETURN(Value * value, Allocate(attr));
  TOLVANE_RETURN_IF_ERROR(value->MakeConstant(scalar));
  // Registered only after MakeConstant succeeded, so a later lookup cannot return a value without
  // content. A value whose filling failed stays on all_values_ until Reclaim.
  scalar_constants_[key].push_back(value);
  return value;
}

absl::StatusOr<Value*> ValueAllocator::AllocateConstant(const TensorAttr& attr,
                                                        const ArrayValue& array) {
  const uint64_t key = MakeArrayValueKey(attr, array);
  auto it = array_constants_.find(key);
  if (it != array_constants_.end()) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    GetArrayValue(array, &data, &size);
    for (Value* value : it->second) {
      if (!TensorAttr::Equal(value->attr(), attr)) continue;
      // Equal lengths must be established before memcmp, which reads `size` bytes from both sides.
      if (value->buffer()->byte_length() != size) continue;
      TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> bytes,
                               value->buffer()->MapMemory<uint8_t>(MemoryAccess::kRead));
      // Empty arrays match without calling memcmp, whose pointers must be valid even for a length
      // of zero.
      if (size == 0 || std::memcmp(bytes.data(), data, size) == 0) return value;
    }
  }
  TOLVANE_ASSIGN_OR_RETURN(Value * value, Allocate(attr));
  TOLVANE_RETURN_IF_ERROR(value->MakeConstant(array));
  array_constants_[key].push_back(value);
  return value;
}

// `link` points at the pointer that leads to the current value, so the head and inner entries are
// unlinked in the same way. The next pointer is read before the destructor runs, and only the
// destructor is called because the storage belongs to the arena.
void ValueAllocator::Reclaim() {
  Value** link = &all_values_;
  while (*link != nullptr) {
    Value* value = *link;
    if (value->definition() == nullptr && !value->has_uses()) {
      *link = value->next_value_;
      value->~Value();
    } else {
      link = &value->next_value_;
    }
  }
  // The maps may hold pointers to values just destroyed. Clearing them also drops surviving
  // constants, so a later equal request makes a new value.
  scalar_constants_.clear();
  array_constants_.clear();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
