// The beam search of the step-wise neural decoders over long runs, against
// itself with nothing finishing, in the same run. Each iteration searches 4
// rows of 4 hypotheses over N steps and N source positions (N = 64 ... 1024)
// on a 512-word bigram table, with attention:
//
//   BeamSearch/finishing  the end word always within the end margin of a
//                         hypothesis's best proposal, so every hypothesis
//                         also ends at every step (as with a wide end
//                         margin over a model that keeps the end word
//                         close behind its best word)
//   BeamSearch/live       an end margin of 0: nothing finishes, only the
//                         steps' own work
//
// finishing / live is what finished hypotheses cost on top of the steps; it
// stays flat as N grows when a hypothesis that ends costs the same at every
// step, and grows with N when each one walks back over its earlier steps.
// Both include Initialize, which reserves every step's attention rows (64 MB
// at N = 1024).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "benchmark/benchmark.h"
#include "tolvane/device/ops/beam_search.h"

namespace {

using tolvane::device::ops::BeamSearch;
using tolvane::device::ops::BeamSearchParams;

constexpr int kRows = 4;
constexpr int kBeam = 4;
constexpr int kVocab = 512;
constexpr int kEnd = 0;
constexpr int kStart = 1;

// Word w is followed best by (w + 1) mod the table, then by the end word
// (beyond the start), the others far behind.
const std::vector<float>& Table() {
  static const std::vector<float>* table = [] {
    auto* t = new std::vector<float>(static_cast<size_t>(kVocab) * kVocab, -12.0f);
    for (int w = 0; w < kVocab; ++w) {
      (*t)[static_cast<size_t>(w) * kVocab + (w + 1) % kVocab] = -0.05f;
      (*t)[static_cast<size_t>(w) * kVocab + kEnd] = -3.0f;
      (*t)[static_cast<size_t>(w) * kVocab + (w + 7) % kVocab] = -0.5f;
    }
    return t;
  }();
  return *table;
}

void Search(benchmark::State& state, float eos_margin) {
  const int n = static_cast<int>(state.range(0));
  BeamSearchParams params;
  params.set_num_rows(kRows);
  params.set_beam_size(kBeam);
  params.set_eos_id(kEnd);
  params.set_second_eos_id(-1);
  params.set_eos_margin(eos_margin);
  params.set_prune_margin(1e9f);
  const int slots = kRows * kBeam;
  const std::vector<int32_t> lengths(kRows, n);
  const std::vector<bool> alt_end_allowed(slots, false);
  const std::vector<float> atten(static_cast<size_t>(slots) * n, 1.0f / n);
  std::vector<float> log_probs(static_cast<size_t>(slots) * kVocab);
  std::vector<int32_t> words;
  std::vector<int32_t> parents;
  size_t finished = 0;
  for (auto _ : state) {
    BeamSearch search;
    if (!search.Initialize(n, n, params).ok()) {
      state.SkipWithError("Initialize failed");
      return;
    }
    words.assign(slots, kStart);
    for (int t = 0; t < n; ++t) {
      for (int s = 0; s < slots; ++s) {
        const float* row = Table().data() + static_cast<size_t>(words[s]) * kVocab;
        std::copy(row, row + kVocab, log_probs.begin() + static_cast<size_t>(s) * kVocab);
      }
      if (!search.Step(t, lengths, alt_end_allowed, log_probs, atten, &words, &parents).ok()) {
        state.SkipWithError("Step failed");
        return;
      }
    }
    const auto top = search.GetTopHypotheses();
    for (const auto& row : top) finished += row.size();
    benchmark::DoNotOptimize(top);
  }
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(finished);
}

void BM_Finishing(benchmark::State& state) { Search(state, 10.0f); }
void BM_Live(benchmark::State& state) { Search(state, 0.0f); }

BENCHMARK(BM_Finishing)->Name("BeamSearch/finishing")->RangeMultiplier(4)->Range(64, 1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Live)->Name("BeamSearch/live")->RangeMultiplier(4)->Range(64, 1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
