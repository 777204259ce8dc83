#include "tools/segmenter_model/training_kernels.h"

#include <cmath>

namespace segmenter_model {

// Not in a thread-sanitized build: GCC instruments the clones' resolver too,
// which the dynamic loader runs before the sanitizer's runtime is set up, so
// the program would crash while it is loaded.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define TRAINING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TRAINING_CLONES
#endif

TRAINING_CLONES void Axpy(float a, const float* x, float* y, int n) {
  for (int k = 0; k < n; ++k) y[k] = y[k] + a * x[k];
}

TRAINING_CLONES float Dot(const float* a, const float* b, int n) {
  float s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    for (int l = 0; l < 8; ++l) s[l] = s[l] + a[k + l] * b[k + l];
  }
  float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
  for (; k < n; ++k) sum = sum + a[k] * b[k];
  return sum;
}

TRAINING_CLONES void AdamStep(float* p, float* g, float* m, float* v, int n,
                              float gradient_scale, float step, float b1,
                              float b2, float eps) {
  const float c1 = 1.0f - b1;
  const float c2 = 1.0f - b2;
  for (int k = 0; k < n; ++k) {
    const float grad = g[k] * gradient_scale;
    m[k] = b1 * m[k] + c1 * grad;
    v[k] = b2 * v[k] + c2 * (grad * grad);
    p[k] = p[k] - step * m[k] / (std::sqrt(v[k]) + eps);
    g[k] = 0.0f;
  }
}

}  // namespace segmenter_model
