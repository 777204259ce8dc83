// Row kernels of the embedding network. Every addition is a fused
// multiply-add (the product kept exact), so the result is the same whether
// the processor's fused instruction or the C library computes it; the
// processor's instruction is used when it has one.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FMA_KERNELS_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FMA_KERNELS_H_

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

}  // namespace internal
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FMA_KERNELS_H_
