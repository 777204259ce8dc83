/*
 * Turns tensor descriptions from pipeline tables into value types and computes what follows from
 * them: element counts, byte offsets, quantization parameters and the stored bytes of constants.
 * Outside input enters through functions that return a status, such as FromDef and FromSizes; they
 * test the rank before calling Shape constructors that would stop the process on too high a rank.
 * StoredRange supplies the integer limits to both FromRange, which derives parameters from real
 * limits, and GetQuantizationRange, which goes the other way. ScalarValue applies such parameters
 * to one number and hands the conversion to StoreQuantizedElement.
 */
#include "tolvane/device/inference/tensor_attr.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "tolvane/device/inference/buffer_conversion.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

absl::Status MaxRankError(int rank) {
  return absl::InvalidArgumentError(
      absl::StrCat("Max rank of ", Shape::kMaxRank, ", shape has ", rank));
}

// Writes sizeof(T) bytes and leaves the rest of the destination alone, so a ScalarValue's unused
// bytes keep their initial zeros. memcpy avoids a misaligned or aliasing write through a byte
// pointer.
template <typename T>
void Store(T element, uint8_t* value) {
  std::memcpy(value, &element, sizeof(T));
}

// The stored range of a quantizable type.
bool StoredRange(DataType type, double* qmin, double* qmax) {
  switch (type) {
    case DataType::kUint8:
      *qmin = 0;
      *qmax = 255;
      return true;
    case DataType::kInt16:
      *qmin = -32768;
      *qmax = 32767;
      return true;
    case DataType::kInt32:
      *qmin = -2147483648.0;
      *qmax = 2147483647.0;
      return true;
    // Bool, float32 and undefined codes end here with qmin and qmax unwritten, so callers must
    // test the result before reading them.
    default:
      return false;
  }
}

}  // namespace

const char* DataTypeString(DataType type) {
  switch (type) {
    case DataType::kBool:
      return "bool";
    case DataType::kUint8:
      return "uint8";
    case DataType::kInt16:
      return "int16";
    case DataType::kInt32:
      return "int32";
    case DataType::kFloat32:
      return "float32";
  }
  // Reached by codes that name no enumerator: an enum with a fixed uint8_t base can hold all
  // values from 0 to 255.
  return "invalid";
}

bool IsValidDataType(DataType type) {
  switch (type) {
    case DataType::kBool:
    case DataType::kUint8:
    case DataType::kInt16:
    case DataType::kInt32:
    case DataType::kFloat32:
      return true;
  }
  return false;
}

size_t DataTypeSize(DataType type) {
  switch (type) {
    case DataType::kBool:
    case DataType::kUint8:
      return 1;
    case DataType::kInt16:
      return 2;
    case DataType::kInt32:
    case DataType::kFloat32:
      return 4;
  }
  LOG(FATAL) << "Unsupported data type";
}

std::ostream& operator<<(std::ostream& os, DataType type) { return os << DataTypeString(type); }

// ----------------------------------------------------------------- Shape

Shape::Shape(const int* sizes, int rank_in) {
  // Must precede the copy, since dims has room for just kMaxRank sizes. Slots past the rank keep
  // the zeros of their member initializer.
  CHECK_LE(rank_in, kMaxRank) << MaxRankError(rank_in).message();
  rank = rank_in;
  std::copy(sizes, sizes + rank_in, dims);
}

Shape::Shape(std::initializer_list<int> sizes)
    : Shape(sizes.begin(), static_cast<int>(sizes.size())) {}

Shape::Shape(const flatbuffers::Vector<int32_t>* sizes) {
  if (sizes == nullptr) return;
  CHECK_LE(sizes->size(), static_cast<uint32_t>(kMaxRank)) << MaxRankError(sizes->size()).message();
  rank = static_cast<int>(sizes->size());
  std::copy(sizes->begin(), sizes->end(), dims);
}

absl::StatusOr<Shape> Shape::FromSizes(absl::Span<const int> sizes) {
  // Compared as size_t before the cast to int, so a huge length can't wrap into an acceptable
  // rank. Past this point the constructor's own check can't fail.
  if (sizes.size() > static_cast<size_t>(kMaxRank)) {
    return MaxRankError(static_cast<int>(sizes.size()));
  }
  return Shape(sizes.data(), static_cast<int>(sizes.size()));
}

// The span points into dims: it must not outlive the shape, and it sees later edits. The arguments
// aren't range-checked, so first and first + count must lie within the rank.
absl::Span<const int> Shape::subspan(int first, int count) const {
  return absl::MakeConstSpan(dims + first, count == -1 ? rank - first : count);
}

void Shape::push_back(int size) { insert(end(), size); }

// The position must lie in this shape's own dims, from begin() to end(). Copying backward keeps
// the overlapping move from overwriting sizes not yet moved: inserting 1 at the front of [2,3,4]
// shifts 4, then 3, then 2. The rank grows last because end() is computed from it.
void Shape::insert(int* position, int size) {
  CHECK_LT(rank, kMaxRank) << MaxRankError(rank + 1).message();
  std::copy_backward(position, end(), end() + 1);
  *position = size;
  ++rank;
}

// The position must name an existing dimension, not end(). Sizes after it move one slot left, and
// the vacated last slot is reset to 0.
void Shape::erase(int* position) {
  std::copy(position + 1, end(), position);
  --rank;
  dims[rank] = 0;
}

int32_t Shape::element_count() const {
  // Unsigned arithmetic keeps an overflowing product defined, but it wraps modulo 2^32, so the
  // result is the true count just when that fits in int32_t. Rank 0 skips the loop and yields 1,
  // the count of a scalar.
  uint32_t count = 1;
  for (int size : *this) {
    // An unknown size must leave before the cast, which would turn -1 into 4294967295. A result of
    // 0 can therefore mean either an unknown or an empty dimension; is_shape_complete tells them
    // apart.
    if (size == -1) return 0;
    count *= static_cast<uint32_t>(size);
  }
  return static_cast<int32_t>(count);
}

absl::StatusOr<int> Shape::ResolveAxis(int axis) const {
  // Rank 0 has no valid axis under the general test below, so 0 and -1 are let through here. The 0
  // returned for them doesn't index an existing dimension.
  if (rank == 0 && (axis == 0 || axis == -1)) return 0;
  const int resolved = axis < 0 ? axis + rank : axis;
  if (resolved < 0 || resolved >= rank) {
    return absl::InvalidArgumentError(absl::StrCat("Axis ", resolved, " (orig ", axis,
                                                   ") out of bounds of rank ", rank));
  }
  return resolved;
}

std::string Shape::DebugString() const { return absl::StrCat("[", absl::StrJoin(*this, ","), "]"); }

std::ostream& operator<<(std::ostream& os, const Shape& shape) {
  return os << shape.DebugString();
}

// ----------------------------------------------------------------- QuantizationParams

QuantizationParams::QuantizationParams(const QuantizationParamsDef* def) {
  // The member initializers stay in force for a null table: zero point 0 and scale 0, which means
  // not quantized.
  if (def == nullptr) return;
  zero_point = def->zero_point();
  scale = def->scale();
}

// Divides the real width by the stored width to get the scale, then finds the stored value that
// stands for real 0. For uint8 and [-1,1] the scale is 2/255 and rmin / scale is -127.5, so the
// zero point is 0 + 127.5, rounded to 128.
absl::StatusOr<QuantizationParams> QuantizationParams::FromRange(DataType type, double rmin,
                                                                 double rmax, bool narrow_range) {
  double qmin, qmax;
  if (!StoredRange(type, &qmin, &qmax)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Unsupported data type for quantization: ", DataTypeString(type)));
  }
  if (narrow_range) qmin += 1;
  if (rmin > 0 || rmax < 0) {
    return absl::InvalidArgumentError(absl::StrCat(
        "0 should always be representable but is not with rmin=", rmin, ", rmax=", rmax));
  }
  // With 0 known to lie inside the range, equal ends are both 0. Returning unquantized parameters
  // here avoids a scale of 0 and the division 0/0 below.
  if (rmin == rmax) return QuantizationParams();
  const double scale = (rmax - rmin) / (qmax - qmin);
  const double from_min = qmin - rmin / scale;
  const double from_max = qmax - rmax / scale;
  // Both ends give the same zero point in exact arithmetic. The sums of magnitudes estimate the
  // rounding error of each, and the smaller one wins: for uint8 [-1,1] that is 127.5 against
  // 382.5, so from_min is used.
  const double from_min_error = std::abs(qmin) + std::abs(rmin / scale);
  const double from_max_error = std::abs(qmax) + std::abs(rmax / scale);
  const double zero_point = from_min_error < from_max_error ? from_min : from_max;
  double nudged;
  // Clamping keeps a zero point that rounding pushed just past an end inside the stored range. NaN
  // fails both comparisons and goes through std::round unchanged.
  if (zero_point < qmin) {
    nudged = qmin;
  } else if (zero_point > qmax) {
    nudged = qmax;
  } else {
    nudged = std::round(zero_point);
  }
  // Only a range that is not finite gets here (as NaN).
  if (!(nudged >= qmin)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Nudged zero point must be in quantized range; ", static_cast<int64_t>(qmin),
                     " <= ", nudged, " <= ", static_cast<int64_t>(qmax)));
  }
  return QuantizationParams(static_cast<int32_t>(nudged), scale);
}

// The tolerance is an absolute difference, not relative to the size of the scales, whereas zero
// points must match exactly.
bool QuantizationParams::Equal(const QuantizationParams& a, const QuantizationParams& b) {
  return a.zero_point == b.zero_point && std::abs(a.scale - b.scale) < 1.1920928955078125e-07;
}

std::string QuantizationParams::DebugString() const {
  if (scale == 0) return "(unquant)";
  return absl::StrFormat("zero=%d, scale=%g", zero_point, scale);
}

// Applies real = scale * (stored - zero_point) to both limits. For uint8 with zero point 128 and
// scale 0.5 that gives -64 and 63.5. The subtraction is done in double, so an extreme int32 zero
// point can't overflow.
bool GetQuantizationRange(DataType type, const QuantizationParams& qparams, double* min,
                          double* max) {
  double lowest, highest;
  if (!StoredRange(type, &lowest, &highest)) return false;
  *min = qparams.scale * (lowest - qparams.zero_point);
  *max = qparams.scale * (highest - qparams.zero_point);
  return true;
}

// ----------------------------------------------------------------- TensorAttr

TensorAttr::TensorAttr(const TensorAttrDef& def)
    : data_type(static_cast<DataType>(def.data_type())),
      shape(def.shape()),
      qparams(def.qparams()) {}

absl::StatusOr<TensorAttr> TensorAttr::FromDef(const TensorAttrDef* def) {
  if (def == nullptr) return absl::InvalidArgumentError("No tensor attributes");
  const DataType type = static_cast<DataType>(def->data_type());
  if (!IsValidDataType(type)) {
    return absl::InvalidArgumentError(absl::StrCat("Invalid data type ", def->data_type()));
  }
  const flatbuffers::Vector<int32_t>* sizes = def->shape();
  if (sizes != nullptr) {
    // Has to come before the Shape built for the message further down and the final construction,
    // both of which stop the process on too many sizes.
    if (sizes->size() > static_cast<uint32_t>(Shape::kMaxRank)) {
      return MaxRankError(static_cast<int>(sizes->size()));
    }
    int64_t known = 1;
    for (uint32_t i = 0; i < sizes->size(); ++i) {
      const int32_t size = sizes->Get(i);
      if (size < -1) {
        return absl::InvalidArgumentError(
            absl::StrCat("Invalid size ", size, " of dimension ", i));
      }
      // The product is capped at 2^32, above the accepted limit. A factor below 2^31 then keeps
      // the next product under 2^63, so int64_t can't overflow. [65536,65536] reaches 2^32 and is
      // refused, while a further size of 0 brings the product back to 0 and is accepted. Unknown
      // sizes are left out.
      if (size != -1) known = std::min<int64_t>(known * size, int64_t{1} << 32);
    }
    if (known > std::numeric_limits<int32_t>::max()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Element count of ", Shape(sizes).DebugString(), " exceeds 2147483647"));
    }
  }
  return TensorAttr(*def);
}

bool TensorAttr::is_shape_complete() const {
  for (int size : shape) {
    if (size == -1) return false;
  }
  return true;
}

// Walks from the last dimension to the first, growing the stride in elements, and converts to
// bytes at the end. For float32 [2,3,4] and indices {1,2} the strides are 1, 4 and 12, so the
// offset is 2*4 + 1*12 = 20 elements, or 80 bytes. Missing trailing indices count as 0.
absl::StatusOr<uint64_t> TensorAttr::CalculateOffset(absl::Span<const int> indices) const {
  if (indices.empty()) return 0;
  // Guards the reads of shape.dims[j] below, which must stay within the rank. It also refuses an
  // index into a rank 0 tensor.
  if (indices.size() > static_cast<size_t>(shape.rank)) {
    return absl::InvalidArgumentError(absl::StrCat("Indices [", absl::StrJoin(indices, ","),
                                                   "] out of bounds of the rank of tensor ",
                                                   DebugStringShort()));
  }
  for (size_t j = 0; j < indices.size(); ++j) {
    // An indexed dimension of unknown size is refused too, since an index of 0 or more is not
    // below -1.
    if (indices[j] < 0 || indices[j] >= shape.dims[j]) {
      return absl::InvalidArgumentError(absl::StrCat("Indices[", j, "]=", indices[j],
                                                     " out of bounds of tensor ",
                                                     DebugStringShort()));
    }
  }
  uint64_t offset = 0;
  uint64_t stride = 1;
  for (int j = shape.rank - 1; j >= 0; --j) {
    if (static_cast<size_t>(j) < indices.size()) offset += indices[j] * stride;
    stride *= static_cast<uint64_t>(shape.dims[j]);
  }
  return offset * DataTypeSize(data_type);
}

// Keeps the shape and replaces the quantization instead of carrying the old one over. The element
// size may change, and no conversion of stored elements happens here.
absl::StatusOr<TensorAttr> TensorAttr::AsCast(DataType type, QuantizationParams new_qparams) const {
  return TensorAttr(type, shape, new_qparams);
}

absl::StatusOr<TensorAttr> TensorAttr::AsBitcast(DataType type,
                                                 QuantizationParams new_qparams) const {
  // DataTypeSize stops the process for an undefined code, so both types must be valid before this
  // call.
  const size_t old_size = DataTypeSize(data_type);
  const size_t new_size = DataTypeSize(type);
  if (old_size != new_size) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Bitcasting from ", DataTypeString(data_type), " to ", DataTypeString(type),
        " would change element size (", old_size, "->", new_size, ")"));
  }
  return TensorAttr(type, shape, new_qparams);
}

absl::StatusOr<TensorAttr> TensorAttr::AsReshape(const Shape& new_shape) const {
  // Shapes with an unknown size count as 0 elements, so [-1,4] can become [2,-1], and either also
  // matches a shape with a zero size.
  if (shape.element_count() != new_shape.element_count()) {
    return absl::InvalidArgumentError(absl::StrCat("Reshaping from ", shape.DebugString(), " to ",
                                                   new_shape.DebugString(),
                                                   " changes buffer size"));
  }
  return TensorAttr(data_type, new_shape, qparams);
}

// Ranks are compared first because std::equal takes its length from a alone; otherwise [2] would
// match [2,3]. Zero points count even if neither side is quantized, unlike in
// CheckTensorCompatibility.
bool TensorAttr::Equal(const TensorAttr& a, const TensorAttr& b) {
  return a.data_type == b.data_type && a.shape.rank == b.shape.rank &&
         std::equal(a.shape.begin(), a.shape.end(), b.shape.begin()) &&
         QuantizationParams::Equal(a.qparams, b.qparams);
}

std::string TensorAttr::DebugStringShort() const {
  return absl::StrCat(DataTypeString(data_type), " ", shape.DebugString());
}

void TensorAttr::SerializeDebugJson(std::ostream& os) const {
  os << "{\"dataType\": \"" << DataTypeString(data_type) << "\", \"shape\": "
     << shape.DebugString();
  // The shape text doubles as a JSON array. %g keeps six significant digits, so the printed scale
  // may be rounded.
  if (qparams.scale != 0) {
    os << ", \"qparams\": {\"zeroPoint\": " << qparams.zero_point
       << ", \"scale\": " << absl::StrFormat("%g", qparams.scale) << "}";
  }
  os << "}";
}

std::ostream& operator<<(std::ostream& os, const TensorAttr& attr) {
  return os << attr.DebugStringShort();
}

absl::Status CheckTensorCompatibility(const TensorAttr& a, const TensorAttr& b) {
  if (a.data_type != b.data_type) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Tensors differ in data type; ", a.DebugStringShort(), " != ", b.DebugStringShort()));
  }
  // Once the modes are known to agree, the next test needs to look at just a's flag. Zero points
  // of two unquantized tensors are not compared, so {0, 0} and {7, 0} are compatible.
  if (a.qparams.is_quantized() != b.qparams.is_quantized()) {
    return absl::InvalidArgumentError(absl::StrCat("Tensors differ in quantization mode; ",
                                                   a.DebugStringShort(), " != ",
                                                   b.DebugStringShort()));
  }
  if (a.qparams.is_quantized() && !QuantizationParams::Equal(a.qparams, b.qparams)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Tensors differ in quantization parameters; ", a.DebugStringShort(), " (",
        a.qparams.DebugString(), ") != ", b.DebugStringShort(), " (", b.qparams.DebugString(),
        ")"));
  }
  return absl::OkStatus();
}

// ----------------------------------------------------------------- ScalarValue

ScalarValue::ScalarValue(DataType type_in, const QuantizationParams& qparams, float v)
    : type(type_in) {
  // Code 0 stops the process, while other undefined codes pass through to the default case and
  // leave the four bytes zero.
  if (static_cast<uint8_t>(type) == 0) LOG(FATAL) << "Invalid type given to QuantizeTo()";
  if (type == DataType::kBool) {
    // Bool ignores the quantization parameters. NaN differs from 0 and is stored as 1.
    value[0] = v != 0.0f ? 1 : 0;
    return;
  }
  // Computes stored = v / scale + zero_point in double; a scale of 0 takes v as it is and ignores
  // the zero point. With {128, 0.5}, 300 becomes 728, which uint8 saturates to 255. Float32 is
  // scaled as well: 1.25 with {3, 0.5} is stored as 5.5.
  const double y =
      qparams.scale != 0 ? static_cast<double>(v) / qparams.scale + qparams.zero_point : v;
  switch (type) {
    case DataType::kUint8:
      Store(StoreQuantizedElement<uint8_t>(y), value);
      break;
    case DataType::kInt16:
      Store(StoreQuantizedElement<int16_t>(y), value);
      break;
    case DataType::kInt32:
      Store(StoreQuantizedElement<int32_t>(y), value);
      break;
    case DataType::kFloat32:
      Store(StoreQuantizedElement<float>(y), value);
      break;
    default:
      break;
  }
}

// Comparing all four bytes relies on the unused ones being zero. Floats are compared by bits, so
// 0.0 and -0.0 differ here although is_binary_zero accepts both.
bool ScalarValue::Equal(const ScalarValue& a, const ScalarValue& b) {
  return a.type == b.type && std::memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

// Tests the stored value, not the real one: a quantized 0 that is stored as a zero point of 128 is
// not a binary zero. Floats are compared by value so that -0.0 counts.
bool ScalarValue::is_binary_zero() const {
  switch (type) {
    case DataType::kBool:
    case DataType::kUint8:
      return value[0] == 0;
    case DataType::kInt16:
      return value[0] == 0 && value[1] == 0;
    case DataType::kInt32:
      return std::memcmp(value, "\0\0\0\0", 4) == 0;
    case DataType::kFloat32: {
      float f;
      std::memcpy(&f, value, sizeof(f));
      return f == 0.0f;
    }
  }
  if (static_cast<uint8_t>(type) == 0) LOG(FATAL) << "Invalid data type";
  return false;
}

// The span refers to this object's own bytes, so the object must outlive it.
absl::Span<const uint8_t> ScalarValue::GetSpan() const {
  if (static_cast<uint8_t>(type) == 0) LOG(FATAL) << "Invalid data type";
  // Comes before DataTypeSize, which would stop the process; nonzero undefined codes give an empty
  // span instead.
  if (!IsValidDataType(type)) return {};
  return absl::MakeConstSpan(value, DataTypeSize(type));
}

std::string ScalarValue::DebugString() const {
  switch (type) {
    case DataType::kBool:
      return value[0] != 0 ? "true" : "false";
    case DataType::kUint8:
      return absl::StrCat("u8_", value[0]);
    case DataType::kInt16: {
      int16_t v;
      std::memcpy(&v, value, sizeof(v));
      return absl::StrCat("i16_", v);
    }
    case DataType::kInt32: {
      int32_t v;
      std::memcpy(&v, value, sizeof(v));
      return absl::StrCat("i32_", v);
    }
    case DataType::kFloat32: {
      float v;
      std::memcpy(&v, value, sizeof(v));
      // std::to_string prints six decimals, 1.500000 for 1.5, where passing the float straight to
      // StrCat would give 1.5.
      return absl::StrCat("f32_", std::to_string(v));
    }
  }
  return "(unknown)";
}

std::ostream& operator<<(std::ostream& os, const ScalarValue& value) {
  return os << value.DebugString();
}

// Hands out a pointer into the caller's array without copying, so that array must outlive its use.
// sizeof doesn't evaluate span[0], which makes an empty span fine: its size is 0.
void GetArrayValue(const ArrayValue& array, const uint8_t** data, size_t* size) {
  absl::visit(
      [&](auto span) {
        *data = reinterpret_cast<const uint8_t*>(span.data());
        *size = span.size() * sizeof(span[0]);
      },
      array);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
