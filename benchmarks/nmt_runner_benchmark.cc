// The TensorFlow Lite model runners against bare interpreter calls on the
// same models in the same run. Each iteration decodes one batch of 8
// sentences of 32 source positions for 32 steps (the end margin is 0, so
// no hypothesis finishes early):
//
//   Hybrid/runner        hybrid::Model::Run: encoder, init, 32 steps with
//                        4 hypotheses per row, beam search, state reordering
//   Hybrid/bare_invoke   the same models' interpreters, sized once: one
//                        encoder, one init and 32 step Invoke calls
//   Transformer/runner   transformer::Model::Run: encoder and 32 steps of
//                        one hypothesis per row with two layers of caches
//   Transformer/bare_invoke  one encoder and 32 decode Invoke calls
//
//   Hybrid/create, Transformer/create  a runner made from its files: each
//                        model checked and built, and its first interpreter
//                        (not timed against a baseline: reported for the
//                        cost of loading a package's model)
//
// The models are the project's test models (tools/tflite/nmt_test_models.h)
// in their benchmark shape: a vocabulary of 8000 words, log-probabilities
// from a projection of a 256-wide vector (the hybrid model's recurrent
// state after a fully connected layer, the transformer's word embedding)
// and a log-softmax, as in real models, where that projection dominates a
// step. The ratio runner / bare_invoke is the runner's overhead: the beam
// search over 8000 words per hypothesis, tensor copies and state
// reordering.
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/tflite/nmt_test_models.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/model.h"
#include "translating/offline/translator/transformer/vexa/model.h"

namespace {

namespace hybrid = translating::offline::translator::hybrid;
namespace transformer = translating::offline::translator::transformer;
using tolvane::device::mt::embedded::Batch;
using tolvane::device::mt::embedded::StringFileHandle;

constexpr int kRows = 8;
constexpr int kLength = 32;
constexpr int kSteps = 32;
constexpr int kBeam = 4;
constexpr int kVocab = 8000;
constexpr int kStart = 1;
constexpr int kWidth = 256;

std::vector<float> SourceWeights() {
  std::vector<float> w(kVocab);
  for (int i = 0; i < kVocab; ++i) w[i] = 0.001f * (i % 100);
  return w;
}

Batch MakeBatch() {
  Batch batch(kLength, kRows, false, false);
  for (int r = 0; r < kRows; ++r) {
    std::vector<std::string> tokens;
    std::vector<int32_t> ids;
    for (int t = 0; t < kLength - r; ++t) {
      tokens.push_back("w");
      ids.push_back(2 + (r * 31 + t * 17) % (kVocab - 2));
    }
    batch.AddSequence(tokens, ids);
  }
  return batch;
}

hybrid::ResourceMap::mapped_type Handle(const std::vector<uint8_t>& bytes) {
  return std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
}

void SetSearch(hybrid::DecoderParams* decoder, int beam) {
  decoder->set_target_seq_len_fixed(kSteps);
  auto* b = decoder->mutable_beam_search_params();
  b->set_beam_size(beam);
  b->set_start_id(kStart);
  b->set_eos_id(0);
  b->set_second_eos_id(-1);
  b->set_eos_margin(0.0f);
}

struct HybridSetup {
  tools::HybridTestModel model;
  hybrid::ResourceMap handles;
  hybrid::HybridModelParams params;
};

const HybridSetup& GetHybrid() {
  static const HybridSetup* setup = [] {
    auto* s = new HybridSetup;
    s->model.batch_major = true;
    s->model.num_hyps_per_beam = kBeam;
    s->model.state_width = kWidth;
    s->model.state_layer = true;
    s->model.projection_vocab = kVocab;
    s->model.source_weights = SourceWeights();
    s->handles = {{"enc", Handle(s->model.Encoder())},
                  {"init", Handle(s->model.DecoderInit())},
                  {"step", Handle(s->model.DecoderStep())}};
    s->params.mutable_inference_params()->set_encoder_without_output_paddings(true);
    hybrid::ProcessInferenceParams(s->params.mutable_inference_params());
    (*s->params.mutable_method_files())["encoder_0"] = "enc";
    (*s->params.mutable_method_files())["decoder_init_0"] = "init";
    (*s->params.mutable_method_files())["decoder_step_0"] = "step";
    SetSearch(s->params.mutable_decoder_params(), kBeam);
    return s;
  }();
  return *setup;
}

struct TransformerSetup {
  tools::TransformerTestModel model;
  hybrid::ResourceMap handles;
  hybrid::HybridModelParams params;
};

const TransformerSetup& GetTransformer() {
  static const TransformerSetup* setup = [] {
    auto* s = new TransformerSetup;
    s->model.num_layers = 2;
    s->model.width = kWidth;
    s->model.projection_vocab = kVocab;
    s->model.source_weights = SourceWeights();
    s->handles = {{"enc", Handle(s->model.Encoder())}, {"dec", Handle(s->model.Decoder())}};
    s->params.set_transformer(true);
    hybrid::ProcessInferenceParams(s->params.mutable_inference_params());
    (*s->params.mutable_method_files())["encode"] = "enc";
    (*s->params.mutable_method_files())["decode_step"] = "dec";
    SetSearch(s->params.mutable_decoder_params(), 1);
    return s;
  }();
  return *setup;
}

// An interpreter over a model file whose signature inputs are resized as
// given (name -> dims) and filled with zeros, except int32 inputs, which
// hold `fill`.
struct Bare {
  std::unique_ptr<tflite::FlatBufferModel> model;
  std::unique_ptr<tflite::Interpreter> interpreter;
};

Bare MakeBare(const hybrid::ResourceMap::mapped_type& file, const char* key,
              const std::vector<std::pair<std::string, std::vector<int>>>& shapes, int fill) {
  Bare b;
  b.model = tflite::FlatBufferModel::BuildFromBuffer(file->data(), file->length());
  tflite::ops::builtin::BuiltinOpResolver resolver;
  tflite::InterpreterBuilder(*b.model, resolver)(&b.interpreter);
  const auto& inputs = b.interpreter->signature_inputs(key);
  for (const auto& [name, dims] : shapes) b.interpreter->ResizeInputTensor(inputs.at(name), dims);
  b.interpreter->AllocateTensors();
  for (const auto& [name, index] : inputs) {
    TfLiteTensor* t = b.interpreter->tensor(index);
    if (t->type == kTfLiteInt32) {
      for (size_t i = 0; i < t->bytes / 4; ++i) t->data.i32[i] = fill;
    } else if (t->data.raw != nullptr) {
      std::fill(t->data.raw, t->data.raw + t->bytes, 0);
    }
  }
  return b;
}

void BM_HybridRunner(benchmark::State& state) {
  const HybridSetup& s = GetHybrid();
  auto model = hybrid::Model::Create(s.handles, s.params);
  if (!model.ok()) {
    state.SkipWithError(std::string(model.status().message()).c_str());
    return;
  }
  const Batch batch = MakeBatch();
  for (auto _ : state) {
    hybrid::DecodedRows out;
    if (!(*model)->Run(batch, &out).ok()) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HybridRunner)->Name("Hybrid/runner")->Unit(benchmark::kMillisecond);

void BM_HybridCreate(benchmark::State& state) {
  const HybridSetup& s = GetHybrid();
  for (auto _ : state) {
    auto model = hybrid::Model::Create(s.handles, s.params);
    if (!model.ok()) state.SkipWithError(std::string(model.status().message()).c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_HybridCreate)->Name("Hybrid/create")->Unit(benchmark::kMillisecond);

void BM_HybridBareInvoke(benchmark::State& state) {
  const HybridSetup& s = GetHybrid();
  const int hb = kBeam * kRows;
  Bare enc = MakeBare(
      s.handles.at("enc"), "encoder_0",
      {{"feeds:src_ids:00", {kRows, kLength}}, {"feeds:src_paddings:00", {kRows, kLength}}},
      kStart);
  Bare init = MakeBare(s.handles.at("init"), "decoder_init_0",
                       {{"feeds:src_encs:00", {kRows, kLength, 1}},
                        {"feeds:src_enc_paddings:00", {kRows, kLength}},
                        {"feeds:num_hyps:00", {hb}}},
                       kStart);
  Bare step = MakeBare(s.handles.at("step"), "decoder_step_0",
                       {{"beam_state:atten_context:00", {hb, 1}},
                        {"beam_state:rnn_state_0_c:00", {hb, kWidth}},
                        {"feeds:step_ids:00", {hb, 1}},
                        {"atten_init:source_padding:00", {kRows, kLength}},
                        {"atten_init:source_vecs:00", {kRows, kLength, kWidth}},
                        {"atten_init:source_contexts:00", {kRows, kLength, 1}}},
                       kStart);
  for (auto _ : state) {
    enc.interpreter->Invoke();
    init.interpreter->Invoke();
    for (int i = 0; i < kSteps; ++i) step.interpreter->Invoke();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HybridBareInvoke)->Name("Hybrid/bare_invoke")->Unit(benchmark::kMillisecond);

void BM_TransformerRunner(benchmark::State& state) {
  const TransformerSetup& s = GetTransformer();
  auto model = transformer::Model::Create(s.handles, s.params);
  if (!model.ok()) {
    state.SkipWithError(std::string(model.status().message()).c_str());
    return;
  }
  const Batch batch = MakeBatch();
  for (auto _ : state) {
    hybrid::DecodedRows out;
    if (!(*model)->Run(batch, &out).ok()) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TransformerRunner)->Name("Transformer/runner")->Unit(benchmark::kMillisecond);

void BM_TransformerCreate(benchmark::State& state) {
  const TransformerSetup& s = GetTransformer();
  for (auto _ : state) {
    auto model = transformer::Model::Create(s.handles, s.params);
    if (!model.ok()) state.SkipWithError(std::string(model.status().message()).c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_TransformerCreate)->Name("Transformer/create")->Unit(benchmark::kMillisecond);

void BM_TransformerBareInvoke(benchmark::State& state) {
  const TransformerSetup& s = GetTransformer();
  const int w = s.model.width;
  Bare enc = MakeBare(s.handles.at("enc"), "encode",
                      {{"inputs", {kRows, kLength}}, {"input_paddings", {kRows, kLength}}}, kStart);
  std::vector<std::pair<std::string, std::vector<int>>> shapes = {
      {"inputs", {kRows}}, {"input_paddings", {kRows, kLength}}};
  for (const char* name : {"k_0", "v_0", "k_1", "v_1"}) {
    shapes.push_back({name, {kRows, kSteps, w}});
    shapes.push_back({std::string("cross_") + name, {kRows, kLength, w}});
  }
  Bare dec = MakeBare(s.handles.at("dec"), "decode_step", shapes, kStart);
  for (auto _ : state) {
    enc.interpreter->Invoke();
    for (int i = 0; i < kSteps; ++i) dec.interpreter->Invoke();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TransformerBareInvoke)->Name("Transformer/bare_invoke")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
