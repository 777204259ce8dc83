// Writes pipeline files of TensorFlow Lite models, made by the project's
// writers, into the directory named by the first argument: a float ADD whose
// constant reads shared data (two variants), a GATHER of two inputs,
// RandomUniform with a quantized output, a FILL sized by its input, damaged
// graphs that once passed the model checks, and the ADD with each of its
// tensors given each other type the runtime knows.
#include <cstdio>
#include <string>
#include <vector>

#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tools/tflite/quantization_damage.h"

// Returns 2 on wrong usage and 1 at the first file that cannot be written, leaving the files
// before it in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using namespace tolvane::device::inference::driver::tflite::test_pipelines;  // NOLINT

  tools::PipelineVariant wide = FloatAddVariant();
  wide.dispatch_stride = 2;
  // Points the constant at entry 1 of the buffers passed below, the 16 zero bytes, so the two
  // variants add different data.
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
  // The edges are listed in another order than the model's inputs. The last argument of each gives
  // its place in the model: "i" is input 1 and "p" is input 0, as in SetInputs above.
  const tools::Pipeline gather =
      OneExecutable({Variant(gather_model.Finish(), {Edge("i", 6, {2}, 1), Edge("p", 6, {5}, 0)},
                             {Edge("y", 6, {2}, 0)})});

  tools::TfliteModelWriter random_model;
  {
    const int shape = random_model.AddConstTensor<int32_t>("shape", {2}, {3, 4});
    // The output's shape is left empty in the model, while the edge below declares the {3, 4} that
    // the constant holds.
    const int y = random_model.AddTensor("y", ::tflite::TensorType_UINT8, {});
    random_model.SetQuantization(y, {0.01f}, {20});
    random_model.AddCustom("RandomUniform", {shape}, {y});
    random_model.SetOutputs({y});
  }
  tools::PipelineEdge noise = Edge("y", 3, {3, 4}, 0);
  // Scale 0.01 and zero point 20 repeat what SetQuantization gave the tensor, so the edge and the
  // model agree.
  noise.attr = tools::PipelineTensorAttr::Quantized(3, {3, 4}, 20, 0.01);
  const tools::Pipeline random = OneExecutable({Variant(random_model.Finish(), {}, {noise})});

  const tools::Pipeline fill = OneExecutable({FillSumVariant()});

  // Swaps only the model's bytes; the edges and the shared data stay those of the intact ADD.
  const auto damaged_add = [](std::vector<uint8_t> model) {
    tools::PipelineVariant variant = FloatAddVariant();
    variant.blob->data = std::move(model);
    return OneExecutable({variant}, {AddendBytes()});
  };
  // CheckModelStructure accepts -1 for some optional inputs but never for an output.
  const tools::Pipeline no_output = damaged_add(
      ChangedAddModel([](::tflite::ModelT& m) { m.subgraphs[0]->operators[0]->outputs[0] = -1; }));
  const tools::Pipeline other_code = damaged_add(ChangedAddModel([](::tflite::ModelT& m) {
    // Both code fields are set because the reader takes the larger of the two; the operator's
    // options and operands are left as they were.
    m.operator_codes[0]->builtin_code = ::tflite::BuiltinOperator_CONV_2D;
    m.operator_codes[0]->deprecated_builtin_code = ::tflite::BuiltinOperator_CONV_2D;
  }));

  const tools::Pipeline dead_end = OneExecutable(
      {Variant(DeadEndModel(), {Edge("x", 8, {1, 4}, 0)}, {Edge("y", 8, {1, 4}, 0)})});

  // The rows hold references, so the pipelines above must stay alive until the loop ends. Each
  // name becomes a file name and has to be unique.
  const struct {
    const char* name;
    const tools::Pipeline& pipeline;
  } kSeeds[] = {{"add", add},         {"gather", gather},         {"random", random},
                {"fill", fill},       {"no_output", no_output},   {"other_code", other_code},
                {"dead_end", dead_end}};
  for (const auto& seed : kSeeds) {
    if (!tools::WritePipelineFile(seed.pipeline, dir + "/" + seed.name + ".tvpd").ok()) return 1;
  }
  // Each round starts from a fresh model, so every file carries a single changed type. Tensor 1
  // turned into INT8 gives "add_retype_1_INT8.tvpd".
  for (const tools::Retype& retype : tools::AllRetypes(FloatAddModel())) {
    std::string what;
    const tools::Pipeline retyped = damaged_add(tools::WithRetype(FloatAddModel(), retype, &what));
    const std::string name = "add_retype_" + std::to_string(retype.tensor) + "_" +
                             ::tflite::EnumNameTensorType(retype.type);
    if (!tools::WritePipelineFile(retyped, dir + "/" + name + ".tvpd").ok()) return 1;
  }
  return 0;
}
