// The 8-bit matrix product of the first-generation LSTM decoder against
// Eigen's single-precision product of the same shape (row-major, as the
// decoder's float layers hold their matrices), and a whole batch decode.
//
//   EightBit/m/n/k   EightBitIntGemmInt32 (its SSE4.1 build where the CPU has
//                    it): m x k weight bytes (1-255) times
//                    k x n activation bytes, int32 result
//   Float/m/n/k      Eigen: m x k floats times k x n floats
//   Decode/h/v       OfflineBatchDecoderEigen::Decode of 8 sentences of 10
//                    tokens on a random model of width h and v words
// Shapes: the decoder's products at width H = 256, for 1, 2, 4, 8 and 32
// sentences: an LSTM step over its state alone, over one more input and over
// two more (m = 4H; k = H, 2H, 3H), and the output layer of 8000 words
// (m = 8000, k = H). Two columns take the SSE4.1 build's own path, four or
// more gemmlowp's packed kernels.
// Items are multiply-adds.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "gemmlowp/public/gemmlowp.h"
#include "nlp/nmt/lstm/quantization.h"
#include "nlp/tavik/nmt_decoder/offline_batch_decoder_eigen.h"
#include "tools/nmt_model/first_generation_model.h"

namespace {

void Shapes(benchmark::internal::Benchmark* b) {
  for (const int n : {1, 2, 4, 8, 32}) {
    for (const int k : {256, 512, 768}) b->Args({1024, n, k});
    b->Args({8000, n, 256});
  }
}

void BM_EightBit(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int k = static_cast<int>(state.range(2));
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> byte(1, 255);
  std::vector<uint8_t> lhs(m * k), rhs(k * n);
  for (uint8_t& v : lhs) v = static_cast<uint8_t>(byte(rng));
  for (uint8_t& v : rhs) v = static_cast<uint8_t>(byte(rng));
  std::vector<int32_t> out(m * n);
  gemmlowp::GemmContext context;
  for (auto _ : state) {
    nlp::nmt::EightBitIntGemmInt32(m, n, k, lhs.data(), -128, rhs.data(), -127, nullptr, true,
                                   &context, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{m} * n * k);
}
BENCHMARK(BM_EightBit)->Apply(Shapes)->Name("EightBit");

void BM_Float(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int k = static_cast<int>(state.range(2));
  const nlp::nmt::FloatMatrix lhs = nlp::nmt::FloatMatrix::Random(m, k);
  const nlp::nmt::FloatMatrix rhs = nlp::nmt::FloatMatrix::Random(k, n);
  nlp::nmt::FloatMatrix out(m, n);
  for (auto _ : state) {
    out.noalias() = lhs * rhs;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{m} * n * k);
}
BENCHMARK(BM_Float)->Apply(Shapes)->Name("Float");

void BM_Decode(benchmark::State& state) {
  const int h = static_cast<int>(state.range(0));
  const int v = static_cast<int>(state.range(1));
  std::vector<std::string> words;
  for (int i = 0; i < v - 3; ++i) words.push_back("w" + std::to_string(i));
  tools::FirstGenerationModel model = tools::MakeFirstGenerationModel(h, words, words, 1);
  model.options.set_sentences_per_batch(8);
  const std::string graph = model.GraphData();
  auto decoder =
      vesk_nmt::CreateOfflineBatchDecoder(model.options, graph, model.src_vocab, model.trg_vocab);
  if (!decoder.ok()) {
    state.SkipWithError(std::string(decoder.status().message()).c_str());
    return;
  }
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> word(0, v - 4);
  std::vector<std::string> sentences(8);
  for (std::string& s : sentences) {
    for (int i = 0; i < 10; ++i) s += words[word(rng)] + " ";
  }
  vesk_nmt::DecodeOuts outs;
  for (auto _ : state) {
    (*decoder)->Decode(sentences, nullptr, &outs);
    benchmark::DoNotOptimize(outs.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sentences.size()));
}
BENCHMARK(BM_Decode)->Args({256, 8000})->Name("Decode")->Unit(benchmark::kMillisecond);

}  // namespace
