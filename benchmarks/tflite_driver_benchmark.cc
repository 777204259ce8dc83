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
#include "tensorflow/lite/model_builder.h"
#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"
#include "tools/tflite/tflite_model_writer.h"

namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a benchmark of the runtime
namespace pipelines = driver::tflite::test_pipelines;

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
  auto resolver = pipelines::MakeResolver();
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
  driver::tflite::TfliteDriver driver(pipelines::MakeResolver(), 1);
  auto loaded = pipelines::Load(&driver, pipelines::OneExecutable({pipelines::Variant(
                                             Model(width), {pipelines::Edge("x", 8, {1, width}, 0)},
                                             {pipelines::Edge("y", 8, {1, width}, 0)})}));
  if (!loaded->executable.ok()) {
    state.SkipWithError(loaded->executable.status().ToString().c_str());
    return;
  }
  std::vector<float> values(width);
  for (int i = 0; i < width; ++i) values[i] = 0.25f * i;
  auto x = pipelines::BufferOf<float>(&driver, values);
  auto y = pipelines::BufferOf<float>(&driver, std::vector<float>(width));
  const BufferBinding in = pipelines::Bind(x, DataType::kFloat32, {1, width});
  const BufferBinding out = pipelines::Bind(y, DataType::kFloat32, {1, width});
  DeviceQueue::DispatchRequest request;
  request.executable = loaded->executable->get();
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
