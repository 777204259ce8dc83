// "RandomUniform", a custom TensorFlow Lite operator: fills its output with
// pseudo-random values drawn uniformly from [0, 1].
//
//   input 0   int32 [k], constant: the output's k dimensions (each 0 or more,
//             at most 2^22 elements in all: what one step may draw)
//   output 0  float32 values r from 0 to 1, or uint8 with scale > 0 and zero
//             point z in [0, 255]: trunc(r * (hi - z) + z) with
//             hi = min(z + trunc(1 / scale), 255), values from z to hi - 1
//             (hi only when r is 1)
//
// Every node draws from a generator of its own, seeded with 3735928559 each
// time the node is prepared: a node that is prepared again repeats its
// sequence, and nodes of different interpreters never share or disturb each
// other's state (nor the C library's generator). The shape must be a constant
// (or empty, for a rank-0 output) so that the output's size is fixed when
// tensors are allocated; a shape fed at run time is refused when the node is
// prepared.
//
// Add it to a resolver as resolver.AddCustom("RandomUniform",
// tolvane::ops::Register_RANDOM_UNIFORM(), 1).
#ifndef TOLVANE_DEVICE_OPS_RANDOM_UNIFORM_H_
#define TOLVANE_DEVICE_OPS_RANDOM_UNIFORM_H_

#include "tensorflow/lite/core/c/common.h"

namespace tolvane {
namespace ops {

// The process-wide registration (init, free, prepare, invoke); never null.
TfLiteRegistration* Register_RANDOM_UNIFORM();

}  // namespace ops
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_OPS_RANDOM_UNIFORM_H_
