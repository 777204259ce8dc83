#include "nlp/nmt/lstm/quantization.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "gemmlowp/public/gemmlowp.h"

namespace nlp {
namespace nmt {

void GetEightBitQuantParams(float real_min, float real_max, bool lhs, uint8_t* zero_point,
                            float* scale) {
  const float min = std::min(real_min, 0.0f);
  const float max = std::max(real_max, 0.0f);
  CHECK(min != max) << "real_min != real_max";
  const float lowest = lhs ? 1.0f : 0.0f;
  *scale = (max - min) / (lhs ? 254.0f : 255.0f);
  const float z = lowest - min / *scale;
  if (z < lowest) {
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

namespace {

template <typename BitDepthParams, typename Pipeline>
void RunGemm(const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor>& lhs,
             const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::ColMajor>& rhs,
             gemmlowp::MatrixMap<int32_t, gemmlowp::MapOrder::ColMajor>* result,
             int32_t lhs_offset, int32_t rhs_offset, const Pipeline& pipeline,
             gemmlowp::GemmContext* context) {
  gemmlowp::GemmWithOutputPipeline<uint8_t, int32_t, BitDepthParams>(
      context, lhs, rhs, result, lhs_offset, rhs_offset, pipeline);
}

template <typename Pipeline>
void RunGemm(bool lhs_nonzero,
             const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor>& lhs,
             const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::ColMajor>& rhs,
             gemmlowp::MatrixMap<int32_t, gemmlowp::MapOrder::ColMajor>* result,
             int32_t lhs_offset, int32_t rhs_offset, const Pipeline& pipeline,
             gemmlowp::GemmContext* context) {
  if (lhs_nonzero) {
    RunGemm<gemmlowp::L8R8WithLhsNonzeroBitDepthParams>(lhs, rhs, result, lhs_offset, rhs_offset,
                                                        pipeline, context);
  } else {
    RunGemm<gemmlowp::DefaultL8R8BitDepthParams>(lhs, rhs, result, lhs_offset, rhs_offset,
                                                 pipeline, context);
  }
}

}  // namespace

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
  const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor> lhs_map(lhs, m, k, k);
  const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::ColMajor> rhs_map(rhs, k, n, k);
  gemmlowp::MatrixMap<int32_t, gemmlowp::MapOrder::ColMajor> result(out, m, n, m);
  if (bias != nullptr) {
    using BiasVector = gemmlowp::VectorMap<const int32_t, gemmlowp::VectorShape::Col>;
    gemmlowp::OutputStageBiasAddition<BiasVector> bias_stage;
    bias_stage.bias_vector = BiasVector(bias, m);
    RunGemm(lhs_nonzero, lhs_map, rhs_map, &result, lhs_offset, rhs_offset,
            std::make_tuple(bias_stage), context);
  } else {
    RunGemm(lhs_nonzero, lhs_map, rhs_map, &result, lhs_offset, rhs_offset, std::make_tuple(),
            context);
  }
}

bool Gather(const Int32Matrix& table, const std::vector<int32_t>& ids, Int32Matrix* dest) {
  CHECK(dest != nullptr) << "dest";
  dest->resize(static_cast<Eigen::Index>(ids.size()), table.cols());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] < 0 || ids[i] >= table.rows()) return false;
    dest->row(static_cast<Eigen::Index>(i)) = table.row(ids[i]);
  }
  return true;
}

void Softmax(const FloatMatrix& logits, FloatMatrix* probs) {
  CHECK(probs != nullptr) << "probs";
  probs->resize(logits.rows(), logits.cols());
  if (logits.cols() == 0) return;
  for (Eigen::Index r = 0; r < logits.rows(); ++r) {
    probs->row(r) = (logits.row(r).array() - logits.row(r).maxCoeff()).exp();
    probs->row(r) *= 1.0f / probs->row(r).sum();
  }
}

}  // namespace nmt
}  // namespace nlp
