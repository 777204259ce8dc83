// Element conversion between tensor attributes: the one place where element
// data changes type or quantization. Per pair of attributes one of four modes
// applies, by the two scales (0 means not quantized):
//
//   source scale   target scale   mode
//   0              0              plain conversion (ConvertType)
//   0              not 0          QuantizeBuffer
//   not 0          0              DequantizeBuffer
//   not 0          not 0          RequantizeBuffer
//
// The rounding and clamping rules, fixed to the last step:
//   Real value of a stored element q (z, s: source zero point and scale):
//     integer types: s * (q - z), the difference in 32-bit two's complement,
//     the product in double; float32: the difference in float, widened.
//   Quantizing x: y = fma(1 / s_t, x, z_t) in double (1 / s_t once per buffer);
//   requantizing d: y = d / s_t + z_t (two roundings). Then f = float(y) and
//     float32 stores f; bool stores f != 0 (NaN counts as not 0); uint8,
//     int16 and int32 round f half away from zero and saturate at their range
//     (NaN gives 0).
//   Dequantized d into an unquantized target: float32 stores float(d); bool
//     d != 0; integer types truncate d toward zero to int32 (saturating, NaN
//     gives 0) and keep the low 8, 16 or 32 bits, without clamping, so 300.7
//     stores 44 into uint8.
//   Plain conversion: to bool v != 0; from bool 0 or 1; integers widen with
//     sign (int16, int32) or zero (uint8, bool) extension and narrow to their
//     low bits; float32 to an integer truncates to int32 (saturating, NaN
//     gives 0) and keeps the low bits; integers to float32 round to nearest.
//
// Host element types: bool (one byte, 0 or 1), uint8_t, int16_t, int32_t,
// float. Conversions run over mapped host memory without allocating.
#ifndef TOLVANE_DEVICE_INFERENCE_BUFFER_CONVERSION_H_
#define TOLVANE_DEVICE_INFERENCE_BUFFER_CONVERSION_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

// The element of type To (bool, uint8_t, int16_t, int32_t, float) that
// stores y, a value already on the target's stored scale: f = float(y), then
// the rules above for quantizing. ScalarValue quantizes by the same rule.
template <typename To>
To StoreQuantizedElement(double y);

// Converts the whole source buffer into the whole target buffer. Attributes
// of one data type and equal quantization copy bytes (Buffer::CopyData);
// otherwise the source is mapped for reading and the target for discard-write.
absl::Status ConvertBuffer(const TensorAttr& source_attr, Buffer* source,
                           const TensorAttr& target_attr, Buffer* target);

// Converts bytes read as elements of the two data types (count = bytes /
// element size, rounded down). InvalidArgument "Unsupported conversion: <a>
// => <b>" when either type is invalid; nothing is written.
absl::Status ConvertBufferData(const TensorAttr& source_attr, absl::Span<const uint8_t> source,
                               const TensorAttr& target_attr, absl::Span<uint8_t> target);

// InvalidArgument "Src/dst element count mismatch: <n> != <m>" for spans of
// different lengths; otherwise converts every element by the mode of the two
// scales.
template <typename From, typename To>
absl::Status ConvertType(const TensorAttr& source_attr, absl::Span<const From> source,
                         const TensorAttr& target_attr, absl::Span<To> target);

// The three quantized modes; the spans must have equal lengths (a broken
// invariant otherwise: callers check).
template <typename From, typename To>
void QuantizeBuffer(absl::Span<const From> source, const QuantizationParams& target_qparams,
                    absl::Span<To> target);
template <typename From, typename To>
void DequantizeBuffer(const QuantizationParams& source_qparams, absl::Span<const From> source,
                      absl::Span<To> target);
template <typename From, typename To>
void RequantizeBuffer(const QuantizationParams& source_qparams, absl::Span<const From> source,
                      const QuantizationParams& target_qparams, absl::Span<To> target);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_BUFFER_CONVERSION_H_
