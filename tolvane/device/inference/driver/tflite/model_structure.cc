#include "tolvane/device/inference/driver/tflite/model_structure.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "tensorflow/lite/core/subgraph.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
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
bool TakesOptionalInputs(const ::tflite::OperatorCode& code) {
  const ::tflite::BuiltinOperator op =
      std::max(code.builtin_code(),
               static_cast<::tflite::BuiltinOperator>(code.deprecated_builtin_code()));
  switch (op) {
    case ::tflite::BuiltinOperator_FULLY_CONNECTED:
    case ::tflite::BuiltinOperator_CONV_2D:
    case ::tflite::BuiltinOperator_DEPTHWISE_CONV_2D:
    case ::tflite::BuiltinOperator_TRANSPOSE_CONV:
    case ::tflite::BuiltinOperator_LSTM:
    case ::tflite::BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_LSTM:
    case ::tflite::BuiltinOperator_BIDIRECTIONAL_SEQUENCE_LSTM:
    case ::tflite::BuiltinOperator_BIDIRECTIONAL_SEQUENCE_RNN:
    case ::tflite::BuiltinOperator_SVDF:
    case ::tflite::BuiltinOperator_CUSTOM:
      return true;
    default:
      return false;
  }
}

}  // namespace

absl::Status CheckModelStructure(const ::tflite::Model& model, size_t model_size) {
  const auto* subgraphs = model.subgraphs();
  const auto* buffers = model.buffers();
  const auto* codes = model.operator_codes();
  if (subgraphs == nullptr || subgraphs->size() == 0) return Malformed("no subgraph");
  if (buffers == nullptr) return Malformed("no buffers");
  for (const ::tflite::Buffer* buffer : *buffers) {
    if (buffer == nullptr) return Malformed("a missing buffer");
    // The interpreter builder follows offsets into the model's bytes with an
    // unchecked sum.
    if (buffer->offset() > 1 &&
        (buffer->offset() > model_size || buffer->size() > model_size - buffer->offset())) {
      return Malformed("a buffer past the end of the model");
    }
  }
  if (codes != nullptr) {
    for (const ::tflite::OperatorCode* code : *codes) {
      if (code == nullptr) return Malformed("a missing operator code");
    }
  }
  for (const ::tflite::SubGraph* graph : *subgraphs) {
    if (graph == nullptr || graph->tensors() == nullptr || graph->operators() == nullptr) {
      return Malformed("a subgraph without tensors or operators");
    }
    const size_t tensors = graph->tensors()->size();
    for (const ::tflite::Tensor* tensor : *graph->tensors()) {
      if (tensor == nullptr || tensor->buffer() >= buffers->size()) {
        return Malformed("a tensor without a valid buffer");
      }
      if (tensor->sparsity() != nullptr) return Malformed("a sparse tensor");
    }
    // A graph may leave out its input or output list (a graph without
    // inputs, say); the builder reads an absent list as empty.
    if ((graph->inputs() != nullptr && !IndicesInRange(graph->inputs(), tensors, false)) ||
        (graph->outputs() != nullptr && !IndicesInRange(graph->outputs(), tensors, false))) {
      return Malformed("subgraph inputs or outputs out of range");
    }
    // Every tensor an operator writes is written once, by that operator
    // alone, and is neither a model input, a constant nor one of the
    // operator's own inputs; no operator reads what a later one writes.
    // (The operators run in list order, and graph partitioning relies on
    // all of it.)
    constexpr int kModelInput = -1, kNobody = -2;
    std::vector<int> writer(tensors, kNobody);
    if (graph->inputs() != nullptr) {
      for (int32_t input : *graph->inputs()) writer[input] = kModelInput;
    }
    for (int i = 0; i < static_cast<int>(graph->operators()->size()); ++i) {
      const ::tflite::Operator* op = graph->operators()->Get(i);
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
        const ::tflite::Buffer* buffer = buffers->Get(graph->tensors()->Get(output)->buffer());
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
    for (const ::tflite::SignatureDef* signature : *model.signature_defs()) {
      if (signature == nullptr || signature->signature_key() == nullptr ||
          signature->inputs() == nullptr || signature->outputs() == nullptr ||
          signature->subgraph_index() >= subgraphs->size()) {
        return Malformed("an incomplete signature");
      }
      const size_t tensors = subgraphs->Get(signature->subgraph_index())->tensors()->size();
      for (const auto* maps : {signature->inputs(), signature->outputs()}) {
        for (const ::tflite::TensorMap* map : *maps) {
          if (map == nullptr || map->name() == nullptr || map->tensor_index() >= tensors) {
            return Malformed("a signature tensor out of range");
          }
        }
      }
    }
  }
  if (model.metadata() != nullptr) {
    for (const ::tflite::Metadata* metadata : *model.metadata()) {
      if (metadata == nullptr || metadata->name() == nullptr ||
          metadata->buffer() >= buffers->size()) {
        return Malformed("metadata without a valid buffer");
      }
    }
  }
  return absl::OkStatus();
}

absl::Status AllocateTensorsWithinBudget(::tflite::Interpreter& interpreter, int64_t max_bytes) {
  TfLiteStatus allocated;
  try {
    // The runtime reserves its arena with new[].
    allocated = interpreter.AllocateTensors();
  } catch (const std::bad_alloc&) {
    return absl::ResourceExhaustedError("The system refused the memory the model's tensors take");
  }
  if (allocated != kTfLiteOk) {
    return absl::InternalError("The interpreter could not allocate the model's tensors");
  }
  int64_t bytes = 0;
  for (size_t s = 0; s < interpreter.subgraphs_size(); ++s) {
    const ::tflite::Subgraph& subgraph = *interpreter.subgraph(static_cast<int>(s));
    for (size_t t = 0; t < subgraph.tensors_size(); ++t) {
      const TfLiteTensor* tensor = subgraph.tensor(static_cast<int>(t));
      if (tensor == nullptr || tensor->allocation_type == kTfLiteMmapRo) continue;
      bytes += static_cast<int64_t>(tensor->bytes);
      if (bytes > max_bytes) {
        return absl::ResourceExhaustedError(
            absl::StrCat("The model's tensors take more than ", max_bytes, " bytes"));
      }
    }
  }
  return absl::OkStatus();
}

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
