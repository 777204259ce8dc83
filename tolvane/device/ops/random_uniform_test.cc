/*
 * Runs the operator through a real TensorFlow Lite interpreter on small models built in memory.
 * RandomModel writes a one-node graph, and Runner loads it, registers the operator and exposes
 * allocation and invocation. A test has to call Prepare successfully before Run, since the output
 * has no size or buffer until then. The refusal tests stop at Prepare, where the operator checks
 * its tensors.
 */
#include "tolvane/device/ops/random_uniform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tolvane {
namespace ops {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::Ge;
using ::testing::Le;
using ::testing::Lt;
using ::testing::SizeIs;

struct Output {
  tflite::TensorType type = tflite::TensorType_FLOAT32;
  float scale = 0;  // quantized when not 0
  int64_t zero_point = 0;
};

// y = RandomUniform(shape): the shape is a constant tensor unless
// `shape_is_input`, then it is the graph's input.
std::vector<uint8_t> RandomModel(const std::vector<int32_t>& shape, Output out = {},
                                 bool shape_is_input = false) {
  tools::TfliteModelWriter w;
  const int dims =
      shape_is_input
          ? w.AddTensor("shape", tflite::TensorType_INT32, {static_cast<int32_t>(shape.size())})
          : w.AddConstTensor<int32_t>("shape", {static_cast<int32_t>(shape.size())}, shape);
  // The output is declared without dimensions; the operator sets the real ones when it is
  // prepared.
  const int y = w.AddTensor("y", out.type, {});
  if (out.scale != 0) w.SetQuantization(y, {out.scale}, {out.zero_point});
  w.AddCustom("RandomUniform", {dims}, {y});
  if (shape_is_input) w.SetInputs({dims});
  w.SetOutputs({y});
  return w.Finish();
}

// An interpreter of the model with the operator registered.
class Runner {
 public:
  explicit Runner(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    model_ = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
        reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    resolver_.AddCustom("RandomUniform", Register_RANDOM_UNIFORM(), 1);
    // A model that fails verification leaves interpreter_ null, which Prepare reports as false.
    // Tests that expect a refusal must therefore check the interpreter first.
    if (model_ != nullptr) tflite::InterpreterBuilder(*model_, resolver_)(&interpreter_);
  }

  // AllocateTensors is what calls the operator's prepare function.
  bool Prepare() { return interpreter_ != nullptr && interpreter_->AllocateTensors() == kTfLiteOk; }

  template <typename T>
  std::vector<T> Run() {
    EXPECT_EQ(interpreter_->Invoke(), kTfLiteOk);
    const TfLiteTensor* y = interpreter_->tensor(interpreter_->outputs()[0]);
    const T* data = reinterpret_cast<const T*>(y->data.raw);
    // Copies the values out, because the next Invoke writes over the same tensor.
    return std::vector<T>(data, data + y->bytes / sizeof(T));
  }

  tflite::Interpreter* interpreter() { return interpreter_.get(); }

 private:
  // The model reads from this buffer without copying it, and the interpreter uses the model and
  // the resolver. Members are destroyed in reverse order, so the interpreter goes first and the
  // bytes last; keep this order.
  std::vector<uint8_t> bytes_;
  std::unique_ptr<tflite::FlatBufferModel> model_;
  tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates resolver_;
  std::unique_ptr<tflite::Interpreter> interpreter_;
};

// Runner a draws values 1 to 6, 7 to 12 and 13 to 18 of its sequence in three runs. Runner b must
// give the same three groups although its runs alternate with those of a, which fails if the two
// share an engine.
TEST(RandomUniformTest, FloatValuesRepeatAfterPrepareAndStayPerNode) {
  const std::vector<uint8_t> bytes = RandomModel({2, 3});
  Runner a(bytes);
  ASSERT_TRUE(a.Prepare());
  const TfLiteIntArray* dims = a.interpreter()->tensor(a.interpreter()->outputs()[0])->dims;
  ASSERT_EQ(dims->size, 2);
  EXPECT_EQ(dims->data[0], 2);
  EXPECT_EQ(dims->data[1], 3);
  const std::vector<float> first = a.Run<float>();
  EXPECT_THAT(first, AllOf(SizeIs(6), Each(AllOf(Ge(0.0f), Le(1.0f)))));
  const std::vector<float> second = a.Run<float>();
  EXPECT_NE(first, second) << "the sequence goes on between runs";

  // A node prepared later starts the same sequence; nodes drawing in turn
  // (or the C library's generator reseeded in between) do not disturb each
  // other.
  Runner b(bytes);
  ASSERT_TRUE(b.Prepare());
  std::srand(1);
  EXPECT_EQ(b.Run<float>(), first);
  const std::vector<float> third = a.Run<float>();
  EXPECT_EQ(b.Run<float>(), second);
  EXPECT_EQ(b.Run<float>(), third);
}

// The rows follow hi = min(z + trunc(1 / scale), 255). Scale 0.01 from 0 reaches 100, from 200 it
// is cut from 300 to 255, scale 0.5 from 7 gives 9, and scale 4 adds nothing to 3.
TEST(RandomUniformTest, QuantizedValuesCoverTheScaleFromTheZeroPoint) {
  const struct {
    float scale;
    int64_t zero_point;
    int lo, hi;  // values from lo to hi - 1
  } kCases[] = {{0.01f, 0, 0, 100}, {0.01f, 200, 200, 255}, {0.5f, 7, 7, 9}, {4.0f, 3, 3, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.zero_point);
    // With 2000 draws over at most 100 values, both ends of the range turn up; the fixed seed
    // makes the outcome the same at every run.
    Runner r(RandomModel({40, 50}, {tflite::TensorType_UINT8, c.scale, c.zero_point}));
    ASSERT_TRUE(r.Prepare());
    const std::vector<uint8_t> values = r.Run<uint8_t>();
    ASSERT_THAT(values, SizeIs(2000));
    // With hi equal to lo the range below would be empty and no value could match, yet the
    // operator still writes the zero point everywhere.
    if (c.hi == c.lo) {
      EXPECT_THAT(values, Each(c.lo));
      continue;
    }
    EXPECT_THAT(values, Each(AllOf(Ge(c.lo), Lt(c.hi))));
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), c.lo);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), c.hi - 1);
  }
}

// A tensor with no dimensions is a scalar: the product of no sizes is 1, so one value is drawn.
TEST(RandomUniformTest, RankZeroOutputGetsOneValue) {
  Runner r(RandomModel({}));
  ASSERT_TRUE(r.Prepare());
  EXPECT_THAT(r.Run<float>(), SizeIs(1));
}

// Each model breaks one condition of the operator's prepare function and meets those checked
// before it. The int8 case, for instance, has a valid scale and zero point, so only its type can
// be the cause.
TEST(RandomUniformTest, RefusesBadShapesAndTypesWhenPrepared) {
  const struct {
    const char* what;
    std::vector<uint8_t> model;
  } kCases[] = {
      {"shape fed at run time", RandomModel({2, 3}, {}, /*shape_is_input=*/true)},
      {"negative size", RandomModel({2, -3})},
      {"too many elements", RandomModel({65536, 65536})},
      {"int8 output", RandomModel({2}, {tflite::TensorType_INT8, 0.5f, 0})},
      {"uint8 output with scale 0", RandomModel({2}, {tflite::TensorType_UINT8})},
      {"zero point past 255", RandomModel({2}, {tflite::TensorType_UINT8, 0.5f, 300})},
      {"float shape",
       [] {
         // RandomModel writes only one-dimensional int32 shapes and a single input, so this model
         // and the next two are built by hand.
         tools::TfliteModelWriter w;
         const int s = w.AddConstTensor<float>("shape", {2}, {2, 3});
         const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {});
         w.AddCustom("RandomUniform", {s}, {y});
         w.SetOutputs({y});
         return w.Finish();
       }()},
      {"shape of rank 2",
       [] {
         tools::TfliteModelWriter w;
         const int s = w.AddConstTensor<int32_t>("shape", {1, 2}, {2, 3});
         const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {});
         w.AddCustom("RandomUniform", {s}, {y});
         w.SetOutputs({y});
         return w.Finish();
       }()},
      {"two inputs",
       [] {
         tools::TfliteModelWriter w;
         const int s = w.AddConstTensor<int32_t>("shape", {2}, {2, 3});
         const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {});
         w.AddCustom("RandomUniform", {s, s}, {y});
         w.SetOutputs({y});
         return w.Finish();
       }()},
  };
  for (const auto& c : kCases) {
    Runner r(c.model);
    // The model itself must load, so that the failure below comes from allocation and not from a
    // malformed model.
    ASSERT_NE(r.interpreter(), nullptr) << c.what;
    EXPECT_FALSE(r.Prepare()) << c.what;
  }
}

// One step draws at most 2^22 values (16 MiB of floats, milliseconds): a
// shape asking for more is refused when the node is prepared, not drawn for
// seconds at every run.
TEST(RandomUniformTest, DrawCountFitsAStep) {
  // The rows sit on both sides of the limit: 2048 * 2048 is exactly 4194304 and passes, while 2048
  // * 2049 is 4196352 and is refused. Nothing is drawn here, only prepared.
  const struct {
    std::vector<int32_t> shape;
    bool prepared;
  } kCases[] = {
      {{2048, 2048}, true},
      {{2048, 2049}, false},
      {{1, 4194304, 1}, true},
      {{1 << 14, 1 << 14}, false},
  };
  for (const auto& c : kCases) {
    Runner r(RandomModel(c.shape));
    ASSERT_NE(r.interpreter(), nullptr);
    EXPECT_EQ(r.Prepare(), c.prepared) << ::testing::PrintToString(c.shape);
  }
}

}  // namespace
}  // namespace ops
}  // namespace tolvane
