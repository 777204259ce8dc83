/*
 * Joins an encoder and a decoder into one translation step. Both Create overloads build the object
 * first and then call Load, which makes the two runners from in-memory files or from a model
 * directory; a caller gets a model only if both loaded. Run passes the encoder's encodings
 * straight to the decoder.
 */
#include "tolvane/device/mt/embedded/model.h"

#include <utility>

#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

Model::Model(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
             std::string model_dir, ResourceMap resources)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      resources_(std::move(resources)) {}

Model::~Model() {
  // Releases the runners before any member is destroyed, while the scheduler, spec and resources
  // they were created with still exist in this object.
  encoder_.reset();
  decoder_.reset();
}

absl::StatusOr<std::unique_ptr<Model>> Model::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    absl::string_view model_dir) {
  std::unique_ptr<Model> model(
      new Model(std::move(scheduler), std::move(spec), std::string(model_dir), {}));
  // On failure the unique_ptr destroys the partly loaded model, including an encoder that was
  // already created.
  TOLVANE_RETURN_IF_ERROR(model->Load());
  return model;
}

absl::StatusOr<std::unique_ptr<Model>> Model::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    const ResourceMap& files) {
  std::unique_ptr<Model> model(new Model(std::move(scheduler), std::move(spec), "", files));
  TOLVANE_RETURN_IF_ERROR(model->Load());
  return model;
}

absl::Status Model::Load() {
  // Files in memory take precedence; the directory is used only when the map is empty.
  if (!resources_.empty()) {
    TOLVANE_ASSIGN_OR_RETURN(encoder_, Encoder::Create(scheduler_, spec_, resources_));
    TOLVANE_ASSIGN_OR_RETURN(decoder_, Decoder::Create(scheduler_, spec_, resources_));
  } else {
    TOLVANE_ASSIGN_OR_RETURN(encoder_, Encoder::Create(scheduler_, spec_, model_dir_));
    TOLVANE_ASSIGN_OR_RETURN(decoder_, Decoder::Create(scheduler_, spec_, model_dir_));
  }
  return absl::OkStatus();
}

absl::Status Model::Run(const Batch& batch, std::vector<std::vector<DecodedSequence>>* output) {
  EncodedBatch encoded;
  TOLVANE_RETURN_IF_ERROR(encoder_->Run(batch, &encoded));
  // For an empty batch `output` stays as the caller passed it.
  if (encoded.encodings == nullptr) {
    // The encoder returns without encodings only for a batch with nothing
    // to encode, which the decoder skips as well.
    if (batch.size() == 0 || batch.max_length() == 0) return absl::OkStatus();
    return absl::InternalError("The encoder returned no encodings");
  }
  return decoder_->Run(batch, *encoded.encodings, output);
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
