/*
 * Loads a TensorFlow Lite encoder model and runs it on batches of source ids and paddings, handing
 * back the tensors it computes. Creation finds the method's file, builds the model from its bytes,
 * then configures, verifies, delegates and allocates a first interpreter, which goes into a
 * ShapedInterpreters together with a builder for further ones. A run asks for the interpreter of
 * the batch's shape, sizes its inputs where needed, copies the batch in and invokes it. Encoder
 * keeps the model, the interpreters and the file handle together, and its mutex keeps runs and
 * resizes apart.
 */
#include "translating/offline/translator/hybrid/encoder.h"

#include <memory>
#include <utility>

#include "absl/strings/str_cat.h"
#include "tensorflow/lite/interpreter_options.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/offline/translator/hybrid/delegates.h"
#include "translating/offline/vaultra/model_file_path.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::FileHandle;

namespace {

// These two texts both build the error for an unreadable model and recognise it again in
// EncoderFileError, so the two uses must stay in step.
constexpr char kModelCondition[] = "enc_model != nullptr";
constexpr char kModelFromBuffer[] = "Could not read the FlatBufferModel from buffer.";

absl::Status ModelNotReadAt(absl::string_view path) {
  return FailedCheckError(kModelCondition,
                          absl::StrCat("Could not read the FlatBufferModel at ", path));
}

// The release option when asked, and the thread count.
absl::Status ConfigureEncoderInterpreter(const InferenceParams& inference,
                                         tflite::Interpreter* interpreter) {
  if (inference.release_dynamic_tensors()) {
    tflite::InterpreterOptions options;
    options.SetEnsureDynamicTensorsAreReleased();
    if (interpreter->ApplyOptions(&options) != kTfLiteOk) {
      return FailedCheckError("interpreter->ApplyOptions(&options) == kTfLiteOk");
    }
  }
  // The range is checked before TensorFlow Lite sees the number, so 0 and negative values,
  // including the -1 by which the runtime picks a count itself, are refused like values above
  // kMaxThreads.
  if (inference.num_threads() < 1 || inference.num_threads() > kMaxThreads) {
    return absl::InvalidArgumentError(absl::StrCat("The model asks for ", inference.num_threads(),
                                                   " threads; 1 to ", kMaxThreads, " are allowed"));
  }
  if (interpreter->SetNumThreads(inference.num_threads()) != kTfLiteOk) {
    return FailedCheckError(
        "interpreter->SetNumThreads(inference_params.num_threads()) == kTfLiteOk");
  }
  return absl::OkStatus();
}

// Interpreters over `model` configured as the first one was.
ShapedInterpreters::Build EncoderInterpreterBuilder(const tflite::FlatBufferModel* model,
                                                    const InferenceParams& inference,
                                                    tflite::ExternalCpuBackendContext* context,
                                                    SharedWeights* weights) {
  // The parameters are captured by value, so the builder does not depend on the caller's message
  // staying alive. The model, context and weights are captured as bare pointers and must outlive
  // every call of the builder. The signature check is not repeated, because each interpreter comes
  // from the model that already passed it.
  return [model, inference, context,
          weights]() -> absl::StatusOr<std::unique_ptr<tflite::Interpreter>> {
    absl::StatusOr<std::unique_ptr<tflite::Interpreter>> built =
        BuildInterpreter(*model, context, weights);
    if (!built.ok()) return built.status();
    absl::Status status = ConfigureEncoderInterpreter(inference, built->get());
    if (status.ok()) status = ApplyDelegate(built->get(), inference);
    if (!status.ok()) return status;
    return built;
  };
}

}  // namespace

// Each step returns its error at once, and the partly filled result is dropped with whatever it
// owns. `verify` runs before the delegate and the allocation, so a model with the wrong signature
// is refused before either is tried.
absl::StatusOr<EncoderInterpreter> CreateEncoderInterpreter(
    const ResourceMap& handles, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context, absl::string_view method,
    const std::function<absl::Status(const tflite::Interpreter&)>& verify) {
  const InferenceParams& inference = params.inference_params();
  EncoderInterpreter out;
  absl::StatusOr<MethodFile> file =
      FindMethodFile(handles, params, method, "Could not find uri corresponding to file ");
  if (!file.ok()) return file.status();
  out.file = *std::move(file);
  absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> model =
      BuildModel(absl::Span<const char>(out.file.handle->data(), out.file.handle->length()),
                 kModelCondition, kModelFromBuffer);
  if (!model.ok()) return InModelFile(out.file.file_name, model.status());
  out.model = *std::move(model);
  // One SharedWeights serves the first interpreter and all those the builder makes later.
  auto weights = std::make_shared<SharedWeights>();
  absl::StatusOr<std::unique_ptr<tflite::Interpreter>> built =
      BuildInterpreter(*out.model, context, weights.get());
  if (!built.ok()) return built.status();
  tflite::Interpreter* interpreter = built->get();
  absl::Status status = ConfigureEncoderInterpreter(inference, interpreter);
  if (!status.ok()) return status;
  status = verify(*interpreter);
  if (!status.ok()) return status;
  status = ApplyDelegate(interpreter, inference);
  if (!status.ok()) return status;
  status = AllocateTensors(interpreter, "interpreter->AllocateTensors() == kTfLiteOk",
                           "Could not create allocations for the encoder.");
  if (!status.ok()) return status;
  // The builder has only a bare pointer to the weights, so the shared pointer is handed over
  // beside it to keep them alive. The model pointer stays good when the result is moved, since
  // moving a unique_ptr leaves the object where it is; whoever takes the result must keep the
  // model as long as the interpreters.
  out.interpreters = std::make_unique<ShapedInterpreters>(
      *std::move(built),
      EncoderInterpreterBuilder(out.model.get(), inference, context, weights.get()),
      PreparedShapes(inference), weights);
  return out;
}

// Opens just the file of `method` and keys it by the name the parameters give it, the same name
// under which the handle form looks it up. `path` is written only when the method has a file, so
// an empty path tells the caller that no file was opened.
absl::StatusOr<ResourceMap> OpenEncoderFile(absl::string_view model_dir,
                                            const HybridModelParams& params,
                                            absl::string_view method, std::string* path) {
  ResourceMap handles;
  auto file = params.method_files().find(std::string(method));
  // Without a file the handle form reports the missing method.
  if (file == params.method_files().end()) return handles;
  absl::StatusOr<std::string> file_path = vaultra::ModelFilePath(model_dir, file->second);
  if (!file_path.ok()) return file_path.status();
  *path = *std::move(file_path);
  auto handle = vaultra::FileHandle::Create(*path);
  if (!handle.ok()) return ModelNotReadAt(*path);
  handles[file->second] = *std::move(handle);
  return handles;
}

// Puts the path into the error for a model that could not be read from its buffer. Status equality
// covers the code and the message, so any other error is returned as it came, as is every error
// when there is no path to name.
absl::Status EncoderFileError(const absl::Status& status, absl::string_view path) {
  if (path.empty() || status != FailedCheckError(kModelCondition, kModelFromBuffer)) return status;
  return ModelNotReadAt(path);
}

namespace {

absl::Status ResizeEncoderInputs(tflite::Interpreter* interpreter, int ids_index,
                                 int paddings_index, int batch_size, int sequence_length) {
  const std::vector<int> shape = {batch_size, sequence_length};
  // The paddings' shape stands for both inputs, which are always resized together here. With
  // paddings of {1, 16} and a request for {2, 32}, both are resized and the tensors allocated; a
  // second request for {2, 32} goes straight to the checks. The ids go first, so if their resize
  // fails the paddings still show the old shape and a later call tries again.
  if (Dims(*interpreter->tensor(paddings_index)) != shape) {
    if (interpreter->ResizeInputTensor(ids_index, shape) != kTfLiteOk) {
      return FailedCheckError(
          "interpreter_->ResizeInputTensor(input_map.at(kInputIds), {batch_size, "
          "sequence_length}) == kTfLiteOk");
    }
    if (interpreter->ResizeInputTensor(paddings_index, shape) != kTfLiteOk) {
      return FailedCheckError(
          "interpreter_->ResizeInputTensor(input_map.at(kInputPaddings), {batch_size, "
          "sequence_length}) == kTfLiteOk");
    }
    absl::Status allocated =
        AllocateTensors(interpreter, "interpreter_->AllocateTensors() == kTfLiteOk");
    if (!allocated.ok()) return allocated;
  }
  // Widened before multiplying: 70000 rows of 70000 entries make 4900000000, which does not fit in
  // an int. The checks run even when nothing was resized.
  const int64_t entries = int64_t{batch_size} * sequence_length;
  absl::Status status =
      CheckTensor(*interpreter->tensor(ids_index), "source ids", kTfLiteInt32, entries);
  if (status.ok()) {
    status = CheckTensor(*interpreter->tensor(paddings_index), "source paddings", kTfLiteFloat32,
                         entries);
  }
  return status;
}

}  // namespace

// The shape {batch_size, sequence_length} selects the interpreter and the callback prepares it.
// Callers must use the interpreter returned here for that batch, as another shape may have a
// different one.
absl::StatusOr<tflite::Interpreter*> PrepareEncoderInputs(ShapedInterpreters* interpreters,
                                                          int ids_index, int paddings_index,
                                                          int batch_size, int sequence_length) {
  return interpreters->ForShape({batch_size, sequence_length},
                                [&](tflite::Interpreter* interpreter) {
                                  return ResizeEncoderInputs(interpreter, ids_index, paddings_index,
                                                             batch_size, sequence_length);
                                });
}

// Expects an interpreter that PrepareEncoderInputs returned for this batch's bounds, since nothing
// is sized here. The model is invoked only when both inputs have been copied in.
absl::Status RunEncoderInterpreter(tflite::Interpreter* interpreter, int ids_index,
                                   int paddings_index, const Batch& batch) {
  absl::Status status = CopyInt32s(batch.ids(), interpreter->tensor(ids_index), "source ids");
  if (!status.ok()) return status;
  status = CopyFloats(batch.paddings(), interpreter->tensor(paddings_index), "source paddings");
  if (!status.ok()) return status;
  return Invoke(interpreter, "interpreter_->Invoke() == kTfLiteOk");
}

// Checks the signature itself first, because the maps read below belong to it. The output paddings
// are demanded only of a model that is not batch-major, matching what Encoder::Create looks up and
// Run returns. Only the types of the inputs are checked; their element counts are checked once a
// batch shape is known.
absl::Status VerifyModel(bool batch_major, const tflite::Interpreter& interpreter) {
  absl::Status status = CheckSignature(interpreter, kEncMethodName);
  if (!status.ok()) return status;
  const auto& inputs = interpreter.signature_inputs(kEncMethodName);
  const auto& outputs = interpreter.signature_outputs(kEncMethodName);
  for (const char* name : {kInputIds, kInputPaddings}) {
    status = ContainsOrError(inputs, name);
    if (!status.ok()) return status;
  }
  status = ContainsOrError(outputs, kOutputEncodings);
  if (status.ok() && !batch_major) status = ContainsOrError(outputs, kOutputPaddings);
  if (!status.ok()) return status;
  const std::pair<const char*, TfLiteType> typed[] = {{kInputIds, kTfLiteInt32},
                                                      {kInputPaddings, kTfLiteFloat32}};
  for (const auto& [name, type] : typed) {
    absl::StatusOr<int> index = SignatureTensor(interpreter, kEncMethodName, name, true);
    if (!index.ok()) return index.status();
    status = CheckTensor(*interpreter.tensor(*index), name, type);
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

Encoder::Encoder(bool batch_major, EncoderInterpreter built)
    : batch_major_(batch_major),
      model_(std::move(built.model)),
      interpreters_(std::move(built.interpreters)) {
  // The model was built from a span over the handle's bytes, so the handle is kept with the
  // encoder rather than released when `built` goes away.
  TakeOwnership(built.file.file_name, built.file.handle);
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    const ResourceMap& handles, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  // One parameter decides both the layout and whether the model has output paddings, so a
  // batch-major encoder is one without them.
  const bool batch_major = params.inference_params().encoder_without_output_paddings();
  absl::StatusOr<EncoderInterpreter> built =
      CreateEncoderInterpreter(handles, params, context, kEncMethodName,
                               [batch_major](const tflite::Interpreter& interpreter) {
                                 return VerifyModel(batch_major, interpreter);
                               });
  if (!built.ok()) return built.status();
  std::unique_ptr<Encoder> encoder(new Encoder(batch_major, *std::move(built)));
  // Tensor indices are looked up once, on the current interpreter, and reused for those of other
  // shapes, which are built from the same model.
  const tflite::Interpreter& interpreter = *encoder->interpreters_->current();
  // VerifyModel found every name; only the subgraph check can fail here.
  for (auto [name, input, index] :
       {std::make_tuple(kInputIds, true, &encoder->ids_index_),
        std::make_tuple(kInputPaddings, true, &encoder->paddings_index_),
        std::make_tuple(kOutputEncodings, false, &encoder->encodings_index_)}) {
    absl::StatusOr<int> found = SignatureTensor(interpreter, kEncMethodName, name, input);
    if (!found.ok()) return found.status();
    *index = *found;
  }
  if (!batch_major) {
    absl::StatusOr<int> found =
        SignatureTensor(interpreter, kEncMethodName, kOutputPaddings, false);
    if (!found.ok()) return found.status();
    encoder->output_paddings_index_ = *found;
  }
  return encoder;
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    absl::string_view model_dir, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  // The lambda picks the overload taking handles, so a model opened from a directory passes the
  // same checks as one given as handles.
  return CreateEncoderFromDirectory<Encoder>(
      model_dir, params, kEncMethodName,
      [&](const ResourceMap& handles) { return Create(handles, params, context); });
}

absl::StatusOr<EncoderOutput> Encoder::Run(const Batch& batch) {
  if (batch.time_major()) {
    return absl::InternalError("The batches should be batch major for hybrid models");
  }
  // Held from choosing the interpreter to reading its outputs, so no other run or resize can
  // change the inputs in between.
  absl::MutexLock lock(&mutex_);
  absl::StatusOr<tflite::Interpreter*> interpreter =
      PrepareEncoderInputs(interpreters_.get(), ids_index_, paddings_index_, batch.batch_size_ub(),
                           batch.sequence_length_ub());
  if (!interpreter.ok()) return interpreter.status();
  absl::Status status = RunEncoderInterpreter(*interpreter, ids_index_, paddings_index_, batch);
  if (!status.ok()) return status;
  EncoderOutput out;
  // The result refers to the interpreter's own tensors and copies nothing. A later run on the same
  // interpreter writes over them, so the caller must finish with them first.
  out.encodings = (*interpreter)->tensor(encodings_index_);
  if (!batch_major_) out.paddings = (*interpreter)->tensor(output_paddings_index_);
  return out;
}

// Prepares a shape ahead of a run without copying or invoking anything. It takes the same lock as
// Run, because it may change the current interpreter or resize its tensors.
absl::Status Encoder::MaybeResizeAndAllocateTensors(int batch_size, int sequence_length) {
  absl::MutexLock lock(&mutex_);
  return PrepareEncoderInputs(interpreters_.get(), ids_index_, paddings_index_, batch_size,
                              sequence_length)
      .status();
}

void Encoder::TakeOwnership(const std::string& file_name,
                            std::shared_ptr<const FileHandle> handle) {
  // A second handle under the same name replaces the first and gives up this encoder's share of
  // it.
  file_handles_[file_name] = std::move(handle);
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
