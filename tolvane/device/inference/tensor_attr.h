// Value types that describe tensors everywhere in the inference runtime:
// element types, shapes, affine quantization, tensor attributes and one- or
// many-element constants. Plain copyable values without heap storage.
//
// A tensor's bytes are its elements in row-major order (last dimension
// fastest), densely packed, DataTypeSize bytes each.
//
// An invalid data type reaching DataTypeSize, the quantizing ScalarValue
// constructor, is_binary_zero or GetSpan is a programming error that stops the
// process; attributes read from pipeline files are checked when the file is
// loaded (TensorAttr::FromDef), so no file can get there.
#ifndef TOLVANE_DEVICE_INFERENCE_TENSOR_ATTR_H_
#define TOLVANE_DEVICE_INFERENCE_TENSOR_ATTR_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "absl/types/variant.h"
#include "tolvane/device/inference/pipeline_generated.h"

namespace tolvane {
namespace device {
namespace inference {

// Element type codes, as stored in pipeline files. Every other code is
// invalid.
enum class DataType : uint8_t {
  kBool = 1,
  kUint8 = 3,
  kInt16 = 4,
  kInt32 = 6,
  kFloat32 = 8,
};

// The code of each host element type.
template <typename T>
struct DataTypeValue;
template <>
struct DataTypeValue<bool> {
  static constexpr DataType value = DataType::kBool;
};
template <>
struct DataTypeValue<uint8_t> {
  static constexpr DataType value = DataType::kUint8;
};
template <>
struct DataTypeValue<int16_t> {
  static constexpr DataType value = DataType::kInt16;
};
template <>
struct DataTypeValue<int32_t> {
  static constexpr DataType value = DataType::kInt32;
};
template <>
struct DataTypeValue<float> {
  static constexpr DataType value = DataType::kFloat32;
};

// "bool", "uint8", "int16", "int32", "float32"; "invalid" for other codes.
const char* DataTypeString(DataType type);
// Whether `type` is one of the five element types.
bool IsValidDataType(DataType type);
// Bytes per element; stops the process with "Unsupported data type" for an
// invalid code.
size_t DataTypeSize(DataType type);
std::ostream& operator<<(std::ostream& os, DataType type);

// A dimension list of at most kMaxRank sizes; -1 marks a size not known yet.
struct Shape {
  static constexpr int kMaxRank = 6;
  using value_type = int;
  using iterator = int*;
  using const_iterator = const int*;

  Shape() = default;
  // Copies `rank` sizes; more than kMaxRank stops the process with "Max rank
  // of 6, shape has <rank>" (use FromSizes for sizes from outside).
  Shape(const int* sizes, int rank);
  Shape(std::initializer_list<int> sizes);  // NOLINT: a shape literal
  // Copies a pipeline vector of sizes; null gives rank 0. Pipeline files are
  // checked for more than kMaxRank sizes when they are loaded.
  explicit Shape(const flatbuffers::Vector<int32_t>* sizes);
  // InvalidArgument "Max rank of 6, shape has <n>" for more than kMaxRank.
  static absl::StatusOr<Shape> FromSizes(absl::Span<const int> sizes);

  int* begin() { return dims; }
  int* end() { return dims + rank; }
  const int* begin() const { return dims; }
  const int* end() const { return dims + rank; }
  int operator[](int i) const { return dims[i]; }
  int& operator[](int i) { return dims[i]; }

  // The sizes from `first` on, `count` of them (-1: to the last dimension).
  absl::Span<const int> subspan(int first, int count = -1) const;
  // Each changes the rank by one; exceeding kMaxRank stops the process.
  void push_back(int size);
  void insert(int* position, int size);
  void erase(int* position);

  // 1 for rank 0; 0 when any size is -1; else the product of the sizes
  // (32-bit multiplication: pipeline shapes are checked to fit when loaded).
  int32_t element_count() const;
  // A negative axis counts from the end; on rank 0, 0 and -1 resolve to 0.
  // InvalidArgument "Axis <resolved> (orig <axis>) out of bounds of rank <r>".
  absl::StatusOr<int> ResolveAxis(int axis) const;
  // "[1,16,512]"; "[]" for rank 0.
  std::string DebugString() const;

  int rank = 0;
  int dims[kMaxRank] = {};
};
std::ostream& operator<<(std::ostream& os, const Shape& shape);

// Affine quantization: real = scale * (stored - zero_point). A scale of
// exactly 0 means not quantized.
struct QuantizationParams {
  QuantizationParams() = default;
  QuantizationParams(int32_t zero_point, double scale) : zero_point(zero_point), scale(scale) {}
  // From a pipeline table; null or absent fields give 0.
  explicit QuantizationParams(const QuantizationParamsDef* def);

  // Parameters that represent [rmin, rmax] in the stored range of `type`
  // (uint8, int16, int32; narrow_range raises the lowest stored value by 1).
  static absl::StatusOr<QuantizationParams> FromRange(DataType type, double rmin, double rmax,
                                                      bool narrow_range);
  // Equal zero points and scales closer than 2^-23.
  static bool Equal(const QuantizationParams& a, const QuantizationParams& b);

  bool is_quantized() const { return scale != 0; }
  // "(unquant)" or "zero=<z>, scale=<%g of scale>".
  std::string DebugString() const;

  int32_t zero_point = 0;
  double scale = 0;
};

// The real values of the lowest and highest stored value of uint8, int16 and
// int32; false (nothing written) for other types.
bool GetQuantizationRange(DataType type, const QuantizationParams& qparams, double* min,
                          double* max);

// Element type, shape and quantization of a tensor.
struct TensorAttr {
  TensorAttr() = default;
  TensorAttr(DataType data_type, Shape shape, QuantizationParams qparams = {})
      : data_type(data_type), shape(shape), qparams(qparams) {}
  // From a pipeline table as it is (fields 0, 2 and 3; absent fields give
  // code 0, rank 0 and no quantization). Use FromDef for tables that have not
  // been checked.
  explicit TensorAttr(const TensorAttrDef& def);
  // The checked form, run on every attribute of a pipeline when it is loaded.
  // InvalidArgument for a missing table ("No tensor attributes"), an invalid
  // data type ("Invalid data type <code>"), more than six sizes ("Max rank of
  // 6, shape has <n>"), a size below -1 ("Invalid size <n> of dimension <i>")
  // or known sizes whose product exceeds 2^31 - 1 ("Element count of <shape>
  // exceeds 2147483647").
  static absl::StatusOr<TensorAttr> FromDef(const TensorAttrDef* def);

  bool is_shape_complete() const;
  int32_t element_count() const { return shape.element_count(); }
  // Byte offset of the element (or sub-tensor) that a prefix of indices
  // selects.
  absl::StatusOr<uint64_t> CalculateOffset(absl::Span<const int> indices) const;
  absl::StatusOr<TensorAttr> AsCast(DataType type, QuantizationParams qparams) const;
  // Only between types of the same element size.
  absl::StatusOr<TensorAttr> AsBitcast(DataType type, QuantizationParams qparams) const;
  // Only between shapes of the same element count.
  absl::StatusOr<TensorAttr> AsReshape(const Shape& new_shape) const;
  // Same type, rank, sizes, and QuantizationParams::Equal.
  static bool Equal(const TensorAttr& a, const TensorAttr& b);

  // "float32 [1,16]".
  std::string DebugStringShort() const;
  // {"dataType": "float32", "shape": [1,16], "qparams": {"zeroPoint": 3,
  // "scale": 0.5}} on one line; "qparams" only when quantized.
  void SerializeDebugJson(std::ostream& os) const;

  DataType data_type = DataType{0};
  Shape shape;
  QuantizationParams qparams;
};
std::ostream& operator<<(std::ostream& os, const TensorAttr& attr);

// OK when a and b have one data type and quantization (shapes are not
// compared); otherwise InvalidArgument naming the difference.
absl::Status CheckTensorCompatibility(const TensorAttr& a, const TensorAttr& b);

// One typed constant. The four value bytes hold the element in its own
// representation; unused bytes are zero, so values compare bytewise.
struct ScalarValue {
  ScalarValue() = default;
  // Quantizes `v` into `type` (rounding halves away from zero and saturating
  // at the type's range for the integer types).
  ScalarValue(DataType type, const QuantizationParams& qparams, float v);
  // The exact value of a host element.
  template <typename T>
  static ScalarValue Of(T v);

  static bool Equal(const ScalarValue& a, const ScalarValue& b);
  bool is_binary_zero() const;
  // The bytes of the element: 1, 2 or 4.
  absl::Span<const uint8_t> GetSpan() const;
  // "true", "u8_5", "i16_-3", "i32_7", "f32_1.500000"; "(unknown)".
  std::string DebugString() const;

  DataType type = DataType{0};
  uint8_t value[4] = {};
};
std::ostream& operator<<(std::ostream& os, const ScalarValue& value);

template <typename T>
ScalarValue ScalarValue::Of(T v) {
  static_assert(sizeof(T) <= 4, "scalar values hold at most four bytes");
  ScalarValue result;
  result.type = DataTypeValue<T>::value;
  __builtin_memcpy(result.value, &v, sizeof(T));
  return result;
}

// The elements of a constant array.
using ArrayValue = absl::variant<absl::Span<const bool>, absl::Span<const uint8_t>,
                                 absl::Span<const int16_t>, absl::Span<const uint16_t>,
                                 absl::Span<const int32_t>, absl::Span<const float>>;
// The array's bytes and their count.
void GetArrayValue(const ArrayValue& array, const uint8_t** data, size_t* size);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_TENSOR_ATTR_H_
