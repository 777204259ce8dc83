// The transformer model runner: an encoder model ("encode") and a decoder
// model ("decode_step") with key and value caches, on TensorFlow Lite,
// sharing one CPU backend context. Same interface and shape rules as the
// hybrid runner; one hypothesis per row.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_MODEL_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_MODEL_H_

#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "translating/offline/translator/base/mt_model.h"
#include "translating/offline/translator/transformer/vexa/decoder.h"
#include "translating/offline/translator/transformer/vexa/encoder.h"

namespace translating {
namespace offline {
namespace translator {
namespace transformer {

class Model : public base::MTModel {
 public:
  static absl::StatusOr<std::unique_ptr<base::MTModel>> Create(const ResourceMap& handles,
                                                               const HybridModelParams& params);
  static absl::StatusOr<std::unique_ptr<base::MTModel>> Create(absl::string_view model_dir,
                                                               const HybridModelParams& params);

  absl::Status Run(const tolvane::device::mt::embedded::Batch& batch, DecodedRows* output) override;

  // Drops the encoder's and decoder's interpreters of more than
  // kKeptWorkingBytes.
  void ReleaseWorkingMemory() override;

  bool IsSupportedBatchAndSeqLen(int batch_size, int sequence_length) const;

 private:
  Model(const hybrid::InferenceParams& params,
        std::unique_ptr<tflite::ExternalCpuBackendContext> context,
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

}  // namespace transformer
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_MODEL_H_
