#include "translating/offline/translator/hybrid/interpreter_util.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "tensorflow/lite/core/subgraph.h"
#include "tensorflow/lite/kernels/register.h"
#include "translating/offline/translator/hybrid/delegates.h"
#include "translating/offline/vaultra/file_handle.h"
#include "translating/offline/vaultra/model_file_path.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

absl::Status FailedCheckError(absl::string_view condition, absl::string_view message) {
  return absl::InternalError(
      absl::StrCat("Check failed: ", condition, message.empty() ? "" : " ", message));
}

namespace {

absl::Status Malformed(absl::string_view what) {
  return absl::InvalidArgumentError(absl::StrCat("Malformed model: ", what));
}

// Every entry of `list` is a tensor index below `tensors` (or -1 where
// `optional`).
bool IndicesInRange(const flatbuffers::Vector<int32_t>* list, size_t tensors, bool optional) {
  if (list == nullptr) return false;
  for (int32_t i : *list) {
    if (optional && i == -1) continue;
    if (i < 0 || static_cast<size_t>(i) >= tensors) return false;
  }
  return true;
}

// Whether the built-in operator `code` may leave an input out (-1): only
// those that read their optional inputs with a check. Other kernels read
// every input they expect without one.
bool TakesOptionalInputs(const tflite::OperatorCode& code) {
  const tflite::BuiltinOperator op =
      std::max(code.builtin_code(),
               static_cast<tflite::BuiltinOperator>(code.deprecated_builtin_code()));
  switch (op) {
    case tflite::BuiltinOperator_FULLY_CONNECTED:
    case tflite::BuiltinOperator_CONV_2D:
    case tflite::BuiltinOperator_DEPTHWISE_CONV_2D:
    case tflite::BuiltinOperator_TRANSPOSE_CONV:
    case tflite::BuiltinOperator_LSTM:
    case tflite::BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_LSTM:
    case tflite::BuiltinOperator_BIDIRECTIONAL_SEQUENCE_LSTM:
    case tflite::BuiltinOperator_BIDIRECTIONAL_SEQUENCE_RNN:
    case tflite::BuiltinOperator_SVDF:
    case tflite::BuiltinOperator_CUSTOM:
      return true;
    default:
      return false;
  }
}

}  // namespace

absl::Status CheckModelStructure(const tflite::Model& model) {
  const auto* subgraphs = model.subgraphs();
  const auto* buffers = model.buffers();
  const auto* codes = model.operator_codes();
  if (subgraphs == nullptr || subgraphs->size() == 0) return Malformed("no subgraph");
  if (buffers == nullptr) return Malformed("no buffers");
  for (const tflite::Buffer* buffer : *buffers) {
    if (buffer == nullptr) return Malformed("a missing buffer");
  }
  if (codes != nullptr) {
    for (const tflite::OperatorCode* code : *codes) {
      if (code == nullptr) return Malformed("a missing operator code");
    }
  }
  for (const tflite::SubGraph* graph : *subgraphs) {
    if (graph == nullptr || graph->tensors() == nullptr || graph->operators() == nullptr) {
      return Malformed("a subgraph without tensors or operators");
    }
    const size_t tensors = graph->tensors()->size();
    for (const tflite::Tensor* tensor : *graph->tensors()) {
      if (tensor == nullptr || tensor->buffer() >= buffers->size()) {
        return Malformed("a tensor without a valid buffer");
      }
      if (tensor->sparsity() != nullptr) return Malformed("a sparse tensor");
    }
    if (!IndicesInRange(graph->inputs(), tensors, false) ||
        !IndicesInRange(graph->outputs(), tensors, false)) {
      return Malformed("subgraph inputs or outputs out of range");
    }
    // Every tensor an operator writes is written once, by that operator
    // alone, and is neither a model input, a constant nor one of the
    // operator's own inputs; no operator reads what a later one writes.
    // (The operators run in list order, and graph partitioning relies on
    // all of it.)
    constexpr int kModelInput = -1, kNobody = -2;
    std::vector<int> writer(tensors, kNobody);
    for (int32_t input : *graph->inputs()) writer[input] = kModelInput;
    for (int i = 0; i < static_cast<int>(graph->operators()->size()); ++i) {
      const tflite::Operator* op = graph->operators()->Get(i);
      if (op == nullptr || codes == nullptr || op->opcode_index() >= codes->size() ||
          !IndicesInRange(op->inputs(), tensors, true) ||
          !IndicesInRange(op->outputs(), tensors, true) ||
          (op->intermediates() != nullptr &&
           !IndicesInRange(op->intermediates(), tensors, false))) {
        return Malformed("an operator with indices out of range");
      }
      if (std::find(op->inputs()->begin(), op->inputs()->end(), -1) != op->inputs()->end() &&
          (codes->Get(op->opcode_index()) == nullptr ||
           !TakesOptionalInputs(*codes->Get(op->opcode_index())))) {
        return Malformed("an operator without an input it needs");
      }
      for (int32_t output : *op->outputs()) {
        if (output == -1) continue;
        const tflite::Buffer* buffer = buffers->Get(graph->tensors()->Get(output)->buffer());
        const bool constant = buffer->data() != nullptr && buffer->data()->size() > 0;
        if (writer[output] != kNobody || constant) {
          return Malformed("an operator output that is an input, a constant or written twice");
        }
        writer[output] = i;
      }
    }
    for (int i = 0; i < static_cast<int>(graph->operators()->size()); ++i) {
      for (int32_t input : *graph->operators()->Get(i)->inputs()) {
        if (input != -1 && writer[input] >= i) {
          return Malformed("an operator reading its own or a later operator's output");
        }
      }
    }
  }
  if (model.signature_defs() != nullptr) {
    for (const tflite::SignatureDef* signature : *model.signature_defs()) {
      if (signature == nullptr || signature->signature_key() == nullptr ||
          signature->inputs() == nullptr || signature->outputs() == nullptr ||
          signature->subgraph_index() >= subgraphs->size()) {
        return Malformed("an incomplete signature");
      }
      const size_t tensors = subgraphs->Get(signature->subgraph_index())->tensors()->size();
      for (const auto* maps : {signature->inputs(), signature->outputs()}) {
        for (const tflite::TensorMap* map : *maps) {
          if (map == nullptr || map->name() == nullptr || map->tensor_index() >= tensors) {
            return Malformed("a signature tensor out of range");
          }
        }
      }
    }
  }
  if (model.metadata() != nullptr) {
    for (const tflite::Metadata* metadata : *model.metadata()) {
      if (metadata == nullptr || metadata->name() == nullptr ||
          metadata->buffer() >= buffers->size()) {
        return Malformed("metadata without a valid buffer");
      }
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> BuildModel(absl::Span<const char> bytes,
                                                                    absl::string_view condition,
                                                                    absl::string_view message) {
  std::unique_ptr<tflite::FlatBufferModel> model =
      tflite::FlatBufferModel::VerifyAndBuildFromBuffer(bytes.data(), bytes.size());
  if (model == nullptr) return FailedCheckError(condition, message);
  absl::Status structure = CheckModelStructure(*model->GetModel());
  if (!structure.ok()) return structure;
  return model;
}

absl::StatusOr<std::unique_ptr<tflite::Interpreter>> BuildInterpreter(
    const tflite::FlatBufferModel& model, tflite::ExternalCpuBackendContext* context) {
  tflite::ops::builtin::BuiltinOpResolver resolver;
  std::unique_ptr<tflite::Interpreter> interpreter;
  if (tflite::InterpreterBuilder(model, resolver)(&interpreter) != kTfLiteOk ||
      interpreter == nullptr) {
    return absl::InternalError("Could not build the interpreter for the tflite model");
  }
  int64_t declared = 0;
  for (size_t i = 0; i < interpreter->tensors_size(); ++i) {
    const TfLiteTensor* tensor = interpreter->tensor(static_cast<int>(i));
    if (tensor == nullptr || tensor->allocation_type == kTfLiteMmapRo) continue;
    declared += NumElements(*tensor);
    if (declared > kMaxDeclaredElements) {
      return absl::ResourceExhaustedError(absl::StrCat("The model declares tensors of more than ",
                                                       kMaxDeclaredElements, " elements"));
    }
  }
  if (context != nullptr) interpreter->SetExternalContext(kTfLiteCpuBackendContext, context);
  return interpreter;
}

absl::Status AllocateTensors(tflite::Interpreter* interpreter, absl::string_view condition,
                             absl::string_view message) {
  if (interpreter->AllocateTensors() != kTfLiteOk) return FailedCheckError(condition, message);
  int64_t bytes = 0;
  for (size_t s = 0; s < interpreter->subgraphs_size(); ++s) {
    const tflite::Subgraph& subgraph = *interpreter->subgraph(static_cast<int>(s));
    for (size_t t = 0; t < subgraph.tensors_size(); ++t) {
      const TfLiteTensor* tensor = subgraph.tensor(static_cast<int>(t));
      if (tensor == nullptr || tensor->allocation_type == kTfLiteMmapRo) continue;
      bytes += static_cast<int64_t>(tensor->bytes);
      if (bytes > kMaxAllocatedBytes) {
        return absl::ResourceExhaustedError(
            absl::StrCat("The model's tensors take more than ", kMaxAllocatedBytes, " bytes"));
      }
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<ModelAndInterpreter> CreateModelFromBuffer(
    const InferenceParams& params, absl::Span<const char> bytes,
    tflite::ExternalCpuBackendContext* context) {
  ModelAndInterpreter out;
  absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> model =
      BuildModel(bytes, "model_fb != nullptr", "Could not read the FlatBufferModel from buffer");
  if (!model.ok()) return model.status();
  out.model = *std::move(model);
  absl::StatusOr<std::unique_ptr<tflite::Interpreter>> interpreter =
      BuildInterpreter(*out.model, context);
  if (!interpreter.ok()) return interpreter.status();
  out.interpreter = *std::move(interpreter);
  absl::Status delegated = ApplyDelegate(out.interpreter.get(), params);
  if (!delegated.ok()) return delegated;
  return out;
}

absl::StatusOr<MethodFile> FindMethodFile(const ResourceMap& handles,
                                          const HybridModelParams& params, absl::string_view method,
                                          absl::string_view uri_message) {
  auto file = params.method_files().find(std::string(method));
  if (file == params.method_files().end()) {
    return absl::InternalError(absl::StrCat("Could not find the path to ", method));
  }
  auto handle = handles.find(file->second);
  if (handle == handles.end() || handle->second == nullptr) {
    return absl::InternalError(absl::StrCat(uri_message, file->second));
  }
  return MethodFile{file->second, handle->second};
}

absl::StatusOr<ResourceMap> OpenMethodFiles(absl::string_view model_dir,
                                            const HybridModelParams& params,
                                            absl::string_view method) {
  ResourceMap handles;
  for (const auto& [name, file_name] : params.method_files()) {
    if (!method.empty() && name != method) continue;
    absl::StatusOr<std::string> path = vaultra::ModelFilePath(model_dir, file_name);
    if (!path.ok()) return path.status();
    auto handle = vaultra::FileHandle::Create(*path);
    if (!handle.ok()) return handle.status();
    handles[file_name] = *std::move(handle);
  }
  return handles;
}

absl::Status CheckSignature(const tflite::Interpreter& interpreter, absl::string_view key) {
  for (const std::string* k : interpreter.signature_keys()) {
    if (*k == key) return absl::OkStatus();
  }
  return absl::InternalError(
      absl::StrCat("The interpreter does not have a signature definition named: ", key));
}

absl::Status ContainsOrError(const std::map<std::string, uint32_t>& map, absl::string_view name) {
  if (map.count(std::string(name)) > 0) return absl::OkStatus();
  return absl::InternalError(absl::StrCat(
      "Could not find ", name, ". in map: ",
      absl::StrJoin(map, "\n",
                    [](std::string* out, const std::pair<const std::string, uint32_t>& e) {
                      absl::StrAppend(out, e.first, "=", e.second);
                    })));
}

absl::StatusOr<int> SignatureTensor(const tflite::Interpreter& interpreter, const char* key,
                                    const std::string& name, bool input) {
  const auto& map = input ? interpreter.signature_inputs(key) : interpreter.signature_outputs(key);
  auto it = map.find(name);
  if (it == map.end()) {
    return absl::InternalError(absl::StrCat("Could not find ", name, " in ", key));
  }
  const int index = static_cast<int>(it->second);
  auto& mutable_interpreter = const_cast<tflite::Interpreter&>(interpreter);
  const TfLiteTensor* by_signature =
      input ? mutable_interpreter.input_tensor_by_signature(name.c_str(), key)
            : interpreter.output_tensor_by_signature(name.c_str(), key);
  if (by_signature == nullptr || it->second >= interpreter.tensors_size() ||
      by_signature != interpreter.tensor(index)) {
    return absl::InvalidArgumentError(
        absl::StrCat("The tensor ", name, " of ", key, " is not in the model's primary subgraph"));
  }
  return index;
}

int64_t NumElements(const TfLiteTensor& tensor) {
  if (tensor.dims == nullptr) return 0;
  int64_t n = 1;
  for (int i = 0; i < tensor.dims->size; ++i) {
    const int d = tensor.dims->data[i];
    if (d <= 0) return 0;
    n *= d;
    if (n > (int64_t{1} << 40)) return n;
  }
  return n;
}

std::vector<int> Dims(const TfLiteTensor& tensor) {
  if (tensor.dims == nullptr) return {};
  return std::vector<int>(tensor.dims->data, tensor.dims->data + tensor.dims->size);
}

absl::Status CheckTensor(const TfLiteTensor& tensor, absl::string_view what, TfLiteType type,
                         int64_t elements) {
  if (tensor.type != type) {
    return absl::InvalidArgumentError(absl::StrCat("The tensor ", what, " has type ",
                                                   TfLiteTypeGetName(tensor.type), ", expected ",
                                                   TfLiteTypeGetName(type)));
  }
  const int64_t n = NumElements(tensor);
  if (elements >= 0 && n != elements) {
    return absl::InvalidArgumentError(
        absl::StrCat("The tensor ", what, " has ", n, " elements, expected ", elements));
  }
  size_t element_size = 0;
  switch (type) {
    case kTfLiteFloat32:
    case kTfLiteInt32:
      element_size = 4;
      break;
    default:
      element_size = 1;
  }
  if (elements >= 0 && n > 0 &&
      (tensor.data.raw == nullptr || tensor.bytes < static_cast<size_t>(n) * element_size)) {
    return absl::InvalidArgumentError(absl::StrCat("The tensor ", what, " has no data"));
  }
  return absl::OkStatus();
}

absl::Status CopyTensor(const TfLiteTensor& src, TfLiteTensor* dest) {
  if (src.type != dest->type) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The src and dest tensor have difference shapes. Source type: ", static_cast<int>(src.type),
        " Dest type: ", static_cast<int>(dest->type)));
  }
  const std::vector<int> src_dims = Dims(src);
  const std::vector<int> dest_dims = Dims(*dest);
  if (src_dims.size() != dest_dims.size()) {
    return absl::InvalidArgumentError("The src and dest tensor have different dimensions");
  }
  if (src_dims != dest_dims) {
    return absl::InvalidArgumentError(
        absl::StrCat("The src and dest tensor have different dimensions.\n", "src_tensor dim: [",
                     absl::StrJoin(src_dims, ", "), "]\n", "dest_tensor dim: [",
                     absl::StrJoin(dest_dims, ", "), "]"));
  }
  // Equal types and dimensions; the byte sizes still come from the
  // interpreters, so copy no more than both hold.
  if (src.bytes != dest->bytes) {
    return absl::InvalidArgumentError(
        absl::StrCat("The src and dest tensor hold ", src.bytes, " and ", dest->bytes, " bytes"));
  }
  if (src.bytes > 0) {
    if (src.data.raw == nullptr || dest->data.raw == nullptr) {
      return absl::InvalidArgumentError("The src or dest tensor has no data");
    }
    std::memcpy(dest->data.raw, src.data.raw, src.bytes);
  }
  return absl::OkStatus();
}

absl::Status CopyFloats(absl::Span<const float> values, TfLiteTensor* dest,
                        absl::string_view what) {
  absl::Status ok = CheckTensor(*dest, what, kTfLiteFloat32, static_cast<int64_t>(values.size()));
  if (!ok.ok()) return ok;
  if (!values.empty()) std::memcpy(dest->data.f, values.data(), values.size() * sizeof(float));
  return absl::OkStatus();
}

absl::Status CopyInt32s(absl::Span<const int32_t> values, TfLiteTensor* dest,
                        absl::string_view what) {
  absl::Status ok = CheckTensor(*dest, what, kTfLiteInt32, static_cast<int64_t>(values.size()));
  if (!ok.ok()) return ok;
  if (!values.empty()) std::memcpy(dest->data.i32, values.data(), values.size() * sizeof(int32_t));
  return absl::OkStatus();
}

absl::Span<const float> AsSpan(const tflite::Interpreter& interpreter, int index) {
  const TfLiteTensor* tensor = interpreter.tensor(index);
  if (tensor == nullptr || !CheckTensor(*tensor, "", kTfLiteFloat32, NumElements(*tensor)).ok()) {
    return {};
  }
  return absl::Span<const float>(tensor->data.f, static_cast<size_t>(NumElements(*tensor)));
}

void ZeroTensor(TfLiteTensor* tensor) {
  if (tensor->data.raw != nullptr) std::memset(tensor->data.raw, 0, tensor->bytes / 4 * 4);
}

absl::StatusOr<int32_t> StepBound(const DecoderParams& params, int32_t sequence_length) {
  int64_t steps = 0;
  switch (params.target_seq_len_param_case()) {
    case DecoderParams::kTargetSeqLenFixed:
      steps = params.target_seq_len_fixed();
      break;
    case DecoderParams::kTargetSeqLenRatio:
      steps = int64_t{params.target_seq_len_ratio()} * sequence_length;
      break;
    case DecoderParams::TARGET_SEQ_LEN_PARAM_NOT_SET:
      break;
  }
  if (steps > kMaxDecodeSteps) {
    return absl::ResourceExhaustedError(absl::StrCat("The decoder parameters ask for ", steps,
                                                     " decode steps; at most ", kMaxDecodeSteps,
                                                     " are allowed"));
  }
  return static_cast<int32_t>(std::max<int64_t>(steps, 0));
}

bool IsSupportedShape(const std::vector<int32_t>& batch_sizes,
                      const std::vector<int32_t>& sequence_lengths, int32_t batch_size,
                      int32_t sequence_length) {
  return (batch_sizes.empty() ||
          std::binary_search(batch_sizes.begin(), batch_sizes.end(), batch_size)) &&
         (sequence_lengths.empty() ||
          std::binary_search(sequence_lengths.begin(), sequence_lengths.end(), sequence_length));
}

absl::Status UnsupportedShapeError(int32_t batch_size, int32_t sequence_length) {
  return FailedCheckError("IsSupportedBatchAndSeqLen(batch_size, sequence_length)",
                          absl::StrCat("Batch size of ", batch_size, " and sequence length of ",
                                       sequence_length, "is not supported by this model."));
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
