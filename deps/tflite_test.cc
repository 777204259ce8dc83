// TensorFlow Lite with XNNPACK: a model written by the project's writer runs
// with the built-in op resolver, with and without the XNNPACK delegate, plus a
// custom operator, and both give the same results.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model.h"
#include "tools/tflite/tflite_model_writer.h"

namespace {

// Writes a small float model into memory, runs it with two op resolvers and compares the outputs
// with a reference computed in plain C++. The bytes go from WriteModel through the verifying
// loader to RunModel, which returns the output together with the names of the executed nodes, so
// the test can tell whether the delegate took part. The constants, weights and input formula
// appear both on the model's side and in Expected, so a change to one needs the same change to the
// other.
constexpr int kIn = 4;
constexpr int kOut = 3;
constexpr char kXnnpackNode[] = "TfLiteXNNPackDelegate";

// "ScaleShift": out = in * scale + 1, with the scale (a float) in the
// operator's custom options.
void* ScaleShiftInit(TfLiteContext*, const char* buffer, size_t length) {
  // The scale stays 1 when the options are missing or have another size. The bytes are copied with
  // memcpy because the buffer need not be aligned for a float. The returned pointer becomes the
  // node's user_data, which Invoke reads and ScaleShiftFree deletes.
  auto* scale = new float(1.0f);
  if (buffer != nullptr && length == sizeof(float)) std::memcpy(scale, buffer, length);
  return scale;
}
void ScaleShiftFree(TfLiteContext*, void* data) { delete static_cast<float*>(data); }
// Runs during AllocateTensors, so the output takes its shape from the input after the batch size
// has been changed.
TfLiteStatus ScaleShiftPrepare(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor& in = context->tensors[node->inputs->data[0]];
  TfLiteTensor* out = &context->tensors[node->outputs->data[0]];
  if (in.type != kTfLiteFloat32) return kTfLiteError;
  // ResizeTensor takes ownership of the array it is given, so it gets a copy. Passing the input's
  // own dims would leave them with two owners.
  return context->ResizeTensor(context, out, TfLiteIntArrayCopy(in.dims));
}
TfLiteStatus ScaleShiftInvoke(TfLiteContext* context, TfLiteNode* node) {
  const float scale = *static_cast<float*>(node->user_data);
  const TfLiteTensor& in = context->tensors[node->inputs->data[0]];
  TfLiteTensor& out = context->tensors[node->outputs->data[0]];
  // The count comes from the byte size, so any shape works. Dividing by the size of a float is
  // right because Prepare refuses other types.
  const size_t n = in.bytes / sizeof(float);
  for (size_t i = 0; i < n; ++i) out.data.f[i] = in.data.f[i] * scale + 1.0f;
  return kTfLiteOk;
}
TfLiteRegistration* RegisterScaleShift() {
  // A static object, because the returned pointer must stay valid after the function ends.
  static TfLiteRegistration r = [] {
    TfLiteRegistration reg{};
    reg.init = ScaleShiftInit;
    reg.free = ScaleShiftFree;
    reg.prepare = ScaleShiftPrepare;
    reg.invoke = ScaleShiftInvoke;
    return reg;
  }();
  return &r;
}

// y = ScaleShift(FC(MUL(ADD(a, b), c), W, bias)), scale 2.
std::vector<uint8_t> WriteModel() {
  tools::TfliteModelWriter w;
  w.SetDescription("dependency smoke test");
  const int a = w.AddTensor("a", tflite::TensorType_FLOAT32, {1, kIn});
  const int b = w.AddTensor("b", tflite::TensorType_FLOAT32, {1, kIn});
  const int c = w.AddConstTensor<float>("c", {kIn}, {1.0f, -0.5f, 2.0f, 0.25f});
  std::vector<float> weights(kOut * kIn);
  for (int o = 0; o < kOut; ++o) {
    // One row of weights per output, kIn values each. For o = 1 and i = 2 the index is 6 and the
    // weight is 0.2 - 0.1 = 0.1.
    for (int i = 0; i < kIn; ++i) weights[o * kIn + i] = 0.1f * (o + 1) - 0.05f * i;
  }
  const int wt = w.AddConstTensor<float>("w", {kOut, kIn}, weights);
  const int bias = w.AddConstTensor<float>("bias", {kOut}, {0.5f, -1.0f, 0.0f});
  const int sum = w.AddTensor("sum", tflite::TensorType_FLOAT32, {1, kIn});
  const int prod = w.AddTensor("prod", tflite::TensorType_FLOAT32, {1, kIn});
  const int fc = w.AddTensor("fc", tflite::TensorType_FLOAT32, {1, kOut});
  const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, kOut});
  // The operators are added in execution order: each reads a tensor that an earlier one wrote or
  // that is an input or constant.
  w.AddAdd(a, b, sum);
  w.AddMul(sum, c, prod);
  w.AddFullyConnected(prod, wt, bias, fc);
  const float scale = 2.0f;
  std::vector<uint8_t> options(sizeof(float));
  // The options are the raw bytes of one float, the exact size ScaleShiftInit accepts.
  std::memcpy(options.data(), &scale, sizeof(float));
  w.AddCustom("ScaleShift", {fc}, {y}, options);
  w.SetInputs({a, b});
  w.SetOutputs({y});
  return w.Finish();
}

struct RunResult {
  std::vector<float> output;
  std::vector<std::string> plan;  // the executed nodes' kernel names
};

// The resolver type decides whether XNNPACK is applied; everything else is the same for both runs.
// If no interpreter is built the result is empty, and the size comparison in the test then fails.
template <typename Resolver>
RunResult RunModel(const tflite::FlatBufferModel& model, int batch) {
  Resolver resolver;
  resolver.AddCustom("ScaleShift", RegisterScaleShift());
  std::unique_ptr<tflite::Interpreter> interpreter;
  EXPECT_EQ(tflite::InterpreterBuilder(model, resolver)(&interpreter), kTfLiteOk);
  if (interpreter == nullptr) return {};
  // The model is written for a batch of 1. Both inputs are resized alike before AllocateTensors,
  // and the data pointers are fetched only afterwards, because allocation decides where the
  // tensors lie.
  EXPECT_EQ(interpreter->ResizeInputTensor(interpreter->inputs()[0], {batch, kIn}), kTfLiteOk);
  EXPECT_EQ(interpreter->ResizeInputTensor(interpreter->inputs()[1], {batch, kIn}), kTfLiteOk);
  EXPECT_EQ(interpreter->AllocateTensors(), kTfLiteOk);
  float* a = interpreter->typed_input_tensor<float>(0);
  float* b = interpreter->typed_input_tensor<float>(1);
  for (int i = 0; i < batch * kIn; ++i) {
    a[i] = 0.5f * i - 1.0f;
    b[i] = 0.125f * (i % 3);
  }
  EXPECT_EQ(interpreter->Invoke(), kTfLiteOk);
  RunResult run;
  const float* y = interpreter->typed_output_tensor<float>(0);
  // Copies the values, since the interpreter that owns the tensor is destroyed on return.
  run.output.assign(y, y + batch * kOut);
  for (int node : interpreter->execution_plan()) {
    const TfLiteRegistration& r = interpreter->node_and_registration(node)->second;
    // The custom operator and the delegate's node carry a custom name. Builtin operators have none
    // and are named through their code.
    run.plan.push_back(r.custom_name != nullptr ? r.custom_name
                                                : tflite::EnumNameBuiltinOperator(
                                                      static_cast<tflite::BuiltinOperator>(
                                                          r.builtin_code)));
  }
  return run;
}

std::vector<float> Expected(int batch) {
  const float c[kIn] = {1.0f, -0.5f, 2.0f, 0.25f};
  const float bias[kOut] = {0.5f, -1.0f, 0.0f};
  std::vector<float> y;
  for (int n = 0; n < batch; ++n) {
    for (int o = 0; o < kOut; ++o) {
      double acc = bias[o];
      for (int i = 0; i < kIn; ++i) {
        // The inputs run on across the batch, so they use k, while c is repeated for each row and
        // uses i.
        const int k = n * kIn + i;
        const double x = ((0.5 * k - 1.0) + 0.125 * (k % 3)) * c[i];
        acc += x * (0.1 * (o + 1) - 0.05 * i);
      }
      y.push_back(static_cast<float>(acc * 2.0 + 1.0));
    }
  }
  return y;
}

TEST(TfliteTest, RunsWithAndWithoutXnnpackAndAgrees) {
  const std::vector<uint8_t> bytes = WriteModel();
  // The model refers to the caller's bytes without copying them, so the vector must outlive the
  // model.
  std::unique_ptr<tflite::FlatBufferModel> model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
      reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_NE(model, nullptr);

  const int batch = 3;
  const RunResult plain =
      RunModel<tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates>(*model, batch);
  const RunResult xnnpack = RunModel<tflite::ops::builtin::BuiltinOpResolver>(*model, batch);

  EXPECT_EQ(plain.plan, (std::vector<std::string>{"ADD", "MUL", "FULLY_CONNECTED", "ScaleShift"}));
  // XNNPACK takes the three builtin operators as one node; the custom one stays.
  EXPECT_EQ(xnnpack.plan, (std::vector<std::string>{kXnnpackNode, "ScaleShift"}));

  const std::vector<float> expected = Expected(batch);
  ASSERT_EQ(plain.output.size(), expected.size());
  ASSERT_EQ(xnnpack.output.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(plain.output[i], expected[i], 1e-4) << i;
    EXPECT_NEAR(xnnpack.output[i], plain.output[i], 1e-4) << i;
  }
}

TEST(TfliteTest, RejectsBrokenModelsAndUnknownCustomOps) {
  const std::vector<uint8_t> bytes = WriteModel();
  for (size_t size : {size_t{0}, size_t{16}, bytes.size() / 2}) {
    EXPECT_EQ(tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
                  reinterpret_cast<const char*>(bytes.data()), size),
              nullptr)
        << size;
  }
  std::unique_ptr<tflite::FlatBufferModel> model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
      reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_NE(model, nullptr);
  // Without ScaleShift registered the interpreter is built but cannot run.
  tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates resolver;
  std::unique_ptr<tflite::Interpreter> interpreter;
  ASSERT_EQ(tflite::InterpreterBuilder(*model, resolver)(&interpreter), kTfLiteOk);
  ASSERT_NE(interpreter, nullptr);
  // The builder keeps an unresolved custom operator as a placeholder, so the failure appears only
  // when the nodes are prepared.
  EXPECT_NE(interpreter->AllocateTensors(), kTfLiteOk);
}

}  // namespace
