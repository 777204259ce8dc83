#include "tolvane/device/inference/driver/tflite/model_structure.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model_builder.h"
#include "tools/tflite/quantization_damage.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace {

constexpr int kRows = 4;
constexpr int kCols = 3;

// How the layer's matrix is stored.
enum class Stored { kInt8PerRow, kInt8PerTensor, kInt8PerColumn, kUint8, kInt16, kFloat16 };

// x {1, kCols} -> fully connected over the dequantized matrix {kRows,
// kCols} -> y {1, kRows}, as the packages' models hold their layers.
std::vector<uint8_t> Layer(Stored stored = Stored::kInt8PerRow) {
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, kCols});
  const std::vector<int8_t> values = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12};
  int matrix;
  switch (stored) {
    case Stored::kUint8:
      matrix = w.AddConstTensor<uint8_t>("wq", {kRows, kCols},
                                         std::vector<uint8_t>(values.begin(), values.end()));
      w.SetQuantization(matrix, {0.5f}, {128});
      break;
    case Stored::kInt16:
      matrix = w.AddConstTensor<int16_t>("wq", {kRows, kCols},
                                         std::vector<int16_t>(values.begin(), values.end()));
      w.SetQuantization(matrix, {0.5f}, {0});
      break;
    case Stored::kFloat16: {
      // 1.0 and -2.0 as halves.
      std::vector<uint16_t> halves(kRows * kCols);
      for (size_t i = 0; i < halves.size(); ++i) halves[i] = i % 2 == 0 ? 0x3c00 : 0xc000;
      const int buffer = w.AddBuffer(halves.data(), halves.size() * sizeof(uint16_t));
      matrix = w.AddTensor("wh", ::tflite::TensorType_FLOAT16, {kRows, kCols}, buffer);
      break;
    }
    default:
      matrix = w.AddConstTensor<int8_t>("wq", {kRows, kCols}, values);
      if (stored == Stored::kInt8PerTensor) {
        w.SetQuantization(matrix, {0.25f}, {-3});
      } else if (stored == Stored::kInt8PerColumn) {
        w.SetQuantization(matrix, {0.5f, 0.25f, 0.125f}, {0, 0, 0}, 1);
      } else {
        w.SetQuantization(matrix, {0.5f, 0.25f, 0.125f, 1.0f}, {0, 0, 0, 0}, 0);
      }
  }
  const int weights = w.AddTensor("w", ::tflite::TensorType_FLOAT32, {});
  w.AddBuiltin(::tflite::BuiltinOperator_DEQUANTIZE, {matrix}, {weights});
  const int y = w.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, kRows});
  w.AddFullyConnected(x, weights, -1, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  return w.Finish();
}

absl::Status Check(const std::vector<uint8_t>& bytes) {
  return CheckModelStructure(*::tflite::GetModel(bytes.data()), bytes.size());
}

// Expects `bytes` to pass the check, then builds and allocates an
// interpreter of it, has `fill` write its inputs and expects it to run.
void PassesAndRuns(const std::vector<uint8_t>& bytes,
                   const std::function<void(::tflite::Interpreter&)>& fill) {
  ASSERT_TRUE(Check(bytes).ok()) << Check(bytes);
  const auto model = ::tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
      reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_NE(model, nullptr);
  std::unique_ptr<::tflite::Interpreter> interpreter;
  ASSERT_EQ(::tflite::InterpreterBuilder(*model, ::tflite::ops::builtin::BuiltinOpResolver())(
                &interpreter),
            kTfLiteOk);
  ASSERT_TRUE(AllocateTensorsWithinBudget(*interpreter, 1 << 20).ok());
  fill(*interpreter);
  EXPECT_TRUE(InvokeWithinBudget(*interpreter, 1 << 20).ok());
}

// Quantization that the interpreter, its kernels or the CPU delegate would
// read out of bounds or compute with undefined arithmetic is refused before
// any of them sees the model, each for its reason.
TEST(ModelStructureTest, RefusesQuantizationTheRuntimeCannotRead) {
  const std::map<std::string, std::string> kReasons = {
      {"no quantization parameters", "a dequantize operator whose input is not quantized"},
      {"an empty scale array", "a quantized tensor whose scales and zero points differ in number"},
      {"no scales and no zero points", "a dequantize operator whose input is not quantized"},
      {"fewer scales and zero points than rows",
       "a quantized tensor with neither one scale nor one per index of its quantized dimension"},
      {"a zero point more than scales",
       "a quantized tensor whose scales and zero points differ in number"},
      {"a quantized dimension past the shape", "a quantized dimension outside its tensor's shape"},
      {"a negative quantized dimension", "a quantized dimension outside its tensor's shape"},
      {"a scale that is not a number", "a quantization scale that is not a finite positive number"},
      {"an infinite scale", "a quantization scale that is not a finite positive number"},
      {"a zero scale", "a quantization scale that is not a finite positive number"},
      {"a negative scale", "a quantization scale that is not a finite positive number"},
      {"a zero point outside int8", "a zero point outside the values of its tensor's type"},
      {"one value quantized per row",
       "a quantized tensor with neither one scale nor one per index of its quantized dimension"},
      {"rows quantized per row that are no constant",
       "a tensor quantized per index that is not a constant"},
      {"an input of booleans",
       "a dequantize operator whose input is neither quantized integers nor float16"},
      {"a float16 output", "a dequantize operator whose output is not float32"},
  };
  ASSERT_TRUE(Check(Layer()).ok());
  for (const tools::QuantizationDamage& damage : tools::RefusedQuantizationDamages()) {
    SCOPED_TRACE(damage.what);
    const auto reason = kReasons.find(damage.what);
    ASSERT_NE(reason, kReasons.end());
    const std::vector<uint8_t> bytes = tools::WithQuantizationDamage(Layer(), damage);
    ASSERT_FALSE(bytes.empty());
    const absl::Status status = Check(bytes);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(status.message(), "Malformed model: " + reason->second);
  }

  // Rows quantized per row that a gather picks: the runtime sizes the
  // gathered tensor by the indices it is given and reads one scale per
  // row it has then.
  tools::TfliteModelWriter w;
  const int table = w.AddConstTensor<int8_t>("table", {kRows, kCols},
                                             std::vector<int8_t>(kRows * kCols, 1));
  w.SetQuantization(table, std::vector<float>(kRows, 0.5f), std::vector<int64_t>(kRows, 0), 0);
  const int ids = w.AddTensor("ids", ::tflite::TensorType_INT32, {2});
  const int rows = w.AddTensor("rows", ::tflite::TensorType_INT8, {2, kCols});
  w.SetQuantization(rows, {0.5f, 0.5f}, {0, 0}, 0);
  w.AddGather(table, ids, rows);
  const int floats = w.AddTensor("floats", ::tflite::TensorType_FLOAT32, {2, kCols});
  w.AddBuiltin(::tflite::BuiltinOperator_DEQUANTIZE, {rows}, {floats});
  w.SetInputs({ids});
  w.SetOutputs({floats});
  const absl::Status status = Check(w.Finish());
  EXPECT_EQ(status.message(),
            "Malformed model: a tensor quantized per index that is not a constant");
}

// What the runtime reads soundly passes, and an interpreter over it (the
// CPU delegate applied) runs.
TEST(ModelStructureTest, PassesQuantizationTheRuntimeReads) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {"int8, a scale per row", Layer(Stored::kInt8PerRow)},
      {"int8, one scale and a zero point", Layer(Stored::kInt8PerTensor)},
      {"int8, a scale per column", Layer(Stored::kInt8PerColumn)},
      {"uint8", Layer(Stored::kUint8)},
      {"int16", Layer(Stored::kInt16)},
      {"float16", Layer(Stored::kFloat16)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PassesAndRuns(c.bytes, [](::tflite::Interpreter& interpreter) {
      for (int i = 0; i < kCols; ++i) interpreter.typed_input_tensor<float>(0)[i] = 1.0f;
    });
  }

  // A quantized input of the graph (one scale), and a float tensor whose
  // quantization holds a range alone.
  tools::TfliteModelWriter w;
  const int q = w.AddTensor("q", ::tflite::TensorType_INT8, {1, kCols});
  w.SetQuantization(q, {0.5f}, {-1});
  const int f = w.AddTensor("f", ::tflite::TensorType_FLOAT32, {1, kCols});
  w.AddBuiltin(::tflite::BuiltinOperator_DEQUANTIZE, {q}, {f});
  w.SetInputs({q});
  w.SetOutputs({f});
  std::unique_ptr<::tflite::ModelT> model = ::tflite::UnPackModel(w.Finish().data());
  auto range = std::make_unique<::tflite::QuantizationParametersT>();
  range->min = {-1.0f};
  range->max = {1.0f};
  model->subgraphs[0]->tensors[f]->quantization = std::move(range);
  flatbuffers::FlatBufferBuilder fbb;
  ::tflite::FinishModelBuffer(fbb, ::tflite::Model::Pack(fbb, model.get()));
  EXPECT_TRUE(Check(std::vector<uint8_t>(fbb.GetBufferPointer(),
                                         fbb.GetBufferPointer() + fbb.GetSize()))
                  .ok());
}

// x {1, 4} -> softmax s -> mean m over the last axis (kept) -> + the
// constant b {1, 1} -> y {1, 1}, as the neural models normalize: with the
// tensor named `retyped`, when given, of `type`.
std::vector<uint8_t> SoftmaxMean(const std::string& retyped = "",
                                 ::tflite::TensorType type = ::tflite::TensorType_FLOAT32) {
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
  const int s = w.AddTensor("s", ::tflite::TensorType_FLOAT32, {1, 4});
  ::tflite::BuiltinOptionsUnion softmax;
  softmax.Set(::tflite::SoftmaxOptionsT());
  softmax.AsSoftmaxOptions()->beta = 1.0f;
  w.AddBuiltin(::tflite::BuiltinOperator_SOFTMAX, {x}, {s}, std::move(softmax));
  const int axis = w.AddConstTensor<int32_t>("axis", {1}, {-1});
  const int m = w.AddTensor("m", ::tflite::TensorType_FLOAT32, {1, 1});
  ::tflite::BuiltinOptionsUnion reducer;
  reducer.Set(::tflite::ReducerOptionsT());
  reducer.AsReducerOptions()->keep_dims = true;
  w.AddBuiltin(::tflite::BuiltinOperator_MEAN, {s, axis}, {m}, std::move(reducer));
  const int b = w.AddConstTensor<float>("b", {1, 1}, {0.5f});
  const int y = w.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 1});
  w.AddAdd(m, b, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  std::unique_ptr<::tflite::ModelT> model = ::tflite::UnPackModel(w.Finish().data());
  for (auto& tensor : model->subgraphs[0]->tensors) {
    if (tensor->name == retyped) tensor->type = type;
  }
  flatbuffers::FlatBufferBuilder fbb;
  ::tflite::FinishModelBuffer(fbb, ::tflite::Model::Pack(fbb, model.get()));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// A tensor whose type the operators that write or read it cannot take is
// refused, naming the tensor (and the operator): strings, resources and
// variants anywhere, and each operand against its operator's kernel.
TEST(ModelStructureTest, RefusesTensorsOfTypesTheirOperatorsCannotTake) {
  using ::tflite::TensorType;
  const struct {
    const char* tensor;
    TensorType type;
    std::string message;  // after "Malformed model: "
  } kCases[] = {
      // A float softmax or mean once wrote into an output of strings.
      {"s", ::tflite::TensorType_STRING,
       "the tensor \"s\" of type STRING, which no kernel the engine runs takes"},
      {"m", ::tflite::TensorType_STRING,
       "the tensor \"m\" of type STRING, which no kernel the engine runs takes"},
      {"x", ::tflite::TensorType_RESOURCE,
       "the tensor \"x\" of type RESOURCE, which no kernel the engine runs takes"},
      {"y", ::tflite::TensorType_VARIANT,
       "the tensor \"y\" of type VARIANT, which no kernel the engine runs takes"},
      // Numbers of another type than the kernel writes or reads.
      {"s", ::tflite::TensorType_INT8, "operator 0 (SOFTMAX) does not take its output \"s\" of type INT8"},
      {"x", ::tflite::TensorType_INT32, "operator 0 (SOFTMAX) does not take its input \"x\" of type INT32"},
      {"x", ::tflite::TensorType_BOOL, "operator 0 (SOFTMAX) does not take its input \"x\" of type BOOL"},
      {"m", ::tflite::TensorType_FLOAT16,
       "operator 1 (MEAN) does not take its output \"m\" of type FLOAT16"},
      {"axis", ::tflite::TensorType_INT16,
       "operator 1 (MEAN) does not take its input \"axis\" of type INT16"},
      {"b", ::tflite::TensorType_INT32, "operator 2 (ADD) does not take its input \"b\" of type INT32"},
      {"y", ::tflite::TensorType_FLOAT64,
       "operator 2 (ADD) does not take its output \"y\" of type FLOAT64"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tensor) + " as " + ::tflite::EnumNameTensorType(c.type));
    const absl::Status status = Check(SoftmaxMean(c.tensor, c.type));
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(status.message(), "Malformed model: " + c.message);
  }

  // Every single retype of the model is refused: each tensor is an
  // operand whose type its operator fixes.
  const std::vector<uint8_t> sound = SoftmaxMean();
  for (const tools::Retype& retype : tools::AllRetypes(sound)) {
    std::string what;
    const std::vector<uint8_t> retyped = tools::WithRetype(sound, retype, &what);
    EXPECT_EQ(Check(retyped).code(), absl::StatusCode::kInvalidArgument) << what;
  }
}

// Operands of the types their kernels take pass, and the model runs: the
// sound float model, and operators whose kernels take other types (an int32
// gather of int64 indices, an int32 sum, a cast from bool, a shape as
// int64).
TEST(ModelStructureTest, PassesOperandsOfTypesTheirKernelsTake) {
  tools::TfliteModelWriter w;
  const int table = w.AddConstTensor<int32_t>("table", {3}, {5, 6, 7});
  const int ids = w.AddTensor("ids", ::tflite::TensorType_INT64, {2});
  const int picked = w.AddTensor("picked", ::tflite::TensorType_INT32, {2});
  w.AddGather(table, ids, picked);
  const int axis = w.AddConstTensor<int32_t>("axis", {1}, {0});
  const int sum = w.AddTensor("sum", ::tflite::TensorType_INT32, {1});
  ::tflite::BuiltinOptionsUnion reducer;
  reducer.Set(::tflite::ReducerOptionsT());
  reducer.AsReducerOptions()->keep_dims = true;
  w.AddBuiltin(::tflite::BuiltinOperator_SUM, {picked, axis}, {sum}, std::move(reducer));
  const int flags = w.AddConstTensor<bool>("flags", {2}, {true, false});
  const int floats = w.AddTensor("floats", ::tflite::TensorType_FLOAT32, {2});
  ::tflite::BuiltinOptionsUnion cast;
  cast.Set(::tflite::CastOptionsT());
  w.AddBuiltin(::tflite::BuiltinOperator_CAST, {flags}, {floats}, std::move(cast));
  const int shape = w.AddTensor("shape", ::tflite::TensorType_INT64, {1});
  ::tflite::BuiltinOptionsUnion shape_options;
  shape_options.Set(::tflite::ShapeOptionsT());
  shape_options.AsShapeOptions()->out_type = ::tflite::TensorType_INT64;
  w.AddBuiltin(::tflite::BuiltinOperator_SHAPE, {floats}, {shape}, std::move(shape_options));
  w.SetInputs({ids});
  w.SetOutputs({sum, shape});

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } kCases[] = {{"softmax, mean, add", SoftmaxMean()}, {"gather, sum, cast, shape", w.Finish()}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PassesAndRuns(c.bytes, [](::tflite::Interpreter& interpreter) {
      for (int input : interpreter.inputs()) {
        TfLiteTensor* tensor = interpreter.tensor(input);
        std::memset(tensor->data.raw, 0, tensor->bytes);
      }
    });
  }
}

// x {1, 4} + the constant b {1, 4} -> y {1, 4}, x and y of `shape` when
// given, with `subgraphs` copies of its one subgraph.
std::vector<uint8_t> Sum(std::vector<int32_t> shape = {1, 4}, int subgraphs = 1) {
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", ::tflite::TensorType_FLOAT32, shape);
  const int b = w.AddConstTensor<float>("b", {1, 4}, {1, 2, 3, 4});
  const int y = w.AddTensor("y", ::tflite::TensorType_FLOAT32, shape);
  w.AddAdd(x, b, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  const std::vector<uint8_t> one = w.Finish();
  std::unique_ptr<::tflite::ModelT> model = ::tflite::UnPackModel(one.data());
  for (int i = 1; i < subgraphs; ++i) {
    model->subgraphs.push_back(std::move(::tflite::UnPackModel(one.data())->subgraphs[0]));
  }
  flatbuffers::FlatBufferBuilder fbb;
  ::tflite::FinishModelBuffer(fbb, ::tflite::Model::Pack(fbb, model.get()));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// The working tensors' bytes as declared: constants aside, every subgraph
// counted, and a sum that would pass 64 bits refused, not wrapped.
TEST(ModelStructureTest, DeclaredTensorBytesAreBoundedOverAllSubgraphs) {
  const struct {
    const char* name;
    std::vector<uint8_t> model;
    int64_t max_bytes;
    bool ok;
  } kCases[] = {
      {"x and y, 32 bytes, the constant aside", Sum(), 32, true},
      {"x and y past a bound of 31 bytes", Sum(), 31, false},
      {"two subgraphs, 64 bytes", Sum({1, 4}, 2), 64, true},
      {"two subgraphs past a bound of 63 bytes", Sum({1, 4}, 2), 63, false},
      {"x and y of 2^62 bytes each", Sum({1 << 30, 1 << 30}), INT64_MAX, false},
      {"a dimension of 0 beside huge ones", Sum({0, INT32_MAX, INT32_MAX}), 1, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Check(c.model).ok()) << Check(c.model);
    const absl::Status status =
        CheckDeclaredTensorBytes(*::tflite::GetModel(c.model.data()), c.max_bytes);
    if (c.ok) {
      EXPECT_TRUE(status.ok()) << status;
    } else {
      EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
      EXPECT_EQ(status.message(), "Malformed model: tensors that need more than " +
                                      std::to_string(c.max_bytes) + " bytes together");
    }
  }
}

TEST(ModelStructureTest, ElementCountChecksEachProductBeforeTakingIt) {
  constexpr int32_t kMax = INT32_MAX;
  const struct {
    std::vector<int32_t> dims;
    int64_t elements;
  } kCases[] = {
      {{}, 1},
      {{2, 3, 4}, 24},
      {{kMax, kMax, 2}, int64_t{kMax} * kMax * 2},
      {{kMax, kMax, 3}, -1},
      {{kMax, kMax, kMax, 0}, 0},
      {{kMax, kMax, kMax, -1}, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ElementCount(c.dims.data(), c.dims.size()), c.elements)
        << ::testing::PrintToString(c.dims);
  }
}

}  // namespace
}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
