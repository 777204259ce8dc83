// The decoder of the transformer runner: one TensorFlow Lite signature,
// "decode_step", run once per output position with self-attention caches
// kept in its input tensors. The beam search's hypothesis slots are the
// step model's rows: with beam_size K and a batch of B rows the model runs
// on B x K rows, slot j * B + r holding the j-th hypothesis of batch row r,
// and the cross-attention inputs and padding flags are the batch's repeated
// K times.
//
// Signature "decode_step" (B rows, here the slots, L source positions, M
// the step bound, W the model width, V the vocabulary):
//   "inputs"          in, int32 {B}: start_id at step 0, then the words
//                     chosen by the search
//   "time_step"       in, int32, at least one element: s at step s
//   "input_paddings"  in, float32 {B, L}
//   "cross_k_<i>", "cross_v_<i>"  in, {B, L, W}: the encoder's outputs of
//                     the same names, which must match exactly
//   "k_<j>", "v_<j>"  in and out, float32 {B, M, W}: position p of row r
//                     holds what the model produced for row r at step p;
//                     M is the step bound of a batch whose longest
//                     sequence fills L, so that it depends on L alone
//   "log_probs"       out, float32, B x V values
// After each step only the newly written position of every row is copied
// from the output caches to the input caches; with more than one hypothesis
// per row each row then takes the cache positions written so far of the
// slot its hypothesis extends (the search's back-pointers). Cache positions past the
// current step are zero and the model masks them, so a batch decodes the
// same whatever M holds beyond its own step bound.
//
// Each {B, L} runs on an interpreter prepared for it
// (hybrid/shaped_interpreters.h).
//
// Tensor types and sizes are checked after allocation and after every
// invocation; the caches' size (rows x step bound x width) is bounded.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_DECODER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_DECODER_H_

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
#include "translating/offline/translator/hybrid/decoder.h"
#include "translating/offline/translator/hybrid/shaped_interpreters.h"
#include "translating/offline/translator/transformer/vexa/encoder.h"

namespace translating {
namespace offline {
namespace translator {
namespace transformer {

using hybrid::DecodedRows;

inline constexpr char kStepMethod[] = "decode_step";
inline constexpr char kStepIds[] = "inputs";
inline constexpr char kTimeStep[] = "time_step";
inline constexpr char kLogProbs[] = "log_probs";
inline constexpr char kCacheKeyPrefix[] = "k_";
inline constexpr char kCacheValuePrefix[] = "v_";
inline constexpr char kFirstCache[] = "k_0";
// The most hypotheses per row the beam search may ask for.
inline constexpr int kMaxBeamSize = 16;

class Decoder {
 public:
  static absl::StatusOr<std::unique_ptr<Decoder>> Create(
      const ResourceMap& handles, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes from the encoder's keys and values and the batch's padding
  // flags (B x L) and appends one entry per filled row to `output`.
  absl::Status Run(const tolvane::device::mt::embedded::Batch& batch,
                   const std::vector<const TfLiteTensor*>& keys,
                   const std::vector<const TfLiteTensor*>& values, absl::Span<const float> paddings,
                   DecodedRows* output);

  // Zeroes every cache input.
  void ResetStates();
  // Copies position `step` of every row from each output cache to the input
  // cache of the same name. Then, when `parents` is given (one entry per
  // row), row r of every input cache takes positions 0 .. step of row
  // parents[r]. InvalidArgument when an output cache is not shaped like its
  // input, `step` is past its positions or `parents` does not fit the rows.
  absl::Status CopyStates(int step, absl::Span<const int32_t> parents = {});

  void TakeOwnership(const std::string& file_name,
                     std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> handle);

  int model_width() const { return width_; }
  const std::vector<std::string>& cache_names() const { return cache_names_; }
  const std::vector<std::string>& cross_names() const { return cross_names_; }
  // The interpreter of the last batch, for tests that look at the caches.
  tflite::Interpreter* step_interpreter() { return interpreters_->current(); }

  // Drops its interpreters of more than `max_bytes` of tensors
  // (ShapedInterpreters::DropLargerThan).
  void DropLargerThan(int64_t max_bytes);

 private:
  struct Cache {
    int input = -1;
    int output = -1;
  };

  Decoder() = default;
  absl::Status ResizeAndAllocate(tflite::Interpreter* interpreter, int batch_size,
                                 int sequence_length, int positions);

  int width_ = 0;
  std::vector<std::string> cache_names_;
  std::vector<std::string> cross_names_;
  hybrid::DecoderParams params_;
  ResourceMap file_handles_;
  std::unique_ptr<tflite::FlatBufferModel> model_;
  std::unique_ptr<hybrid::ShapedInterpreters> interpreters_;
  absl::Mutex mutex_;

  int ids_index_ = -1;
  int time_step_index_ = -1;
  int paddings_index_ = -1;
  int log_probs_index_ = -1;
  std::vector<Cache> caches_;      // parallel to cache_names_
  std::vector<int> cross_inputs_;  // parallel to cross_names_
  std::vector<float> reorder_scratch_;
};

}  // namespace transformer
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_DECODER_H_
