// Vector kernels of the segmentation trainer. Each gives the same bits on
// every processor: no fused multiply-add, and sums in a fixed order.

#ifndef TOOLS_SEGMENTER_MODEL_TRAINING_KERNELS_H_
#define TOOLS_SEGMENTER_MODEL_TRAINING_KERNELS_H_

namespace segmenter_model {

// y[k] += a * x[k].
void Axpy(float a, const float* x, float* y, int n);

// The sum of a[k] * b[k]: eight running sums (k mod 8) combined pairwise,
// then the tail in order.
float Dot(const float* a, const float* b, int n);

// One Adam step over n parameters with gradients g (scaled by
// `gradient_scale`, then cleared): m = b1 m + (1-b1) g,
// v = b2 v + (1-b2) g^2, p -= step * m / (sqrt(v) + eps).
void AdamStep(float* p, float* g, float* m, float* v, int n,
              float gradient_scale, float step, float b1, float b2,
              float eps);

}  // namespace segmenter_model

#endif  // TOOLS_SEGMENTER_MODEL_TRAINING_KERNELS_H_
