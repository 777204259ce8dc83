/*
 * Loads the model with the "encode" signature, checks its two inputs, and runs it to get the
 * cross-attention tensors the decoder copies in. Create resolves tensor indices once; Run then
 * picks the interpreter prepared for the batch's shape, fills and invokes it, and hands back
 * pointers into it rather than copies. Preparing, running and dropping interpreters share one
 * mutex, which is released before the caller reads the results.
 */
#include "translating/offline/translator/transformer/vexa/encoder.h"

#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "translating/offline/translator/hybrid/encoder.h"

namespace translating {
namespace offline {
namespace translator {
namespace transformer {

using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::FileHandle;

std::vector<std::string> PrefixedNames(const std::map<std::string, uint32_t>& map,
                                       absl::string_view key_prefix,
                                       absl::string_view value_prefix) {
  // Counting upward puts layer 10 after layer 9, where the map's own string order would put it
  // after layer 1. The first gap ends the list: with indices 0 and 2 present, only those of 0 are
  // returned.
  std::vector<std::string> names;
  for (int i = 0;; ++i) {
    std::string key = absl::StrCat(key_prefix, i);
    if (map.count(key) == 0) break;
    names.push_back(std::move(key));
    std::string value = absl::StrCat(value_prefix, i);
    if (map.count(value) == 0) break;
    names.push_back(std::move(value));
  }
  return names;
}

std::vector<std::string> GetEncoderOutputNames(const tflite::Interpreter& interpreter) {
  return PrefixedNames(interpreter.signature_outputs(kEncMethodName), kCrossAttenKeyPrefix,
                       kCrossAttenValuePrefix);
}

absl::Status VerifyModel(const tflite::Interpreter& interpreter) {
  // The signature comes first, so that a file holding another model is reported by the missing
  // "encode" and not by a missing input.
  absl::Status status = hybrid::CheckSignature(interpreter, kEncMethodName);
  if (!status.ok()) return status;
  const auto& inputs = interpreter.signature_inputs(kEncMethodName);
  for (const auto& [name, type] :
       {std::make_pair(kInputIds, kTfLiteInt32), std::make_pair(kInputPaddings, kTfLiteFloat32)}) {
    status = hybrid::ContainsOrError(inputs, name);
    if (!status.ok()) return status;
    absl::StatusOr<int> index = hybrid::SignatureTensor(interpreter, kEncMethodName, name, true);
    if (!index.ok()) return index.status();
    status = hybrid::CheckTensor(*interpreter.tensor(*index), name, type);
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

// Only the model and the interpreters are moved out of `built`, so its file entry is still whole
// in the body. Members are destroyed in reverse order of declaration: interpreters, then the model
// they read, then the file handles.
Encoder::Encoder(hybrid::EncoderInterpreter built)
    : model_(std::move(built.model)), interpreters_(std::move(built.interpreters)) {
  TakeOwnership(built.file.file_name, built.file.handle);
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    const ResourceMap& handles, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  absl::StatusOr<hybrid::EncoderInterpreter> built =
      hybrid::CreateEncoderInterpreter(handles, params, context, kEncMethodName, VerifyModel);
  if (!built.ok()) return built.status();
  std::unique_ptr<Encoder> encoder(new Encoder(*std::move(built)));
  // Indices are looked up on the current interpreter but used on whichever one a later batch gets,
  // so all of them must come from the same model.
  const tflite::Interpreter& interpreter = *encoder->interpreters_->current();
  for (auto [name, input, index] :
       {std::make_tuple(std::string(kInputIds), true, &encoder->ids_index_),
        std::make_tuple(std::string(kInputPaddings), true, &encoder->paddings_index_)}) {
    absl::StatusOr<int> found = hybrid::SignatureTensor(interpreter, kEncMethodName, name, input);
    if (!found.ok()) return found.status();
    *index = *found;
  }
  // Names arrive in layer order, so entry i of each index list belongs to layer i. For
  // "cross_k_0", "cross_v_0", "cross_k_1" this gives two keys and one value.
  for (const std::string& name : GetEncoderOutputNames(interpreter)) {
    absl::StatusOr<int> found = hybrid::SignatureTensor(interpreter, kEncMethodName, name, false);
    if (!found.ok()) return found.status();
    if (name.size() > 7 && absl::StartsWith(name, kCrossAttenKeyPrefix)) {
      encoder->key_indices_.push_back(*found);
    } else if (name.size() > 7 && absl::StartsWith(name, kCrossAttenValuePrefix)) {
      encoder->value_indices_.push_back(*found);
    }
  }
  return encoder;
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    absl::string_view model_dir, const HybridModelParams& params,
    tflite::ExternalCpuBackendContext* context) {
  return hybrid::CreateEncoderFromDirectory<Encoder>(
      model_dir, params, kEncMethodName,
      [&](const ResourceMap& handles) { return Create(handles, params, context); });
}

absl::StatusOr<EncoderOutput> Encoder::Run(const Batch& batch) {
  if (batch.time_major()) {
    return absl::InternalError("The batches should be batch major for transformer models");
  }
  absl::MutexLock lock(&mutex_);
  // The shape is the batch's bounds, not its filled part: two sentences in a batch of three rows
  // and length 2 run as {3, 2}.
  absl::StatusOr<tflite::Interpreter*> interpreter =
      hybrid::PrepareEncoderInputs(interpreters_.get(), ids_index_, paddings_index_,
                                   batch.batch_size_ub(), batch.sequence_length_ub());
  if (!interpreter.ok()) return interpreter.status();
  absl::Status status =
      hybrid::RunEncoderInterpreter(*interpreter, ids_index_, paddings_index_, batch);
  if (!status.ok()) return status;
  // The tensors stay in the interpreter after the lock is released. A caller must keep other runs
  // and DropLargerThan away until it has read them, as Model does with its own mutex.
  EncoderOutput out;
  for (int index : key_indices_) out.keys.push_back((*interpreter)->tensor(index));
  for (int index : value_indices_) out.values.push_back((*interpreter)->tensor(index));
  return out;
}

// Prepares a shape ahead of a Run through the same helper and keeps only the status.
absl::Status Encoder::MaybeResizeAndAllocateTensors(int batch_size, int sequence_length) {
  absl::MutexLock lock(&mutex_);
  return hybrid::PrepareEncoderInputs(interpreters_.get(), ids_index_, paddings_index_, batch_size,
                                      sequence_length)
      .status();
}

void Encoder::DropLargerThan(int64_t max_bytes) {
  absl::MutexLock lock(&mutex_);
  interpreters_->DropLargerThan(max_bytes);
}

void Encoder::TakeOwnership(const std::string& file_name,
                            std::shared_ptr<const FileHandle> handle) {
  // A second handle under the same name replaces the first and ends this encoder's hold on it. No
  // lock is taken here.
  file_handles_[file_name] = std::move(handle);
}

}  // namespace transformer
}  // namespace translator
}  // namespace offline
}  // namespace translating
