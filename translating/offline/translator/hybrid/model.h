// The hybrid model runner: translates a batch with an encoder model
// ("encoder_0") and a step decoder ("decoder_init_0", "decoder_step_0")
// on TensorFlow Lite, searched with the beam search. Its three
// interpreters share one CPU backend context. One runner serves one batch
// at a time (Run holds its lock); the translator gives each worker its own.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_MODEL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_MODEL_H_

#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"
#include "translating/offline/translator/base/mt_model.h"
#include "translating/offline/translator/hybrid/decoder.h"
#include "translating/offline/translator/hybrid/encoder.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

class Model : public base::MTModel {
 public:
  // From the files of the method-to-file map, by file name. The inference
  // parameters are expected normalized (ProcessInferenceParams).
  static absl::StatusOr<std::unique_ptr<base::MTModel>> Create(const ResourceMap& handles,
                                                               const HybridModelParams& params);
  // Opens every file of the method-to-file map from `model_dir` first.
  static absl::StatusOr<std::unique_ptr<base::MTModel>> Create(absl::string_view model_dir,
                                                               const HybridModelParams& params);

  // The failed-check error "IsSupportedBatchAndSeqLen(...)" for a batch
  // shape the model does not list; otherwise the encoder's and decoder's
  // results.
  absl::Status Run(const tolvane::device::mt::embedded::Batch& batch, DecodedRows* output) override;

  // True when each supported list is empty or holds the value.
  bool IsSupportedBatchAndSeqLen(int batch_size, int sequence_length) const;

 private:
  Model(const InferenceParams& params, std::unique_ptr<tflite::ExternalCpuBackendContext> context,
        std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder);

  std::vector<int32_t> supported_batch_sizes_;
  std::vector<int32_t> supported_sequence_lengths_;
  std::unique_ptr<tflite::ExternalCpuBackendContext> context_;
  std::unique_ptr<Encoder> encoder_;
  std::unique_ptr<Decoder> decoder_;
  absl::Mutex mutex_;
  // The error that retired the interpreters (see RunUnlessRetired).
  absl::Status retired_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_MODEL_H_
