// 8-bit arithmetic of the first-generation LSTM decoder: the quantization
// rules, the integer matrix product, and the float helpers its layers share
// (row gather, row softmax).
//
// Quantization maps a real value r to a byte q with r ~ scale * (q - zero
// point). The parameters come from a real range [min, max], which is widened
// to hold 0. With the lhs flag the byte 0 is reserved (values 1-255), which
// is what the product's faster kernel asks of its left operand; weights are
// quantized that way, activations are not.
//
// All matrices are dense, row-major Eigen matrices. Every function writes
// only its output arguments, so they may run on several threads at once as
// long as each thread passes its own outputs and gemmlowp context.
#ifndef NLP_NMT_LSTM_QUANTIZATION_H_
#define NLP_NMT_LSTM_QUANTIZATION_H_

#include <cstdint>
#include <vector>

#include "Eigen/Core"

namespace gemmlowp {
class GemmContext;
}  // namespace gemmlowp

namespace nlp {
namespace nmt {

using FloatMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Int32Matrix = Eigen::Matrix<int32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// One value per batch row.
using FloatVector = Eigen::VectorXf;

// The zero point and scale of the range [real_min, real_max] (both in single
// precision). A range that is a single point cannot be quantized: callers
// check that first (a failed check ends the process).
void GetEightBitQuantParams(float real_min, float real_max, bool lhs, uint8_t* zero_point,
                            float* scale);

// out[i] = round(values[i] / scale) + zero_point (halves away from zero),
// clamped to [lhs ? 1 : 0, 255]. `scale` must be positive.
void QuantizeFloatsToUint8(const float* values, int32_t count, uint8_t zero_point, float scale,
                           bool lhs, uint8_t* out);

// out[i] = values[i] * scale.
void DequantizeIntsToFloat(const int32_t* values, int32_t count, float scale, float* out);

// out(r, c) = sum_i (lhs(r, i) + lhs_offset) * (rhs(i, c) + rhs_offset)
//             [+ bias[r]]
// lhs: m x k bytes, row-major; rhs: k x n bytes, column-major (each column
// is k contiguous bytes); out: m x n int32, column-major (n runs of m
// values). `bias` (m values) may be null. With `lhs_nonzero` every left byte
// must lie in 1-255, which lets the product use its faster kernel. The sums
// must fit in int32: callers keep k * 255 * 255 (plus the bias) below 2^31.
void EightBitIntGemmInt32(int32_t m, int32_t n, int32_t k, const uint8_t* lhs, int32_t lhs_offset,
                          const uint8_t* rhs, int32_t rhs_offset, const int32_t* bias,
                          bool lhs_nonzero, gemmlowp::GemmContext* context, int32_t* out);

// dest = the rows of `table` named by `ids`, in order. False at the first id
// outside the table (dest is then partly filled); true otherwise, also for
// no ids.
bool Gather(const Int32Matrix& table, const std::vector<int32_t>& ids, Int32Matrix* dest);

// Row-wise softmax: subtract the row maximum, exponentiate, scale by 1 / sum.
void Softmax(const FloatMatrix& logits, FloatMatrix* probs);

}  // namespace nmt
}  // namespace nlp

#endif  // NLP_NMT_LSTM_QUANTIZATION_H_
