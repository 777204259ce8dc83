/*
 * Builds a tiny translation model whose results can be computed by hand. The TensorFlow Lite
 * decoder graphs are written with TfliteModelWriter, and TflitePipeline wraps each one with edges
 * that describe the same tensors in the same order. Files serializes the encoder and decoder
 * pipelines under the names that RuntimeTestFile gives, and Spec refers to them by those names, so
 * a renamed pipeline must change in both. Shapes come from the same few fields of
 * RuntimeTestModel, which lets the output of one stage fit the input of the next.
 */
#include "tools/pipeline/nmt_test_pipelines.h"

#include <algorithm>
#include <utility>

#include "tools/pipeline/fake_device_driver.h"
#include "tools/tflite/signature_writer.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tools {
namespace {

// Two codings of the same types are in use: the TensorFlow Lite enum for tensors inside a model,
// and the DataType codes below for pipeline edges. They are not interchangeable, since FLOAT32 is
// 0 in the first and 8 in the second.
constexpr tflite::TensorType kF32 = tflite::TensorType_FLOAT32;
constexpr tflite::TensorType kI32 = tflite::TensorType_INT32;
constexpr uint8_t kFloat32 = 8;
constexpr uint8_t kInt32 = 6;

struct Io {
  std::string name;
  uint8_t data_type;
  std::vector<int32_t> shape;
};

// The index is the position among the graph's inputs or outputs, so the Io lists must follow the
// order given to SetInputs and SetOutputs.
PipelineEdge Edge(const Io& io, int32_t index) {
  PipelineEdge edge(io.name, PipelineTensorAttr::Of(io.data_type, io.shape));
  edge.graph_node_name = io.name;
  edge.graph_io_index = index;
  return edge;
}

// One executable of target "tflite:cpu:0" over `model`, whose graph inputs
// and outputs are `inputs` and `outputs` in order.
Pipeline TflitePipeline(const std::string& name, std::vector<uint8_t> model,
                        const std::vector<Io>& inputs, const std::vector<Io>& outputs) {
  Pipeline pipeline;
  pipeline.name = name;
  PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = name + "_tflite";
  exe.target = PipelineTarget{"tflite", "cpu", 0};
  PipelineVariant& variant = exe.variants.emplace_back();
  for (size_t i = 0; i < inputs.size(); ++i) variant.inputs.push_back(Edge(inputs[i], i));
  for (size_t i = 0; i < outputs.size(); ++i) variant.outputs.push_back(Edge(outputs[i], i));
  variant.blob = PipelineBlob{"tflite_flatbuffer", std::move(model), ""};
  return pipeline;
}

}  // namespace

std::string RuntimeTestFile(const std::string& pipeline_name) { return pipeline_name + ".tvp"; }

EncoderTestModel RuntimeTestModel::Encoder() const {
  EncoderTestModel encoder;
  encoder.batch = batch_size;
  encoder.width = 1;
  // Taking the larger size makes the copy below fit and covers each word that has a bigram row.
  // With 5 rows and 3 weights the vocabulary is 5, and words 3 and 4 keep the embedding 0.
  encoder.vocab = static_cast<int>(std::max(bigram.size(), source_weights.size()));
  encoder.embedding.assign(encoder.vocab, 0.0f);
  std::copy(source_weights.begin(), source_weights.end(), encoder.embedding.begin());
  EncoderTestLayer layer;
  layer.backward = false;
  layer.recurrent = false;
  encoder.layers = {layer};
  return encoder;
}

// Turns encodings into the first decoder state by transposing, adding the padding count and
// repeating per beam. A row with encodings 5, 7, 0 and padding 0, 0, 1 has a count of 1 and
// becomes 6, 8, 1.
Pipeline RuntimeTestModel::DecoderInit() const {
  const int b = batch_size;
  const int l = max_length;
  TfliteModelWriter w;
  const int enc = w.AddTensor("src_enc", kF32, {l, b, 1});
  const int pad = w.AddTensor("src_enc_padding", kF32, {l, b});
  const int enc2 = w.AddTensor("enc2", kF32, {l, b});
  // Dropping the trailing dimension of 1 leaves a matrix, which the two-axis permutation below
  // needs.
  w.AddReshape(enc, enc2, {l, b});
  const int rows = w.AddTensor("rows", kF32, {b, l});
  AddTranspose(w, enc2, rows, {1, 0});
  const int pad_count = w.AddTensor("pad_count", kF32, {b});
  // Axis 0 runs over the source positions, so the sum leaves one count for each batch row.
  AddSum(w, pad, pad_count, {0});
  const int pad_column = w.AddTensor("pad_column", kF32, {b, 1});
  // Broadcasting aligns shapes from the last dimension, so a plain {b} would be matched against
  // the l positions. As {b, 1}, each count spreads over its own row.
  w.AddReshape(pad_count, pad_column, {b, 1});
  const int shifted = w.AddTensor("shifted", kF32, {b, l});
  w.AddAdd(rows, pad_column, shifted);
  const int acc = w.AddTensor("acc", kF32, {num_hyps(), l});
  // Tiling repeats the whole block of rows rather than each row in turn: with 2 rows and a beam of
  // 2 the slots hold rows 0, 1, 0, 1.
  AddTile(w, shifted, acc, {beam_size, 1});
  w.SetInputs({enc, pad});
  w.SetOutputs({acc});
  return TflitePipeline("decoder_init_0", w.Finish(),
                        {{"src_enc", kFloat32, {l, b, 1}}, {"src_enc_padding", kFloat32, {l, b}}},
                        {{"acc", kFloat32, {num_hyps(), l}}});
}

Pipeline RuntimeTestModel::DecoderEmbed() const {
  const int h = num_hyps();
  // Any other value is taken as a device type, and no TensorFlow Lite graph is built. Both
  // branches give the pipeline the same name and edge shapes, so Spec and the decoder step do not
  // depend on the choice.
  if (embedding_device != "tflite") {
    Pipeline pipeline;
    pipeline.name = "decoder_step_embed_ids_0";
    PipelineExecutable& exe = pipeline.executables.emplace_back();
    exe.name = "decoder_step_embed_ids_0_fake";
    exe.target = PipelineTarget{embedding_device, "cpu", 0};
    exe.variants.push_back(FakeVariant("fake_identity", 1, {Edge({"step_ids", kInt32, {h, 1}}, 0)},
                                       {Edge({"embs", kInt32, {h, 1}}, 0)}));
    return pipeline;
  }
  TfliteModelWriter w;
  const int ids = w.AddTensor("step_ids", kI32, {h, 1});
  const int embs = w.AddTensor("embs", kI32, {h, 1});
  // Adding a zero that broadcasts over {h, 1} gives the graph a real operation and an output
  // tensor separate from its input.
  w.AddAdd(ids, w.AddConstTensor<int32_t>("zero", {1}, {0}), embs);
  w.SetInputs({ids});
  w.SetOutputs({embs});
  return TflitePipeline("decoder_step_embed_ids_0", w.Finish(), {{"step_ids", kInt32, {h, 1}}},
                        {{"embs", kInt32, {h, 1}}});
}

Pipeline RuntimeTestModel::DecoderStep() const {
  const int h = num_hyps();
  const int l = max_length;
  const int v = vocab_size();
  TfliteModelWriter w;
  const int embs = w.AddTensor("embs", kI32, {h, 1});
  const int acc_in = w.AddTensor("acc_in", kF32, {h, l});
  std::vector<float> flat;
  // The table is flattened row by row, so each row must hold exactly v values. With v = 4, the
  // scores that follow word 2 start at index 8.
  for (const auto& row : bigram) flat.insert(flat.end(), row.begin(), row.end());
  const int table = w.AddConstTensor<float>("bigram", {v, v}, flat);
  const int log_probs = w.AddTensor("log_probs", kF32, {h, 1, v});
  // Gathering rows of {v, v} with ids of shape {h, 1} yields {h, 1, v}. The ids must therefore lie
  // in 0 to v - 1.
  w.AddGather(table, embs, log_probs);
  const int word = w.AddTensor("word", kF32, {h, 1});
  // The state is float and an addition needs operands of one type, so the word id is cast first.
  AddCastInt32ToFloat(w, embs, word);
  const int atten = w.AddTensor("atten_probs", kF32, {h, l});
  // This sum and the one for acc_out are equal, but each output gets its own tensor. A state of 5,
  // 7 fed word 3 gives 8, 10 in both, and word 2 in the next step gives 10, 12.
  w.AddAdd(acc_in, word, atten);
  const int acc_out = w.AddTensor("acc_out", kF32, {h, l});
  w.AddAdd(acc_in, word, acc_out);
  w.SetInputs({embs, acc_in});
  w.SetOutputs({log_probs, atten, acc_out});
  Pipeline pipeline =
      TflitePipeline("decoder_step_0", w.Finish(),
                     {{"embs", kInt32, {h, 1}}, {"acc", kFloat32, {h, l}}},
                     {{"log_probs", kFloat32, {h, 1, v}},
                      {"atten_probs", kFloat32, {h, l}},
                      {"acc", kFloat32, {h, l}}});
  // These are edge names, not the tensor names acc_in and acc_out. Input and output are both
  // called "acc" in the edge lists above, hence the equal pair.
  pipeline.executables[0].variants[0].state_edges.push_back({"acc", "acc"});
  return pipeline;
}

tolvane::device::mt::embedded::TranslationModelSpec RuntimeTestModel::Spec() const {
  tolvane::device::mt::embedded::TranslationModelSpec spec;
  spec.add_source_languages("en");
  spec.add_target_languages("es");
  auto* params = spec.mutable_model_params();
  params->set_max_batch_size(batch_size);
  params->set_max_sequence_length(max_length);
  params->set_keep_source_order(true);
  // This is the index of the last layer, so 0 means one layer.
  params->mutable_encoder_params()->set_last_layer(0);
  params->mutable_decoder_params()->set_decode_length_ratio(2);
  auto* beam = params->mutable_beam_search_params();
  beam->set_num_rows(batch_size);
  beam->set_beam_size(beam_size);
  // The start word is fed to the decoder as an ordinary id and selects row 3 of the bigram table,
  // so that table needs at least 4 rows.
  beam->set_start_id(3);
  beam->set_eos_id(0);
  beam->set_second_eos_id(-1);
  beam->set_eos_margin(10.0f);
  beam->set_prune_margin(1.0f);
  beam->set_coverage_weight(0.0f);
  beam->set_length_penalty_exponent(0.0f);
  for (const char* name : {"encoder_embed_ids_0", "encoder_swizzled_birnn_0", "decoder_init_0",
                           "decoder_step_embed_ids_0", "decoder_step_0"}) {
    auto* ref = spec.add_pipeline_refs();
    ref->set_name(name);
    ref->set_file(RuntimeTestFile(name));
  }
  return spec;
}

std::map<std::string, std::vector<uint8_t>> RuntimeTestModel::Files() const {
  std::map<std::string, std::vector<uint8_t>> files;
  const EncoderTestModel encoder = Encoder();
  for (const Pipeline& pipeline : {encoder.EmbedPipeline(), encoder.LayerPipeline(0),
                                   DecoderInit(), DecoderEmbed(), DecoderStep()}) {
    // The key comes from the pipeline's own name, and two pipelines of the same name would leave
    // only the later one in the map.
    files[RuntimeTestFile(pipeline.name)] = WritePipeline(pipeline);
  }
  return files;
}

}  // namespace tools
