// The step decoder of the runtime-based translation model: turns a batch's
// source encodings into finished translations (word ids with attention) by a
// beam search over a decoder that runs as three inference pipelines:
//
//   "decoder_init_0"            feeds "src_enc" (the encodings) and
//                               "src_enc_padding" (the batch's paddings, in
//                               the batch's layout); its fetches seed the
//                               step pipeline's inputs of the same names.
//   "decoder_step_embed_ids_0"  feed "step_ids" [H, 1] (the words of the
//                               step), fetch "embs".
//   "decoder_step_0"            feed "embs" (the embedding pipeline's
//                               fetch, handed over in the runtime), fetches
//                               "log_probs" (H x V values) and "atten_probs"
//                               (H x max_sequence_length values); its state
//                               edges carry the recurrent state.
//
// H is the beam search's slot count (max_batch_size x beam_size) in its slot
// order: slot j x B + r holds the j-th hypothesis of batch row r. Each step
// runs the embedding run, the hand-over of "embs" and the step run as one
// submission with one wait; the recurrent state never leaves the runtime:
// between steps every state edge is gathered along axis 0 by the beam
// search's back-pointers, and only "log_probs" and "atten_probs" are read
// back. The first step also runs the init pipeline and hands its state over.
//
// The shapes of every tensor are the model's, so the work of a first step and
// of a later step is recorded once (Scheduler::RunRecorded) and replayed by
// every step of every run: the step's words are written into "step_ids" and
// the back-pointers into a tensor that the state gathers load, both before
// the step runs.
//
// What the pipelines must provide is checked when the decoder loads, so a
// model package that does not fit fails there with a status instead of
// reading or writing out of bounds later:
//   - the feeds and fetches above exist;
//   - "step_ids" has shape [H, 1] and 32-bit elements (the words are
//     written as int32); the two "embs" tensors have one shape;
//   - "log_probs" holds H x V values (V >= 1), "atten_probs" exactly
//     H x max_sequence_length;
//   - every state edge of the step pipeline has the slot on axis 0: its fetch
//     at least H rows (the back-pointers index them), its feed exactly H
//     rows and the same inner shape;
//   - every state input that the init pipeline seeds gets at least
//     max_batch_size rows of the same type and inner shape (the first step
//     spreads row r over the slots of row r) and fits the step's tensor.
// The model parameters are checked too: max_batch_size and
// max_sequence_length make a valid batch, the beam search runs
// max_batch_size rows with at least one hypothesis each, the decode-length
// ratio is not negative.
//
// Step bound. A run takes at most (longest source sequence) x
// decode_length_ratio steps, and no more than DecodeStepBound
// (decode_limits.h) allows for that sequence, nor than the beam search can keep
// within its storage budget (ops::BeamSearch::kMaxStorageBytes) for H slots
// whose attention rows have max_sequence_length entries: a package cannot
// make a run allocate without bound. A model whose single step does not fit
// that budget is refused at load.
//
// Load, Run and the projected-encodings operations hold the decoder's mutex;
// the scheduler is shared with the encoder.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_DECODER_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/inference_session_encoder.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/recorded_submission.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/inference/tensor.h"
#include "tolvane/device/inference/tensor_attr.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/decoded_sequence.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

inline constexpr char kDecoderInitPipeline[] = "decoder_init_0";
inline constexpr char kDecoderEmbedPipeline[] = "decoder_step_embed_ids_0";
inline constexpr char kDecoderStepPipeline[] = "decoder_step_0";

class Decoder {
 public:
  // Opens the pipelines from files in `model_dir`.
  static absl::StatusOr<std::unique_ptr<Decoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      absl::string_view model_dir);
  // Takes the handles of the files of the model's "decoder_" pipelines from
  // `files`; when none of them is there, opens them from the working
  // directory as the directory form with an empty directory does.
  static absl::StatusOr<std::unique_ptr<Decoder>> Create(
      std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
      const ResourceMap& files);

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder();

  // Decodes the batch from its encodings (shaped as the init pipeline's
  // "src_enc", the same number of elements). A batch without sequences, or
  // whose longest sequence is empty, returns OK at once and leaves `output`
  // alone. Otherwise, on success, `output` holds one list per sequence of
  // the batch (rows beyond the sequence count give nothing), each with the
  // row's finished hypotheses best first; on error it is left unchanged.
  // InvalidArgument "Max batch size does not match: <bound> in batch but
  // <max_batch_size> in model." for a batch of another row bound, and for a
  // sequence longer than max_sequence_length.
  absl::Status Run(const Batch& batch, const inference::Tensor& encodings,
                   std::vector<std::vector<DecodedSequence>>* output);

  // The attributes of the init pipeline's "src_enc".
  absl::StatusOr<inference::TensorAttr> DescribeProjectedEncodingsTensor();
  // A tensor of those attributes from the init session's allocator holding
  // `values` (quantized as the attributes say); one value per element.
  absl::StatusOr<std::unique_ptr<inference::Tensor>> CreateProjectedEncodingsTensor(
      absl::Span<const float> values);

  // The most steps a run may take whatever its sequences (see Step bound).
  int32_t max_steps_cap() const { return max_steps_cap_; }

 private:
  Decoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
          std::string model_dir, ResourceMap resources);

  absl::Status Load();
  absl::Status CheckParams();
  absl::Status CheckSessions() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  absl::Status Decode(const Batch& batch, const inference::Tensor& encodings,
                      std::vector<std::vector<DecodedSequence>>* output)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The work of one step; the first step's begins with the init run and the
  // hand-over of its state.
  absl::StatusOr<std::unique_ptr<inference::CommandEncoder>> RecordStep(bool first)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  std::shared_ptr<inference::Scheduler> scheduler_;
  const TranslationModelSpec spec_;
  const std::string model_dir_;
  const ResourceMap resources_;
  // From the model settings, set by CheckParams.
  int32_t num_hyps_ = 0;
  int32_t max_steps_cap_ = 0;
  absl::Mutex mutex_;
  std::unique_ptr<inference::InferenceSessionEncoder> init_session_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<inference::InferenceSessionEncoder> embed_session_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<inference::InferenceSessionEncoder> step_session_ ABSL_GUARDED_BY(mutex_);
  // The back-pointers of the next step (int32 [H]), loaded by its gathers.
  std::unique_ptr<inference::Tensor> back_pointers_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<inference::RecordedSubmission> first_step_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<inference::RecordedSubmission> next_step_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_DECODER_H_
