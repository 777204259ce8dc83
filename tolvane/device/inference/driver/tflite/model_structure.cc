#include "tolvane/device/inference/driver/tflite/model_structure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/strip.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "tensorflow/lite/core/subgraph.h"
#include "tensorflow/lite/util.h"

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

// The built-in operator of `code` (the larger of its two code fields, as the
// runtime reads it).
::tflite::BuiltinOperator BuiltinCode(const ::tflite::OperatorCode& code) {
  return std::max(code.builtin_code(),
                  static_cast<::tflite::BuiltinOperator>(code.deprecated_builtin_code()));
}

// Whether the built-in operator `op` may leave an input out (-1): only those
// that read their optional inputs with a check. Other kernels read every
// input they expect without one.
bool TakesOptionalInputs(::tflite::BuiltinOperator op) {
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

// A name without underscores, in lower case ("CONV_2D" and "Conv2D" give
// "conv2d").
std::string Folded(absl::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c != '_') folded += absl::ascii_tolower(static_cast<unsigned char>(c));
  }
  return folded;
}

// Whether a built-in operator `op` may carry options of type `options`. The
// runtime reads each operator's options as the one table its kernel expects
// and takes defaults for a table of another type, so a changed operator code
// or options type would run a kernel on parameters the model never gave it.
// Each operator reads the table named after it ("ADD" AddOptions, "CONV_2D"
// Conv2DOptions), except those listed here; custom operators read their
// custom options only.
bool OptionsFitOperator(::tflite::BuiltinOperator op, ::tflite::BuiltinOptions options) {
  if (options == ::tflite::BuiltinOptions_NONE || op == ::tflite::BuiltinOperator_CUSTOM) {
    return true;
  }
  static constexpr struct {
    ::tflite::BuiltinOperator op;
    ::tflite::BuiltinOptions options;
  } kOtherNames[] = {
      {::tflite::BuiltinOperator_AVERAGE_POOL_2D, ::tflite::BuiltinOptions_Pool2DOptions},
      {::tflite::BuiltinOperator_MAX_POOL_2D, ::tflite::BuiltinOptions_Pool2DOptions},
      {::tflite::BuiltinOperator_L2_POOL_2D, ::tflite::BuiltinOptions_Pool2DOptions},
      {::tflite::BuiltinOperator_CONV_3D_TRANSPOSE, ::tflite::BuiltinOptions_Conv3DOptions},
      {::tflite::BuiltinOperator_L2_NORMALIZATION, ::tflite::BuiltinOptions_L2NormOptions},
      {::tflite::BuiltinOperator_MEAN, ::tflite::BuiltinOptions_ReducerOptions},
      {::tflite::BuiltinOperator_SUM, ::tflite::BuiltinOptions_ReducerOptions},
      {::tflite::BuiltinOperator_REDUCE_PROD, ::tflite::BuiltinOptions_ReducerOptions},
      {::tflite::BuiltinOperator_REDUCE_MAX, ::tflite::BuiltinOptions_ReducerOptions},
      {::tflite::BuiltinOperator_REDUCE_MIN, ::tflite::BuiltinOptions_ReducerOptions},
      {::tflite::BuiltinOperator_REDUCE_ANY, ::tflite::BuiltinOptions_ReducerOptions},
      {::tflite::BuiltinOperator_REDUCE_ALL, ::tflite::BuiltinOptions_ReducerOptions},
      {::tflite::BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_RNN,
       ::tflite::BuiltinOptions_SequenceRNNOptions},
      {::tflite::BuiltinOperator_MAXIMUM, ::tflite::BuiltinOptions_MaximumMinimumOptions},
      {::tflite::BuiltinOperator_MINIMUM, ::tflite::BuiltinOptions_MaximumMinimumOptions},
      {::tflite::BuiltinOperator_RANDOM_UNIFORM, ::tflite::BuiltinOptions_RandomOptions},
      {::tflite::BuiltinOperator_RANDOM_STANDARD_NORMAL, ::tflite::BuiltinOptions_RandomOptions},
      {::tflite::BuiltinOperator_MULTINOMIAL, ::tflite::BuiltinOptions_RandomOptions},
  };
  for (const auto& entry : kOtherNames) {
    if (entry.op == op) return entry.options == options;
  }
  absl::string_view options_name = ::tflite::EnumNameBuiltinOptions(options);
  return absl::ConsumeSuffix(&options_name, "Options") &&
         Folded(options_name) == Folded(::tflite::EnumNameBuiltinOperator(op));
}

bool IsConstant(const ::tflite::Buffer& buffer) {
  return (buffer.data() != nullptr && buffer.data()->size() > 0) ||
         (buffer.offset() > 1 && buffer.size() > 0);
}

// The bytes a constant's buffer holds (within the model or at an offset).
uint64_t BufferBytes(const ::tflite::Buffer& buffer) {
  if (buffer.data() != nullptr && buffer.data()->size() > 0) return buffer.data()->size();
  return buffer.offset() > 1 ? buffer.size() : 0;
}

// The bytes one element of `type` takes in an interpreter's tensor; 0 for
// the types whose tensors their contents size (strings, resources,
// variants), -1 for a type the runtime does not know.
int ElementBytes(::tflite::TensorType type) {
  switch (type) {
    case ::tflite::TensorType_BOOL:
    case ::tflite::TensorType_INT8:
    case ::tflite::TensorType_UINT8:
    case ::tflite::TensorType_INT4:  // one byte each once read
      return 1;
    case ::tflite::TensorType_FLOAT16:
    case ::tflite::TensorType_INT16:
    case ::tflite::TensorType_UINT16:
      return 2;
    case ::tflite::TensorType_FLOAT32:
    case ::tflite::TensorType_INT32:
    case ::tflite::TensorType_UINT32:
      return 4;
    case ::tflite::TensorType_INT64:
    case ::tflite::TensorType_UINT64:
    case ::tflite::TensorType_FLOAT64:
    case ::tflite::TensorType_COMPLEX64:
      return 8;
    case ::tflite::TensorType_COMPLEX128:
      return 16;
    case ::tflite::TensorType_STRING:
    case ::tflite::TensorType_RESOURCE:
    case ::tflite::TensorType_VARIANT:
      return 0;
  }
  return -1;
}

// What `tensor`'s shape needs once an interpreter holds it: its elements
// and their bytes (0 for a type its contents size).
struct ShapeNeeds {
  int64_t elements = 0;
  int64_t bytes = 0;
};

absl::StatusOr<ShapeNeeds> NeedsOfShape(const ::tflite::Tensor& tensor) {
  const int element_bytes = ElementBytes(tensor.type());
  if (element_bytes < 0) return Malformed("a tensor of a type the runtime does not know");
  const auto* shape = tensor.shape();
  for (size_t i = 0; shape != nullptr && i < shape->size(); ++i) {
    if (shape->Get(i) < 0) return Malformed("a tensor with a negative dimension");
  }
  ShapeNeeds needs;
  needs.elements = shape == nullptr ? 1 : ElementCount(shape->data(), shape->size());
  if (needs.elements < 0 ||
      (element_bytes > 0 && needs.elements > INT64_MAX / element_bytes)) {
    return Malformed("a tensor whose size overflows 64 bits");
  }
  needs.bytes = needs.elements * element_bytes;
  return needs;
}

// A tensor's shape against what the runtime can hold, and a constant's
// against its buffer.
absl::Status CheckShape(const ::tflite::Tensor& tensor, const ::tflite::Buffer& buffer) {
  absl::StatusOr<ShapeNeeds> needs = NeedsOfShape(tensor);
  if (!needs.ok()) return needs.status();
  if (!IsConstant(buffer)) return absl::OkStatus();
  // Four-bit values are stored two to a byte.
  const int64_t stored = tensor.type() == ::tflite::TensorType_INT4
                             ? needs->elements / 2 + needs->elements % 2
                             : needs->bytes;
  if (static_cast<uint64_t>(stored) > BufferBytes(buffer)) {
    return Malformed("a constant tensor whose shape needs more bytes than its buffer holds");
  }
  return absl::OkStatus();
}

// The quantization of `tensor` as the interpreter builder and the kernels
// read it: parameters absent or without scales and zero points mean none;
// otherwise one scale with a zero point for the whole tensor, or one each
// per index of the quantized dimension. The runtime takes the counts and
// the dimension on trust in places (a per-channel dequantize indexes the
// scales by the tensor's shape as it is when it runs, so only a constant,
// whose shape is fixed, may carry them per index), and computes with the
// scales and zero points as they are.
absl::Status CheckQuantization(const ::tflite::Tensor& tensor, bool constant) {
  const ::tflite::QuantizationParameters* q = tensor.quantization();
  if (q == nullptr) return absl::OkStatus();
  const size_t scales = q->scale() == nullptr ? 0 : q->scale()->size();
  const size_t zero_points = q->zero_point() == nullptr ? 0 : q->zero_point()->size();
  if (scales == 0 && zero_points == 0) return absl::OkStatus();
  if (scales != zero_points) {
    return Malformed("a quantized tensor whose scales and zero points differ in number");
  }
  const size_t rank = tensor.shape() == nullptr ? 0 : tensor.shape()->size();
  const int32_t axis = q->quantized_dimension();
  if (axis < 0 || static_cast<size_t>(axis) >= std::max<size_t>(rank, 1)) {
    return Malformed("a quantized dimension outside its tensor's shape");
  }
  if (scales != 1) {
    if (rank == 0 || tensor.shape()->Get(axis) < 0 ||
        static_cast<size_t>(tensor.shape()->Get(axis)) != scales) {
      return Malformed(
          "a quantized tensor with neither one scale nor one per index of its quantized "
          "dimension");
    }
    if (!constant) return Malformed("a tensor quantized per index that is not a constant");
  }
  for (float scale : *q->scale()) {
    if (!std::isfinite(scale) || scale <= 0) {
      return Malformed("a quantization scale that is not a finite positive number");
    }
  }
  // Kernels subtract the zero point from a stored value in 32-bit integers.
  int64_t low = INT32_MIN, high = INT32_MAX;
  switch (tensor.type()) {
    case ::tflite::TensorType_INT8:
      low = INT8_MIN, high = INT8_MAX;
      break;
    case ::tflite::TensorType_UINT8:
      low = 0, high = UINT8_MAX;
      break;
    case ::tflite::TensorType_INT16:
      low = INT16_MIN, high = INT16_MAX;
      break;
    default:
      break;
  }
  for (int64_t zero_point : *q->zero_point()) {
    if (zero_point < low || zero_point > high) {
      return Malformed("a zero point outside the values of its tensor's type");
    }
  }
  return absl::OkStatus();
}

// A dequantize operator reads one tensor of quantized integers (with their
// quantization) or of float16 values and writes one float32 tensor; the CPU
// delegate turns a constant input into floats while it takes the graph,
// trusting all of it.
absl::Status CheckDequantize(
    const ::tflite::Operator& op,
    const flatbuffers::Vector<flatbuffers::Offset<::tflite::Tensor>>& tensors) {
  if (op.inputs()->size() != 1 || op.outputs()->size() != 1) {
    return Malformed("a dequantize operator without one input and one output");
  }
  const ::tflite::Tensor& in = *tensors.Get(op.inputs()->Get(0));
  const ::tflite::Tensor& out = *tensors.Get(op.outputs()->Get(0));
  const bool quantized = in.quantization() != nullptr && in.quantization()->scale() != nullptr &&
                         in.quantization()->scale()->size() > 0;
  switch (in.type()) {
    case ::tflite::TensorType_INT8:
    case ::tflite::TensorType_UINT8:
    case ::tflite::TensorType_INT16:
      if (!quantized) return Malformed("a dequantize operator whose input is not quantized");
      break;
    case ::tflite::TensorType_FLOAT16:
      break;
    default:
      return Malformed(
          "a dequantize operator whose input is neither quantized integers nor float16");
  }
  if (out.type() != ::tflite::TensorType_FLOAT32) {
    return Malformed("a dequantize operator whose output is not float32");
  }
  return absl::OkStatus();
}

// Tensor types as a set, one bit per type.
using TypeSet = uint32_t;

constexpr TypeSet Types(std::initializer_list<::tflite::TensorType> types) {
  TypeSet set = 0;
  for (::tflite::TensorType type : types) set |= TypeSet{1} << type;
  return set;
}

bool InSet(::tflite::TensorType type, TypeSet set) {
  return type >= 0 && type < 32 && (set & (TypeSet{1} << type)) != 0;
}

using ::tflite::TensorType_BOOL;
using ::tflite::TensorType_FLOAT32;
using ::tflite::TensorType_INT16;
using ::tflite::TensorType_INT32;
using ::tflite::TensorType_INT64;
using ::tflite::TensorType_INT8;
using ::tflite::TensorType_UINT8;

// Kernels' data types: arithmetic on numbers, plain or quantized; the float
// and quantized kernels alone; moving elements whatever they hold.
constexpr TypeSet kNumbers = Types({TensorType_FLOAT32, TensorType_INT32, TensorType_INT64,
                                    TensorType_INT8, TensorType_UINT8, TensorType_INT16});
constexpr TypeSet kQuantizable =
    Types({TensorType_FLOAT32, TensorType_INT8, TensorType_UINT8, TensorType_INT16});
constexpr TypeSet kElements = kNumbers | Types({TensorType_BOOL});

// The types the kernel of a built-in operator takes, operand by operand: a
// letter for each input, '>', a letter for each output; the last letter of
// a side stands for any further operands of that side.
//   T  the operator's data type: one of `data`, the same for every T
//      operand of the operator
//   i  int32     I  int32 or int64     b  bool
//   *  any type whose elements have a fixed size
// A float kernel writes floats into its output whatever type the model
// gives it, and many kernels check only some of their operands' types, so
// every operand is checked here. These are the operators of the engine's
// models; a quantized kernel's mixed types (an int8 softmax writing int16)
// are left out, as the models have none. Other operators' operands may be
// of any type with fixed-size elements.
struct OperandTypes {
  ::tflite::BuiltinOperator op;
  const char* operands;
  TypeSet data;
};

constexpr OperandTypes kOperandTypes[] = {
    {::tflite::BuiltinOperator_ADD, "TT>T", kNumbers},
    {::tflite::BuiltinOperator_SUB, "TT>T", kNumbers},
    {::tflite::BuiltinOperator_MUL, "TT>T", kNumbers},
    {::tflite::BuiltinOperator_MAXIMUM, "TT>T", kNumbers},
    {::tflite::BuiltinOperator_MINIMUM, "TT>T", kNumbers},
    {::tflite::BuiltinOperator_MEAN, "Ti>T", kNumbers},
    {::tflite::BuiltinOperator_SUM, "Ti>T", kNumbers},
    {::tflite::BuiltinOperator_REDUCE_MAX, "Ti>T", kNumbers},
    {::tflite::BuiltinOperator_REDUCE_MIN, "Ti>T", kNumbers},
    {::tflite::BuiltinOperator_RSQRT, "T>T", Types({TensorType_FLOAT32, TensorType_INT8})},
    {::tflite::BuiltinOperator_SQRT, "T>T", Types({TensorType_FLOAT32})},
    {::tflite::BuiltinOperator_RELU, "T>T", kQuantizable},
    {::tflite::BuiltinOperator_TANH, "T>T", kQuantizable},
    {::tflite::BuiltinOperator_LOGISTIC, "T>T", kQuantizable},
    {::tflite::BuiltinOperator_SOFTMAX, "T>T", kQuantizable},
    {::tflite::BuiltinOperator_LOG_SOFTMAX, "T>T",
     Types({TensorType_FLOAT32, TensorType_INT8, TensorType_UINT8})},
    {::tflite::BuiltinOperator_GELU, "T>T",
     Types({TensorType_FLOAT32, TensorType_INT8, TensorType_UINT8})},
    // Input, weights, bias: the kernel matches the weights and the bias to
    // the input itself (float weights or quantized ones).
    {::tflite::BuiltinOperator_FULLY_CONNECTED, "T**>T", kQuantizable},
    {::tflite::BuiltinOperator_GATHER, "TI>T", kElements},
    {::tflite::BuiltinOperator_TRANSPOSE, "Ti>T", kElements},
    {::tflite::BuiltinOperator_TILE, "TI>T", kElements},
    {::tflite::BuiltinOperator_CONCATENATION, "T>T", kElements},
    {::tflite::BuiltinOperator_EXPAND_DIMS, "TI>T", kElements},
    {::tflite::BuiltinOperator_RESHAPE, "TI>T", kElements},
    {::tflite::BuiltinOperator_SQUEEZE, "T>T", kElements},
    {::tflite::BuiltinOperator_FILL, "IT>T", kElements},
    {::tflite::BuiltinOperator_SHAPE, "*>I", 0},
    {::tflite::BuiltinOperator_CAST, "*>*", 0},
    {::tflite::BuiltinOperator_RANGE, "TTT>T",
     Types({TensorType_FLOAT32, TensorType_INT32, TensorType_INT64})},
    {::tflite::BuiltinOperator_EQUAL, "TT>b", kElements},
    {::tflite::BuiltinOperator_NOT_EQUAL, "TT>b", kElements},
    {::tflite::BuiltinOperator_GREATER, "TT>b", kNumbers},
    {::tflite::BuiltinOperator_GREATER_EQUAL, "TT>b", kNumbers},
    {::tflite::BuiltinOperator_LESS, "TT>b", kNumbers},
    {::tflite::BuiltinOperator_LESS_EQUAL, "TT>b", kNumbers},
};

// A tensor's name for a message, escaped and cut short.
std::string TensorName(const ::tflite::Tensor& tensor) {
  if (tensor.name() == nullptr) return "\"\"";
  constexpr size_t kLongest = 64;
  const absl::string_view name(tensor.name()->c_str(),
                               std::min<size_t>(tensor.name()->size(), kLongest));
  return absl::StrCat("\"", absl::CHexEscape(name),
                      tensor.name()->size() > kLongest ? "...\"" : "\"");
}

// The operands of operator `index`, of built-in `code`, against the types
// its kernel takes (kOperandTypes).
absl::Status CheckOperandTypes(
    ::tflite::BuiltinOperator code, int index, const ::tflite::Operator& op,
    const flatbuffers::Vector<flatbuffers::Offset<::tflite::Tensor>>& tensors) {
  const OperandTypes* entry = std::find_if(std::begin(kOperandTypes), std::end(kOperandTypes),
                                           [code](const OperandTypes& e) { return e.op == code; });
  if (entry == std::end(kOperandTypes)) return absl::OkStatus();
  const absl::string_view operands = entry->operands;
  const size_t split = operands.find('>');
  const absl::string_view letters[2] = {operands.substr(0, split), operands.substr(split + 1)};
  const flatbuffers::Vector<int32_t>* lists[2] = {op.inputs(), op.outputs()};
  // The type T stands for once an operand has given it, -1 before.
  int data = -1;
  for (int side = 0; side < 2; ++side) {
    for (size_t k = 0; k < lists[side]->size(); ++k) {
      if (lists[side]->Get(k) == -1) continue;
      const ::tflite::Tensor& tensor = *tensors.Get(lists[side]->Get(k));
      const ::tflite::TensorType type = tensor.type();
      bool fits;
      switch (letters[side][std::min(k, letters[side].size() - 1)]) {
        case 'T':
          fits = data == -1 ? InSet(type, entry->data) : type == data;
          if (data == -1) data = type;
          break;
        case 'i':
          fits = type == TensorType_INT32;
          break;
        case 'I':
          fits = type == TensorType_INT32 || type == TensorType_INT64;
          break;
        case 'b':
          fits = type == TensorType_BOOL;
          break;
        default:
          fits = true;
      }
      if (!fits) {
        return Malformed(absl::StrCat("operator ", index, " (",
                                      ::tflite::EnumNameBuiltinOperator(code),
                                      ") does not take its ", side == 0 ? "input " : "output ",
                                      TensorName(tensor), " of type ",
                                      ::tflite::EnumNameTensorType(type)));
      }
    }
  }
  return absl::OkStatus();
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
      // Strings, resources and variants: no kernel of the engine's models
      // takes them, and a kernel given one where it expects numbers writes
      // into a tensor that has no buffer of them.
      if (ElementBytes(tensor->type()) == 0) {
        return Malformed(absl::StrCat("the tensor ", TensorName(*tensor), " of type ",
                                      ::tflite::EnumNameTensorType(tensor->type()),
                                      ", which no kernel the engine runs takes"));
      }
      absl::Status shape = CheckShape(*tensor, *buffers->Get(tensor->buffer()));
      if (!shape.ok()) return shape;
      absl::Status quantization =
          CheckQuantization(*tensor, IsConstant(*buffers->Get(tensor->buffer())));
      if (!quantization.ok()) return quantization;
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
      // An operator may leave an optional input out (-1), never an output:
      // kernels write every output they are given.
      if (op == nullptr || codes == nullptr || op->opcode_index() >= codes->size() ||
          !IndicesInRange(op->inputs(), tensors, true) ||
          !IndicesInRange(op->outputs(), tensors, false) ||
          (op->intermediates() != nullptr &&
           !IndicesInRange(op->intermediates(), tensors, false))) {
        return Malformed("an operator with indices out of range");
      }
      const ::tflite::BuiltinOperator code = BuiltinCode(*codes->Get(op->opcode_index()));
      if (std::find(op->inputs()->begin(), op->inputs()->end(), -1) != op->inputs()->end() &&
          !TakesOptionalInputs(code)) {
        return Malformed("an operator without an input it needs");
      }
      if (!OptionsFitOperator(code, op->builtin_options_type())) {
        return Malformed("an operator with options of another operator");
      }
      // The verifier lets a type of options stand without its table; copies
      // of the model (float_weights.h) and the kernels read the table.
      if (op->builtin_options_type() != ::tflite::BuiltinOptions_NONE &&
          op->builtin_options() == nullptr) {
        return Malformed("an operator naming options it does not carry");
      }
      if (code == ::tflite::BuiltinOperator_DEQUANTIZE) {
        absl::Status dequantize = CheckDequantize(*op, *graph->tensors());
        if (!dequantize.ok()) return dequantize;
      }
      absl::Status operand_types = CheckOperandTypes(code, i, *op, *graph->tensors());
      if (!operand_types.ok()) return operand_types;
      for (int32_t output : *op->outputs()) {
        const ::tflite::Buffer* buffer = buffers->Get(graph->tensors()->Get(output)->buffer());
        if (writer[output] != kNobody || IsConstant(*buffer)) {
          return Malformed("an operator output that is an input, a constant or written twice");
        }
        writer[output] = i;
      }
    }
    std::vector<bool> read(tensors, false);
    if (graph->outputs() != nullptr) {
      for (int32_t output : *graph->outputs()) read[output] = true;
    }
    for (int i = 0; i < static_cast<int>(graph->operators()->size()); ++i) {
      for (int32_t input : *graph->operators()->Get(i)->inputs()) {
        if (input == -1) continue;
        if (writer[input] >= i) {
          return Malformed("an operator reading its own or a later operator's output");
        }
        read[input] = true;
      }
    }
    // The XNNPACK delegate drops an operator whose one output nothing reads
    // and then aborts the process on the operator before it, which it finds
    // feeding nothing.
    for (const ::tflite::Operator* op : *graph->operators()) {
      if (op->outputs()->size() == 1 && !read[op->outputs()->Get(0)]) {
        return Malformed("an operator whose output nothing reads");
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

absl::Status CheckDeclaredTensorBytes(const ::tflite::Model& model, int64_t max_bytes) {
  int64_t total = 0;  // at most max_bytes
  for (const ::tflite::SubGraph* graph : *model.subgraphs()) {
    for (const ::tflite::Tensor* tensor : *graph->tensors()) {
      if (IsConstant(*model.buffers()->Get(tensor->buffer()))) continue;
      absl::StatusOr<ShapeNeeds> needs = NeedsOfShape(*tensor);
      if (!needs.ok()) return needs.status();
      if (needs->bytes > max_bytes - total) {
        return Malformed(
            absl::StrCat("tensors that need more than ", max_bytes, " bytes together"));
      }
      total += needs->bytes;
    }
  }
  return absl::OkStatus();
}

int64_t ElementCount(const int32_t* dims, size_t rank) {
  if (std::any_of(dims, dims + rank, [](int32_t d) { return d < 0; })) return -1;
  if (std::find(dims, dims + rank, 0) != dims + rank) return 0;
  int64_t elements = 1;
  for (size_t i = 0; i < rank; ++i) {
    if (elements > INT64_MAX / dims[i]) return -1;
    elements *= dims[i];
  }
  return elements;
}

namespace {

// The budget of the interpreter whose tensors are being sized on this thread,
// active from its construction to its destruction (while
// AllocateTensorsWithinBudget or InvokeWithinBudget runs).
struct Budget;
thread_local Budget* active_budget = nullptr;
struct Budget {
  Budget(const ::tflite::Interpreter* interpreter, int64_t max_bytes, int64_t taken,
         Budget* outer)
      : interpreter(interpreter), max_bytes(max_bytes), taken(taken), outer(outer) {
    active_budget = this;
  }
  ~Budget() { active_budget = outer; }
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  const ::tflite::Interpreter* const interpreter;
  const int64_t max_bytes;
  // What the tensors take now, kept up to date as sizes are accepted (one
  // walk over the tensors per run, not one per size).
  int64_t taken;
  Budget* const outer;
  bool exceeded = false;
};

// The runtime's own ResizeTensor: the same function for every subgraph.
std::atomic<TfLiteStatus (*)(TfLiteContext*, TfLiteTensor*, TfLiteIntArray*)> runtime_resize{
    nullptr};

// A tensor's byte count, capped far above any budget so that sums of
// them cannot overflow.
int64_t Capped(size_t bytes) { return static_cast<int64_t>(std::min<size_t>(bytes, size_t{1} << 40)); }

absl::Status OverBudget(int64_t max_bytes) {
  return absl::ResourceExhaustedError(
      absl::StrCat("The model's tensors take more than ", max_bytes, " bytes"));
}

// Every size a kernel gives a tensor passes here before the runtime takes
// it: the runtime reserves its arena only after the operators have sized
// their tensors, so a size that would take the tensors past the budget is
// refused here, before any memory is reserved for it.
TfLiteStatus ResizeTensorWithinBudget(TfLiteContext* context, TfLiteTensor* tensor,
                                      TfLiteIntArray* new_size) {
  Budget* budget = active_budget;
  size_t bytes = 0;
  if (budget == nullptr || tensor->allocation_type == kTfLiteMmapRo ||
      tensor->type == kTfLiteString || tensor->type == kTfLiteResource ||
      tensor->type == kTfLiteVariant ||
      ::tflite::BytesRequired(tensor->type, new_size->data, new_size->size, &bytes, context) !=
          kTfLiteOk) {
    return runtime_resize.load()(context, tensor, new_size);
  }
  const int64_t taken =
      std::min(budget->taken - Capped(tensor->bytes) + Capped(bytes), int64_t{1} << 62);
  if (taken > budget->max_bytes) {
    TfLiteIntArrayFree(new_size);
    budget->exceeded = true;
    return kTfLiteError;
  }
  const TfLiteStatus status = runtime_resize.load()(context, tensor, new_size);
  if (status == kTfLiteOk) budget->taken = taken;
  return status;
}

// Runs `step` with the budget active on this thread: ResourceExhausted when
// a tensor was refused its size or the system refused the memory, `failure`
// when the step failed otherwise.
absl::Status RunWithinBudget(::tflite::Interpreter& interpreter, int64_t max_bytes,
                             const std::function<TfLiteStatus()>& step, absl::Status failure) {
  for (size_t s = 0; s < interpreter.subgraphs_size(); ++s) {
    TfLiteContext* context = interpreter.subgraph(static_cast<int>(s))->context();
    if (context->ResizeTensor != &ResizeTensorWithinBudget) {
      runtime_resize.store(context->ResizeTensor);
      context->ResizeTensor = &ResizeTensorWithinBudget;
    }
  }
  Budget budget{&interpreter, max_bytes, WorkingBytes(interpreter), active_budget};
  TfLiteStatus status;
  try {
    // The runtime reserves its arena with new[].
    status = step();
  } catch (const std::bad_alloc&) {
    return absl::ResourceExhaustedError("The system refused the memory the model's tensors take");
  }
  if (budget.exceeded || WorkingBytes(interpreter) > max_bytes) return OverBudget(max_bytes);
  if (status != kTfLiteOk) return failure;
  return absl::OkStatus();
}

}  // namespace

int64_t WorkingBytes(const ::tflite::Interpreter& interpreter) {
  int64_t bytes = 0;
  for (size_t s = 0; s < interpreter.subgraphs_size(); ++s) {
    const ::tflite::Subgraph& subgraph = *interpreter.subgraph(static_cast<int>(s));
    for (size_t t = 0; t < subgraph.tensors_size(); ++t) {
      const TfLiteTensor* tensor = subgraph.tensor(static_cast<int>(t));
      if (tensor != nullptr && tensor->allocation_type != kTfLiteMmapRo) {
        bytes = std::min(bytes + Capped(tensor->bytes), int64_t{1} << 62);
      }
    }
  }
  return bytes;
}

absl::Status AllocateTensorsWithinBudget(::tflite::Interpreter& interpreter, int64_t max_bytes) {
  // Tensors keep the sizes the model declares unless an operator sizes them.
  if (WorkingBytes(interpreter) > max_bytes) return OverBudget(max_bytes);
  return RunWithinBudget(
      interpreter, max_bytes, [&interpreter] { return interpreter.AllocateTensors(); },
      absl::InternalError("The interpreter could not allocate the model's tensors"));
}

absl::Status InvokeWithinBudget(::tflite::Interpreter& interpreter, int64_t max_bytes) {
  return RunWithinBudget(
      interpreter, max_bytes, [&interpreter] { return interpreter.Invoke(); },
      absl::InternalError("The interpreter could not run the model"));
}

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
