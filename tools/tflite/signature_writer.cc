/*
 * Appends shape-handling operators to a model under construction and attaches a signature to one
 * already serialized. The Add functions work on a live TfliteModelWriter: each fills the options
 * for its operator and passes them to AddBuiltin, and those taking a constant list first store it
 * as an int32 tensor through ConstInt32. WithSignature works on bytes instead, unpacking them into
 * an object tree, editing it and packing a new model, so it comes after Finish().
 */
#include "tools/tflite/signature_writer.h"

#include <algorithm>
#include <memory>

namespace tools {

namespace {

// Appends only when the value is absent, keeping the existing order: {0, 3} stays as it is for 3
// and becomes {0, 3, 5} for 5.
void AddOnce(std::vector<int32_t>* list, int tensor) {
  if (std::find(list->begin(), list->end(), tensor) == list->end()) list->push_back(tensor);
}

// Keeps the order of the pairs. The schema stores the index unsigned, so callers must pass
// non-negative indices.
std::vector<std::unique_ptr<tflite::TensorMapT>> TensorMaps(const SignatureTensors& tensors) {
  std::vector<std::unique_ptr<tflite::TensorMapT>> maps;
  for (const auto& [name, index] : tensors) {
    auto map = std::make_unique<tflite::TensorMapT>();
    map->name = name;
    map->tensor_index = static_cast<uint32_t>(index);
    maps.push_back(std::move(map));
  }
  return maps;
}

// The tensor is one-dimensional with its length taken from the list, so {0, 2, 1} gets shape {3}.
// Each call adds a new unnamed tensor and buffer, even for equal values.
int ConstInt32(TfliteModelWriter& w, const std::vector<int32_t>& values) {
  return w.AddConstTensor<int32_t>("", {static_cast<int32_t>(values.size())}, values);
}

}  // namespace

// The bytes must already form a valid model with at least one subgraph, because they are unpacked
// without verification and subgraph 0 is taken directly.
std::vector<uint8_t> WithSignature(const std::vector<uint8_t>& model, absl::string_view key,
                                   const SignatureTensors& inputs,
                                   const SignatureTensors& outputs) {
  std::unique_ptr<tflite::ModelT> m = tflite::UnPackModel(model.data());
  tflite::SubGraphT& graph = *m->subgraphs[0];
  for (const auto& input : inputs) AddOnce(&graph.inputs, input.second);
  for (const auto& output : outputs) AddOnce(&graph.outputs, output.second);
  auto signature = std::make_unique<tflite::SignatureDefT>();
  signature->signature_key = std::string(key);
  signature->subgraph_index = 0;
  signature->inputs = TensorMaps(inputs);
  signature->outputs = TensorMaps(outputs);
  // Appending leaves signatures already in the model in place; an equal key is not looked for.
  m->signature_defs.push_back(std::move(signature));
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, m.get()));
  // The builder owns its memory, so the finished bytes are copied out before it is destroyed.
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

int AddSum(TfliteModelWriter& w, int in, int out, const std::vector<int32_t>& axes) {
  tflite::ReducerOptionsT options;
  // Summed axes disappear from the shape: {2, 3, 4} over axis 1 gives {2, 4}, which `out` should
  // be declared with.
  options.keep_dims = false;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return w.AddBuiltin(tflite::BuiltinOperator_SUM, {in, ConstInt32(w, axes)}, {out}, std::move(u));
}

int AddTranspose(TfliteModelWriter& w, int in, int out, const std::vector<int32_t>& perm) {
  tflite::BuiltinOptionsUnion u;
  // These options have no fields; setting them only tags the operator with its option type. The
  // permutation travels as the second input.
  u.Set(tflite::TransposeOptionsT());
  return w.AddBuiltin(tflite::BuiltinOperator_TRANSPOSE, {in, ConstInt32(w, perm)}, {out},
                      std::move(u));
}

int AddTile(TfliteModelWriter& w, int in, int out, const std::vector<int32_t>& multiples) {
  tflite::BuiltinOptionsUnion u;
  u.Set(tflite::TileOptionsT());
  return w.AddBuiltin(tflite::BuiltinOperator_TILE, {in, ConstInt32(w, multiples)}, {out},
                      std::move(u));
}

int AddShape(TfliteModelWriter& w, int in, int out) {
  tflite::ShapeOptionsT options;
  // Must agree with the type `out` was declared with, int32 here.
  options.out_type = tflite::TensorType_INT32;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return w.AddBuiltin(tflite::BuiltinOperator_SHAPE, {in}, {out}, std::move(u));
}

int AddConcatenation(TfliteModelWriter& w, const std::vector<int32_t>& inputs, int out, int axis) {
  tflite::ConcatenationOptionsT options;
  options.axis = axis;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return w.AddBuiltin(tflite::BuiltinOperator_CONCATENATION, inputs, {out}, std::move(u));
}

// Both `dims` and `value` are tensor indices, not literal numbers, so the shape can be computed at
// run time, for example by AddShape.
int AddFill(TfliteModelWriter& w, int dims, int value, int out) {
  tflite::BuiltinOptionsUnion u;
  u.Set(tflite::FillOptionsT());
  return w.AddBuiltin(tflite::BuiltinOperator_FILL, {dims, value}, {out}, std::move(u));
}

int AddLogSoftmax(TfliteModelWriter& w, int in, int out) {
  tflite::BuiltinOptionsUnion u;
  u.Set(tflite::LogSoftmaxOptionsT());
  return w.AddBuiltin(tflite::BuiltinOperator_LOG_SOFTMAX, {in}, {out}, std::move(u));
}

int AddCastInt32ToFloat(TfliteModelWriter& w, int in, int out) {
  tflite::CastOptionsT options;
  // The options repeat the types of the two tensors, so `in` must be declared int32 and `out`
  // float32.
  options.in_data_type = tflite::TensorType_INT32;
  options.out_data_type = tflite::TensorType_FLOAT32;
  tflite::BuiltinOptionsUnion u;
  u.Set(std::move(options));
  return w.AddBuiltin(tflite::BuiltinOperator_CAST, {in}, {out}, std::move(u));
}

}  // namespace tools
