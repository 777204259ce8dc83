// The runtime-based model runner against the TensorFlow Lite hybrid runner
// on equivalent graphs, in the same run. Each iteration decodes one batch of
// 8 sentences of 32 source positions for 32 steps with 4 hypotheses per row
// (the end margin is 0, so no hypothesis finishes early); both step models
// take their log-probabilities from one 512 x 512 bigram table by a GATHER
// on the fed words, attend with one value per source position and carry one
// recurrent state through the back-pointers:
//
//   Runtime/model    tnmtv2::Model::Run: the runtime-based encoder (one
//                    embedding run and one layer step per source position)
//                    and decoder (init run, then per step one command buffer
//                    with the embedding run, the hand-over and the step run,
//                    the state gathered in place, log-probabilities and
//                    attention read back), beam search
//   Runtime/decoder  the decoder alone on ready encodings
//   Hybrid/runner    hybrid::Model::Run: encoder, init and 32 step Invoke
//                    calls with the state reordered on the host, beam search
//
// Runtime/model / Hybrid/runner is the cost of running the same search
// through the inference runtime's sessions, recorded submissions and
// scheduler instead of bare interpreters. The runtime records each
// submission once (the encoder's per batch shape, the decoder's first and
// later step) and replays it; the first iteration records.
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/inference/tensor.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/decoder.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "tools/tflite/nmt_test_models.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/model.h"
#include "translating/offline/translator/tnmtv2/model.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

namespace {

namespace embedded = tolvane::device::mt::embedded;
namespace hybrid = translating::offline::translator::hybrid;
namespace tnmtv2 = translating::offline::translator::tnmtv2;
using embedded::Batch;

constexpr int kRows = 8;
constexpr int kLength = 32;
constexpr int kBeam = 4;
constexpr int kVocab = 512;
constexpr int kStart = 3;

std::vector<std::vector<float>> Bigram() {
  std::vector<std::vector<float>> table(kVocab, std::vector<float>(kVocab));
  uint32_t x = 12345;
  for (auto& row : table) {
    for (float& v : row) {
      x = x * 1664525u + 1013904223u;
      v = -0.1f - 10.0f * static_cast<float>(x >> 8) / 16777216.0f;
    }
  }
  return table;
}

std::vector<float> SourceWeights() {
  std::vector<float> w(kVocab);
  for (int i = 0; i < kVocab; ++i) w[i] = 0.001f * (i % 100);
  return w;
}

Batch MakeBatch(bool time_major) {
  Batch batch(kLength, kRows, false, time_major);
  for (int r = 0; r < kRows; ++r) {
    std::vector<std::string> tokens;
    std::vector<int32_t> ids;
    for (int t = 0; t < kLength - r; ++t) {
      tokens.push_back("w");
      ids.push_back(1 + (r * 31 + t * 17) % (kVocab - 1));
    }
    batch.AddSequence(tokens, ids);
  }
  return batch;
}

std::shared_ptr<const embedded::FileHandle> Handle(const std::vector<uint8_t>& bytes) {
  return std::make_shared<embedded::StringFileHandle>(std::string(bytes.begin(), bytes.end()));
}

void SetSearch(tolvane::device::ops::BeamSearchParams* b) {
  b->set_num_rows(kRows);
  b->set_beam_size(kBeam);
  b->set_start_id(kStart);
  b->set_eos_id(0);
  b->set_second_eos_id(-1);
  b->set_eos_margin(0.0f);
}

struct RuntimeSetup {
  tools::RuntimeTestModel model;
  embedded::TranslationModelSpec spec;
  embedded::ResourceMap files;
};

const RuntimeSetup& GetRuntime() {
  static const RuntimeSetup* setup = [] {
    tnmtv2::RegisterTfliteDriver(1);
    auto* s = new RuntimeSetup;
    s->model.batch_size = kRows;
    s->model.max_length = kLength;
    s->model.beam_size = kBeam;
    s->model.bigram = Bigram();
    s->model.source_weights = SourceWeights();
    s->spec = s->model.Spec();
    s->spec.mutable_model_params()->mutable_decoder_params()->set_decode_length_ratio(1);
    SetSearch(s->spec.mutable_model_params()->mutable_beam_search_params());
    for (const auto& [name, bytes] : s->model.Files()) s->files[name] = Handle(bytes);
    return s;
  }();
  return *setup;
}

void BM_RuntimeModel(benchmark::State& state) {
  const RuntimeSetup& s = GetRuntime();
  auto model = tnmtv2::Model::Create(std::make_shared<tolvane::device::inference::Scheduler>(),
                                     s.spec, s.files);
  if (!model.ok()) {
    state.SkipWithError(std::string(model.status().message()).c_str());
    return;
  }
  const Batch batch = MakeBatch(true);
  for (auto _ : state) {
    std::vector<std::vector<embedded::DecodedSequence>> out;
    if (!(*model)->Run(batch, &out).ok()) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RuntimeModel)->Name("Runtime/model")->Unit(benchmark::kMillisecond);

void BM_RuntimeDecoder(benchmark::State& state) {
  const RuntimeSetup& s = GetRuntime();
  auto decoder = embedded::Decoder::Create(
      std::make_shared<tolvane::device::inference::Scheduler>(), s.spec, s.files);
  if (!decoder.ok()) {
    state.SkipWithError(std::string(decoder.status().message()).c_str());
    return;
  }
  auto encodings = (*decoder)->CreateProjectedEncodingsTensor(
      std::vector<float>(kLength * kRows, 0.01f));
  if (!encodings.ok()) {
    state.SkipWithError("no encodings");
    return;
  }
  const Batch batch = MakeBatch(true);
  for (auto _ : state) {
    std::vector<std::vector<embedded::DecodedSequence>> out;
    if (!(*decoder)->Run(batch, **encodings, &out).ok()) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RuntimeDecoder)->Name("Runtime/decoder")->Unit(benchmark::kMillisecond);

void BM_HybridRunner(benchmark::State& state) {
  tools::HybridTestModel m;
  m.batch_major = true;
  m.num_hyps_per_beam = kBeam;
  m.bigram = Bigram();
  m.source_weights = SourceWeights();
  hybrid::HybridModelParams params;
  params.mutable_inference_params()->set_encoder_without_output_paddings(true);
  hybrid::ProcessInferenceParams(params.mutable_inference_params());
  (*params.mutable_method_files())["encoder_0"] = "enc";
  (*params.mutable_method_files())["decoder_init_0"] = "init";
  (*params.mutable_method_files())["decoder_step_0"] = "step";
  params.mutable_decoder_params()->set_target_seq_len_fixed(kLength);
  SetSearch(params.mutable_decoder_params()->mutable_beam_search_params());
  const hybrid::ResourceMap handles = {{"enc", Handle(m.Encoder())},
                                       {"init", Handle(m.DecoderInit())},
                                       {"step", Handle(m.DecoderStep())}};
  auto model = hybrid::Model::Create(handles, params);
  if (!model.ok()) {
    state.SkipWithError(std::string(model.status().message()).c_str());
    return;
  }
  const Batch batch = MakeBatch(false);
  for (auto _ : state) {
    hybrid::DecodedRows out;
    if (!(*model)->Run(batch, &out).ok()) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HybridRunner)->Name("Hybrid/runner")->Unit(benchmark::kMillisecond);

}  // namespace
