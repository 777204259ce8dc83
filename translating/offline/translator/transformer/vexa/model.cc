/*
 * Joins the encoder and the decoder into one runner: a batch of a supported shape goes through the
 * encoder, whose output tensors are passed straight to the decoder. One mutex covers the whole
 * pass, because those tensors live in the encoder's interpreter. An error that retires the
 * interpreters is kept and answers later runs.
 */
#include "translating/offline/translator/transformer/vexa/model.h"

#include <algorithm>
#include <utility>

namespace translating {
namespace offline {
namespace translator {
namespace transformer {

using ::tolvane::device::mt::embedded::Batch;

Model::Model(const hybrid::InferenceParams& params,
             std::unique_ptr<tflite::ExternalCpuBackendContext> context,
             std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder)
    : supported_batch_sizes_(params.supported_batch_sizes().begin(),
                             params.supported_batch_sizes().end()),
      supported_sequence_lengths_(params.supported_sequence_lengths().begin(),
                                  params.supported_sequence_lengths().end()),
      context_(std::move(context)),
      encoder_(std::move(encoder)),
      decoder_(std::move(decoder)) {
  // The parameters list the shapes in any order; both copies are sorted once here and not changed
  // afterwards, so shape checks need no lock.
  std::sort(supported_batch_sizes_.begin(), supported_batch_sizes_.end());
  std::sort(supported_sequence_lengths_.begin(), supported_sequence_lengths_.end());
}

absl::StatusOr<std::unique_ptr<base::MTModel>> Model::Create(const ResourceMap& handles,
                                                             const HybridModelParams& params) {
  // Encoder and decoder get the raw pointer. Moving the unique_ptr into the model leaves the
  // context at the same address, and `context_` is declared before both, so it is destroyed after
  // them.
  auto context = std::make_unique<tflite::ExternalCpuBackendContext>();
  absl::StatusOr<std::unique_ptr<Encoder>> encoder =
      Encoder::Create(handles, params, context.get());
  if (!encoder.ok()) return encoder.status();
  absl::StatusOr<std::unique_ptr<Decoder>> decoder =
      Decoder::Create(handles, params, context.get());
  if (!decoder.ok()) return decoder.status();
  return std::unique_ptr<base::MTModel>(new Model(params.inference_params(), std::move(context),
                                                  *std::move(encoder), *std::move(decoder)));
}

absl::StatusOr<std::unique_ptr<base::MTModel>> Model::Create(absl::string_view model_dir,
                                                             const HybridModelParams& params) {
  absl::StatusOr<ResourceMap> handles = hybrid::OpenMethodFiles(model_dir, params);
  if (!handles.ok()) return handles.status();
  return Create(*handles, params);
}

void Model::ReleaseWorkingMemory() {
  // Waits for a run in progress, whose decoder may still be reading tensors of an encoder
  // interpreter that would be dropped here.
  absl::MutexLock lock(&mutex_);
  encoder_->DropLargerThan(base::kKeptWorkingBytes);
  decoder_->DropLargerThan(base::kKeptWorkingBytes);
}

bool Model::IsSupportedBatchAndSeqLen(int batch_size, int sequence_length) const {
  return hybrid::IsSupportedShape(supported_batch_sizes_, supported_sequence_lengths_, batch_size,
                                  sequence_length);
}

absl::Status Model::Run(const Batch& batch, DecodedRows* output) {
  absl::MutexLock lock(&mutex_);
  const int b = batch.batch_size_ub();
  const int l = batch.sequence_length_ub();
  // An unsupported shape is refused before RunUnlessRetired, so it leaves `retired_` as it was and
  // gets its own error even on a retired model.
  if (!IsSupportedBatchAndSeqLen(b, l)) return hybrid::UnsupportedShapeError(b, l);
  return hybrid::RunUnlessRetired(&retired_, [&]() {
    // `encoded` points into the encoder's interpreter, so the decoder has to finish before the
    // encoder runs again; holding `mutex_` across both calls ensures this.
    absl::StatusOr<EncoderOutput> encoded = encoder_->Run(batch);
    if (!encoded.ok()) return encoded.status();
    return decoder_->Run(batch, encoded->keys, encoded->values, batch.paddings(), output);
  });
}

}  // namespace transformer
}  // namespace translator
}  // namespace offline
}  // namespace translating
