// Row kernels of the embedding network. In the float row kernels every
// addition is a fused multiply-add (the product kept exact), so the result
// is the same whether the processor's fused instruction or the C library
// computes it; the processor's instruction is used when it has one. The
// integer rows and the bound's sums below state what they guarantee.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FMA_KERNELS_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FMA_KERNELS_H_

#include <cstdint>

namespace nlp_brell {
namespace mobile {
namespace internal {

// out[k] = fma(w[k], v, out[k]) for k in [0, n).
void FmaRow(const float* w, float v, float* out, int n);

// FmaRow(rows[i], values[i], out, n) for i = 0 .. count - 1 in order, with
// the same result; the outputs stay in registers across the rows.
void FmaRows(const float* const* rows, const float* values, int count,
             float* out, int n);

// The sum of max(a[k], 0) * w[k] over k in [0, n), in an order that
// depends on the processor (the result may differ in the last bits from one
// processor to another; a caller needing one answer bounds the rounding).
float ReluDot(const float* a, const float* w, int n);

// Writes the indices k in [0, n) with values[k] > 0 (in increasing order)
// to `indices`, which must have room for n; returns how many.
int PositiveIndices(const float* values, int n, int* indices);

// out[k] = fma(float(bytes[k]) - 128, m, out[k]) for k in [0, n).
void FmaUint8Row(const unsigned char* bytes, float m, float* out, int n);

// Integer rows. A row of 8-bit weights is kept in blocks of 64 columns,
// each block permuted so that the vector kernel can interleave four rows
// with byte shuffles and still write its sums in column order: column m of
// a row sits at Int8RowPosition(m) (a permutation of every block onto
// itself, its own inverse).
int Int8RowPosition(int m);

// Whether DotInt8Rows runs on the processor's byte dot-product instructions
// (otherwise it is a plain loop, far slower than FmaRows).
bool HasFastInt8Rows();

// out[m] = sum over i of values[i] * rows[i][Int8RowPosition(m)] for m in
// [0, n), in exact integer arithmetic (the caller keeps every sum within
// int32: 255 * 127 * count < 2^31). `n` is a multiple of 64 and `count` of
// 4; the result does not depend on the processor.
void DotInt8Rows(const int8_t* const* rows, const uint8_t* values, int count,
                 int32_t* out, int n);

// Rounds the values a_k scales[k], a_k = max(x[k], 0) (0 for NaN), k in
// [0, n), to whole steps of one step s, the largest of them (in float) /
// 255: levels[k] in 0..255, each within s (0.5 + 1e-4) of a_k scales[k]
// taken exactly. Returns s; the rounding's distance D: the exact sum of
// |a_k scales[k] - s levels[k]| is at most D (1 + 2 g(n + 17)) + 1e-4 s P,
// with g(n) = n 2^-24 / (1 - n 2^-24) and P the number of positive x[k];
// and the weighted sum W of the a_k weights[k] (non-negative weights): the
// exact sum is at most W (1 + 2 g(n + 17)) (sums in float, in lanes). The
// step is -1 (levels not written) when the largest value is below 1e-30,
// too small to scale.
struct ByteLevels {
  float step = -1.0f;
  float distance = 0.0f;
  float weighted = 0.0f;
};
ByteLevels RoundToByteLevels(const float* x, const float* scales,
                             const float* weights, int n, uint8_t* levels);

// out[m] = float(bias[m] + step * sums[m]) for m in [0, n), computed in
// double (within two roundings of the exact value, g(2) relative).
void ScaleInt32Sums(const int32_t* sums, double step, const float* bias,
                    float* out, int n);

// The sum of weights[k] * x[k] over the k in [0, n) with x[k] > 0, in
// double in an order that depends on the processor (non-negative weights:
// within n 2^-53 relative of the exact sum).
double PositiveWeightedSum(const float* x, const double* weights, int n);

// The sum of weights[k] over the k in [0, n) with x[k] > floors[k], in
// double in an order that depends on the processor.
double WeightsAbove(const float* x, const double* floors,
                    const double* weights, int n);

}  // namespace internal
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FMA_KERNELS_H_
