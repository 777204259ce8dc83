// Writes pipeline files of TensorFlow Lite models, made by the project's
// writers, into the directory named by the first argument: a float ADD whose
// constant reads shared data (two variants), a GATHER of two inputs,
// RandomUniform with a quantized output, a FILL sized by its input, and
// damaged graphs that once passed the model checks.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tools/tflite/signature_writer.h"

namespace {

// The float ADD model with `change` made through the schema's object API.
template <typename Change>
std::vector<uint8_t> ChangedAddModel(Change change) {
  using namespace tolvane::device::inference::driver::tflite::test_pipelines;  // NOLINT
  const std::vector<uint8_t> bytes = FloatAddModel();
  std::unique_ptr<::tflite::ModelT> model(::tflite::GetModel(bytes.data())->UnPack());
  change(*model);
  flatbuffers::FlatBufferBuilder fbb;
  ::tflite::FinishModelBuffer(fbb, ::tflite::Model::Pack(fbb, model.get()));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using namespace tolvane::device::inference::driver::tflite::test_pipelines;  // NOLINT

  tools::PipelineVariant wide = FloatAddVariant();
  wide.dispatch_stride = 2;
  wide.buffer_refs = {{1, kAddConstTensor}};
  const tools::Pipeline add =
      OneExecutable({FloatAddVariant(), wide}, {AddendBytes(), std::vector<uint8_t>(16, 0)});

  tools::TfliteModelWriter gather_model;
  {
    const int p = gather_model.AddTensor("p", ::tflite::TensorType_INT32, {5});
    const int i = gather_model.AddTensor("i", ::tflite::TensorType_INT32, {2});
    const int y = gather_model.AddTensor("y", ::tflite::TensorType_INT32, {2});
    gather_model.AddGather(p, i, y);
    gather_model.SetInputs({p, i});
    gather_model.SetOutputs({y});
  }
  const tools::Pipeline gather =
      OneExecutable({Variant(gather_model.Finish(), {Edge("i", 6, {2}, 1), Edge("p", 6, {5}, 0)},
                             {Edge("y", 6, {2}, 0)})});

  tools::TfliteModelWriter random_model;
  {
    const int shape = random_model.AddConstTensor<int32_t>("shape", {2}, {3, 4});
    const int y = random_model.AddTensor("y", ::tflite::TensorType_UINT8, {});
    random_model.SetQuantization(y, {0.01f}, {20});
    random_model.AddCustom("RandomUniform", {shape}, {y});
    random_model.SetOutputs({y});
  }
  tools::PipelineEdge noise = Edge("y", 3, {3, 4}, 0);
  noise.attr = tools::PipelineTensorAttr::Quantized(3, {3, 4}, 20, 0.01);
  const tools::Pipeline random = OneExecutable({Variant(random_model.Finish(), {}, {noise})});

  tools::TfliteModelWriter fill_model;
  {  // sum(fill(dims, 1)): the FILL is sized only when it runs
    const int dims = fill_model.AddTensor("dims", ::tflite::TensorType_INT32, {2});
    const int one = fill_model.AddConstTensor<float>("one", {}, {1.0f});
    const int filled = fill_model.AddTensor("filled", ::tflite::TensorType_FLOAT32, {1, 1});
    const int y = fill_model.AddTensor("y", ::tflite::TensorType_FLOAT32, {});
    ::tflite::BuiltinOptionsUnion options;
    options.Set(::tflite::FillOptionsT());
    fill_model.AddBuiltin(::tflite::BuiltinOperator_FILL, {dims, one}, {filled},
                          std::move(options));
    tools::AddSum(fill_model, filled, y, {0, 1});
    fill_model.SetInputs({dims});
    fill_model.SetOutputs({y});
  }
  const tools::Pipeline fill =
      OneExecutable({Variant(fill_model.Finish(), {Edge("dims", 6, {2}, 0)}, {Edge("y", 8, {}, 0)})});

  const auto damaged_add = [](std::vector<uint8_t> model) {
    tools::PipelineVariant variant = FloatAddVariant();
    variant.blob->data = std::move(model);
    return OneExecutable({variant}, {AddendBytes()});
  };
  const tools::Pipeline no_output = damaged_add(
      ChangedAddModel([](::tflite::ModelT& m) { m.subgraphs[0]->operators[0]->outputs[0] = -1; }));
  const tools::Pipeline other_code = damaged_add(ChangedAddModel([](::tflite::ModelT& m) {
    m.operator_codes[0]->builtin_code = ::tflite::BuiltinOperator_CONV_2D;
    m.operator_codes[0]->deprecated_builtin_code = ::tflite::BuiltinOperator_CONV_2D;
  }));

  tools::TfliteModelWriter dead_end_model;
  {  // x + c -> t1, t1 * c -> t2 (read by nothing), x + c -> y
    const int x = dead_end_model.AddTensor("x", ::tflite::TensorType_FLOAT32, {1, 4});
    const int c = dead_end_model.AddConstTensor<float>("c", {4}, {1, 2, 3, 4});
    const int t1 = dead_end_model.AddTensor("t1", ::tflite::TensorType_FLOAT32, {1, 4});
    const int t2 = dead_end_model.AddTensor("t2", ::tflite::TensorType_FLOAT32, {1, 4});
    const int y = dead_end_model.AddTensor("y", ::tflite::TensorType_FLOAT32, {1, 4});
    dead_end_model.AddAdd(x, c, t1);
    dead_end_model.AddMul(t1, c, t2);
    dead_end_model.AddAdd(x, c, y);
    dead_end_model.SetInputs({x});
    dead_end_model.SetOutputs({y});
  }
  const tools::Pipeline dead_end = OneExecutable(
      {Variant(dead_end_model.Finish(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)})});

  const struct {
    const char* name;
    const tools::Pipeline& pipeline;
  } kSeeds[] = {{"add", add},         {"gather", gather},         {"random", random},
                {"fill", fill},       {"no_output", no_output},   {"other_code", other_code},
                {"dead_end", dead_end}};
  for (const auto& seed : kSeeds) {
    if (!tools::WritePipelineFile(seed.pipeline, dir + "/" + seed.name + ".tvpd").ok()) return 1;
  }
  return 0;
}
