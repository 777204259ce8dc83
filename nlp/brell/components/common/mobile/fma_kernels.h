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

// out[k] = fma(float(bytes[k]) - 128, m, out[k]) for k in [0, n).
void FmaUint8Row(const unsigned char* bytes, float m, float* out, int n);

}  // namespace internal
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FMA_KERNELS_H_
