// Loads arbitrary bytes as "translation_model.pb" and, when the checks
// accept the spec, builds the batches its runners would get and derives
// their decode-step limits. Any input must end in a refusal or complete
// batches: never a crash, a failed check or an oversized allocation.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/translation_model_spec_util.h"

namespace embedded = tolvane::device::mt::embedded;

namespace {

void Fill(embedded::Batch* batch, const std::string& input) {
  for (int s = 0; s < batch->batch_size_ub() && s < 4; ++s) {
    std::vector<int32_t> ids(static_cast<size_t>(s) * 7 + 1, s);
    batch->AddSequence({"w"}, ids);
  }
  batch->AddSequencesFromText(input.substr(0, 256));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const absl::StatusOr<embedded::TranslationModelSpec> spec =
      embedded::LoadTranslationModelSpec(input);
  if (!spec.ok()) return 0;
  if (spec->has_metadata()) embedded::ModelLoadLogLine(spec->metadata());
  if (spec->has_model_params()) {
    const embedded::TranslationModelParams& params = spec->model_params();
    embedded::Batch batch(params.max_sequence_length(), params.max_batch_size(),
                          !params.keep_source_order(), /*time_major=*/true);
    Fill(&batch, input);
    static_cast<void>(embedded::MaxDecodeSteps(params.decoder_params(), batch.max_length()));
    return 0;
  }
  const auto& hybrid = spec->hybrid_model_params();
  auto inference = hybrid.inference_params();
  embedded::NormalizeInferenceParams(&inference);
  for (int sentences = 1; sentences <= 9; sentences += 4) {
    const absl::StatusOr<embedded::BatchBounds> bounds =
        embedded::HybridBatchBounds(inference, sentences, sentences * 11);
    if (!bounds.ok()) continue;
    embedded::Batch batch(bounds->sequence_length_ub, bounds->batch_size_ub, false, false);
    Fill(&batch, input);
    static_cast<void>(embedded::MaxDecodeSteps(hybrid.decoder_params(), bounds->sequence_length_ub));
  }
  return 0;
}
