/*
 * Converts floats to bytes and back, multiplies byte matrices into 32-bit sums, and provides the
 * row gather and softmax. A caller first derives a zero point and scale from a range, quantizes
 * with them, and passes the negated zero points to the product as offsets. The product handles
 * empty shapes itself and hands the rest to the build that suits the CPU.
 */
#include "nlp/nmt/lstm/quantization.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

#include "gemmlowp/public/gemmlowp.h"
#include "nlp/nmt/lstm/eight_bit_gemm.h"

namespace nlp {
namespace nmt {

void GetEightBitQuantParams(float real_min, float real_max, bool lhs, uint8_t* zero_point,
                            float* scale) {
  // Widening to include 0 keeps the zero point inside the byte range: [0.5, 2] is treated as [0,
  // 2].
  const float min = std::min(real_min, 0.0f);
  const float max = std::max(real_max, 0.0f);
  CHECK(min != max) << "real_min != real_max";
  // With byte 0 reserved, 1 to 255 leaves 254 steps. For [-1, 1] the scale is 2 / 254 and the zero
  // point 1 + 127 = 128.
  const float lowest = lhs ? 1.0f : 0.0f;
  *scale = (max - min) / (lhs ? 254.0f : 255.0f);
  const float z = lowest - min / *scale;
  // A range too narrow for a scale (one that underflows to 0) gives no zero
  // point (0 / 0): it goes to the low end, as a zero point below it does.
  if (!(z >= lowest)) {
    *zero_point = static_cast<uint8_t>(lowest);
  } else if (z > 255.0f) {
    *zero_point = 255;
  } else {
    *zero_point = static_cast<uint8_t>(std::round(z));
  }
}

void QuantizeFloatsToUint8(const float* values, int32_t count, uint8_t zero_point, float scale,
                           bool lhs, uint8_t* out) {
  CHECK(scale > 0.0f) << "dequant_factor > 0.0";
  const float lowest = lhs ? 1.0f : 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    float q = std::round(values[i] / scale) + static_cast<float>(zero_point);
    // Clamped in float, before the conversion; a NaN goes to the low end.
    if (!(q >= lowest)) {
      q = lowest;
    } else if (q > 255.0f) {
      q = 255.0f;
    }
    out[i] = static_cast<uint8_t>(q);
  }
}

void DequantizeIntsToFloat(const int32_t* values, int32_t count, float scale, float* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(values[i]) * scale;
}

void EightBitIntGemmInt32(int32_t m, int32_t n, int32_t k, const uint8_t* lhs, int32_t lhs_offset,
                          const uint8_t* rhs, int32_t rhs_offset, const int32_t* bias,
                          bool lhs_nonzero, gemmlowp::GemmContext* context, int32_t* out) {
  CHECK(m >= 0 && n >= 0 && k >= 0);
  if (m == 0 || n == 0) return;
  if (k == 0) {
    // An empty sum: the product has nothing to run.
    for (int32_t c = 0; c < n; ++c) {
      for (int32_t r = 0; r < m; ++r) out[c * m + r] = bias != nullptr ? bias[r] : 0;
    }
    return;
  }
  const internal::EightBitGemmArgs args{m,   n,          k,    lhs,         lhs_offset,
                                        rhs, rhs_offset, bias, lhs_nonzero, out};
  if (internal::HasSse41Gemm()) {
    // The SSE4.1 build has its own context type, so only the thread limit is carried over from the
    // caller's context.
    internal::EightBitGemmSse41(args, context->max_num_threads());
  } else {
    internal::EightBitGemmPortable(args, context);
  }
}

bool Gather(const Int32Matrix& table, const std::vector<int32_t>& ids, Int32Matrix* dest) {
  CHECK(dest != nullptr) << "dest";
  dest->resize(static_cast<Eigen::Index>(ids.size()), table.cols());
  for (size_t i = 0; i < ids.size(); ++i) {
    // Checked before the row is read; on failure the rows from i on keep whatever resize left in
    // them.
    if (ids[i] < 0 || ids[i] >= table.rows()) return false;
    dest->row(static_cast<Eigen::Index>(i)) = table.row(ids[i]);
  }
  return true;
}

void Softmax(const FloatMatrix& logits, FloatMatrix* probs) {
  CHECK(probs != nullptr) << "probs";
  probs->resize(logits.rows(), logits.cols());
  // Eigen's maxCoeff() needs at least one element, so rows without columns stop here.
  if (logits.cols() == 0) return;
  for (Eigen::Index r = 0; r < logits.rows(); ++r) {
    // The largest exponent becomes 0, so for finite logits no term overflows and the sum is at
    // least 1.
    probs->row(r) = (logits.row(r).array() - logits.row(r).maxCoeff()).exp();
    probs->row(r) *= 1.0f / probs->row(r).sum();
  }
}

}  // namespace nmt
}  // namespace nlp
