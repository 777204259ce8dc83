// The encoder of the hybrid runner: one TensorFlow Lite interpreter with
// the signature "encoder_0" that turns a batch of source ids into the
// encodings the step decoder attends to.
//
// Signature "encoder_0" (B the batch's row bound, L its length bound):
//   "feeds:src_ids:00"            input, int32 {B, L}: the batch's ids
//   "feeds:src_paddings:00"       input, float32 {B, L}: 1.0 padding, 0.0 token
//   "fetches:src_encs:00"         output: the encodings, handed to the decoder
//   "fetches:src_enc_paddings:00" output: padding flags in the decoder's
//                                 layout; required and handed on unless the
//                                 model is batch-major
// The model is built over the mapped file bytes, whose handle the encoder
// keeps. Each batch shape runs on an interpreter prepared for it
// (shaped_interpreters.h); a batch of a shape seen before reuses its
// tensors.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_ENCODER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_ENCODER_H_

#include <functional>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/model.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"
#include "translating/offline/translator/hybrid/shaped_interpreters.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

inline constexpr char kEncMethodName[] = "encoder_0";
inline constexpr char kInputIds[] = "feeds:src_ids:00";
inline constexpr char kInputPaddings[] = "feeds:src_paddings:00";
inline constexpr char kOutputEncodings[] = "fetches:src_encs:00";
inline constexpr char kOutputPaddings[] = "fetches:src_enc_paddings:00";

// Both point into the encoder's interpreter and stay valid until its next
// Run; `paddings` is null for batch-major models.
struct EncoderOutput {
  const TfLiteTensor* encodings = nullptr;
  const TfLiteTensor* paddings = nullptr;
};

// The encoder interpreters of either runner, built over a model file:
// method and handle lookup, model, a first interpreter with the release
// option when asked, the CPU backend context, the thread count, the model
// check, the delegate hook and a first allocation. Further interpreters,
// one per batch shape, are built alike without the check.
struct EncoderInterpreter {
  MethodFile file;
  std::unique_ptr<tflite::FlatBufferModel> model;
  // Built over `model` with `context`: both must outlive them.
  std::unique_ptr<ShapedInterpreters> interpreters;
};
absl::StatusOr<EncoderInterpreter> CreateEncoderInterpreter(
    const ResourceMap& handles, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context, absl::string_view method,
    const std::function<absl::Status(const tflite::Interpreter&)>& verify);

// The directory form of an encoder's creation: `create` (its handle form)
// over the model file of `method` opened from `model_dir` (a plain base
// name inside it). A file that cannot be opened, or whose bytes are not a
// model, is the failed-check error on "enc_model != nullptr" with "Could
// not read the FlatBufferModel at " and the file's path, where the handle
// form says "from buffer.".
//
// OpenEncoderFile maps the file into a handle map (empty when the
// parameters name no file for `method`: the handle form reports that) and
// sets `path`; EncoderFileError turns the handle form's error into the
// directory form's.
absl::StatusOr<ResourceMap> OpenEncoderFile(absl::string_view model_dir,
                                            const HybridModelParams& params,
                                            absl::string_view method, std::string* path);
absl::Status EncoderFileError(const absl::Status& status, absl::string_view path);
template <typename EncoderType, typename Create>
absl::StatusOr<std::unique_ptr<EncoderType>> CreateEncoderFromDirectory(
    absl::string_view model_dir, const HybridModelParams& params, absl::string_view method,
    Create create) {
  std::string path;
  absl::StatusOr<ResourceMap> handles = OpenEncoderFile(model_dir, params, method, &path);
  if (!handles.ok()) return handles.status();
  absl::StatusOr<std::unique_ptr<EncoderType>> encoder = create(*handles);
  if (!encoder.ok()) return EncoderFileError(encoder.status(), path);
  return encoder;
}

// The interpreter prepared for a batch of {B, L}: on first use its ids and
// padding inputs are resized to that (unless the padding input has that
// shape already) and allocated, and both inputs' types and sizes checked.
absl::StatusOr<tflite::Interpreter*> PrepareEncoderInputs(ShapedInterpreters* interpreters,
                                                          int ids_index, int paddings_index,
                                                          int batch_size, int sequence_length);
// Copies the batch's ids and paddings into the inputs and invokes.
absl::Status RunEncoderInterpreter(tflite::Interpreter* interpreter, int ids_index,
                                   int paddings_index,
                                   const tolvane::device::mt::embedded::Batch& batch);

class Encoder {
 public:
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      const ResourceMap& handles, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);
  // The directory form (CreateEncoderFromDirectory).
  static absl::StatusOr<std::unique_ptr<Encoder>> Create(
      absl::string_view model_dir, const HybridModelParams& params,
      tflite::ExternalCpuBackendContext* context);

  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Encodes a batch-major batch; Internal "The batches should be batch
  // major for hybrid models" for a time-major one.
  absl::StatusOr<EncoderOutput> Run(const tolvane::device::mt::embedded::Batch& batch);

  absl::Status MaybeResizeAndAllocateTensors(int batch_size, int sequence_length);

  void TakeOwnership(const std::string& file_name,
                     std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> handle);

 private:
  Encoder(bool batch_major, EncoderInterpreter built);

  const bool batch_major_;
  absl::Mutex mutex_;
  ResourceMap file_handles_;
  std::unique_ptr<tflite::FlatBufferModel> model_;
  std::unique_ptr<ShapedInterpreters> interpreters_;
  int ids_index_ = -1;
  int paddings_index_ = -1;
  int encodings_index_ = -1;
  int output_paddings_index_ = -1;
};

// Checks the encoder signature: "encoder_0" with the inputs
// "feeds:src_ids:00" (int32) and "feeds:src_paddings:00" (float32), the
// output "fetches:src_encs:00" and, unless batch-major,
// "fetches:src_enc_paddings:00".
absl::Status VerifyModel(bool batch_major, const tflite::Interpreter& interpreter);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_ENCODER_H_
