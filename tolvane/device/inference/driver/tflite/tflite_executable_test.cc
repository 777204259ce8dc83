/*
 * Loads small pipelines through a driver and checks what runs compute, what is refused and with
 * which text. Runs go through the fixture's Dispatch, that is through the driver's queue, except
 * for the binding checks, which call Run directly. Models are written by TfliteModelWriter or
 * derived from a shared float ADD model by a small change, so a failure points at that change. The
 * tests at the end need no driver: they cover the model structure check and the shape and type
 * conversions by themselves.
 */
#include "tolvane/device/inference/driver/tflite/tflite_executable.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/driver/tflite/model_structure.h"
#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace test_pipelines;  // NOLINT: the test pipelines

class TfliteExecutableTest : public ::testing::Test {
 protected:
  // The vectors are taken by value because the request refers to their elements: they have to live
  // until Dispatch returns. The returned status is that of the run, so tests can read the outputs
  // right after it.
  absl::Status Dispatch(DeviceExecutable* executable, std::vector<BufferBinding> inputs,
                        std::vector<BufferBinding> outputs, int variant = 0) {
    DeviceQueue::DispatchRequest request;
    request.executable = executable;
    request.variant = variant;
    request.input_buffers = inputs;
    request.output_buffers = outputs;
    return driver_.dispatch_queues()[0]->Dispatch(request);
  }

  TfliteDriver driver_{MakeResolver(), 1};
};

// One graph per element type the runtime maps, each run twice on fresh
// buffers: the tensors follow the buffers of each run.
TEST_F(TfliteExecutableTest, RunsGraphsOfEveryElementTypeInPlace) {
  {  // float32 ADD (taken by XNNPACK) with the constant read from shared data
    auto loaded = Load(&driver_, OneExecutable({FloatAddVariant()}, {AddendBytes()}));
    ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
    // The second round has new buffers, so tensors still pointing at those of the first round
    // would not give the expected 0 to 3.
    for (float base : {10.0f, -1.0f}) {
      auto x = BufferOf<float>(&driver_, {base, base, base, base});
      auto y = BufferOf<float>(&driver_, std::vector<float>(4));
      ASSERT_TRUE(Dispatch(loaded->executable->get(), {Bind(x, DataType::kFloat32, {1, 4})},
                           {Bind(y, DataType::kFloat32, {1, 4})})
                      .ok());
      EXPECT_THAT(Contents<float>(y.get()), ElementsAre(base + 1, base + 2, base + 3, base + 4));
    }
  }
  {  // uint8 GATHER at constant indices
    tools::TfliteModelWriter w;
    const int p = w.AddTensor("p", ::tflite::TensorType_UINT8, {4});
    const int i = w.AddConstTensor<int32_t>("i", {3}, {3, 0, 2});
    const int y = w.AddTensor("y", ::tflite::TensorType_UINT8, {3});
    w.AddGather(p, i, y);
    w.SetInputs({p});
    w.SetOutputs({y});
    auto loaded =
        Load(&driver_,
             OneExecutable({Variant(w.Finish(), {Edge("p", 3, {4}, 0)}, {Edge("y", 3, {3}, 0)})}));
    ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
    // Base 200 gives inputs from 201 to 204, which do not fit a signed byte. Indices 3, 0 and 2
    // then pick 204, 201 and 203.
    for (uint8_t base : {0, 200}) {
      auto in = BufferOf<uint8_t>(
          &driver_, {uint8_t(base + 1), uint8_t(base + 2), uint8_t(base + 3), uint8_t(base + 4)});
      auto out = BufferOf<uint8_t>(&driver_, std::vector<uint8_t>(3));
      ASSERT_TRUE(Dispatch(loaded->executable->get(), {Bind(in, DataType::kUint8, {4})},
                           {Bind(out, DataType::kUint8, {3})})
                      .ok());
      EXPECT_THAT(Contents<uint8_t>(out.get()), ElementsAre(base + 4, base + 1, base + 3));
    }
  }
  {  // int16 RESHAPE
    tools::TfliteModelWriter w;
    const int x = w.AddTensor("x", ::tflite::TensorType_INT16, {2, 3});
    const int y = w.AddTensor("y", ::tflite::TensorType_INT16, {3, 2});
    w.AddReshape(x, y, {3, 2});
    w.SetInputs({x});
    w.SetOutputs({y});
    auto loaded = Load(
        &driver_,
        OneExecutable({Variant(w.Finish(), {Edge("x", 4, {2, 3}, 0)}, {Edge("y", 4, {3, 2}, 0)})}));
    ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
    // Both ends of the int16 range are included. A reshape keeps the elements in row order, so the
    // flat contents must come out unchanged although the shape goes from 2 by 3 to 3 by 2.
    const std::vector<int16_t> values = {-32768, -1, 0, 1, 2, 32767};
    auto in = BufferOf<int16_t>(&driver_, values);
    auto out = BufferOf<int16_t>(&driver_, std::vector<int16_t>(6));
    ASSERT_TRUE(Dispatch(loaded->executable->get(), {Bind(in, DataType::kInt16, {2, 3})},
                         {Bind(out, DataType::kInt16, {3, 2})})
                    .ok());
    EXPECT_EQ(Contents<int16_t>(out.get()), values);
  }
  {  // int32 GATHER of two inputs, whose edges list them in the other order
    tools::TfliteModelWriter w;
    const int p = w.AddTensor("p", ::tflite::TensorType_INT32, {5});
    const int i = w.AddTensor("i", ::tflite::TensorType_INT32, {2});
    const int y = w.AddTensor("y", ::tflite::TensorType_INT32, {2});
    w.AddGather(p, i, y);
    w.SetInputs({p, i});
    w.SetOutputs({y});
    // The last argument of Edge is the graph input or output it stands for: edge 0 (`i`) names
    // graph input 1 and edge 1 (`p`) names graph input 0. Bindings follow the edges, so the
    // indices are bound first below.
    auto loaded = Load(
        &driver_, OneExecutable({Variant(w.Finish(), {Edge("i", 6, {2}, 1), Edge("p", 6, {5}, 0)},
                                         {Edge("y", 6, {2}, 0)})}));
    ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
    auto indices = BufferOf<int32_t>(&driver_, {4, 1});
    // Indices 4 and 1 pick -(1 << 30) and 1 << 30. If the two edges were resolved in graph order,
    // the shapes {2} and {5} would already fail to match their tensors.
    auto params = BufferOf<int32_t>(&driver_, {-5, 1 << 30, 7, 8, -(1 << 30)});
    auto out = BufferOf<int32_t>(&driver_, std::vector<int32_t>(2));
    ASSERT_TRUE(
        Dispatch(loaded->executable->get(),
                 {Bind(indices, DataType::kInt32, {2}), Bind(params, DataType::kInt32, {5})},
                 {Bind(out, DataType::kInt32, {2})})
            .ok());
    EXPECT_THAT(Contents<int32_t>(out.get()), ElementsAre(-(1 << 30), 1 << 30));
  }
  {  // bool RESHAPE to rank 0
    tools::TfliteModelWriter w;
    const int x = w.AddTensor("x", ::tflite::TensorType_BOOL, {1, 1});
    // An empty shape is a scalar of one element. The tensor's dimension array then has size 0,
    // which has to match an attribute of rank 0.
    const int y = w.AddTensor("y", ::tflite::TensorType_BOOL, {});
    w.AddReshape(x, y, {});
    w.SetInputs({x});
    w.SetOutputs({y});
    auto loaded = Load(
        &driver_,
        OneExecutable({Variant(w.Finish(), {Edge("x", 1, {1, 1}, 0)}, {Edge("y", 1, {}, 0)})}));
    ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
    // Bool elements take one byte each, so uint8_t buffers carry them. The output starts as 0 to
    // show that the 1 was written by the run.
    auto in = BufferOf<uint8_t>(&driver_, {1});
    auto out = BufferOf<uint8_t>(&driver_, {0});
    ASSERT_TRUE(Dispatch(loaded->executable->get(), {Bind(in, DataType::kBool, {1, 1})},
                         {Bind(out, DataType::kBool, {})})
                    .ok());
    EXPECT_THAT(Contents<uint8_t>(out.get()), ElementsAre(1));
  }
}

TEST_F(TfliteExecutableTest, VariantsShareConstantDataAndRunApart) {
  // The second variant is the same model with its constant taken from entry 1 of the buffers
  // instead of entry 0, so a difference in results comes from the shared data.
  tools::PipelineVariant wide =
      Variant(FloatAddModel(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)});
  wide.dispatch_stride = 2;
  wide.buffer_refs = {{1, kAddConstTensor}};
  auto loaded = Load(&driver_, OneExecutable({FloatAddVariant(), wide},
                                             {AddendBytes(), std::vector<uint8_t>(16, 0)}));
  ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
  auto x = BufferOf<float>(&driver_, {1, 1, 1, 1});
  auto y = BufferOf<float>(&driver_, std::vector<float>(4));
  const std::vector<BufferBinding> in = {Bind(x, DataType::kFloat32, {1, 4})};
  const std::vector<BufferBinding> out = {Bind(y, DataType::kFloat32, {1, 4})};
  // Variant 1 runs first and variant 0 after it on the same buffers: 1 + 0 gives ones, then 1 +
  // {1, 2, 3, 4} gives 2 to 5. Neither interpreter may have picked up the other's constant.
  ASSERT_TRUE(Dispatch(loaded->executable->get(), in, out, 1).ok());
  EXPECT_THAT(Contents<float>(y.get()), ElementsAre(1, 1, 1, 1)) << "buffer 1 is zeros";
  ASSERT_TRUE(Dispatch(loaded->executable->get(), in, out, 0).ok());
  EXPECT_THAT(Contents<float>(y.get()), ElementsAre(2, 3, 4, 5));
}

// Inputs in caller memory that ends with the tensor are read from a copy
// that has the slack kernels may read into; the result is the same.
TEST_F(TfliteExecutableTest, InputsWithoutReadSlackAreStaged) {
  auto loaded = Load(&driver_, OneExecutable({FloatAddVariant()}, {AddendBytes()}));
  ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
  // Room for four floats and nothing after them. The mapped range is 16 bytes at offset 0, and 0 +
  // 16 + 16 is more than the 16 bytes of the allocation, so its size leaves no slack.
  auto memory = std::make_unique<float[]>(4);
  for (int i = 0; i < 4; ++i) memory[i] = 0.5f * i;
  auto x = *Buffer::WrapMutable(MemoryType::kHostLocal | MemoryType::kDeviceVisible,
                                MemoryAccess::kAll, BufferUsage::kAll | BufferUsage::kDispatch,
                                memory.get(), 4 * sizeof(float));
  auto y = BufferOf<float>(&driver_, std::vector<float>(4));
  ASSERT_TRUE(Dispatch(loaded->executable->get(), {Bind(x, DataType::kFloat32, {1, 4})},
                       {Bind(y, DataType::kFloat32, {1, 4})})
                  .ok());
  EXPECT_THAT(Contents<float>(y.get()), ElementsAre(1, 2.5, 4, 5.5));
}

TEST_F(TfliteExecutableTest, RunRefusesBindingsThatDoNotFitTheirTensors) {
  auto loaded = Load(&driver_, OneExecutable({FloatAddVariant()}, {AddendBytes()}, "adder"));
  ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
  // Run is called on the executable itself, since the queue checks a request before passing it on
  // and could answer first.
  auto* executable = static_cast<TfliteExecutable*>(loaded->executable->get());
  auto x = BufferOf<float>(&driver_, {1, 2, 3, 4});
  auto short_x = BufferOf<float>(&driver_, {1, 2, 3});
  // Four int16 values are 8 bytes, too few as well; that the type is reported shows that
  // attributes are checked before the size of the buffer.
  auto x16 = BufferOf<int16_t>(&driver_, {1, 2, 3, 4});
  auto y = BufferOf<float>(&driver_, std::vector<float>(4));
  const BufferBinding out = Bind(y, DataType::kFloat32, {1, 4});
  // The rows differ in the input binding, while the output stays valid. [4] has the same four
  // elements as [1,4] and is still refused, because ranks are compared. The rows share one
  // executable, so a row also depends on earlier refusals having left it usable.
  const struct {
    const char* what;
    BufferBinding input;
    absl::StatusCode code;
    std::string message;
  } kCases[] = {
      {"type", Bind(x16, DataType::kInt16, {1, 4}), absl::StatusCode::kFailedPrecondition,
       "Data type mismatch between Executable and tflite for x; executable has data type int16 "
       "but tflite reports float32"},
      {"unknown size", Bind(x, DataType::kFloat32, {-1, 4}), absl::StatusCode::kFailedPrecondition,
       "Shape mismatch between Executable and tflite for x; executable has shape [-1,4] but "
       "tflite reports 1,4"},
      {"rank", Bind(x, DataType::kFloat32, {4}), absl::StatusCode::kFailedPrecondition,
       "Shape mismatch between Executable and tflite for x; executable has shape [4] but tflite "
       "reports 1,4"},
      {"short buffer", Bind(short_x, DataType::kFloat32, {1, 4}), absl::StatusCode::kOutOfRange,
       "Buffer bound to x holds 12 bytes; the tensor needs 16"},
  };
  for (const auto& c : kCases) {
    DeviceQueue::DispatchRequest request;
    request.executable = executable;
    request.input_buffers = absl::MakeConstSpan(&c.input, 1);
    request.output_buffers = absl::MakeConstSpan(&out, 1);
    const absl::Status status = executable->Run(request);
    EXPECT_EQ(status.code(), c.code) << c.what;
    EXPECT_EQ(status.message(), c.message) << c.what;
  }
  DeviceQueue::DispatchRequest request;
  request.executable = executable;
  // The request has no bindings at all, yet the variant number is what is reported: it is checked
  // first, since the expected counts are read from the variant it names.
  request.variant = 1;
  EXPECT_THAT(executable->Run(request).message(),
              HasSubstr("Dispatch of variant 1 of adder with 1 variants"));
  request.variant = 0;
  EXPECT_THAT(executable->Run(request).message(),
              HasSubstr("Dispatch binds 0 inputs and 0 outputs to a variant with 1 and 1"));

  // Still usable.
  ASSERT_TRUE(Dispatch(executable, {Bind(x, DataType::kFloat32, {1, 4})}, {out}).ok());
  EXPECT_THAT(Contents<float>(y.get()), ElementsAre(2, 4, 6, 8));
}

TEST_F(TfliteExecutableTest, RefusesMalformedExecutablesAtLoad) {
  // Builds a fresh variant and applies one change to it, so the rows do not affect one another and
  // the change is what gets refused.
  const auto with = [](auto change) {
    tools::PipelineVariant variant = FloatAddVariant();
    change(variant);
    return variant;
  };
  const tools::PipelineVariant good = FloatAddVariant();
  std::vector<uint8_t> garbage = FloatAddModel();
  // Half of a flatbuffer does not pass the verifier, so the message ends at the executable's name:
  // the structure check, which would add a reason, is not reached.
  garbage.resize(garbage.size() / 2);
  tools::TfliteModelWriter unknown_op;
  {
    const int x = unknown_op.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
    const int y = unknown_op.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
    // A custom operator the resolver has no kernel for. The interpreter is still built, and the
    // failure comes when tensors are allocated, which is why the row expects ResourceExhausted.
    unknown_op.AddCustom("NoSuchOp", {x}, {y});
    unknown_op.SetInputs({x});
    unknown_op.SetOutputs({y});
  }
  tools::TfliteModelWriter no_output;
  {
    const int x = no_output.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
    const int c = no_output.AddConstTensor<float>("c", {4}, {1, 2, 3, 4});
    const int y = no_output.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
    no_output.AddAdd(x, c, y);
    no_output.SetInputs({x});
    no_output.SetOutputs({-1});
  }
  tools::TfliteModelWriter huge;
  {  // 2 GiB between two operators
    const int x = huge.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
    // 2^27 * 4 floats of 4 bytes are 2^31 bytes, twice the limit. The shape is declared in the
    // model, so the sum is refused before an interpreter exists.
    const int big = huge.AddTensor("big", ::tflite::TensorType_FLOAT32, {1 << 27, 4});
    const int y = huge.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
    huge.AddReshape(x, big, {1 << 27, 4});
    huge.AddReshape(big, y, {1, 4});
    huge.SetInputs({x});
    huge.SetOutputs({y});
  }
  tools::TfliteModelWriter filled;
  {  // 1.5 GiB that only allocation computes: a FILL sized by a constant
    const int dims = filled.AddConstTensor<int32_t>("dims", {2}, {98304, 4096});
    const int x = filled.AddTensor("x", ::tflite::TensorType_FLOAT32, {});
    // Declared with 16 bytes, so the check of declared sizes passes. FILL computes 98304 * 4096
    // floats, 1610612736 bytes, from the constant `dims` during allocation, and the budget stops
    // it there.
    const int y = filled.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
    ::tflite::BuiltinOptionsUnion options;
    options.Set(::tflite::FillOptionsT());
    filled.AddBuiltin(::tflite::BuiltinOperator_FILL, {dims, x}, {y}, std::move(options));
    filled.SetInputs({x});
    filled.SetOutputs({y});
  }
  tools::TfliteModelWriter dynamic;
  {  // a RESHAPE whose shape is fed at run time: its output's size is unknown
    const int x = dynamic.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
    const int s = dynamic.AddTensor("s", ::tflite::TensorType_INT32, {2});
    // The declared {4, 1} looks fixed. Since `s` is an input, allocation cannot know the shape and
    // makes the tensor dynamic, so loading gets as far as resolving the edges before it refuses.
    const int y = dynamic.AddTensor("y", ::tflite::TensorType_FLOAT32, {4, 1});
    dynamic.AddBuiltin(::tflite::BuiltinOperator_RESHAPE, {x, s}, {y});
    dynamic.SetInputs({x, s});
    dynamic.SetOutputs({y});
  }

  // A row gives the code and the whole message of a refusal. `buffers` is empty for models that
  // take no shared constant; in the row for a buffer index past the buffers it is empty on
  // purpose, as the good variant refers to buffer 0.
  const struct {
    const char* what;
    std::vector<tools::PipelineVariant> variants;
    std::vector<std::vector<uint8_t>> buffers;
    absl::StatusCode code;
    std::string message;
  } kCases[] = {
      {"format with a trailing blank",
       {with([](auto& v) { v.blob->format = "tflite_flatbuffer "; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unsupported executable format 'tflite_flatbuffer '; only tflite_flatbuffer is supported"},
      {"format missing",
       {with([](auto& v) { v.blob->format.clear(); })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unsupported executable format ''; only tflite_flatbuffer is supported"},
      {"no data",
       {with([](auto& v) { v.blob->data.clear(); })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "No binary blob present for exe"},
      {"no blob",
       {with([](auto& v) { v.blob.reset(); })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "No binary blob present for exe"},
      {"truncated model",
       {with([&](auto& v) { v.blob->data = garbage; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe"},
      {"no subgraphs",
       {with([](auto& v) {
         // The result is still a valid flatbuffer: the verifier accepts it and the structure check
         // refuses it, so the message carries a reason.
         v.blob->data = ChangedAddModel([](::tflite::ModelT& m) { m.subgraphs.clear(); });
       })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: no subgraph"},
      {"constant at an offset past the model",
       {with([](auto& v) {
         v.blob->data = ChangedAddModel([](::tflite::ModelT& m) {
           m.buffers[1]->data.clear();
           // This is 2^64 - 8. Adding the size 16 wraps around to 8, which is inside the model, so
           // a check that compares the plain sum would accept it.
           m.buffers[1]->offset = ~uint64_t{0} - 7;
           m.buffers[1]->size = 16;
         });
       })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: a buffer past the end of the "
       "model"},
      {"sparse constant",
       {with([](auto& v) {
         v.blob->data = ChangedAddModel([](::tflite::ModelT& m) {
           m.subgraphs[0]->tensors[1]->sparsity = std::make_unique<::tflite::SparsityParametersT>();
           m.subgraphs[0]->tensors[1]->sparsity->traversal_order = {0};
         });
       })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: a sparse tensor"},
      {"operator input at a negative index",
       {with([](auto& v) {
         // -1 is TensorFlow Lite's mark for an input that is left out, so another negative number
         // is used here to get an index that is simply out of range.
         v.blob->data = ChangedAddModel(
             [](::tflite::ModelT& m) { m.subgraphs[0]->operators[0]->inputs[0] = -170; });
       })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: an operator with indices out "
       "of range"},
      {"operator input left out where the kernel needs it",
       {with([](auto& v) {
         // -1 would be fine for an optional input, but ADD needs both of its operands, which gives
         // a message of its own.
         v.blob->data = ChangedAddModel(
             [](::tflite::ModelT& m) { m.subgraphs[0]->operators[0]->inputs[1] = -1; });
       })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: an operator without an input "
       "it needs"},
      {"operator writing no tensor",
       {with([](auto& v) {
         // The mark for a tensor left out counts for inputs; as the output of this operator, -1 is
         // an index out of range.
         v.blob->data = ChangedAddModel(
             [](::tflite::ModelT& m) { m.subgraphs[0]->operators[0]->outputs[0] = -1; });
       })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: an operator with indices out "
       "of range"},
      {"operator code changed",
       {with([](auto& v) {
         v.blob->data = ChangedAddModel([](::tflite::ModelT& m) {
           // The schema holds the operator in two fields and readers take the larger value, so
           // both are set to agree. The options are still those of ADD, which do not belong to
           // CONV_2D.
           m.operator_codes[0]->builtin_code = ::tflite::BuiltinOperator_CONV_2D;
           m.operator_codes[0]->deprecated_builtin_code = ::tflite::BuiltinOperator_CONV_2D;
         });
       })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: an operator with options of "
       "another operator"},
      {"second of three variants",
       {good, with([&](auto& v) { v.blob->data = garbage; }), good},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe"},
      {"edge counts differ",
       {good, with([](auto& v) {
          // The extra edge names a graph output that exists, so the number of edges is what is
          // wrong. Counts are compared before a blob is loaded.
          v.outputs.push_back(Edge("z", 8, {1, 4}, 0));
        })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Variant 1 of exe has 1 input and 2 output edges; variant 0 has 1 and 1"},
      {"buffer index past the buffers",
       {good},
       {},
       absl::StatusCode::kInvalidArgument,
       "Buffer reference of exe names no constant data (buffer 0 of 0)"},
      {"negative buffer index",
       {with([](auto& v) { v.buffer_refs[0].buffer_index = -1; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Buffer reference of exe names no constant data (buffer -1 of 1)"},
      {"buffer without data",
       {good},
       {{}},
       absl::StatusCode::kInvalidArgument,
       "Buffer reference of exe names no constant data (buffer 0 of 1)"},
      {"tensor index missing",
       {with([](auto& v) { v.buffer_refs[0].tensor_index = -1; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Buffer reference of exe names no tensor (-1 of 3)"},
      {"tensor index past the tensors",
       {with([](auto& v) { v.buffer_refs[0].tensor_index = 3; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Buffer reference of exe names no tensor (3 of 3)"},
      {"tensor the graph writes",
       {with([](auto& v) { v.buffer_refs[0].tensor_index = 2; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "Buffer reference of exe names tensor 2, which the graph writes"},
      {"constant data of the wrong size",
       {good},
       {{1, 2, 3}},
       absl::StatusCode::kInternal,
       "Failed to alias internal tensor buffer to shared data"},
      {"unresolved operator",
       {Variant(unknown_op.Finish(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)})},
       {},
       absl::StatusCode::kResourceExhausted,
       "Interpreter failed to allocate workspace memory for exe"},
      {"graph output naming no tensor",
       {Variant(no_output.Finish(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)})},
       {},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: subgraph inputs or outputs out "
       "of range"},
      {"tensors of 2 GiB",
       {Variant(huge.Finish(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)})},
       {},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: tensors that need more than "
       "1073741824 bytes together"},
      {"tensors sized past 1 GiB by a constant",
       {Variant(filled.Finish(), {Edge("x", 8, {}, 0)}, {Edge("y", 8, {1, 4}, 0)})},
       {},
       absl::StatusCode::kResourceExhausted,
       "Interpreter failed to allocate workspace memory for exe"},
      {"operator whose output nothing reads",
       {Variant(DeadEndModel(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)})},
       {},
       absl::StatusCode::kInvalidArgument,
       "Unable to load model flatbuffer for exe: Malformed model: an operator whose output "
       "nothing reads"},
      {"graph input index missing",
       {with([](auto& v) { v.inputs[0].graph_io_index = -1; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "The input edge 0 ('x') of exe names graph input -1 of 1"},
      {"graph output index past the outputs",
       {with([](auto& v) { v.outputs[0].graph_io_index = 1; })},
       {AddendBytes()},
       absl::StatusCode::kInvalidArgument,
       "The output edge 0 ('y') of exe names graph output 1 of 1"},
      {"output sized at run time",
       {Variant(dynamic.Finish(), {Edge("x", 8, {1, 4}, 0), Edge("s", 6, {2}, 1)},
                {Edge("y", 8, {4, 1}, 0)})},
       {},
       absl::StatusCode::kInvalidArgument,
       "The output edge 0 ('y') of exe names a tensor whose size is known only at run time"},
  };
  // Loading stops at the first error, so a row has to pass the checks before its own: the row with
  // 3 bytes of constant data, for example, gets through the index checks and fails where the 16
  // byte tensor is pointed at them.
  for (const auto& c : kCases) {
    auto loaded = Load(&driver_, OneExecutable(c.variants, c.buffers));
    ASSERT_FALSE(loaded->executable.ok()) << c.what;
    EXPECT_EQ(loaded->executable.status().code(), c.code) << c.what;
    EXPECT_EQ(loaded->executable.status().message(), c.message) << c.what;
  }

  tools::PipelineVariant no_data = FloatAddVariant();
  no_data.blob->data.clear();
  // For an executable without a name the message ends after the blank, as name() puts an empty
  // string in its place.
  auto unnamed = Load(&driver_, OneExecutable({no_data}, {AddendBytes()}, ""));
  EXPECT_EQ(unnamed->executable.status().message(), "No binary blob present for ");
}

// An operator sized at run time (a FILL whose sizes are an input) that
// would take the tensors past 1 GiB is refused before the memory is taken;
// the runtime leaves that interpreter half prepared, so the variant runs no
// more.
TEST_F(TfliteExecutableTest, RunPastTheBudgetRetiresTheVariant) {
  auto loaded = Load(&driver_, OneExecutable({FillSumVariant()}));
  ASSERT_TRUE(loaded->executable.ok()) << loaded->executable.status();
  // The order counts: the first and last rows ask for the same 3 by 4 tensor, and the last one
  // fails because the run between them retired the variant. 65536 * 8192 floats are 2^31 bytes.
  const struct {
    std::vector<int32_t> dims;
    absl::StatusCode code;
    float sum;
  } kRuns[] = {
      {{3, 4}, absl::StatusCode::kOk, 12},
      {{65536, 8192}, absl::StatusCode::kInternal, 0},  // 2 GiB
      {{3, 4}, absl::StatusCode::kInternal, 0},
  };
  for (const auto& run : kRuns) {
    auto in = BufferOf<int32_t>(&driver_, run.dims);
    // Starts at 0, so a sum of 0 after a refused run means that nothing was written, while 12
    // matches the 3 * 4 elements of the first run.
    auto out = BufferOf<float>(&driver_, {0});
    const absl::Status status = Dispatch(loaded->executable->get(),
                                         {Bind(in, DataType::kInt32, {2})},
                                         {Bind(out, DataType::kFloat32, {})});
    EXPECT_EQ(status.code(), run.code) << status;
    if (!status.ok()) {
      // The run that goes past the budget and the one refused afterwards answer with the same
      // text, since Run does not pass on the reason.
      EXPECT_EQ(status.message(), "Inference failed");
    }
    EXPECT_THAT(Contents<float>(out.get()), ElementsAre(run.sum));
  }
}

// The models here could not run, as ADD and CONV_2D take more than one input. No interpreter is
// built, so the outcome depends on CheckModelStructure alone.
TEST(ModelStructureTest, OperatorsCarryOptionsOfTheirOwnKind) {
  // Set stores the table together with the tag of its kind, which the failure message below also
  // prints.
  const auto options = [](auto table) {
    ::tflite::BuiltinOptionsUnion u;
    u.Set(std::move(table));
    return u;
  };
  // A table can serve several operators: pooling uses Pool2DOptions and MEAN uses ReducerOptions,
  // so the names need not match. An operator without options passes too, as the second row shows.
  // DepthwiseConv2DOptions is close to Conv2DOptions and is still refused for CONV_2D.
  const struct {
    ::tflite::BuiltinOperator op;
    ::tflite::BuiltinOptionsUnion options;
    bool fits;
  } kCases[] = {
      {::tflite::BuiltinOperator_ADD, options(::tflite::AddOptionsT()), true},
      {::tflite::BuiltinOperator_ADD, {}, true},
      {::tflite::BuiltinOperator_CONV_2D, options(::tflite::Conv2DOptionsT()), true},
      {::tflite::BuiltinOperator_FULLY_CONNECTED, options(::tflite::FullyConnectedOptionsT()),
       true},
      {::tflite::BuiltinOperator_MAX_POOL_2D, options(::tflite::Pool2DOptionsT()), true},
      {::tflite::BuiltinOperator_MEAN, options(::tflite::ReducerOptionsT()), true},
      {::tflite::BuiltinOperator_LOG_SOFTMAX, options(::tflite::LogSoftmaxOptionsT()), true},
      {::tflite::BuiltinOperator_ADD, options(::tflite::MulOptionsT()), false},
      {::tflite::BuiltinOperator_CONV_2D, options(::tflite::AddOptionsT()), false},
      {::tflite::BuiltinOperator_CONV_2D, options(::tflite::DepthwiseConv2DOptionsT()), false},
      {::tflite::BuiltinOperator_MEAN, options(::tflite::Pool2DOptionsT()), false},
      {::tflite::BuiltinOperator_RESHAPE, options(::tflite::ReducerOptionsT()), false},
  };
  for (const auto& c : kCases) {
    tools::TfliteModelWriter w;
    const int x = w.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
    const int y = w.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
    w.AddBuiltin(c.op, {x}, {y}, c.options);
    w.SetInputs({x});
    w.SetOutputs({y});
    const std::vector<uint8_t> bytes = w.Finish();
    // GetModel is a view into `bytes` and does not verify them, so `bytes` has to stay alive
    // through the call. The size goes along because the model itself does not tell where its bytes
    // end.
    const absl::Status status = CheckModelStructure(*::tflite::GetModel(bytes.data()), bytes.size());
    EXPECT_EQ(status.ok(), c.fits) << ::tflite::EnumNameBuiltinOperator(c.op) << " with "
                                   << ::tflite::EnumNameBuiltinOptions(c.options.type) << ": "
                                   << status;
  }
}

TEST(TfliteShapesTest, ShapesAndTypesConvert) {
  // TfLiteIntArrayCreate sets the size and leaves the elements to the caller, and the array has to
  // be freed by hand, as below.
  TfLiteIntArray* dims = TfLiteIntArrayCreate(2);
  dims->data[0] = 1;
  dims->data[1] = 4;
  TfLiteIntArray* scalar = TfLiteIntArrayCreate(0);
  EXPECT_TRUE(AreTfLiteShapesEqual({1, 4}, dims));
  EXPECT_FALSE(AreTfLiteShapesEqual({1, -1}, dims));
  EXPECT_FALSE(AreTfLiteShapesEqual({1, 4, 1}, dims));
  EXPECT_FALSE(AreTfLiteShapesEqual({}, dims));
  EXPECT_FALSE(AreTfLiteShapesEqual({1, 4}, nullptr));
  // Rank 0 equals an array of size 0 but not a null one, which means that the dimensions are
  // missing.
  EXPECT_TRUE(AreTfLiteShapesEqual(Shape(), scalar));
  EXPECT_FALSE(AreTfLiteShapesEqual(Shape(), nullptr));
  EXPECT_EQ(ConvertShape(dims)->DebugString(), "[1,4]");
  EXPECT_FALSE(ConvertShape(nullptr).ok());
  TfLiteIntArrayFree(dims);
  TfLiteIntArrayFree(scalar);

  const struct {
    TfLiteType tflite;
    DataType type;
  } kPairs[] = {{kTfLiteBool, DataType::kBool},
                {kTfLiteUInt8, DataType::kUint8},
                {kTfLiteInt16, DataType::kInt16},
                {kTfLiteInt32, DataType::kInt32},
                {kTfLiteFloat32, DataType::kFloat32}};
  for (const auto& pair : kPairs) {
    DataType type;
    TfLiteType tflite;
    // ASSERT and not EXPECT: on failure the output is not written, and `type` starts without a
    // value.
    ASSERT_TRUE(ConvertDataType(pair.tflite, &type));
    EXPECT_EQ(type, pair.type);
    ASSERT_TRUE(ConvertDataType(pair.type, &tflite));
    EXPECT_EQ(tflite, pair.tflite);
  }
  DataType type;
  TfLiteType tflite;
  EXPECT_FALSE(ConvertDataType(kTfLiteInt64, &type));
  EXPECT_FALSE(ConvertDataType(kTfLiteInt8, &type));
  EXPECT_FALSE(ConvertDataType(DataType{2}, &tflite));
}

}  // namespace
}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
