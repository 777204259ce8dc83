// The runtime-based translation model: an encoder and a step decoder whose
// pipelines run on the inference runtime, both on one shared scheduler.
// Run encodes a batch, then decodes it from the encodings, which live only
// for that call. The encoder and the decoder each serialize their runs on
// their own mutex; the model adds no lock. The offline translator gives
// every worker its own model on its own scheduler.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_MODEL_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_MODEL_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/decoded_sequence.h"
#include "tolvane/device/mt/embedded/decoder.h"
#include "tolvane/device/mt/embedded/encoder.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

class Model {
 public:
  // Creates and loads the encoder, then the decoder, from the pipeline files
  // in `model_dir`. The first failure is returned and nothing is kept.
  static absl::StatusOr<std::unique_ptr<Model>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      absl::string_view model_dir);
  // The same from file handles by file name; an empty map means the
  // directory form with an empty directory.
  static absl::StatusOr<std::unique_ptr<Model>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      const ResourceMap& files);

  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  // Releases the encoder, then the decoder.
  ~Model();

  // Encodes and decodes the batch (see Decoder::Run for the output). A batch
  // without sequences, or whose longest sequence is empty, is OK and leaves
  // `output` alone; so does any failure, which is the encoder's or the
  // decoder's status.
  absl::Status Run(const Batch& batch, std::vector<std::vector<DecodedSequence>>* output);

 private:
  Model(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
        std::string model_dir, ResourceMap resources);

  absl::Status Load();

  std::shared_ptr<inference::Scheduler> scheduler_;
  const TranslationModelSpec spec_;
  const std::string model_dir_;
  const ResourceMap resources_;
  std::unique_ptr<Encoder> encoder_;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_MODEL_H_
