// The transformer runner on the project's trained English-Spanish model
// (tools/nmt_trainer/model, converted as the package holds it: int8
// weights) against bare interpreter calls of the same two models, both
// decoding one hypothesis a sentence (the package's beam keeps more):
//
//   Step/runner        transformer::Decoder::Run with a step bound of 1:
//                      resizing and clearing the caches, copying the
//                      encoder's outputs in, one step and the search over
//                      the vocabulary
//   Step/bare_invoke   one Invoke of the decode model, sized once
//   Sentence/runner    transformer::Model::Run on one English sentence
//                      (batch of 1, length 16): the encoder and every step
//                      up to the end word
//   Sentence/bare_invoke  the encoder's Invoke, then per step one decode
//                      Invoke, the best word and the copy of the new cache
//                      position (what any caller must do), for as many
//                      steps as the runner took
//
//   Catalog/runner     transformer::Model::Run on every held-out catalog
//                      sentence of the demo package (DEMO_DATA_DIR), one
//                      sentence a batch at the smallest length bound of the
//                      model's message that holds it, in the slice's order:
//                      lengths vary from one sentence to the next, as the
//                      app's do; English to Spanish (/en_es) and back
//                      (/es_en)
//   Catalog/bare_invoke  the same sentences on bare interpreters, one
//                      encoder and one decoder sized once per length bound
//                      (caches of 2 x the bound), greedy as above
//
// The ratio runner / bare_invoke is the runner's overhead. The catalog rows
// count sentences as items: their time per item is the CPU per sentence.
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/nmt_converter/neural_package.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/transformer/vexa/model.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace {

namespace hybrid = translating::offline::translator::hybrid;
namespace transformer = translating::offline::translator::transformer;
using tolvane::device::mt::embedded::Batch;
using tolvane::device::mt::embedded::StringFileHandle;

// Compares the library's encoder, decoder and model with hand-driven interpreters on the same
// model bytes. Get converts the weights once and holds the bytes and parameters that the
// benchmarks share; GetCatalog adds the sentences and parameters of one direction. The bare
// benchmarks size their interpreters through MakeBare before the timed loop. For whole sentences
// they run the encoder, copy its cross outputs to the decoder, and feed each word and new cache
// row back until the end word or the step bound.
constexpr int kLength = 16;

struct Setup {
  hybrid::ResourceMap handles;
  hybrid::HybridModelParams params;
  std::vector<int32_t> source;
  int steps = 0;  // the runner's steps on the sentence
  int width = 0;
  int layers = 0;
};

// Eight ids with the end id 2 last, so half of the kLength positions hold tokens and the other
// half padding.
std::vector<int32_t> SourceIds() {
  // "The file could not be opened." and the end, in the checked-in
  // vocabulary (fixed ids keep the benchmark free of the vocabulary library).
  return {61, 179, 1505, 33, 74, 2877, 7, 2};
}

// The object is made on the first call and never deleted, so the model bytes in handles stay in
// place for every interpreter built on them.
const Setup& Get() {
  static const Setup* setup = [] {
    auto* s = new Setup;
    absl::StatusOr<tools::TransformerWeights> weights =
        tools::TransformerWeights::Read(NMT_MODEL_DIR);
    // The conversion is not told the languages, only the parameters below are; GetCatalog
    // therefore takes these bytes for both directions.
    auto models = tools::ConvertTransformer(*weights, tools::kPackageWeightKind);
    auto spec = tools::NeuralModelSpec(*weights, "en", "es");
    s->params = spec->hybrid_model_params();
    // One hypothesis, as the bare calls decode.
    s->params.mutable_decoder_params()->mutable_beam_search_params()->set_beam_size(1);
    // Emptied before ProcessInferenceParams works on the message, so the sizes it listed play no
    // part in the single-sentence rows. GetCatalog keeps the lists, as its sentences are assigned
    // to those lengths.
    s->params.mutable_inference_params()->clear_supported_batch_sizes();
    s->params.mutable_inference_params()->clear_supported_sequence_lengths();
    hybrid::ProcessInferenceParams(s->params.mutable_inference_params());
    // The bytes are copied to strings because models ends with this function while the handles
    // live on.
    s->handles = {{tools::kEncoderFile, std::make_shared<StringFileHandle>(std::string(
                                            models->encoder.begin(), models->encoder.end()))},
                  {tools::kDecoderFile, std::make_shared<StringFileHandle>(std::string(
                                            models->decoder.begin(), models->decoder.end()))}};
    s->source = SourceIds();
    s->width = *weights->Config("width");
    s->layers = *weights->Config("decoder_layers");
    return s;
  }();
  return *setup;
}

Batch MakeBatch(const Setup& s) {
  Batch batch(kLength, 1, false, false);
  batch.AddSequence(std::vector<std::string>(s.source.size(), "x"), s.source);
  return batch;
}

// A model with its interpreter. The interpreter points into the model, so the model is declared
// first and is thereby destroyed last.
struct Bare {
  std::unique_ptr<tflite::FlatBufferModel> model;
  std::unique_ptr<tflite::Interpreter> interpreter;
  // Looks a tensor up by signature and input name. The tensor belongs to the interpreter, and its
  // data pointer holds only until the tensors are allocated again. A name that the signature lacks
  // fails in at().
  TfLiteTensor* In(const std::string& key, const std::string& name) {
    return interpreter->tensor(interpreter->signature_inputs(key.c_str()).at(name));
  }
  const TfLiteTensor* Out(const std::string& key, const std::string& name) {
    return interpreter->tensor(interpreter->signature_outputs(key.c_str()).at(name));
  }
};

// Prepares an interpreter that can be invoked at once: shapes are set first, then memory is
// allocated, then the inputs are cleared. The order is fixed, because resizing makes an earlier
// allocation invalid and the clearing needs the allocated memory.
Bare MakeBare(const hybrid::ResourceMap::mapped_type& file, const char* key,
              const std::vector<std::pair<std::string, std::vector<int>>>& shapes) {
  Bare b;
  // The flat buffer is read in place rather than copied, so the file must outlive the returned
  // object; the handles in Setup do.
  b.model = tflite::FlatBufferModel::BuildFromBuffer(file->data(), file->length());
  tflite::ops::builtin::BuiltinOpResolver resolver;
  tflite::InterpreterBuilder(*b.model, resolver)(&b.interpreter);
  // One CPU backend context, as the runner's interpreters share.
  static tflite::ExternalCpuBackendContext* context = new tflite::ExternalCpuBackendContext;
  b.interpreter->SetExternalContext(kTfLiteCpuBackendContext, context);
  const auto& inputs = b.interpreter->signature_inputs(key);
  for (const auto& [name, dims] : shapes) b.interpreter->ResizeInputTensor(inputs.at(name), dims);
  b.interpreter->AllocateTensors();
  // Freshly allocated memory has no defined content. StepBare never writes its inputs, so these
  // zeros are what it runs on: word 0, time step 0 and a padding of 0 at each position, the value
  // CatalogBare writes for a token.
  for (const auto& [name, index] : inputs) {
    TfLiteTensor* t = b.interpreter->tensor(index);
    std::fill(t->data.raw, t->data.raw + t->bytes, 0);
  }
  return b;
}

// Gives the shapes for a batch of one. The k_ and v_ tensors have a row per step and the cross
// tensors a row per source position: with length 16 and 32 steps, k_0 is {1, 32, width} and
// cross_k_0 is {1, 16, width}. Inputs not listed here, such as time_step, keep the model's own
// shape.
std::vector<std::pair<std::string, std::vector<int>>> DecoderShapes(const Setup& s, int length,
                                                                    int steps) {
  std::vector<std::pair<std::string, std::vector<int>>> shapes = {{"inputs", {1}},
                                                                  {"input_paddings", {1, length}}};
  for (int j = 0; j < s.layers; ++j) {
    for (const char* p : {"k_", "v_"})
      shapes.push_back({p + std::to_string(j), {1, steps, s.width}});
    for (const char* p : {"cross_k_", "cross_v_"}) {
      shapes.push_back({p + std::to_string(j), {1, length, s.width}});
    }
  }
  return shapes;
}

void StepRunner(benchmark::State& state) {
  const Setup& s = Get();
  hybrid::HybridModelParams params = s.params;
  params.mutable_decoder_params()->set_target_seq_len_fixed(1);
  auto context = std::make_unique<tflite::ExternalCpuBackendContext>();
  auto encoder = transformer::Encoder::Create(s.handles, params, context.get());
  auto decoder = transformer::Decoder::Create(s.handles, params, context.get());
  const Batch batch = MakeBatch(s);
  auto encoded = (*encoder)->Run(batch);
  for (auto _ : state) {
    hybrid::DecodedRows out;
    auto status = (*decoder)->Run(batch, encoded->keys, encoded->values, batch.paddings(), &out);
    if (!status.ok()) state.SkipWithError("decoder failed");
    benchmark::DoNotOptimize(out);
  }
}

void StepBare(benchmark::State& state) {
  const Setup& s = Get();
  // One cache row suffices for a single step. Nothing is fed back from the outputs, so each Invoke
  // does the same work on the same inputs.
  Bare dec =
      MakeBare(s.handles.at(tools::kDecoderFile), "decode_step", DecoderShapes(s, kLength, 1));
  for (auto _ : state) {
    if (dec.interpreter->Invoke() != kTfLiteOk) state.SkipWithError("invoke failed");
  }
}

void SentenceRunner(benchmark::State& state) {
  const Setup& s = Get();
  auto model = transformer::Model::Create(s.handles, s.params);
  const Batch batch = MakeBatch(s);
  size_t steps = 0;
  for (auto _ : state) {
    hybrid::DecodedRows out;
    if (!(*model)->Run(batch, &out).ok() || out[0].empty()) state.SkipWithError("run failed");
    steps = out[0][0].ids.size();
  }
  state.counters["steps"] = steps;
}

void SentenceBare(benchmark::State& state) {
  const Setup& s = Get();
  // Both the number of cache rows and the limit of the decoding loop, here 32; raising the limit
  // alone would write past the caches.
  const int bound = 2 * kLength;
  Bare enc = MakeBare(s.handles.at(tools::kEncoderFile), "encode",
                      {{"inputs", {1, kLength}}, {"input_paddings", {1, kLength}}});
  Bare dec =
      MakeBare(s.handles.at(tools::kDecoderFile), "decode_step", DecoderShapes(s, kLength, bound));
  const Batch batch = MakeBatch(s);
  // Ids and paddings are the same in every pass and are written once before timing. The decoder
  // gets the paddings too, so that it can tell the empty source positions from tokens.
  std::copy(batch.ids().begin(), batch.ids().end(), enc.In("encode", "inputs")->data.i32);
  std::copy(batch.paddings().begin(), batch.paddings().end(),
            enc.In("encode", "input_paddings")->data.f);
  std::copy(batch.paddings().begin(), batch.paddings().end(),
            dec.In("decode_step", "input_paddings")->data.f);
  const int start = s.params.decoder_params().beam_search_params().start_id();
  const int eos = s.params.decoder_params().beam_search_params().eos_id();
  std::vector<std::string> caches, crosses;
  for (int j = 0; j < s.layers; ++j) {
    for (const char* p : {"k_", "v_"}) caches.push_back(p + std::to_string(j));
    for (const char* p : {"cross_k_", "cross_v_"}) crosses.push_back(p + std::to_string(j));
  }
  size_t steps = 0;
  for (auto _ : state) {
    enc.interpreter->Invoke();
    // The cross tensors depend only on the source, so one copy per sentence serves all its steps.
    // Dividing bytes by 4 gives the count of floats: 16 rows of width floats take 64 * width
    // bytes.
    for (const std::string& name : crosses) {
      const TfLiteTensor* from = enc.Out("encode", name);
      std::copy_n(from->data.f, from->bytes / 4, dec.In("decode_step", name)->data.f);
    }
    // The rows of the previous pass are still in the decoder's inputs and would otherwise be there
    // when the sentence starts again.
    for (const std::string& name : caches) {
      TfLiteTensor* t = dec.In("decode_step", name);
      std::fill(t->data.raw, t->data.raw + t->bytes, 0);
    }
    int word = start;
    steps = 0;
    for (int step = 0; step < bound; ++step) {
      dec.In("decode_step", "inputs")->data.i32[0] = word;
      dec.In("decode_step", "time_step")->data.i32[0] = step;
      dec.interpreter->Invoke();
      const TfLiteTensor* lp = dec.Out("decode_step", "log_probs");
      const int vocab = lp->dims->data[lp->dims->size - 1];
      // max_element gives the first of equal maxima, so a tie goes to the lowest id; subtracting
      // the start turns the pointer into the word's id.
      word = static_cast<int>(std::max_element(lp->data.f, lp->data.f + vocab) - lp->data.f);
      ++steps;
      // Leaving before the copy is enough, as no later step reads the cache. The end word is
      // already counted in steps.
      if (word == eos) break;
      for (const std::string& name : caches) {
        // Just the row of this step is needed; the earlier ones were copied in their own steps. At
        // step 3 the copy covers floats 3 * width to 4 * width - 1, at the same offset on both
        // sides.
        std::copy_n(dec.Out("decode_step", name)->data.f + step * s.width, s.width,
                    dec.In("decode_step", name)->data.f + step * s.width);
      }
    }
  }
  state.counters["steps"] = steps;
}

// The held-out catalog sentences of one language as source ids (with the
// end word) and the model's parameters for translating them; empty when the
// demo data or the vocabulary cannot be read.
struct Catalog {
  hybrid::ResourceMap handles;
  hybrid::HybridModelParams params;
  std::vector<std::vector<int32_t>> sentences;
  std::vector<int> lengths;  // the length bounds of the model's message
  // Empty when the catalog can be used. GetCatalog returns an object in either case, so a caller
  // has to look here before it touches the sentences or lengths.
  std::string error;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const Catalog& GetCatalog(const std::string& source, const std::string& target) {
  static std::map<std::string, Catalog>* catalogs = new std::map<std::string, Catalog>;
  // A std::map keeps its entries in place, so a reference handed out for "enes" stays valid when
  // "esen" is added. A failed entry stays too: the next call returns it with its error and does
  // not try again.
  auto [it, added] = catalogs->try_emplace(source + target);
  Catalog& c = it->second;
  if (!added) return c;
  const Setup& s = Get();
  c.handles = s.handles;
  absl::StatusOr<tools::TransformerWeights> weights =
      tools::TransformerWeights::Read(NMT_MODEL_DIR);
  auto spec = tools::NeuralModelSpec(*weights, source, target);
  if (!spec.ok()) {
    c.error = std::string(spec.status().message());
    return c;
  }
  c.params = spec->hybrid_model_params();
  c.params.mutable_decoder_params()->mutable_beam_search_params()->set_beam_size(1);
  const auto& lengths = c.params.inference_params().supported_sequence_lengths();
  c.lengths.assign(lengths.begin(), lengths.end());
  // LengthBound does a binary search and the filter below takes the last element as the largest,
  // so both need rising order.
  std::sort(c.lengths.begin(), c.lengths.end());
  hybrid::ProcessInferenceParams(c.params.mutable_inference_params());
  std::string error;
  std::unique_ptr<util::SentencePieceModel> spm = util::SentencePieceModel::Load(
      ReadFile(std::string(NMT_MODEL_DIR) + "/" + tools::kVocabularyFile), &error);
  // With the eos option Encode adds the end id itself, so the length check below counts it as a
  // token.
  if (spm == nullptr || !spm->SetEncodeExtraOptions("eos", &error)) {
    c.error = "the vocabulary: " + error;
    return c;
  }
  std::ifstream in(std::string(DEMO_DATA_DIR) + "/heldout." + source);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<util::SentencePieceModel::Piece> pieces;
    if (!spm->Encode(line, &pieces, &error)) continue;
    std::vector<int32_t> ids;
    for (const auto& p : pieces) ids.push_back(p.id);
    if (!ids.empty() && static_cast<int>(ids.size()) <= c.lengths.back()) {
      c.sentences.push_back(std::move(ids));
    }
  }
  if (c.sentences.empty()) c.error = "no held-out sentences in " DEMO_DATA_DIR;
  return c;
}

// Gives the smallest bound that is not below tokens: with bounds 8, 16 and 32, 9 tokens give 16
// and 16 tokens also give 16. The count must not exceed the largest bound, or there is nothing to
// dereference; GetCatalog leaves longer sentences out.
int LengthBound(const Catalog& c, size_t tokens) {
  return *std::lower_bound(c.lengths.begin(), c.lengths.end(), static_cast<int>(tokens));
}

void CatalogRunner(benchmark::State& state, const char* source, const char* target) {
  const Catalog& c = GetCatalog(source, target);
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  auto model = transformer::Model::Create(c.handles, c.params);
  if (!model.ok()) {
    state.SkipWithError(std::string(model.status().message()).c_str());
    return;
  }
  std::vector<Batch> batches;
  for (const std::vector<int32_t>& ids : c.sentences) {
    batches.emplace_back(LengthBound(c, ids.size()), 1, false, false);
    batches.back().AddSequence(std::vector<std::string>(ids.size(), "x"), ids);
  }
  for (auto _ : state) {
    for (const Batch& batch : batches) {
      hybrid::DecodedRows out;
      if (!(*model)->Run(batch, &out).ok()) state.SkipWithError("run failed");
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * batches.size());
}

void CatalogBare(benchmark::State& state, const char* source, const char* target) {
  const Catalog& c = GetCatalog(source, target);
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const Setup& s = Get();
  struct Bucket {
    Bare enc, dec;
  };
  std::map<int, Bucket> buckets;
  for (int length : c.lengths) {
    Bucket& b = buckets[length];
    b.enc = MakeBare(s.handles.at(tools::kEncoderFile), "encode",
                     {{"inputs", {1, length}}, {"input_paddings", {1, length}}});
    b.dec = MakeBare(s.handles.at(tools::kDecoderFile), "decode_step",
                     DecoderShapes(s, length, 2 * length));
  }
  const int start = c.params.decoder_params().beam_search_params().start_id();
  const int eos = c.params.decoder_params().beam_search_params().eos_id();
  std::vector<std::string> caches, crosses;
  for (int j = 0; j < s.layers; ++j) {
    for (const char* p : {"k_", "v_"}) caches.push_back(p + std::to_string(j));
    for (const char* p : {"cross_k_", "cross_v_"}) crosses.push_back(p + std::to_string(j));
  }
  for (auto _ : state) {
    for (const std::vector<int32_t>& ids : c.sentences) {
      const int length = LengthBound(c, ids.size());
      Bucket& b = buckets[length];
      int32_t* in = b.enc.In("encode", "inputs")->data.i32;
      float* enc_paddings = b.enc.In("encode", "input_paddings")->data.f;
      float* dec_paddings = b.dec.In("decode_step", "input_paddings")->data.f;
      // Covers the full length because the bucket may still hold the ids of an earlier sentence.
      // With 3 tokens and length 8, the ids are followed by five zeros, and the paddings are three
      // times 0.0 and five times 1.0.
      for (int i = 0; i < length; ++i) {
        const bool token = i < static_cast<int>(ids.size());
        in[i] = token ? ids[i] : 0;
        enc_paddings[i] = dec_paddings[i] = token ? 0.0f : 1.0f;
      }
      b.enc.interpreter->Invoke();
      for (const std::string& name : crosses) {
        const TfLiteTensor* from = b.enc.Out("encode", name);
        std::copy_n(from->data.f, from->bytes / 4, b.dec.In("decode_step", name)->data.f);
      }
      for (const std::string& name : caches) {
        TfLiteTensor* t = b.dec.In("decode_step", name);
        std::fill(t->data.raw, t->data.raw + t->bytes, 0);
      }
      int word = start;
      // The caches have 2 * length rows, which the steps must not exceed; the other term stops
      // short sentences earlier. At length 32, 20 tokens give min(64, 50) = 50 steps and 30 tokens
      // give min(64, 70) = 64.
      const int bound = std::min<int>(2 * length, 2 * ids.size() + 10);
      for (int step = 0; step < bound; ++step) {
        b.dec.In("decode_step", "inputs")->data.i32[0] = word;
        b.dec.In("decode_step", "time_step")->data.i32[0] = step;
        b.dec.interpreter->Invoke();
        const TfLiteTensor* lp = b.dec.Out("decode_step", "log_probs");
        const int vocab = lp->dims->data[lp->dims->size - 1];
        word = static_cast<int>(std::max_element(lp->data.f, lp->data.f + vocab) - lp->data.f);
        if (word == eos) break;
        for (const std::string& name : caches) {
          std::copy_n(b.dec.Out("decode_step", name)->data.f + step * s.width, s.width,
                      b.dec.In("decode_step", name)->data.f + step * s.width);
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * c.sentences.size());
}

BENCHMARK(StepRunner)->Name("Step/runner")->Unit(benchmark::kMicrosecond);
BENCHMARK(StepBare)->Name("Step/bare_invoke")->Unit(benchmark::kMicrosecond);
BENCHMARK(SentenceRunner)->Name("Sentence/runner")->Unit(benchmark::kMillisecond);
BENCHMARK(SentenceBare)->Name("Sentence/bare_invoke")->Unit(benchmark::kMillisecond);
// The two strings are passed on after state as source and target; en_es only names the captured
// case.
BENCHMARK_CAPTURE(CatalogRunner, en_es, "en", "es")
    ->Name("Catalog/runner/en_es")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CatalogBare, en_es, "en", "es")
    ->Name("Catalog/bare_invoke/en_es")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CatalogRunner, es_en, "es", "en")
    ->Name("Catalog/runner/es_en")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CatalogBare, es_en, "es", "en")
    ->Name("Catalog/bare_invoke/es_en")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
