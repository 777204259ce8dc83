/*
 * Builds an embedding lookup and a stack of layer graphs as TensorFlow Lite models and wraps each
 * one in a pipeline of one executable with one variant. BuildLayer keeps the graph's inputs and
 * outputs and the pipeline's edges in the same vectors, so an edge's position is also its index in
 * the model; Variant relies on that. Spec, Files and WriteFiles use the same names with ".tvp"
 * appended, so a reference in the spec finds its file. Nothing is cached: each call builds its
 * models again from the fields.
 */
#include "tools/encoder_pipelines/encoder_pipelines.h"

#include <memory>
#include <utility>

#include "absl/strings/str_cat.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tools {
namespace {

using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::mt::embedded::StringFileHandle;
using tolvane::device::mt::embedded::TranslationModelSpec;

constexpr char kEmbedName[] = "encoder_embed_ids_0";
constexpr uint8_t kInt32 = 6;
constexpr uint8_t kFloat32 = 8;

// A graph tensor that is also an edge of the pipeline.
struct GraphEdge {
  std::string name;
  uint8_t data_type;
  std::vector<int32_t> shape;
  // The tensor's number in the writer. Only Tensors reads it, to declare the model's inputs and
  // outputs.
  int tensor;
};

// Edge i of each list gets graph_io_index i, so both lists must be in the order in which the model
// declares its inputs and outputs. State edges are not set here; LayerPipeline adds them.
PipelineVariant Variant(std::vector<uint8_t> model, const std::vector<GraphEdge>& inputs,
                        const std::vector<GraphEdge>& outputs) {
  PipelineVariant variant;
  const auto add = [](const std::vector<GraphEdge>& edges, std::vector<PipelineEdge>* out) {
    for (size_t i = 0; i < edges.size(); ++i) {
      PipelineEdge edge(edges[i].name,
                        PipelineTensorAttr::Of(edges[i].data_type, edges[i].shape));
      edge.graph_node_name = edges[i].name;
      edge.graph_io_index = static_cast<int32_t>(i);
      out->push_back(std::move(edge));
    }
  };
  add(inputs, &variant.inputs);
  add(outputs, &variant.outputs);
  variant.blob = PipelineBlob{"tflite_flatbuffer", std::move(model), ""};
  return variant;
}

std::vector<int32_t> Tensors(const std::vector<GraphEdge>& edges) {
  std::vector<int32_t> tensors;
  for (const GraphEdge& edge : edges) tensors.push_back(edge.tensor);
  return tensors;
}

Pipeline OneExecutable(const std::string& name, PipelineVariant variant) {
  Pipeline pipeline;
  pipeline.name = name;
  PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = name + "_tflite";
  exe.target = PipelineTarget{"tflite", "cpu", 0};
  exe.variants.push_back(std::move(variant));
  return pipeline;
}

// The layer's graph and its edges.
struct LayerGraph {
  std::vector<uint8_t> model;
  std::vector<GraphEdge> inputs;
  std::vector<GraphEdge> outputs;
  std::vector<PipelineStateEdge> state_edges;
};

// Adds the terms of each direction one by one to a running sum and records an edge for each tensor
// that enters or leaves the graph. Both directions share the constant matrices below.
LayerGraph BuildLayer(const EncoderTestLayer& layer, int batch, int width, bool first) {
  const int e = width;
  const int w = first ? width : 2 * width;
  TfliteModelWriter writer;
  const auto f32 = tflite::TensorType_FLOAT32;

  // S: [E, W], out = x_fwd_half + 10 x_bak_half (the identity on the first
  // layer).
  std::vector<float> s(static_cast<size_t>(e) * w, 0.0f);
  // With E = 2 on a later layer the rows are {1, 0, 10, 0} and {0, 1, 0, 10}, so the input (1, 2,
  // 3, 4) gives (31, 42).
  for (int i = 0; i < e; ++i) {
    s[static_cast<size_t>(i) * w + i] = 1.0f;
    if (!first) s[static_cast<size_t>(i) * w + e + i] = 10.0f;
  }
  const int s_tensor = writer.AddConstTensor<float>("s", {e, w}, s);
  // R: [E, 2E], 1000 times the first half of the residual.
  std::vector<float> r(static_cast<size_t>(e) * 2 * e, 0.0f);
  // Columns E and up stay 0, so the second half of the residual has no effect on the output.
  for (int i = 0; i < e; ++i) r[static_cast<size_t>(i) * 2 * e + i] = 1000.0f;
  const int r_tensor = writer.AddConstTensor<float>("r", {e, 2 * e}, r);
  // RO: [2E, W], twice the input repeated to 2E values.
  std::vector<float> ro(static_cast<size_t>(2 * e) * w, 0.0f);
  // On the first layer W is E and j % w wraps: with E = 2 the input (1, 2) gives (2, 4, 2, 4). On
  // later layers W is 2E, j % w is j, and the input is just doubled.
  for (int j = 0; j < 2 * e; ++j) ro[static_cast<size_t>(j) * w + j % w] = 2.0f;
  const int ro_tensor = writer.AddConstTensor<float>("ro", {2 * e, w}, ro);
  const int zeros = writer.AddConstTensor<float>("zeros", {e}, std::vector<float>(e, 0.0f));
  const int pad_scale = writer.AddConstTensor<float>("pad_scale", {1}, {500.0f});

  LayerGraph graph;
  // Held back until both directions are done, so that the "input_" and "output_" edges come first
  // in their lists whatever options are on.
  std::vector<GraphEdge> extra_inputs;
  std::vector<GraphEdge> extra_outputs;
  const std::vector<int32_t> row = {1, batch, e};

  for (const std::string d : {"fwd", "bak"}) {
    const bool fwd = d == "fwd";
    // Without a backward direction the options that concern "bak" alone have no effect.
    if (!fwd && !layer.backward) continue;
    const int x = writer.AddTensor("input_" + d, f32, {1, batch, w});
    graph.inputs.push_back({"input_" + d, kFloat32, {1, batch, w}, x});
    int sum = writer.AddTensor("selected_" + d, f32, row);
    writer.AddFullyConnected(x, s_tensor, -1, sum, tflite::ActivationFunctionType_NONE, true);
    // Captures sum by reference: after each call it names the tensor that includes the new term,
    // and the next term, the output and the next state read that one.
    const auto add = [&](int other, const std::string& what) {
      const int next = writer.AddTensor(what + "_" + d, f32, row);
      writer.AddAdd(sum, other, next);
      sum = next;
    };
    if (layer.recurrent) {
      const int state = writer.AddTensor("state_" + d, f32, row);
      extra_inputs.push_back({"state_" + d, kFloat32, row, state});
      add(state, "with_state");
    }
    const bool residual_in = layer.residual_in || (!fwd && layer.residual_in_bak_only);
    if (residual_in) {
      const std::vector<int32_t> wide = {1, batch, 2 * e};
      const int residual = writer.AddTensor("input_residual_" + d, f32, wide);
      extra_inputs.push_back({"input_residual_" + d, kFloat32, wide, residual});
      const int scaled = writer.AddTensor("residual_scaled_" + d, f32, row);
      writer.AddFullyConnected(residual, r_tensor, -1, scaled,
                               tflite::ActivationFunctionType_NONE, true);
      add(scaled, "with_residual");
    }
    const bool padding = layer.padding || (!fwd && layer.padding_bak_only);
    if (padding) {
      const int pad = writer.AddTensor("padding_" + d, f32, {1, batch});
      extra_inputs.push_back({"padding_" + d, kFloat32, {1, batch}, pad});
      const int column = writer.AddTensor("padding_column_" + d, f32, {1, batch, 1});
      // The padding has one value per slot. As [1, B] it would line up with the last two
      // dimensions [B, E] of the sum; as [1, B, 1] it broadcasts over the E values of its own
      // slot, so a padding of 1 adds 500 to each of them.
      writer.AddReshape(pad, column, {1, batch, 1});
      const int scaled = writer.AddTensor("padding_scaled_" + d, f32, {1, batch, 1});
      writer.AddMul(column, pad_scale, scaled);
      add(scaled, "with_padding");
    }
    // Dropping the output removes only the edge: sum still feeds the next state below.
    if (!(fwd && layer.drop_output_fwd)) graph.outputs.push_back({"output_" + d, kFloat32, row, sum});
    if (layer.recurrent) {
      const int next_state = writer.AddTensor("next_state_" + d, f32, row);
      // Adding zeros copies the sum into a tensor of its own, so that the output and the next
      // state are two distinct tensors among the model's outputs.
      writer.AddAdd(sum, zeros, next_state);
      extra_outputs.push_back({"next_state_" + d, kFloat32, row, next_state});
      graph.state_edges.push_back({"state_" + d, "next_state_" + d});
    }
    if (layer.residual_out && (fwd || !layer.residual_out_fwd_only)) {
      const std::vector<int32_t> wide = {1, batch, 2 * e};
      const int residual = writer.AddTensor("output_residual_" + d, f32, wide);
      // Reads the layer's input x, not the sum, so state, residual and padding never show in the
      // output residual.
      writer.AddFullyConnected(x, ro_tensor, -1, residual, tflite::ActivationFunctionType_NONE,
                               true);
      extra_outputs.push_back({"output_residual_" + d, kFloat32, wide, residual});
    }
  }
  // With the default options the inputs end up as input_fwd, input_bak, state_fwd, state_bak. The
  // lists must be complete before the writer and Variant read them, as both take the order from
  // here.
  graph.inputs.insert(graph.inputs.end(), extra_inputs.begin(), extra_inputs.end());
  graph.outputs.insert(graph.outputs.end(), extra_outputs.begin(), extra_outputs.end());
  writer.SetInputs(Tensors(graph.inputs));
  writer.SetOutputs(Tensors(graph.outputs));
  graph.model = writer.Finish();
  return graph;
}

}  // namespace

// An index outside the layers throws std::out_of_range, as at() does.
std::string EncoderTestModel::LayerName(int k) const {
  const std::string& name = layers.at(k).name;
  return name.empty() ? absl::StrCat("encoder_swizzled_birnn_", k) : name;
}

std::vector<uint8_t> EncoderTestModel::EmbedModel() const {
  TfliteModelWriter writer;
  std::vector<float> table = embedding;
  if (table.empty()) {
    table.resize(static_cast<size_t>(vocab) * width);
    for (int v = 0; v < vocab; ++v) {
      for (int i = 0; i < width; ++i) {
        // At width 4 the row of id 3 is 3, 300, 3, 300, so an output shows which id was looked up;
        // the row of id 0 is all zeros.
        table[static_cast<size_t>(v) * width + i] = i % 2 == 0 ? v : 100.0f * v;
      }
    }
  }
  const int table_tensor = writer.AddConstTensor<float>("table", {vocab, width}, table);
  const int ids = writer.AddTensor("input", tflite::TensorType_INT32, {1, batch});
  const int out = writer.AddTensor("output", tflite::TensorType_FLOAT32, {1, batch, width});
  writer.AddGather(table_tensor, ids, out);
  writer.SetInputs({ids});
  writer.SetOutputs({out});
  return writer.Finish();
}

// The same graph as in LayerPipeline for the same k, without its edges.
std::vector<uint8_t> EncoderTestModel::LayerModel(int k) const {
  return BuildLayer(layers.at(k), batch, width, k == 0).model;
}

// The edges are written out here and must agree with the names, shapes and order in EmbedModel.
// Their tensor number is 0 because Variant does not read it.
Pipeline EncoderTestModel::EmbedPipeline() const {
  return OneExecutable(kEmbedName,
                       Variant(EmbedModel(), {{"input", kInt32, {1, batch}, 0}},
                               {{"output", kFloat32, {1, batch, width}, 0}}));
}

Pipeline EncoderTestModel::LayerPipeline(int k) const {
  LayerGraph graph = BuildLayer(layers.at(k), batch, width, k == 0);
  // Only the model's bytes are moved out; the edge lists are read by reference, and the state
  // edges are still in graph for the next step.
  PipelineVariant variant = Variant(std::move(graph.model), graph.inputs, graph.outputs);
  variant.state_edges = std::move(graph.state_edges);
  return OneExecutable(LayerName(k), std::move(variant));
}

TranslationModelSpec EncoderTestModel::Spec() const {
  TranslationModelSpec spec;
  auto* params = spec.mutable_model_params();
  params->set_max_batch_size(batch);
  // The index of the last layer, not a count: three layers give 2, and no layers give -1.
  params->mutable_encoder_params()->set_last_layer(static_cast<int>(layers.size()) - 1);
  const auto add_ref = [&](const std::string& name) {
    auto* ref = spec.add_pipeline_refs();
    ref->set_name(name);
    // Must stay equal to the key in Files and the file name in WriteFiles, or the reference finds
    // nothing.
    ref->set_file(name + ".tvp");
  };
  add_ref(kEmbedName);
  for (size_t k = 0; k < layers.size(); ++k) add_ref(LayerName(static_cast<int>(k)));
  return spec;
}

ResourceMap EncoderTestModel::Files() const {
  ResourceMap files;
  // Keyed by pipeline name, so layers need distinct names: a repeated one replaces the earlier
  // file.
  const auto add = [&](const Pipeline& pipeline) {
    const std::vector<uint8_t> bytes = WritePipeline(pipeline);
    files[pipeline.name + ".tvp"] =
        std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
  };
  add(EmbedPipeline());
  for (size_t k = 0; k < layers.size(); ++k) add(LayerPipeline(static_cast<int>(k)));
  return files;
}

// Stops at the first write that fails and returns its status; files written before it stay in the
// directory.
absl::Status EncoderTestModel::WriteFiles(absl::string_view directory) const {
  const auto write = [&](const Pipeline& pipeline) {
    return WritePipelineFile(pipeline, absl::StrCat(directory, "/", pipeline.name, ".tvp"));
  };
  if (absl::Status status = write(EmbedPipeline()); !status.ok()) return status;
  for (size_t k = 0; k < layers.size(); ++k) {
    if (absl::Status status = write(LayerPipeline(static_cast<int>(k))); !status.ok()) {
      return status;
    }
  }
  return absl::OkStatus();
}

}  // namespace tools
