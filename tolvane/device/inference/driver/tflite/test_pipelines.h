// Small pipelines of TensorFlow Lite models for the driver's tests, fuzz
// seeds and benchmark: one
// executable of target "tflite:cpu:0" whose variants hold models written by
// tools/tflite, and helpers that load it and run it on a driver's queue.
#ifndef TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TEST_PIPELINES_H_
#define TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TEST_PIPELINES_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "tensorflow/lite/kernels/register.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/ops/random_uniform.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/tflite/signature_writer.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace test_pipelines {

// The resolver the translator registers the driver with.
inline std::shared_ptr<::tflite::OpResolver> MakeResolver() {
  auto resolver = std::make_shared<::tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
  resolver->AddCustom("RandomUniform", ops::Register_RANDOM_UNIFORM(), 1);
  return resolver;
}

// A pipeline edge of `data_type` and `shape` at position `io_index` of the
// graph's inputs or outputs.
inline tools::PipelineEdge Edge(const std::string& name, uint8_t data_type,
                                std::vector<int32_t> shape, int32_t io_index) {
  tools::PipelineEdge edge(name, tools::PipelineTensorAttr::Of(data_type, std::move(shape)));
  edge.graph_node_name = name;
  edge.graph_io_index = io_index;
  return edge;
}

inline tools::PipelineVariant Variant(std::vector<uint8_t> model,
                                      std::vector<tools::PipelineEdge> inputs,
                                      std::vector<tools::PipelineEdge> outputs) {
  tools::PipelineVariant variant;
  variant.inputs = std::move(inputs);
  variant.outputs = std::move(outputs);
  variant.blob = tools::PipelineBlob{"tflite_flatbuffer", std::move(model), ""};
  return variant;
}

// y[1,4] = x[1,4] + c[4]. The model's own c is zero; a buffer reference to
// tensor kAddConstTensor points it at shared data.
constexpr int kAddConstTensor = 1;
inline std::vector<uint8_t> FloatAddModel() {
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
  const int c = w.AddConstTensor<float>("c", {4}, {0, 0, 0, 0});
  const int y = w.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
  w.AddAdd(x, c, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  return w.Finish();
}

inline tools::PipelineVariant FloatAddVariant() {
  tools::PipelineVariant variant =
      Variant(FloatAddModel(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)});
  variant.buffer_refs = {{0, kAddConstTensor}};
  return variant;
}

// FloatAddModel with a change made through the schema's object API.
template <typename Change>
std::vector<uint8_t> ChangedAddModel(Change change) {
  const std::vector<uint8_t> bytes = FloatAddModel();
  std::unique_ptr<::tflite::ModelT> model(::tflite::GetModel(bytes.data())->UnPack());
  change(*model);
  flatbuffers::FlatBufferBuilder fbb;
  ::tflite::FinishModelBuffer(fbb, ::tflite::Model::Pack(fbb, model.get()));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// y[1,4] = x[1,4] + c beside t1 = x + c, t2 = t1 * c: nothing reads t2 (as
// when the last operator's input, once t2, is pointed elsewhere).
inline std::vector<uint8_t> DeadEndModel() {
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
  const int c = w.AddConstTensor<float>("c", {4}, {1, 2, 3, 4});
  const int t1 = w.AddTensor("t1", ::tflite::TensorType_FLOAT32, {1, 4});
  const int t2 = w.AddTensor("t2", ::tflite::TensorType_FLOAT32, {1, 4});
  const int y = w.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
  w.AddAdd(x, c, t1);
  w.AddMul(t1, c, t2);
  w.AddAdd(x, c, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  return w.Finish();
}

// y[] = the sum of a tensor of 1s shaped by the int32 input dims[2]: the
// FILL is sized only when it runs.
inline tools::PipelineVariant FillSumVariant() {
  tools::TfliteModelWriter w;
  const int dims = w.AddTensor("dims", ::tflite::TensorType_INT32, {2});
  const int one = w.AddConstTensor<float>("one", {}, {1.0f});
  const int filled = w.AddTensor("filled", ::tflite::TensorType_FLOAT32, {1, 1});
  const int y = w.AddTensor("y", ::tflite::TensorType_FLOAT32, {});
  ::tflite::BuiltinOptionsUnion fill;
  fill.Set(::tflite::FillOptionsT());
  w.AddBuiltin(::tflite::BuiltinOperator_FILL, {dims, one}, {filled}, std::move(fill));
  tools::AddSum(w, filled, y, {0, 1});
  w.SetInputs({dims});
  w.SetOutputs({y});
  return Variant(w.Finish(), {Edge("dims", 6, {2}, 0)}, {Edge("y", 8, {}, 0)});
}

// Shared data of FloatAddVariant's constant: 1, 2, 3, 4.
inline std::vector<uint8_t> AddendBytes() {
  const float addend[] = {1, 2, 3, 4};
  std::vector<uint8_t> bytes(sizeof(addend));
  std::memcpy(bytes.data(), addend, sizeof(addend));
  return bytes;
}

inline tools::Pipeline OneExecutable(std::vector<tools::PipelineVariant> variants,
                                     std::vector<std::vector<uint8_t>> buffers = {},
                                     const std::string& name = "exe") {
  tools::Pipeline pipeline;
  pipeline.name = "pipeline";
  tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = name;
  exe.target = tools::PipelineTarget{"tflite", "cpu", 0};
  exe.variants = std::move(variants);
  exe.buffers = std::move(buffers);
  return pipeline;
}

// A pipeline's bytes and file, and the executable a driver loaded from it
// (or the load error).
struct Loaded {
  std::vector<uint8_t> bytes;
  std::unique_ptr<PipelineFile> file;
  absl::StatusOr<std::unique_ptr<DeviceExecutable>> executable = absl::UnknownError("not loaded");
};

inline std::unique_ptr<Loaded> Load(DeviceDriver* driver, const tools::Pipeline& pipeline) {
  auto loaded = std::make_unique<Loaded>();
  loaded->bytes = tools::WritePipeline(pipeline);
  auto file = WrapPipelineBuffer(loaded->bytes);
  if (!file.ok()) {
    loaded->executable = file.status();
    return loaded;
  }
  loaded->file = *std::move(file);
  loaded->executable = driver->LoadExecutable(
      ExecutableFile::Create(loaded->file->root()->executables()->Get(0), [] {}), {});
  return loaded;
}

// A dispatchable buffer of the driver's allocator holding `values`.
template <typename T>
std::shared_ptr<Buffer> BufferOf(DeviceDriver* driver, const std::vector<T>& values) {
  auto buffer = driver->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch,
                                              values.size() * sizeof(T));
  if (!buffer.ok()) return nullptr;
  if (!values.empty() && !(*buffer)->WriteData(0, values.data(), values.size() * sizeof(T)).ok()) {
    return nullptr;
  }
  return *std::move(buffer);
}

template <typename T>
std::vector<T> Contents(Buffer* buffer) {
  std::vector<T> values(buffer->byte_length() / sizeof(T));
  if (!buffer->ReadData(0, values.data(), values.size() * sizeof(T)).ok()) return {};
  return values;
}

inline BufferBinding Bind(const std::shared_ptr<Buffer>& buffer, DataType type, Shape shape) {
  return BufferBinding{buffer.get(), TensorAttr(type, shape)};
}

}  // namespace test_pipelines
}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TEST_PIPELINES_H_
