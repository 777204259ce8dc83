#include "nlp/brell/components/common/mobile/fma_kernels.h"

#include <cmath>

namespace nlp_brell {
namespace mobile {
namespace internal {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define BRELL_HAVE_FMA_CLONE 1

__attribute__((target("avx2,fma"))) void FmaRowFused(const float* w, float v,
                                                      float* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = __builtin_fmaf(w[k], v, out[k]);
}

__attribute__((target("avx2,fma"))) void FmaUint8RowFused(
    const unsigned char* bytes, float m, float* out, int n) {
  for (int k = 0; k < n; ++k) {
    out[k] = __builtin_fmaf(static_cast<float>(static_cast<int>(bytes[k]) - 128),
                            m, out[k]);
  }
}

bool CpuHasFma() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
}
#endif

}  // namespace

void FmaRow(const float* w, float v, float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return FmaRowFused(w, v, out, n);
#endif
  for (int k = 0; k < n; ++k) out[k] = std::fma(w[k], v, out[k]);
}

void FmaUint8Row(const unsigned char* bytes, float m, float* out, int n) {
#ifdef BRELL_HAVE_FMA_CLONE
  if (CpuHasFma()) return FmaUint8RowFused(bytes, m, out, n);
#endif
  for (int k = 0; k < n; ++k) {
    out[k] =
        std::fma(static_cast<float>(static_cast<int>(bytes[k]) - 128), m, out[k]);
  }
}

}  // namespace internal
}  // namespace mobile
}  // namespace nlp_brell
