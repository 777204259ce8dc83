#include "translating/offline/translator/hybrid/float_weights.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/model.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tools/tflite/tflite_model_writer.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

constexpr int kRows = 64;  // outputs of the fully connected layer
constexpr int kCols = 128;
constexpr int kBatch = 2;
constexpr int kTableRows = 5;

enum class Stored { kInt8PerRow, kInt8PerTensor, kFloat16 };

struct Layout {
  Stored stored = Stored::kInt8PerRow;
  // A dequantized int8 table read by a gather, as a model's embeddings are
  // (the gather stays with the runtime, not the CPU delegate).
  bool table = false;
  // The matrix's int8 bytes are also read, under one scale, by a fully
  // connected layer on int8 weights.
  bool shared = false;
};

struct Built {
  std::vector<uint8_t> bytes;
  int weights = -1;    // the dequantized matrix
  int int8_bytes = 0;  // bytes of the stored matrix and table
};

int8_t Int8At(size_t i) { return static_cast<int8_t>(static_cast<int>((i * 37 + 11) % 255) - 127); }

// x {kBatch, kCols} -> fully connected over the dequantized matrix
// {kRows, kCols} -> y; with `table`, ids {3} -> gather -> rows; with
// `shared`, x -> fully connected over the int8 matrix -> z.
Built Model(const Layout& layout) {
  tools::TfliteModelWriter w;
  Built built;
  const int x = w.AddTensor("x", tflite::TensorType_FLOAT32, {kBatch, kCols});
  const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {kBatch, kRows});
  std::vector<float> bias(kRows);
  for (int i = 0; i < kRows; ++i) bias[i] = 0.01f * static_cast<float>(i % 7);
  const int b = w.AddConstTensor<float>("b", {kRows}, bias);
  int stored;
  int z = -1;
  if (layout.stored == Stored::kFloat16) {
    // Halves of small multiples of 1/64 (exact in float16).
    std::vector<uint16_t> halves(kRows * kCols);
    for (size_t i = 0; i < halves.size(); ++i) {
      const int k = static_cast<int>(i % 31) - 15;  // -15 .. 15
      const uint16_t sign = k < 0 ? 0x8000 : 0;
      const int m = k < 0 ? -k : k;
      // m / 64 as a half: exponent of the top bit, mantissa the rest.
      uint16_t half = 0;
      if (m != 0) {
        int e = 0;
        while ((m >> (e + 1)) != 0) ++e;
        const int mantissa = ((m << 10) >> e) & 0x3ff;
        half = static_cast<uint16_t>(((e - 6 + 15) << 10) | mantissa);
      }
      halves[i] = static_cast<uint16_t>(sign | half);
    }
    const int buffer = w.AddBuffer(halves.data(), halves.size() * sizeof(uint16_t));
    stored = w.AddTensor("wh", tflite::TensorType_FLOAT16, {kRows, kCols}, buffer);
  } else {
    std::vector<int8_t> values(kRows * kCols);
    for (size_t i = 0; i < values.size(); ++i) values[i] = Int8At(i);
    const int buffer = w.AddBuffer(values.data(), values.size());
    built.int8_bytes += static_cast<int>(values.size());
    stored = w.AddTensor("wq", tflite::TensorType_INT8, {kRows, kCols}, buffer);
    if (layout.stored == Stored::kInt8PerTensor) {
      w.SetQuantization(stored, {0.002f}, {3});
    } else {
      std::vector<float> scales(kRows);
      for (int i = 0; i < kRows; ++i) scales[i] = 0.0005f * static_cast<float>(1 + i % 5);
      w.SetQuantization(stored, scales, std::vector<int64_t>(kRows, 0), 0);
    }
    if (layout.shared) {
      const int raw = w.AddTensor("wq_raw", tflite::TensorType_INT8, {kRows, kCols}, buffer);
      w.SetQuantization(raw, {1.0f}, {0});
      z = w.AddTensor("z", tflite::TensorType_FLOAT32, {kBatch, kRows});
      w.AddFullyConnected(x, raw, -1, z);
    }
  }
  // Declared without a shape, as the converter writes it: the operator
  // gives it the input's.
  built.weights = w.AddTensor("w", tflite::TensorType_FLOAT32, {});
  w.AddBuiltin(tflite::BuiltinOperator_DEQUANTIZE, {stored}, {built.weights});
  w.AddFullyConnected(x, built.weights, b, y);
  std::vector<int32_t> inputs = {x};
  std::vector<int32_t> outputs = {y};
  if (z >= 0) outputs.push_back(z);
  if (layout.table) {
    std::vector<int8_t> values(kTableRows * kCols);
    for (size_t i = 0; i < values.size(); ++i) values[i] = Int8At(i * 3);
    built.int8_bytes += static_cast<int>(values.size());
    const int table = w.AddConstTensor<int8_t>("tq", {kTableRows, kCols}, values);
    std::vector<float> scales(kTableRows);
    for (int i = 0; i < kTableRows; ++i) scales[i] = 0.01f * static_cast<float>(i + 1);
    w.SetQuantization(table, scales, std::vector<int64_t>(kTableRows, 0), 0);
    const int floats = w.AddTensor("t", tflite::TensorType_FLOAT32, {});
    w.AddBuiltin(tflite::BuiltinOperator_DEQUANTIZE, {table}, {floats});
    const int ids = w.AddTensor("ids", tflite::TensorType_INT32, {3});
    const int rows = w.AddTensor("rows", tflite::TensorType_FLOAT32, {3, kCols});
    w.AddGather(floats, ids, rows);
    inputs.push_back(ids);
    outputs.push_back(rows);
  }
  w.SetInputs(inputs);
  w.SetOutputs(outputs);
  built.bytes = w.Finish();
  return built;
}

std::unique_ptr<tflite::FlatBufferModel> Over(const std::vector<uint8_t>& bytes) {
  return tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
      reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int Dequantizes(const tflite::Model& model) {
  int n = 0;
  for (const tflite::SubGraph* subgraph : *model.subgraphs()) {
    for (const tflite::Operator* op : *subgraph->operators()) {
      if (model.operator_codes()->Get(op->opcode_index())->builtin_code() ==
          tflite::BuiltinOperator_DEQUANTIZE) {
        ++n;
      }
    }
  }
  return n;
}

// An interpreter over `model` as the runners build them (the CPU delegate
// applied by default), allocated.
std::unique_ptr<tflite::Interpreter> Allocated(const tflite::FlatBufferModel& model) {
  absl::StatusOr<std::unique_ptr<tflite::Interpreter>> interpreter =
      BuildInterpreter(model, nullptr);
  if (!interpreter.ok()) {
    ADD_FAILURE() << interpreter.status();
    return nullptr;
  }
  absl::Status allocated = AllocateTensors(interpreter->get(), "allocated");
  if (!allocated.ok()) {
    ADD_FAILURE() << allocated;
    return nullptr;
  }
  return *std::move(interpreter);
}

// Every output, as bytes, after one run on fixed inputs.
std::vector<std::vector<uint8_t>> Outputs(tflite::Interpreter* interpreter) {
  float* x = interpreter->typed_input_tensor<float>(0);
  for (int i = 0; i < kBatch * kCols; ++i) x[i] = 0.03f * static_cast<float>(i % 19) - 0.2f;
  if (interpreter->inputs().size() > 1) {
    int32_t* ids = interpreter->typed_input_tensor<int32_t>(1);
    ids[0] = 4;
    ids[1] = 0;
    ids[2] = 2;
  }
  absl::Status status = Invoke(interpreter, "invoked");
  EXPECT_TRUE(status.ok()) << status;
  std::vector<std::vector<uint8_t>> outputs;
  for (int index : interpreter->outputs()) {
    const TfLiteTensor* t = interpreter->tensor(index);
    outputs.emplace_back(t->data.raw, t->data.raw + t->bytes);
  }
  return outputs;
}

// The model comes back holding its dequantized constants as floats: no
// dequantize operator is left, interpreters over it compute exactly what
// interpreters over the stored model compute, and all of them read the
// matrix where the model holds it (one copy, whatever the number of
// interpreters). The int8 bytes nothing reads any more are not kept.
TEST(FloatWeightsTest, DequantizedConstantsBecomeFloatsTheModelHolds) {
  struct Case {
    const char* name;
    Layout layout;
  };
  const Case cases[] = {
      {"int8, a scale per row", {Stored::kInt8PerRow, false, false}},
      {"int8, one scale and a zero point", {Stored::kInt8PerTensor, false, false}},
      {"float16", {Stored::kFloat16, false, false}},
      {"with a table the runtime gathers from", {Stored::kInt8PerRow, true, false}},
      {"int8 bytes another layer reads too", {Stored::kInt8PerRow, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = Model(c.layout);
    const std::unique_ptr<tflite::FlatBufferModel> stored = Over(built.bytes);
    ASSERT_NE(stored, nullptr);
    ASSERT_GT(Dequantizes(*stored->GetModel()), 0);

    absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> floats =
        WithFloatWeights(Over(built.bytes));
    ASSERT_TRUE(floats.ok()) << floats.status();
    EXPECT_EQ(Dequantizes(*(*floats)->GetModel()), 0);

    std::unique_ptr<tflite::Interpreter> reference = Allocated(*stored);
    std::unique_ptr<tflite::Interpreter> first = Allocated(**floats);
    std::unique_ptr<tflite::Interpreter> second = Allocated(**floats);
    ASSERT_TRUE(reference && first && second);
    const std::vector<std::vector<uint8_t>> expected = Outputs(reference.get());
    EXPECT_EQ(Outputs(first.get()), expected);
    EXPECT_EQ(Outputs(second.get()), expected);

    const auto* base = static_cast<const char*>((*floats)->allocation()->base());
    const size_t size = (*floats)->allocation()->bytes();
    for (tflite::Interpreter* interpreter : {first.get(), second.get()}) {
      const TfLiteTensor* w = interpreter->tensor(built.weights);
      EXPECT_EQ(w->allocation_type, kTfLiteMmapRo);
      EXPECT_EQ(w->bytes, size_t{kRows} * kCols * sizeof(float));
      EXPECT_GE(w->data.raw_const, base);
      EXPECT_LE(w->data.raw_const + w->bytes, base + size);
    }
    EXPECT_EQ(first->tensor(built.weights)->data.raw_const,
              second->tensor(built.weights)->data.raw_const);

    // The floats are added; the int8 bytes go unless another layer reads them.
    const int64_t grown =
        static_cast<int64_t>(size) - static_cast<int64_t>(built.bytes.size());
    const int64_t floats_added = 4 * int64_t{kRows} * kCols + 4 * int64_t{kTableRows} * kCols *
                                                                  (c.layout.table ? 1 : 0);
    if (c.layout.stored == Stored::kFloat16) {
      EXPECT_LT(grown, floats_added);
    } else if (c.layout.shared) {
      EXPECT_GT(grown, floats_added - built.int8_bytes / 2);
    } else {
      EXPECT_LT(grown, floats_added - built.int8_bytes / 2);
    }
  }
}

// Models with nothing to take come back as they were given.
TEST(FloatWeightsTest, OtherModelsStayAsTheyAre) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    tools::TfliteModelWriter w;
    const int a = w.AddTensor("a", tflite::TensorType_FLOAT32, {1, 4});
    const int b = w.AddConstTensor<float>("b", {1, 4}, {1, 2, 3, 4});
    const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, 4});
    w.AddAdd(a, b, y);
    w.SetInputs({a});
    w.SetOutputs({y});
    cases.push_back({"no dequantize operator", w.Finish()});
  }
  {
    tools::TfliteModelWriter w;
    const int q = w.AddTensor("q", tflite::TensorType_INT8, {1, 4});
    w.SetQuantization(q, {0.5f}, {0});
    const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, 4});
    w.AddBuiltin(tflite::BuiltinOperator_DEQUANTIZE, {q}, {y});
    w.SetInputs({q});
    w.SetOutputs({y});
    cases.push_back({"a dequantized input", w.Finish()});
  }
  {
    tools::TfliteModelWriter w;
    const int q = w.AddConstTensor<int8_t>("q", {2, 3}, {1, 2, 3, 4, 5, 6});
    w.SetQuantization(q, {0.5f, 0.25f, 0.125f}, {0, 0, 0}, 0);  // 3 scales, 2 rows
    const int f = w.AddTensor("f", tflite::TensorType_FLOAT32, {});
    w.AddBuiltin(tflite::BuiltinOperator_DEQUANTIZE, {q}, {f});
    const int a = w.AddTensor("a", tflite::TensorType_FLOAT32, {2, 3});
    const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {2, 3});
    w.AddAdd(a, f, y);
    w.SetInputs({a});
    w.SetOutputs({y});
    cases.push_back({"scales that do not fit the quantized dimension", w.Finish()});
  }
  {
    tools::TfliteModelWriter w;
    const int q = w.AddConstTensor<int8_t>("q", {1, 4}, {1, 2, 3, 4});
    w.SetQuantization(q, {0.5f}, {0});
    const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, 4});
    w.AddBuiltin(tflite::BuiltinOperator_DEQUANTIZE, {q}, {y});
    w.SetOutputs({y});
    cases.push_back({"a dequantized constant that is the model's output", w.Finish()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<tflite::FlatBufferModel> model = Over(c.bytes);
    ASSERT_NE(model, nullptr);
    const tflite::FlatBufferModel* given = model.get();
    absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> out =
        WithFloatWeights(std::move(model));
    ASSERT_TRUE(out.ok()) << out.status();
    EXPECT_EQ(out->get(), given);
  }
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
