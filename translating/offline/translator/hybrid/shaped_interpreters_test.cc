#include "translating/offline/translator/hybrid/shaped_interpreters.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/core/subgraph.h"
#include "tensorflow/lite/model.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tools/tflite/tflite_model_writer.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::testing::ElementsAreArray;

// Interpreters are told apart by the order they were built in ("i0" is the
// first, given at construction); what happened is logged as "build i<n>"
// and "prepare i<n> for <shape>" lines.
struct Fixture {
  std::vector<std::string> log;
  std::map<const tflite::Interpreter*, int> names;
  int built = 0;
  bool fail_build = false;
  std::vector<int> fail_prepare;  // the shape whose preparation fails

  std::unique_ptr<tflite::Interpreter> New() {
    auto interpreter = std::make_unique<tflite::Interpreter>();
    names[interpreter.get()] = built++;
    return interpreter;
  }
  std::unique_ptr<ShapedInterpreters> Make(int capacity) {
    return std::make_unique<ShapedInterpreters>(
        New(),
        [this]() -> absl::StatusOr<std::unique_ptr<tflite::Interpreter>> {
          if (fail_build) return absl::ResourceExhaustedError("no more");
          auto interpreter = New();
          log.push_back(absl::StrCat("build i", names[interpreter.get()]));
          return interpreter;
        },
        capacity);
  }
  // ForShape, and "i<n>" or the error's message.
  std::string Get(ShapedInterpreters* shapes, const std::vector<int>& shape) {
    absl::StatusOr<tflite::Interpreter*> got =
        shapes->ForShape(shape, [&](tflite::Interpreter* interpreter) {
          log.push_back(
              absl::StrCat("prepare i", names[interpreter], " for ", absl::StrJoin(shape, "x")));
          return shape == fail_prepare ? absl::InvalidArgumentError("bad shape") : absl::OkStatus();
        });
    if (!got.ok()) return std::string(got.status().message());
    EXPECT_EQ(*got, shapes->current());
    return absl::StrCat("i", names[*got]);
  }
};

TEST(ShapedInterpretersTest, EachShapeKeepsItsPreparedInterpreter) {
  struct Case {
    const char* name;
    int capacity;
    std::vector<std::vector<int>> shapes;  // asked for in turn
    std::vector<std::string> got;          // what each returned
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a shape seen before is not prepared again",
       3,
       {{1, 16}, {1, 32}, {1, 16}, {1, 32}, {1, 16}},
       {"i0", "i1", "i0", "i1", "i0"},
       {"prepare i0 for 1x16", "build i1", "prepare i1 for 1x32"}},
      // A resized interpreter would keep the arena of the largest shape it
      // had: the least recently used one goes instead.
      {"a new interpreter replaces the least recently used one past the capacity",
       2,
       {{1, 16}, {1, 32}, {1, 16}, {1, 64}, {1, 16}, {1, 32}},
       {"i0", "i1", "i0", "i2", "i0", "i3"},
       {"prepare i0 for 1x16", "build i1", "prepare i1 for 1x32", "build i2",
        "prepare i2 for 1x64", "build i3", "prepare i3 for 1x32"}},
      {"one interpreter is made at every change",
       1,
       {{1, 16}, {1, 16}, {2, 16}, {1, 16}},
       {"i0", "i0", "i1", "i2"},
       {"prepare i0 for 1x16", "build i1", "prepare i1 for 2x16", "build i2",
        "prepare i2 for 1x16"}},
      {"a capacity below one counts as one",
       0,
       {{1, 16}, {2, 16}},
       {"i0", "i1"},
       {"prepare i0 for 1x16", "build i1", "prepare i1 for 2x16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::unique_ptr<ShapedInterpreters> shapes = f.Make(c.capacity);
    std::vector<std::string> got;
    for (const std::vector<int>& shape : c.shapes) got.push_back(f.Get(shapes.get(), shape));
    EXPECT_THAT(got, ElementsAreArray(c.got));
    EXPECT_THAT(f.log, ElementsAreArray(c.log));
  }
}

// A runner keeps an interpreter for every shape of the batches its model
// takes under the token bound (32), at most eight; four when its model
// lists no lengths or no batch sizes.
TEST(ShapedInterpretersTest, PreparedShapesCoverTheBatchesOfAModel) {
  const struct {
    const char* name;
    std::vector<int> sizes, lengths;
    int shapes;
  } cases[] = {
      {"the packages' models: one row at each length, two at 16", {1, 2, 4, 8}, {16, 32, 64, 128},
       5},
      {"unsorted, a length and a size listed twice", {8, 2, 1, 2, 4}, {128, 16, 64, 16, 32}, 5},
      {"one row at each length", {1, 4, 8}, {32, 64, 128}, 3},
      {"short lengths hold several rows", {1, 2, 4}, {8, 32}, 4},
      {"no size fits the bound: the smallest", {2, 4}, {64, 128}, 2},
      {"sizes below one never fit", {0, -1, 1}, {16}, 1},
      {"no more than eight", {1, 2, 4, 8}, {4, 8, 16}, 8},
      {"no lengths listed", {1, 2}, {}, kPreparedShapes},
      {"no sizes listed", {}, {16, 32}, kPreparedShapes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InferenceParams params;
    for (int size : c.sizes) params.add_supported_batch_sizes(size);
    for (int length : c.lengths) params.add_supported_sequence_lengths(length);
    EXPECT_EQ(PreparedShapes(params), c.shapes);
  }
}

// A failed preparation leaves its interpreter prepared for nothing: the
// same shape is prepared again when asked for next (on that interpreter,
// before a new one is built), and shapes prepared before stay as they were.
// A failed build is the call's error and builds again next time.
TEST(ShapedInterpretersTest, FailuresAreNotRemembered) {
  Fixture f;
  std::unique_ptr<ShapedInterpreters> shapes = f.Make(3);
  EXPECT_EQ(f.Get(shapes.get(), {1, 16}), "i0");
  f.fail_prepare = {1, 32};
  EXPECT_EQ(f.Get(shapes.get(), {1, 32}), "bad shape");
  EXPECT_EQ(f.Get(shapes.get(), {1, 32}), "bad shape");
  EXPECT_EQ(f.Get(shapes.get(), {1, 16}), "i0");
  f.fail_prepare.clear();
  EXPECT_EQ(f.Get(shapes.get(), {1, 32}), "i1");
  f.fail_build = true;
  EXPECT_EQ(f.Get(shapes.get(), {1, 64}), "no more");
  f.fail_build = false;
  EXPECT_EQ(f.Get(shapes.get(), {1, 64}), "i2");
  EXPECT_EQ(shapes->size(), 3);
  EXPECT_THAT(f.log, ElementsAreArray({"prepare i0 for 1x16", "build i1", "prepare i1 for 1x32",
                                       "prepare i1 for 1x32", "prepare i1 for 1x32", "build i2",
                                       "prepare i2 for 1x64"}));
}

// Interpreters whose tensors outgrow a bound are dropped, the others kept
// prepared; when all are over it the smallest stays. A dropped shape is
// prepared again when asked for.
TEST(ShapedInterpretersTest, DropsInterpretersWhoseTensorsTakeMoreThanTheBound) {
  // Shape {n} gives the interpreter one float tensor of n KiB.
  const auto sized = [](tflite::Interpreter* interpreter, int kib) {
    if (interpreter->tensors_size() == 0) interpreter->AddTensors(1);
    return interpreter->SetTensorParametersReadWrite(0, kTfLiteFloat32, "t", {kib * 256},
                                                     TfLiteQuantization()) == kTfLiteOk
               ? absl::OkStatus()
               : absl::InternalError("resize");
  };
  const struct {
    const char* name;
    std::vector<int> shapes;
    int64_t bound_kib;
    int dropped;
    std::vector<int> kept;  // shapes asked again without preparing
  } cases[] = {
      {"the large ones go", {16, 512, 32, 1024}, 64, 2, {16, 32}},
      {"all under the bound stay", {16, 32}, 64, 0, {16, 32}},
      {"the smallest stays when all are over", {512, 128, 1024}, 64, 2, {128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::unique_ptr<ShapedInterpreters> shapes = f.Make(4);
    for (int kib : c.shapes) {
      ASSERT_TRUE(shapes
                      ->ForShape({kib}, [&](tflite::Interpreter* interpreter) {
                        return sized(interpreter, kib);
                      })
                      .ok());
    }
    EXPECT_EQ(shapes->DropLargerThan(c.bound_kib * 1024), c.dropped);
    EXPECT_EQ(shapes->size(), static_cast<int>(c.shapes.size()) - c.dropped);
    for (int kib : c.shapes) {
      bool prepared = false;
      ASSERT_TRUE(shapes
                      ->ForShape({kib},
                                 [&](tflite::Interpreter* interpreter) {
                                   prepared = true;
                                   return sized(interpreter, kib);
                                 })
                      .ok());
      const bool kept = std::find(c.kept.begin(), c.kept.end(), kib) != c.kept.end();
      EXPECT_EQ(prepared, !kept) << kib;
    }
  }
}

// What an interpreter's tensors take counts every subgraph's, and a tensor
// whose declared bytes do not fit in 63 bits counts as larger than any
// bound, never as a negative size.
TEST(ShapedInterpretersTest, DropCountsEverySubgraphWithoutOverflow) {
  // Two subgraphs of one tensor each.
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", tflite::TensorType_FLOAT32, {1});
  const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1});
  w.AddAdd(x, x, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  const std::vector<uint8_t> one = w.Finish();
  std::unique_ptr<tflite::ModelT> two = tflite::UnPackModel(one.data());
  two->subgraphs.push_back(std::move(tflite::UnPackModel(one.data())->subgraphs[0]));
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, two.get()));
  absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> model = BuildModel(
      absl::Span<const char>(reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize()),
      "model", "");
  ASSERT_TRUE(model.ok()) << model.status();
  const ShapedInterpreters::Build build = [&model] { return BuildInterpreter(**model, nullptr); };

  // Shape {n} sizes tensor 0 of each subgraph as interpreter n's.
  struct Sizes {
    TfLiteType type;
    std::vector<int> first, second;
  };
  const std::vector<Sizes> kInterpreters = {
      {kTfLiteFloat32, {16 * 256}, {1}},           // 16 KiB
      {kTfLiteFloat32, {16 * 256}, {512 * 256}},   // 528 KiB
      {kTfLiteBool, {8 * 1024}, {INT32_MAX, INT32_MAX, 4}},  // 8 KiB and 2^64 - 2^34 + 4 bytes
  };
  const auto prepare = [&](tflite::Interpreter* interpreter, int n) {
    const Sizes& sizes = kInterpreters[n];
    for (int s = 0; s < 2; ++s) {
      if (interpreter->subgraph(s)->SetTensorParametersReadWrite(
              0, sizes.type, "x", s == 0 ? sizes.first : sizes.second, TfLiteQuantization()) !=
          kTfLiteOk) {
        return absl::InternalError("resize");
      }
    }
    return absl::OkStatus();
  };
  absl::StatusOr<std::unique_ptr<tflite::Interpreter>> first = build();
  ASSERT_TRUE(first.ok());
  ShapedInterpreters shapes(*std::move(first), build, 4);
  for (int n = 0; n < static_cast<int>(kInterpreters.size()); ++n) {
    ASSERT_TRUE(shapes
                    .ForShape({n}, [&](tflite::Interpreter* interpreter) {
                      return prepare(interpreter, n);
                    })
                    .ok());
  }
  EXPECT_EQ(shapes.DropLargerThan(64 * 1024), 2);
  ASSERT_EQ(shapes.size(), 1);
  // The one kept serves its shape unprepared.
  bool prepared = false;
  ASSERT_TRUE(shapes
                  .ForShape({0},
                            [&](tflite::Interpreter* interpreter) {
                              prepared = true;
                              return prepare(interpreter, 0);
                            })
                  .ok());
  EXPECT_FALSE(prepared);
}

// The cache goes to the delegate that fills it, then to none until it is
// sealed (after that interpreter's preparation), then to every one.
TEST(SharedWeightsTest, OnlyTheFillingDelegateGetsTheCacheBeforeItIsSealed) {
  SharedWeights weights;
  ASSERT_NE(weights.ForDelegate(), nullptr);
  EXPECT_EQ(weights.ForDelegate(), nullptr);
  EXPECT_FALSE(weights.sealed());
  weights.Seal();
  EXPECT_TRUE(weights.sealed());
  TfLiteXNNPackDelegateWeightsCache* cache = weights.ForDelegate();
  EXPECT_NE(cache, nullptr);
  EXPECT_EQ(weights.ForDelegate(), cache);
  EXPECT_EQ(weights.delegates(), 3);

  // Sealing before any delegate filled it does nothing: the first delegate
  // still fills it.
  SharedWeights unused;
  unused.Seal();
  EXPECT_FALSE(unused.sealed());
  EXPECT_NE(unused.ForDelegate(), nullptr);
  EXPECT_EQ(unused.ForDelegate(), nullptr);
}

// The process's resident anonymous memory (file pages, which the system
// may drop and read again at any time, left out).
int64_t AnonymousBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  }
  ADD_FAILURE() << "no RssAnon in /proc/self/status";
  return 0;
}

constexpr int kWidth = 1024;

// x [rows, kWidth] -> fully connected -> y [rows, kWidth], over float
// weights, or int8 ones (a scale per output) turned into float by a
// dequantize operator, as the packages' models hold them.
std::vector<uint8_t> FullyConnectedModel(bool int8) {
  tools::TfliteModelWriter w;
  const int x = w.AddTensor("x", tflite::TensorType_FLOAT32, {1, kWidth});
  const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, kWidth});
  std::vector<float> bias(kWidth);
  for (int i = 0; i < kWidth; ++i) bias[i] = 0.001f * (i % 7);
  const int b = w.AddConstTensor<float>("b", {kWidth}, bias);
  int weights;
  if (int8) {
    std::vector<int8_t> values(kWidth * kWidth);
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<int8_t>(static_cast<int>((i * 37) % 255) - 127);
    }
    const int quantized = w.AddConstTensor<int8_t>("wq", {kWidth, kWidth}, values);
    std::vector<float> scales(kWidth);
    for (int i = 0; i < kWidth; ++i) scales[i] = 0.0001f * (1 + i % 5);
    w.SetQuantization(quantized, scales, std::vector<int64_t>(kWidth, 0), 0);
    weights = w.AddTensor("w", tflite::TensorType_FLOAT32, {kWidth, kWidth});
    w.AddBuiltin(tflite::BuiltinOperator_DEQUANTIZE, {quantized}, {weights});
  } else {
    std::vector<float> values(kWidth * kWidth);
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = 0.001f * static_cast<float>(i % 13) - 0.006f;
    }
    weights = w.AddConstTensor<float>("w", {kWidth, kWidth}, values);
  }
  w.AddFullyConnected(x, weights, b, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  return w.Finish();
}

// Resizes the input to `rows` rows, allocates and runs; the output.
absl::StatusOr<std::vector<float>> RunRows(tflite::Interpreter* interpreter, int rows,
                                           bool prepare) {
  if (prepare) {
    if (interpreter->ResizeInputTensor(interpreter->inputs()[0], {rows, kWidth}) != kTfLiteOk) {
      return absl::InternalError("resize");
    }
    absl::Status status = AllocateTensors(interpreter, "allocated");
    if (!status.ok()) return status;
  }
  float* in = interpreter->typed_input_tensor<float>(0);
  for (int i = 0; i < rows * kWidth; ++i) in[i] = 0.01f * static_cast<float>((i + rows) % 17);
  absl::Status status = Invoke(interpreter, "invoked");
  if (!status.ok()) return status;
  const float* out = interpreter->typed_output_tensor<float>(0);
  return std::vector<float>(out, out + rows * kWidth);
}

// Interpreters prepared for four shapes share the weights: they compute
// exactly what interpreters of their own over the stored model compute, and
// hold the weights once. Float weights are packed from the model's bytes;
// int8 ones are turned into floats once, in the model the interpreters are
// built over (BuildModel), and packed from there. The process grows by the
// packed weights, the room the sealed cache keeps to pack one more weight
// in, and with int8 weights the model's float copy: less than three times
// the float weights (four with int8 ones), where four interpreters of their
// own hold four packed copies (and with int8 weights four more, of the
// floats each unpacks for itself).
TEST(SharedWeightsTest, InterpretersOfOneModelShareTheWeightsTheirDelegatePacks) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer maps shadow memory for every byte the program "
                  "writes, which counts among the anonymous bytes measured";
#endif
  // Large blocks mapped and unmapped as they come and go, so that freed
  // memory is not counted nor reused unseen.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  for (const bool int8 : {false, true}) {
    SCOPED_TRACE(int8 ? "int8 weights" : "float weights");
    const std::vector<uint8_t> bytes = FullyConnectedModel(int8);
    const absl::Span<const char> span(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // What interpreters of their own compute over the stored model.
    std::map<int, std::vector<float>> expected;
    {
      const std::unique_ptr<tflite::FlatBufferModel> stored =
          tflite::FlatBufferModel::BuildFromBuffer(span.data(), span.size());
      ASSERT_NE(stored, nullptr);
      for (int rows = 1; rows <= kPreparedShapes; ++rows) {
        absl::StatusOr<std::unique_ptr<tflite::Interpreter>> own =
            BuildInterpreter(*stored, nullptr);
        ASSERT_TRUE(own.ok()) << own.status();
        absl::StatusOr<std::vector<float>> out = RunRows(own->get(), rows, true);
        ASSERT_TRUE(out.ok()) << out.status();
        expected[rows] = *std::move(out);
      }
    }

    const int64_t before = AnonymousBytes();
    absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> built =
        BuildModel(span, "model", "");
    ASSERT_TRUE(built.ok()) << built.status();
    const std::unique_ptr<tflite::FlatBufferModel> model = *std::move(built);
    auto weights = std::make_shared<SharedWeights>();
    absl::StatusOr<std::unique_ptr<tflite::Interpreter>> first =
        BuildInterpreter(*model, nullptr, weights.get());
    ASSERT_TRUE(first.ok()) << first.status();
    ShapedInterpreters shapes(*std::move(first),
                              InterpreterBuilder(model.get(), InferenceParams(), nullptr,
                                                 weights.get()),
                              kPreparedShapes, weights);
    // Every shape twice: the second time on the interpreter prepared for it.
    for (int round = 0; round < 2; ++round) {
      for (int rows = 1; rows <= kPreparedShapes; ++rows) {
        absl::StatusOr<tflite::Interpreter*> interpreter =
            shapes.ForShape({rows}, [rows](tflite::Interpreter* i) {
              if (i->ResizeInputTensor(i->inputs()[0], {rows, kWidth}) != kTfLiteOk) {
                return absl::InternalError("resize");
              }
              return AllocateTensors(i, "allocated");
            });
        ASSERT_TRUE(interpreter.ok()) << interpreter.status();
        absl::StatusOr<std::vector<float>> out = RunRows(*interpreter, rows, false);
        ASSERT_TRUE(out.ok()) << out.status();
        EXPECT_EQ(*out, expected[rows]) << rows << " rows";
      }
    }
    EXPECT_EQ(shapes.size(), kPreparedShapes);
    EXPECT_EQ(shapes.weights(), weights.get());
    EXPECT_TRUE(weights->sealed());
    EXPECT_EQ(weights->delegates(), kPreparedShapes);
    const int64_t weight_bytes = int64_t{kWidth} * kWidth * sizeof(float);
    EXPECT_LT(AnonymousBytes() - before, (int8 ? 4 : 3) * weight_bytes);
  }
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
