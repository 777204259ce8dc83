/*
 * Builds a TensorFlow Lite model as an in-memory object tree and serializes it on demand. Tensors,
 * buffers, operators and operator codes are append-only lists, and the indices returned by the Add
 * methods are positions in them, so an index stays valid for the writer's life. Tensors are added
 * before the operators that name them, because operators refer to them by index. Builtin and
 * custom operators both go through OperatorCodeIndex, which shares one code entry among equal
 * operators. Finish packs the tree into bytes, and WriteFile stores those same bytes.
 */
#include "tools/tflite/tflite_model_writer.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <utility>

#include "absl/strings/str_cat.h"

namespace tools {

namespace {

// Schema version of the models written here.
constexpr uint32_t kSchemaVersion = 3;

}  // namespace

// The empty buffer has to go in first so that it gets index 0, the default AddTensor uses for
// tensors without data. The single subgraph is created here too, since subgraph() dereferences it
// unconditionally.
TfliteModelWriter::TfliteModelWriter() {
  model_.version = kSchemaVersion;
  model_.buffers.push_back(std::make_unique<tflite::BufferT>());
  model_.subgraphs.push_back(std::make_unique<tflite::SubGraphT>());
  model_.subgraphs[0]->name = "main";
}

tflite::SubGraphT& TfliteModelWriter::subgraph() { return *model_.subgraphs[0]; }

// Copies the bytes, so the caller's memory may go away afterwards. Equal contents are not merged;
// every call makes a new buffer.
int TfliteModelWriter::AddBuffer(const void* data, size_t size) {
  auto buffer = std::make_unique<tflite::BufferT>();
  const auto* bytes = static_cast<const uint8_t*>(data);
  // With size 0 the pointer is never used, so it may be null, as data() of an empty vector can be.
  if (size > 0) buffer->data.assign(bytes, bytes + size);
  model_.buffers.push_back(std::move(buffer));
  return static_cast<int>(model_.buffers.size()) - 1;
}

// `buffer` is stored unchecked; it should be 0 or an index returned by AddBuffer.
int TfliteModelWriter::AddTensor(absl::string_view name, tflite::TensorType type,
                                 const std::vector<int32_t>& shape, int buffer) {
  auto tensor = std::make_unique<tflite::TensorT>();
  tensor->name = std::string(name);
  tensor->type = type;
  tensor->shape = shape;
  tensor->buffer = static_cast<uint32_t>(buffer);
  subgraph().tensors.push_back(std::move(tensor));
  return static_cast<int>(subgraph().tensors.size()) - 1;
}

// Replaces any parameters set earlier on the tensor. One scale describes the whole tensor; several
// describe slices along `quantized_dimension`. The lengths are not compared with each other or
// with the shape.
void TfliteModelWriter::SetQuantization(int tensor, const std::vector<float>& scales,
                                        const std::vector<int64_t>& zero_points,
                                        int quantized_dimension) {
  auto q = std::make_unique<tflite::QuantizationParametersT>();
  q->scale = scales;
  q->zero_point = zero_points;
  q->quantized_dimension = quantized_dimension;
  // at() throws std::out_of_range for an index that was never returned, including -1, which
  // converts to a huge unsigned value.
  subgraph().tensors.at(tensor)->quantization = std::move(q);
}

// Looks up the (builtin code, custom name, version) triple and adds a code only when it is new.
// ADD, MUL, ADD at version 1 thus yield indices 0, 1, 0, while the same custom name at version 2
// gets an entry of its own.
int TfliteModelWriter::OperatorCodeIndex(tflite::BuiltinOperator op,
                                         absl::string_view custom_code, int version) {
  auto key = std::make_tuple(static_cast<int>(op), std::string(custom_code), version);
  auto it = code_index_.find(key);
  if (it != code_index_.end()) return it->second;
  auto code = std::make_unique<tflite::OperatorCodeT>();
  code->builtin_code = op;
  // Readers of the old one-byte field see codes past 127 as the placeholder.
  code->deprecated_builtin_code = static_cast<int8_t>(std::min<int>(
      op, tflite::BuiltinOperator_PLACEHOLDER_FOR_GREATER_OP_CODES));
  code->custom_code = std::string(custom_code);
  code->version = version;
  model_.operator_codes.push_back(std::move(code));
  const int index = static_cast<int>(model_.operator_codes.size()) - 1;
  // The map must record each new entry along with the list, or the next equal operator would add a
  // duplicate code.
  code_index_.emplace(std::move(key), index);
  return index;
}

// The empty custom name keeps builtin operators keyed by code and version alone. Options are moved
// in, and nothing checks that their type matches `op`.
int TfliteModelWriter::AddBuiltin(tflite::BuiltinOperator op,
                                  const std::vector<int32_t>& inputs,
                                  const std::vector<int32_t>& outputs,
                                  tflite::BuiltinOptionsUnion options, int version) {
  auto oper = std::make_unique<tflite::OperatorT>();
  oper->opcode_index = static_cast<uint32_t>(OperatorCodeIndex(op, "", version));
  oper->inputs = inputs;
  oper->outputs = outputs;
  oper->builtin_options = std::move(options);
  subgraph().operators.push_back(std::move(oper));
  return static_cast<int>(subgraph().operators.size()) - 1;
}

int TfliteModelWriter::AddAdd(int a, int b, int out,
                              tflite::ActivationFunctionType activation) {
  tflite::AddOptionsT options;
  options.fused_activation_function = activation;
  tflite::BuiltinOptionsUnion u;
  // Set stores the table and its type tag together, so the reader can tell which options table
  // follows.
  u.Set(std::move(options));
  return AddBuiltin(tflite::BuiltinOperator_ADD, {a, b}, {out}, std::move(u));
}

int TfliteModelWriter::AddMul(int a, int b, int out,
                              tflite::ActivationFunctionType activation) {
  tflite::MulOptionsT options;
  options.fused_activation_function = activation;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return AddBuiltin(tflite::BuiltinOperator_MUL, {a, b}, {out}, std::move(u));
}

// The shape is not an input tensor, so the operator has exactly one input. An empty `new_shape`
// asks for a scalar.
int TfliteModelWriter::AddReshape(int input, int out, const std::vector<int32_t>& new_shape) {
  tflite::ReshapeOptionsT options;
  options.new_shape = new_shape;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return AddBuiltin(tflite::BuiltinOperator_RESHAPE, {input}, {out}, std::move(u));
}

int TfliteModelWriter::AddGather(int params, int indices, int out, int axis) {
  tflite::GatherOptionsT options;
  options.axis = axis;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return AddBuiltin(tflite::BuiltinOperator_GATHER, {params, indices}, {out}, std::move(u));
}

// A `bias` of -1 is written into the input list as it is, so the operator still has three input
// slots, the last marked absent.
int TfliteModelWriter::AddFullyConnected(int input, int weights, int bias, int out,
                                         tflite::ActivationFunctionType activation,
                                         bool keep_num_dims) {
  tflite::FullyConnectedOptionsT options;
  options.fused_activation_function = activation;
  options.keep_num_dims = keep_num_dims;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return AddBuiltin(tflite::BuiltinOperator_FULLY_CONNECTED, {input, weights, bias},
                    {out}, std::move(u));
}

// Custom options are opaque bytes kept apart from builtin_options, which stays at NONE. That is
// why this builds the operator itself instead of calling AddBuiltin.
int TfliteModelWriter::AddCustom(absl::string_view custom_code,
                                 const std::vector<int32_t>& inputs,
                                 const std::vector<int32_t>& outputs,
                                 const std::vector<uint8_t>& options, int version) {
  auto oper = std::make_unique<tflite::OperatorT>();
  oper->opcode_index = static_cast<uint32_t>(
      OperatorCodeIndex(tflite::BuiltinOperator_CUSTOM, custom_code, version));
  oper->inputs = inputs;
  oper->outputs = outputs;
  oper->custom_options = options;
  subgraph().operators.push_back(std::move(oper));
  return static_cast<int>(subgraph().operators.size()) - 1;
}

// Replaces the whole list; a second call does not add to the first.
void TfliteModelWriter::SetInputs(const std::vector<int32_t>& tensors) {
  subgraph().inputs = tensors;
}

void TfliteModelWriter::SetOutputs(const std::vector<int32_t>& tensors) {
  subgraph().outputs = tensors;
}

void TfliteModelWriter::SetDescription(absl::string_view description) {
  model_.description = std::string(description);
}

void TfliteModelWriter::AddMetadata(absl::string_view name,
                                    const std::vector<uint8_t>& data) {
  auto metadata = std::make_unique<tflite::MetadataT>();
  metadata->name = std::string(name);
  // The entry refers to its bytes by buffer index, from the same list that holds tensor constants.
  metadata->buffer = static_cast<uint32_t>(AddBuffer(data.data(), data.size()));
  model_.metadata.push_back(std::move(metadata));
}

int TfliteModelWriter::num_tensors() const {
  // Goes through model_ directly because subgraph() is not const.
  return static_cast<int>(model_.subgraphs[0]->tensors.size());
}

int TfliteModelWriter::num_operator_codes() const {
  return static_cast<int>(model_.operator_codes.size());
}

// Packing leaves the tree unchanged, so Finish can be called repeatedly and more can be added
// between calls.
std::vector<uint8_t> TfliteModelWriter::Finish() const {
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, &model_));
  return std::vector<uint8_t>(fbb.GetBufferPointer(),
                              fbb.GetBufferPointer() + fbb.GetSize());
}

// Creating the file truncates an existing one. An open failure returns Unavailable; a failed write
// or close returns DataLoss and may leave a partial file behind.
absl::Status TfliteModelWriter::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> bytes = Finish();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return absl::UnavailableError(absl::StrCat("cannot create ", path));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream, so errors that only appear when buffered bytes reach the file are
  // seen by the check below.
  out.close();
  if (!out) return absl::DataLossError(absl::StrCat("cannot write ", path));
  return absl::OkStatus();
}

}  // namespace tools
