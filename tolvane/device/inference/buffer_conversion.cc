/*
 * Converts tensor element data from one type or quantization to another. ConvertBuffer copies
 * bytes when both attributes agree; otherwise it maps both buffers and passes the bytes to
 * ConvertBufferData, which turns the two runtime data types into template arguments by nesting
 * VisitType. ConvertType then compares the element counts and picks a loop by which sides are
 * quantized. The loops load and store through the small element helpers, so a change to one helper
 * reaches each mode that uses it. No state is kept between calls.
 */
#include "tolvane/device/inference/buffer_conversion.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Truncation toward zero, saturating at the int32 range; NaN gives 0.
int32_t TruncateToInt32(double x) {
  // NaN compares false with both bounds below, so without this test it would reach the cast, which
  // is undefined for it.
  if (std::isnan(x)) return 0;
  // The bound is 2^31, the first value that does not fit, and is exact in double. 2147483647.5
  // passes and truncates to 2147483647.
  if (x >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  // Strict, because -2147483648.0 itself fits and may be cast.
  if (x < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// The low bits of an int32 in the target integer type.
template <typename To>
To LowBits(int32_t v) {
  // Conversion to an unsigned type is modulo 2^n, so 300 becomes 44 and -1 becomes 255 in uint8_t.
  // To must not be bool or float, for which make_unsigned is ill-formed; callers branch those off
  // first.
  return static_cast<To>(static_cast<std::make_unsigned_t<To>>(static_cast<uint32_t>(v)));
}

// The real value of a stored element.
template <typename From>
double RealValue(From q, const QuantizationParams& qparams) {
  // The subtraction rounds in float before the product is taken in double. With zero point 1 and
  // scale 0.5, a stored 5.0 gives 2.0.
  if constexpr (std::is_same_v<From, float>) {
    const float difference = q - static_cast<float>(qparams.zero_point);
    return qparams.scale * static_cast<double>(difference);
  } else {
    // Subtracting as unsigned makes an overflow wrap, where signed subtraction would be undefined.
    // For uint8 130 with zero point 128 and scale 0.5 the difference is 2 and the result 1.0.
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(q)) -
                                                    static_cast<uint32_t>(qparams.zero_point));
    return qparams.scale * static_cast<double>(difference);
  }
}

// Stores a dequantized real value into an unquantized target.
template <typename To>
To StoreDequantized(double d) {
  if constexpr (std::is_same_v<To, float>) {
    return static_cast<float>(d);
  } else if constexpr (std::is_same_v<To, bool>) {
    // NaN is unequal to zero and so stores true.
    return d != 0.0;
  } else {
    // -15 at scale 0.1 arrives as -1.5, truncates to -1 and stores 255 into uint8_t.
    return LowBits<To>(TruncateToInt32(d));
  }
}

// Plain conversion of one element between types, neither side quantized.
template <typename From, typename To>
To ConvertElement(From v) {
  // Tested first so that every source type is compared with zero at full width. Taking low bits
  // instead would turn 256 into false.
  if constexpr (std::is_same_v<To, bool>) {
    return v != From{0};
  } else if constexpr (std::is_same_v<From, float>) {
    // To is an integer here: bool is handled above, and ConvertType sends equal types to memcpy at
    // compile time.
    return LowBits<To>(TruncateToInt32(v));
  } else if constexpr (std::is_same_v<To, float>) {
    // Integers beyond 2^24 may not be exact in float: 16777217 becomes 16777216.
    return static_cast<float>(v);
  } else if constexpr (sizeof(To) > sizeof(From) || std::is_same_v<From, bool>) {
    // bool and uint8_t have the same size, so the size test alone would miss that pair.
    return static_cast<To>(v);
  } else {
    // What remains is narrowing between integers: int32 65537 keeps its low 16 bits and becomes 1.
    return LowBits<To>(static_cast<int32_t>(v));
  }
}

// Calls visit with a zero value whose type is the host type for the enumerator; callers use the
// type and ignore the value. The visitor is compiled for all five types and must return
// absl::Status for each.
template <typename F>
absl::Status VisitType(DataType type, F&& visit) {
  switch (type) {
    case DataType::kBool:
      return visit(bool{});
    case DataType::kUint8:
      return visit(uint8_t{});
    case DataType::kInt16:
      return visit(int16_t{});
    case DataType::kInt32:
      return visit(int32_t{});
    case DataType::kFloat32:
      return visit(float{});
  }
  return absl::InternalError("unreachable");
}

}  // namespace

template <typename To>
To StoreQuantizedElement(double y) {
  // Narrowing comes before rounding and can change the result: 0.49999999999 becomes 0.5f and
  // rounds to 1, while rounding the double would give 0.
  const float f = static_cast<float>(y);
  if constexpr (std::is_same_v<To, float>) {
    return f;
  } else if constexpr (std::is_same_v<To, bool>) {
    // A nonzero y too small for float has already become 0 here and stores false.
    return f != 0.0f;
  } else if constexpr (std::is_same_v<To, int32_t>) {
    // Float cannot hold 2147483647, so the limits are tested in double inside TruncateToInt32. The
    // value is already whole, so truncation drops nothing.
    return TruncateToInt32(std::round(f));
  } else {
    if (std::isnan(f)) return 0;
    const float r = std::round(f);
    // Both bounds are exact in float for the two types that get here: 0 and 256 for uint8_t,
    // -32768 and 32768 for int16_t.
    constexpr float kLowest = static_cast<float>(std::numeric_limits<To>::lowest());
    constexpr float kAboveHighest = static_cast<float>(std::numeric_limits<To>::max()) + 1.0f;
    // 255.6 rounds to 256 and is stored as 255. The test must precede the cast, which is undefined
    // out of range.
    if (r >= kAboveHighest) return std::numeric_limits<To>::max();
    if (r < kLowest) return std::numeric_limits<To>::lowest();
    return static_cast<To>(r);
  }
}

// The template body lives in this source file, so other sources can link only against the types
// instantiated here.
template bool StoreQuantizedElement<bool>(double);
template uint8_t StoreQuantizedElement<uint8_t>(double);
template int16_t StoreQuantizedElement<int16_t>(double);
template int32_t StoreQuantizedElement<int32_t>(double);
template float StoreQuantizedElement<float>(double);

template <typename From, typename To>
void QuantizeBuffer(absl::Span<const From> source, const QuantizationParams& target_qparams,
                    absl::Span<To> target) {
  // Aborts the process on a mismatch. ConvertType has already returned an error for that case, so
  // this guards direct callers.
  CHECK(source.size() == target.size()) << "src_data.size() == dst_data.size()";
  // The scale must not be 0; ConvertType comes here only for a quantized target.
  const double inverse_scale = 1.0 / target_qparams.scale;
  const double zero_point = target_qparams.zero_point;
  for (size_t i = 0; i < source.size(); ++i) {
    const double x = static_cast<double>(source[i]);
    // fma rounds once. For -0.4 at scale 0.5 and zero point 128, y is 127.2, which stores 127.
    target[i] = StoreQuantizedElement<To>(std::fma(inverse_scale, x, zero_point));
  }
}

template <typename From, typename To>
void DequantizeBuffer(const QuantizationParams& source_qparams, absl::Span<const From> source,
                      absl::Span<To> target) {
  CHECK(source.size() == target.size()) << "src_data.size() == dst_data.size()";
  for (size_t i = 0; i < source.size(); ++i) {
    target[i] = StoreDequantized<To>(RealValue(source[i], source_qparams));
  }
}

template <typename From, typename To>
void RequantizeBuffer(const QuantizationParams& source_qparams, absl::Span<const From> source,
                      const QuantizationParams& target_qparams, absl::Span<To> target) {
  CHECK(source.size() == target.size()) << "src_data.size() == dst_data.size()";
  for (size_t i = 0; i < source.size(); ++i) {
    const double d = RealValue(source[i], source_qparams);
    // Divides by the scale instead of using a reciprocal and fma, so the last bit can differ from
    // QuantizeBuffer; keep the two forms apart. A real value of 7 into scale 2, zero point 10
    // gives 13.5 and stores 14.
    target[i] = StoreQuantizedElement<To>(d / target_qparams.scale + target_qparams.zero_point);
  }
}

template <typename From, typename To>
absl::Status ConvertType(const TensorAttr& source_attr, absl::Span<const From> source,
                         const TensorAttr& target_attr, absl::Span<To> target) {
  // Must come before the dispatch: the quantized loops abort on unequal lengths, and the copy and
  // plain loop use the source length for both spans.
  if (source.size() != target.size()) {
    return absl::InvalidArgumentError(absl::StrCat("Src/dst element count mismatch: ",
                                                   source.size(), " != ", target.size()));
  }
  const bool source_quantized = source_attr.qparams.is_quantized();
  const bool target_quantized = target_attr.qparams.is_quantized();
  if (source_quantized && target_quantized) {
    RequantizeBuffer(source_attr.qparams, source, target_attr.qparams, target);
  } else if (source_quantized) {
    DequantizeBuffer(source_attr.qparams, source, target);
  } else if (target_quantized) {
    QuantizeBuffer(source, target_attr.qparams, target);
  } else if constexpr (std::is_same_v<From, To>) {
    // An empty span may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!source.empty()) std::memcpy(target.data(), source.data(), source.size() * sizeof(From));
  } else {
    for (size_t i = 0; i < source.size(); ++i) target[i] = ConvertElement<From, To>(source[i]);
  }
  return absl::OkStatus();
}

absl::Status ConvertBufferData(const TensorAttr& source_attr, absl::Span<const uint8_t> source,
                               const TensorAttr& target_attr, absl::Span<uint8_t> target) {
  if (!IsValidDataType(source_attr.data_type) || !IsValidDataType(target_attr.data_type)) {
    return absl::InvalidArgumentError(absl::StrCat("Unsupported conversion: ",
                                                   source_attr.DebugStringShort(), " => ",
                                                   target_attr.DebugStringShort()));
  }
  // A bool element is a byte that a model's output may have left at any
  // value; read it as 0 or 1, never as a bool it is not.
  std::vector<uint8_t> bools;
  if (source_attr.data_type == DataType::kBool) {
    bools.reserve(source.size());
    for (uint8_t byte : source) bools.push_back(byte != 0 ? 1 : 0);
    // The span now points into bools, which is declared at function scope so that it outlives the
    // conversion below.
    source = bools;
  }
  return VisitType(source_attr.data_type, [&](auto source_element) {
    using From = decltype(source_element);
    return VisitType(target_attr.data_type, [&](auto target_element) {
      using To = decltype(target_element);
      // The casts need both pointers aligned for their element types. Counts come from the byte
      // lengths, not from the shapes in the attributes.
      return ConvertType<From, To>(
          source_attr,
          absl::MakeConstSpan(reinterpret_cast<const From*>(source.data()),
                              source.size() / sizeof(From)),
          target_attr,
          absl::MakeSpan(reinterpret_cast<To*>(target.data()), target.size() / sizeof(To)));
    });
  });
}

absl::Status ConvertBuffer(const TensorAttr& source_attr, Buffer* source,
                           const TensorAttr& target_attr, Buffer* target) {
  // Decided before any mapping, so this path does not ask for discard-write access to the target.
  if (source_attr.data_type == target_attr.data_type &&
      QuantizationParams::Equal(source_attr.qparams, target_attr.qparams)) {
    return target->CopyData(0, source, 0, kWholeBuffer);
  }
  TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> source_bytes,
                           source->MapMemory<uint8_t>(MemoryAccess::kRead));
  // No conversion reads the old target contents, so they may be discarded. Both mappings are
  // locals and last until the conversion has returned.
  TOLVANE_ASSIGN_OR_RETURN(MappedMemory<uint8_t> target_bytes,
                           target->MapMemory<uint8_t>(MemoryAccess::kDiscardWrite));
  return ConvertBufferData(source_attr, source_bytes.contents(), target_attr,
                           target_bytes.contents());
}

// One instance per pair of host types in each family.
#define TOLVANE_CONVERSION_INSTANCES(From, To)                                                 \
  template absl::Status ConvertType<From, To>(const TensorAttr&, absl::Span<const From>,       \
                                              const TensorAttr&, absl::Span<To>);              \
  template void QuantizeBuffer<From, To>(absl::Span<const From>, const QuantizationParams&,    \
                                         absl::Span<To>);                                      \
  template void DequantizeBuffer<From, To>(const QuantizationParams&, absl::Span<const From>,  \
                                           absl::Span<To>);                                    \
  template void RequantizeBuffer<From, To>(const QuantizationParams&, absl::Span<const From>,  \
                                           const QuantizationParams&, absl::Span<To>);
// Fixes the source type and pairs it with each of the five targets. A new host type needs a line
// here, a use below, a case in VisitType and a StoreQuantizedElement instance.
#define TOLVANE_CONVERSION_INSTANCES_FROM(From) \
  TOLVANE_CONVERSION_INSTANCES(From, bool)      \
  TOLVANE_CONVERSION_INSTANCES(From, uint8_t)   \
  TOLVANE_CONVERSION_INSTANCES(From, int16_t)   \
  TOLVANE_CONVERSION_INSTANCES(From, int32_t)   \
  TOLVANE_CONVERSION_INSTANCES(From, float)
TOLVANE_CONVERSION_INSTANCES_FROM(bool)
TOLVANE_CONVERSION_INSTANCES_FROM(uint8_t)
TOLVANE_CONVERSION_INSTANCES_FROM(int16_t)
TOLVANE_CONVERSION_INSTANCES_FROM(int32_t)
TOLVANE_CONVERSION_INSTANCES_FROM(float)

}  // namespace inference
}  // namespace device
}  // namespace tolvane
