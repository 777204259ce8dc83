// The step decoder of the hybrid runner: two TensorFlow Lite signatures,
// "decoder_init_0" (run once per batch) and "decoder_step_0" (run once per
// output position), searched with the beam search.
//
// B is the batch's row bound, L its length bound, H the hypotheses per
// row (beam_size), E the encoding width and D the recurrent state width.
// Slots follow the beam search's order: row s of a {H x B, ...} tensor
// belongs to hypothesis slot s, and slot s to batch row s mod B.
//
// "decoder_init_0":
//   in  "feeds:src_encs:00"             the encodings, {B, L, E} batch-major
//                                       or {L, B, E}; rank 3 in the model
//   in  "feeds:src_enc_paddings:00"     float32 {B, L} / {L, B}
//   in  "feeds:num_hyps:00"             {H x B}; only its shape is set
//   out "atten_init:source_contexts:00" required unless batch-major
//   out "atten_init:source_vecs:00"     optional ("hybridv2" models lack it
//                                       and use the encodings instead)
//   out "beam_state:atten_context:00"   the first attention context
// "decoder_step_0":
//   in/out "beam_state:atten_context:00"  float32 {H x B, E}
//   in/out every other "beam_state..."    float32 {H x B, D}; the input
//                                         "beam_state:rnn_state_0_c:00" must
//                                         exist with rank 2
//   in  "feeds:step_ids:00"               int32 {H x B, 1}
//   in  "atten_init:source_padding:00"    float32 {B, L} / {L, B}
//   in  "atten_init:source_vecs:00"       {B, L, D} / {L, B, D}
//   in  "atten_init:source_contexts:00"   {B, L, E}
//   out "fetches:atten_probs:00"          float32, H x B x L values
//   out "fetches:log_probs:00"            float32, H x B x V values
// Between steps every slot's states continue from its parent slot's.
//
// Each batch shape {B, H, L} runs on a pair of interpreters prepared for it
// (shaped_interpreters.h).
//
// What the model gives is checked after every allocation and invocation:
// tensor types, element counts of everything copied in or read out, state
// outputs shaped like their inputs. Sizes the package chooses are bounded
// (interpreter_util.h).
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DECODER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/decoded_sequence.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"
#include "tolvane/device/ops/beam_search.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"
#include "translating/offline/translator/hybrid/shaped_interpreters.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

inline constexpr char kInitMethod[] = "decoder_init_0";
inline constexpr char kStepMethod[] = "decoder_step_0";
inline constexpr char kInitEncodings[] = "feeds:src_encs:00";
inline constexpr char kInitPaddings[] = "feeds:src_enc_paddings:00";
inline constexpr char kInitNumHyps[] = "feeds:num_hyps:00";
inline constexpr char kSourceContext[] = "atten_init:source_contexts:00";
inline constexpr char kSourceVecs[] = "atten_init:source_vecs:00";
inline constexpr char kAttenContext[] = "beam_state:atten_context:00";
inline constexpr char kStepIds[] = "feeds:step_ids:00";
inline constexpr char kSourcePaddings[] = "atten_init:source_padding:00";
inline constexpr char kAttenProbs[] = "fetches:atten_probs:00";
inline constexpr char kLogProbs[] = "fetches:log_probs:00";
inline constexpr char kRnnCState0[] = "beam_state:rnn_state_0_c:00";

using DecodedRows = std::vector<std::vector<tolvane::device::mt::embedded::DecodedSequence>>;

// Appends to `output` one vector per filled row of the batch: its finished
// hypotheses best first, with score, ids and attention rows.
void AppendDecodedRows(const std::vector<std::vector<tolvane::device::ops::Hypothesis>>& top,
                       int filled_rows, DecodedRows* output);

class Decoder {
 public:
  static absl::StatusOr<std::unique_ptr<Decoder>> Create(
      const ResourceMap& handles, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes the batch from the encoder's `encodings` and the padding flags
  // in the model's layout (B x L values) and appends one entry per filled
  // row to `output` (only once the search has ended).
  absl::Status Run(const tolvane::device::mt::embedded::Batch& batch, const TfLiteTensor& encodings,
                   absl::Span<const float> paddings, DecodedRows* output);

  // Makes the pair of interpreters prepared for a batch shape current: on
  // first use, sizes both interpreters' inputs for it and allocates them,
  // then checks what Run copies in.
  absl::Status ResizeAndAllocateTensors(int batch_size, int num_hyps_per_beam, int source_length);
  // Zeroes every state input.
  void ResetStates();
  // Row k of every state input becomes row parents[k] of the state output
  // of the same name. InvalidArgument (nothing copied) when a state output
  // is not shaped like its input or a parent is out of range.
  absl::Status ShuffleAndCopyStates(absl::Span<const int32_t> parents);

  void TakeOwnership(const std::string& file_name,
                     std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> handle);

  int encoder_model_dim() const { return encoder_model_dim_; }
  int decoder_model_dim() const { return decoder_model_dim_; }
  const std::vector<std::string>& state_names() const { return state_names_; }
  // The current step interpreter, for tests that look at states.
  tflite::Interpreter* step_interpreter() { return step_interpreters_->current(); }

 private:
  struct State {
    int input = -1;
    int output = -1;
    int width = 0;
  };

  Decoder() = default;
  absl::Status CheckStates() const;

  int encoder_model_dim_ = 0;
  int decoder_model_dim_ = 0;
  bool batch_major_ = false;
  std::vector<std::string> state_names_;
  DecoderParams params_;
  absl::Mutex mutex_;
  ResourceMap file_handles_;
  std::unique_ptr<tflite::FlatBufferModel> init_model_;
  std::unique_ptr<tflite::FlatBufferModel> step_model_;
  std::unique_ptr<ShapedInterpreters> init_interpreters_;
  std::unique_ptr<ShapedInterpreters> step_interpreters_;

  // Primary-subgraph indices of the signature tensors.
  int init_encodings_ = -1;
  int init_paddings_ = -1;
  int init_num_hyps_ = -1;
  int init_contexts_out_ = -1;  // -1 when absent
  int init_vecs_out_ = -1;      // -1 for hybridv2 models
  int init_atten_context_out_ = -1;
  int step_ids_ = -1;
  int step_paddings_ = -1;
  int step_vecs_ = -1;
  int step_contexts_ = -1;
  int step_atten_probs_ = -1;
  int step_log_probs_ = -1;
  std::vector<State> states_;  // parallel to state_names_
};

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DECODER_H_
