// The encoder of the transformer runner: one TensorFlow Lite interpreter
// with the signature "encode", which returns the cross-attention keys and
// values of every decoder layer.
//
// Signature "encode" (B the batch's row bound, L its length bound):
//   "inputs"          input, int32 {B, L}: the batch's ids
//   "input_paddings"  input, float32 {B, L}: 1.0 padding, 0.0 token
//   "cross_k_<i>", "cross_v_<i>"  outputs: keys and values of layer i,
//                     copied into the decoder's inputs of the same names
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_ENCODER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_ENCODER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"
#include "translating/offline/translator/hybrid/encoder.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"
#include "translating/offline/translator/hybrid/shaped_interpreters.h"

namespace translating {
namespace offline {
namespace translator {
namespace transformer {

using hybrid::HybridModelParams;
using hybrid::ResourceMap;

inline constexpr char kEncMethodName[] = "encode";
inline constexpr char kInputIds[] = "inputs";
inline constexpr char kInputPaddings[] = "input_paddings";
inline constexpr char kCrossAttenKeyPrefix[] = "cross_k_";
inline constexpr char kCrossAttenValuePrefix[] = "cross_v_";

// Point into the encoder's interpreter; valid until its next Run.
struct EncoderOutput {
  std::vector<const TfLiteTensor*> keys;    // "cross_k_0", "cross_k_1", ...
  std::vector<const TfLiteTensor*> values;  // "cross_v_0", ...
};

// key_prefix + 0, value_prefix + 0, key_prefix + 1, ... as far as `map`
// has them; a key without its value ends the list after the key.
std::vector<std::string> PrefixedNames(const std::map<std::string, uint32_t>& map,
                                       absl::string_view key_prefix,
                                       absl::string_view value_prefix);

// The cross-attention names among the outputs of "encode".
std::vector<std::string> GetEncoderOutputNames(const tflite::Interpreter& interpreter);

// "encode" with the inputs "inputs" (int32) and "input_paddings" (float32).
absl::Status VerifyModel(const tflite::Interpreter& interpreter);

class Encoder {
 public:
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      const ResourceMap& handles, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      absl::string_view model_dir, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);

  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Internal "The batches should be batch major for transformer models" for
  // a time-major batch.
  absl::StatusOr<EncoderOutput> Run(const tolvane::device::mt::embedded::Batch& batch);
  absl::Status MaybeResizeAndAllocateTensors(int batch_size, int sequence_length);
  // Drops its interpreters of more than `max_bytes` of tensors
  // (ShapedInterpreters::DropLargerThan).
  void DropLargerThan(int64_t max_bytes);
  void TakeOwnership(const std::string& file_name,
                     std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> handle);

 private:
  explicit Encoder(hybrid::EncoderInterpreter built);

  absl::Mutex mutex_;
  ResourceMap file_handles_;
  std::unique_ptr<tflite::FlatBufferModel> model_;
  // One per batch shape (hybrid/shaped_interpreters.h).
  std::unique_ptr<hybrid::ShapedInterpreters> interpreters_;
  int ids_index_ = -1;
  int paddings_index_ = -1;
  std::vector<int> key_indices_;
  std::vector<int> value_indices_;
};

}  // namespace transformer
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_TRANSFORMER_VEXA_ENCODER_H_
