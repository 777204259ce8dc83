// The TensorFlow Lite driver's dispatch against a bare Interpreter::Invoke of
// the same model in the same process. Both use the resolver the translator
// registers (built-in operators, XNNPACK, RandomUniform) and one kernel
// thread; both run on inputs written once. The dispatch adds what the runtime
// does per run: request validation, the predicate, mapping the buffers,
// checking and re-pointing the tensors.
//
//   Bare/<width>      Invoke on the interpreter's own tensors
//   Dispatch/<width>  the "tfl0" queue's Dispatch of the same model
//
// The model is y = FULLY_CONNECTED(x, W, b) + x with x [1, width]: width 4 is
// almost nothing but fixed costs, 64 and 256 are small layers.
#include <memory>
#include <vector>

#include "benchmark/benchmark.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model_builder.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/ops/random_uniform.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/tflite/tflite_model_writer.h"

namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a benchmark of the runtime

std::shared_ptr<tflite::OpResolver> Resolver() {
  auto resolver = std::make_shared<tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
  resolver->AddCustom("RandomUniform", tolvane::ops::Register_RANDOM_UNIFORM(), 1);
  return resolver;
}

std::vector<uint8_t> Model(int width) {
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", tflite::TensorType_FLOAT32, {1, width});
  std::vector<float> weights(width * width);
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = 0.001f * static_cast<float>(i % 97);
  const int wt = w.AddConstTensor<float>("w", {width, width}, weights);
  const int b = w.AddConstTensor<float>("b", {width}, std::vector<float>(width, 0.5f));
  const int fc = w.AddTensor("fc", tflite::TensorType_FLOAT32, {1, width});
  const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, width});
  w.AddFullyConnected(x, wt, b, fc);
  w.AddAdd(fc, x, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  return w.Finish();
}

void Bare(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const std::vector<uint8_t> bytes = Model(width);
  auto model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
      reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto resolver = Resolver();
  std::unique_ptr<tflite::Interpreter> interpreter;
  tflite::InterpreterBuilder(*model, *resolver)(&interpreter);
  if (interpreter == nullptr || interpreter->AllocateTensors() != kTfLiteOk) {
    state.SkipWithError("cannot build the interpreter");
    return;
  }
  interpreter->SetNumThreads(1);
  float* x = interpreter->typed_input_tensor<float>(0);
  for (int i = 0; i < width; ++i) x[i] = 0.25f * i;
  for (auto _ : state) {
    if (interpreter->Invoke() != kTfLiteOk) state.SkipWithError("Invoke failed");
    benchmark::DoNotOptimize(interpreter->typed_output_tensor<float>(0)[0]);
  }
}

void Dispatch(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  tools::Pipeline pipeline;
  tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = "layer";
  exe.target = tools::PipelineTarget{"tflite", "cpu", 0};
  tools::PipelineVariant& variant = exe.variants.emplace_back();
  variant.inputs.emplace_back("x", tools::PipelineTensorAttr::Of(8, {1, width}));
  variant.inputs[0].graph_io_index = 0;
  variant.outputs.emplace_back("y", tools::PipelineTensorAttr::Of(8, {1, width}));
  variant.outputs[0].graph_io_index = 0;
  variant.blob = tools::PipelineBlob{"tflite_flatbuffer", Model(width), ""};
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  auto file = WrapPipelineBuffer(bytes);

  tolvane::device::inference::driver::tflite::TfliteDriver driver(Resolver(), 1);
  auto executable = driver.LoadExecutable(
      ExecutableFile::Create((*file)->root()->executables()->Get(0), [] {}), {});
  if (!executable.ok()) {
    state.SkipWithError(executable.status().ToString().c_str());
    return;
  }
  const size_t size = width * sizeof(float);
  auto x = *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, size);
  auto y = *driver.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, size);
  std::vector<float> values(width);
  for (int i = 0; i < width; ++i) values[i] = 0.25f * i;
  (void)x->WriteData(0, values.data(), size);
  const TensorAttr attr(DataType::kFloat32, {1, width});
  const BufferBinding in{x.get(), attr};
  const BufferBinding out{y.get(), attr};
  DeviceQueue::DispatchRequest request;
  request.executable = executable->get();
  request.input_buffers = absl::MakeConstSpan(&in, 1);
  request.output_buffers = absl::MakeConstSpan(&out, 1);
  DeviceQueue* queue = driver.dispatch_queues()[0];
  for (auto _ : state) {
    if (!queue->Dispatch(request).ok()) state.SkipWithError("Dispatch failed");
  }
}

BENCHMARK(Bare)->Arg(4)->Arg(64)->Arg(256);
BENCHMARK(Dispatch)->Arg(4)->Arg(64)->Arg(256);

}  // namespace
