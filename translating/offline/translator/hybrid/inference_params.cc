/*
 * Fills in and orders a model's shape lists in place; a second call changes nothing.
 */
#include "translating/offline/translator/hybrid/inference_params.h"

#include <algorithm>

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

void ProcessInferenceParams(InferenceParams* params) {
  // One entry in either list blocks both additions, so the other list can stay empty.
  if (!params->allow_dynamic_size() && params->supported_batch_sizes().empty() &&
      params->supported_sequence_lengths().empty()) {
    params->add_supported_batch_sizes(params->batch_size());
    params->add_supported_sequence_lengths(params->sequence_length());
  }
  // Each list is sorted on its own, so entries at equal indexes are not kept paired.
  std::sort(params->mutable_supported_batch_sizes()->begin(),
            params->mutable_supported_batch_sizes()->end());
  std::sort(params->mutable_supported_sequence_lengths()->begin(),
            params->mutable_supported_sequence_lengths()->end());
  // Overrides a false set in the model's own parameters.
  params->set_release_dynamic_tensors(true);
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
