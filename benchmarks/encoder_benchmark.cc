// The runtime-based encoder against the same TensorFlow Lite graphs run
// directly on interpreters, in the same process, over one batch of a
// 20-token sentence (sequence-length bound 32, batch 1).
//
//   Encoder/<width>      Encoder::Run: one submission for the embedding loop
//                        and one per layer, recorded as commands and
//                        optimized once for the batch's shape (before
//                        timing), then replayed by the scheduler
//   Interpreter/<width>  the same step loop by hand: the embedding model
//                        invoked per position, then each layer model per step
//                        with its inputs, states and residuals copied in and
//                        its outputs copied out with memcpy
//
// Both use the resolver the translator registers and one kernel thread. The
// model (tools/encoder_pipelines) has four layers of width E: a bidirectional
// recurrent first layer, then three forward layers, the last two with
// residuals; each step of a direction is a fully connected layer of E x E
// (first layer) or E x 2E inputs. Before timing, both loops are run once and
// their encodings compared.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/model_builder.h"
#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/encoder.h"
#include "tools/encoder_pipelines/encoder_pipelines.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

namespace {

using tolvane::device::mt::embedded::Batch;
using tolvane::device::mt::embedded::EncodedBatch;
using tolvane::device::mt::embedded::Encoder;

constexpr int kLengthUb = 32;
constexpr int kTokens = 20;
constexpr int kVocab = 32;

tools::EncoderTestModel Model(int width) {
  tools::EncoderTestModel model;
  model.batch = 1;
  model.width = width;
  model.vocab = kVocab;
  model.embedding.resize(static_cast<size_t>(kVocab) * width);
  for (size_t i = 0; i < model.embedding.size(); ++i) {
    model.embedding[i] = 0.01f * static_cast<float>(i % 13);
  }
  tools::EncoderTestLayer first;
  tools::EncoderTestLayer forward;
  forward.backward = false;
  tools::EncoderTestLayer residual = forward;
  residual.residual_in = true;
  model.layers = {first, forward, residual, residual};
  return model;
}

Batch MakeBatch() {
  Batch batch(kLengthUb, 1, /*reverse_source=*/true, /*time_major=*/true);
  std::vector<int32_t> ids;
  for (int i = 0; i < kTokens; ++i) ids.push_back((i * 7 + 3) % kVocab);
  batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids);
  return batch;
}

// The encoder's work done by hand on interpreters of the same models.
class DirectEncoder {
 public:
  bool Init(const tools::EncoderTestModel& model) {
    model_ = model;
    resolver_ = tolvane::device::inference::driver::tflite::test_pipelines::MakeResolver();
    if (!Add(model.EmbedPipeline())) return false;
    for (size_t k = 0; k < model.layers.size(); ++k) {
      if (!Add(model.LayerPipeline(static_cast<int>(k)))) return false;
    }
    return true;
  }

  // Encodings [L, B, E] of `batch`, or an empty vector on failure.
  std::vector<float> Run(const Batch& batch) {
    const int b_ub = batch.batch_size_ub();
    const int e = model_.width;
    const int steps = batch.max_length();
    const size_t row = static_cast<size_t>(b_ub) * e;
    std::vector<float> input(static_cast<size_t>(kLengthUb) * row);
    tflite::Interpreter* embed = interpreters_[0].get();
    for (int t = 0; t < steps; ++t) {
      std::memcpy(In<int32_t>(embed, "input"), batch.ids().data() + static_cast<size_t>(t) * b_ub,
                  b_ub * sizeof(int32_t));
      if (embed->Invoke() != kTfLiteOk) return {};
      std::memcpy(&input[t * row], Out(embed, "output"), row * sizeof(float));
    }
    const size_t wide = 2 * row;
    std::vector<float> output;
    std::vector<float> residual_fwd(static_cast<size_t>(steps) * wide);
    std::vector<float> residual_bak(static_cast<size_t>(steps) * wide);
    const size_t last = model_.layers.size() - 1;
    for (size_t k = 0; k <= last; ++k) {
      tflite::Interpreter* layer = interpreters_[k + 1].get();
      const tools::EncoderTestLayer& spec = model_.layers[k];
      const size_t in_row = k == 0 ? row : wide;
      const bool next_residual = k < last && model_.layers[k + 1].residual_in;
      output.assign(static_cast<size_t>(kLengthUb) * wide, 0.0f);
      if (spec.recurrent) {
        std::memset(In<float>(layer, "state_fwd"), 0, row * sizeof(float));
        if (spec.backward) std::memset(In<float>(layer, "state_bak"), 0, row * sizeof(float));
      }
      for (int t = 0; t < steps; ++t) {
        const int tb = steps - 1 - t;
        std::memcpy(In<float>(layer, "input_fwd"), &input[t * in_row], in_row * sizeof(float));
        if (spec.backward) {
          std::memcpy(In<float>(layer, "input_bak"), &input[tb * in_row], in_row * sizeof(float));
        }
        if (spec.residual_in) {
          std::memcpy(In<float>(layer, "input_residual_fwd"), &residual_fwd[t * wide],
                      wide * sizeof(float));
          if (spec.backward) {
            std::memcpy(In<float>(layer, "input_residual_bak"), &residual_bak[tb * wide],
                        wide * sizeof(float));
          }
        }
        if (layer->Invoke() != kTfLiteOk) return {};
        const float* out_fwd = Out(layer, "output_fwd");
        for (int b = 0; b < b_ub; ++b) {
          std::memcpy(&output[t * wide + b * 2 * e], out_fwd + b * e, e * sizeof(float));
        }
        if (spec.backward) {
          const float* out_bak = Out(layer, "output_bak");
          for (int b = 0; b < b_ub; ++b) {
            std::memcpy(&output[tb * wide + b * 2 * e + e], out_bak + b * e, e * sizeof(float));
          }
        }
        if (spec.recurrent) {
          std::memcpy(In<float>(layer, "state_fwd"), Out(layer, "next_state_fwd"),
                      row * sizeof(float));
          if (spec.backward) {
            std::memcpy(In<float>(layer, "state_bak"), Out(layer, "next_state_bak"),
                        row * sizeof(float));
          }
        }
        if (next_residual && k > 0) {
          std::memcpy(&residual_fwd[t * wide], &input[t * wide], wide * sizeof(float));
          std::memcpy(&residual_bak[tb * wide], &input[tb * wide], wide * sizeof(float));
        }
      }
      input.swap(output);
    }
    // The last layer's forward halves, rows past the sentence zero.
    std::vector<float> encodings(static_cast<size_t>(kLengthUb) * row, 0.0f);
    for (int t = 0; t < steps; ++t) {
      for (int b = 0; b < b_ub; ++b) {
        std::memcpy(&encodings[t * row + b * e], &input[t * wide + b * 2 * e], e * sizeof(float));
      }
    }
    return encodings;
  }

 private:
  // An interpreter of the pipeline's model, with its edges' names for the
  // graph inputs and outputs at their positions.
  bool Add(const tools::Pipeline& pipeline) {
    const tools::PipelineVariant& variant = pipeline.executables[0].variants[0];
    auto& stored = models_.emplace_back(variant.blob->data);
    auto model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(
        reinterpret_cast<const char*>(stored.data()), stored.size());
    if (model == nullptr) return false;
    std::unique_ptr<tflite::Interpreter> interpreter;
    tflite::InterpreterBuilder(*model, *resolver_)(&interpreter);
    if (interpreter == nullptr) return false;
    interpreter->SetNumThreads(1);
    if (interpreter->AllocateTensors() != kTfLiteOk) return false;
    auto& names = edges_.emplace_back();
    for (const tools::PipelineEdge& edge : variant.inputs) {
      names[edge.name] = interpreter->inputs()[edge.graph_io_index];
    }
    for (const tools::PipelineEdge& edge : variant.outputs) {
      names[edge.name] = interpreter->outputs()[edge.graph_io_index];
    }
    flat_models_.push_back(std::move(model));
    interpreters_.push_back(std::move(interpreter));
    return true;
  }

  template <typename T>
  T* In(tflite::Interpreter* interpreter, const char* name) {
    return interpreter->typed_tensor<T>(TensorIndex(interpreter, name));
  }
  const float* Out(tflite::Interpreter* interpreter, const char* name) {
    return interpreter->typed_tensor<float>(TensorIndex(interpreter, name));
  }
  int TensorIndex(tflite::Interpreter* interpreter, const char* name) {
    for (size_t i = 0; i < interpreters_.size(); ++i) {
      if (interpreters_[i].get() == interpreter) return edges_[i].at(name);
    }
    return -1;
  }

  tools::EncoderTestModel model_;
  std::shared_ptr<tflite::OpResolver> resolver_;
  std::vector<std::vector<uint8_t>> models_;
  std::vector<std::unique_ptr<tflite::FlatBufferModel>> flat_models_;
  std::vector<std::unique_ptr<tflite::Interpreter>> interpreters_;
  std::vector<std::map<std::string, int>> edges_;
};

std::unique_ptr<Encoder> MakeEncoder(const tools::EncoderTestModel& model,
                                     benchmark::State& state) {
  translating::offline::translator::tnmtv2::RegisterTfliteDriver(1);
  auto encoder = Encoder::Create(std::make_shared<tolvane::device::inference::Scheduler>(),
                                 model.Spec(), model.Files());
  if (!encoder.ok()) {
    state.SkipWithError(encoder.status().ToString().c_str());
    return nullptr;
  }
  return *std::move(encoder);
}

// Whether the encoder and the direct loop agree on `batch`.
bool SameEncodings(Encoder* encoder, DirectEncoder* direct, const Batch& batch,
                   benchmark::State& state) {
  EncodedBatch out;
  std::vector<float> values;
  if (!encoder->Run(batch, &out).ok() || !out.encodings->ReadDequantized(&values).ok()) {
    state.SkipWithError("the encoder failed");
    return false;
  }
  const std::vector<float> expected = direct->Run(batch);
  if (expected.size() != values.size()) {
    state.SkipWithError("the direct loop failed");
    return false;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::fabs(values[i] - expected[i]) > 1e-3f * (1.0f + std::fabs(expected[i]))) {
      state.SkipWithError(absl::StrCat("encodings differ at ", i, ": ", values[i], " and ",
                                       expected[i])
                              .c_str());
      return false;
    }
  }
  return true;
}

void EncoderRun(benchmark::State& state) {
  const tools::EncoderTestModel model = Model(static_cast<int>(state.range(0)));
  std::unique_ptr<Encoder> encoder = MakeEncoder(model, state);
  DirectEncoder direct;
  if (encoder == nullptr || !direct.Init(model)) return;
  const Batch batch = MakeBatch();
  if (!SameEncodings(encoder.get(), &direct, batch, state)) return;
  for (auto _ : state) {
    EncodedBatch out;
    if (!encoder->Run(batch, &out).ok()) state.SkipWithError("Run failed");
    benchmark::DoNotOptimize(out.encodings.get());
  }
}

void InterpreterRun(benchmark::State& state) {
  const tools::EncoderTestModel model = Model(static_cast<int>(state.range(0)));
  std::unique_ptr<Encoder> encoder = MakeEncoder(model, state);
  DirectEncoder direct;
  if (encoder == nullptr || !direct.Init(model)) return;
  const Batch batch = MakeBatch();
  if (!SameEncodings(encoder.get(), &direct, batch, state)) return;
  for (auto _ : state) {
    std::vector<float> encodings = direct.Run(batch);
    if (encodings.empty()) state.SkipWithError("the direct loop failed");
    benchmark::DoNotOptimize(encodings.data());
  }
}

BENCHMARK(EncoderRun)->Name("Encoder")->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(InterpreterRun)->Name("Interpreter")->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
