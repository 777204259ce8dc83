// Normalization of a model's inference parameters, applied once to the
// model parameters before any TensorFlow Lite runner is created.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INFERENCE_PARAMS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INFERENCE_PARAMS_H_

#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// In place:
//  1. when allow_dynamic_size is false and both supported lists are empty,
//     batch_size goes into supported_batch_sizes and sequence_length into
//     supported_sequence_lengths (unset: 1 and 0);
//  2. both lists are sorted ascending (duplicates stay);
//  3. release_dynamic_tensors is set to true.
// A model stays dynamically sized (accepts every shape) exactly when it
// lists no shapes and leaves allow_dynamic_size at its default, true.
void ProcessInferenceParams(InferenceParams* params);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INFERENCE_PARAMS_H_
