// The input engine's foundations against their natural baselines in the
// same run:
//  - TopNVector keeping the best n of 4096 scores, against a bounded
//    std::priority_queue and std::partial_sort keeping the same n;
//  - the generic Viterbi decoder (bigram, n-best 5) over a 64-vertex lattice
//    of 573 states, against a plain n-best dynamic programme over the same
//    lattice (main() checks first that both find the same best scores);
//  - the table-driven Log2, Exp and LogAddExp against <cmath> (log2f, expf,
//    and max + log1pf(expf(-|a - b|))); the largest error of the fast forms
//    over the inputs is reported as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/lib/lattice/top_n_vector.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace {

// ---------------------------------------------------------------- best n

std::vector<float> RandomScores(size_t count) {
  // The fixed seed makes every run rank the same scores, so timings from separate runs can be
  // compared.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> score(-30.0f, 0.0f);
  std::vector<float> scores(count);
  for (float& s : scores) s = score(rng);
  return scores;
}

const std::vector<float>& Scores() {
  // Built on the first call and shared afterwards. The benchmarks call this before their timed
  // loops, so generating the scores is never timed.
  static const std::vector<float> scores = RandomScores(4096);
  return scores;
}

void BM_TopNVector(benchmark::State& state) {
  const auto& scores = Scores();
  const uint32_t n = state.range(0);
  for (auto _ : state) {
    // Constructed inside the loop, so each iteration starts empty and pays for setup as well as
    // for the 4096 pushes; BM_PriorityQueue does the same.
    i18n_input::engine::TopNVector<float, std::greater<float>, true> best(n);
    for (float s : scores) best.push(s);
    benchmark::DoNotOptimize(best.back());
  }
  state.SetItemsProcessed(state.iterations() * scores.size());
}
BENCHMARK(BM_TopNVector)->Arg(8)->Arg(64);

void BM_PriorityQueue(benchmark::State& state) {
  const auto& scores = Scores();
  const size_t n = state.range(0);
  for (auto _ : state) {
    // std::greater turns the queue into a min-heap, so top() is the weakest score kept and the one
    // to beat.
    std::priority_queue<float, std::vector<float>, std::greater<float>> best;  // worst on top
    for (float s : scores) {
      // Fills up to n first; the size test also keeps top() from being read on an empty queue.
      // After that a score must be strictly better than the weakest one, so ties leave the heap
      // untouched.
      if (best.size() < n) {
        best.push(s);
      } else if (s > best.top()) {
        best.pop();
        best.push(s);
      }
    }
    benchmark::DoNotOptimize(best.top());
  }
  state.SetItemsProcessed(state.iterations() * scores.size());
}
BENCHMARK(BM_PriorityQueue)->Arg(8)->Arg(64);

void BM_PartialSort(benchmark::State& state) {
  const auto& scores = Scores();
  const size_t n = state.range(0);
  std::vector<float> copy;
  for (auto _ : state) {
    // partial_sort reorders in place, so each iteration needs a fresh copy, and that copy is part
    // of the measured time. Declaring the vector outside the loop lets its storage be reused after
    // the first pass.
    copy = scores;
    // n must not exceed the number of scores, here 64 against 4096. Afterwards copy[n - 1] is the
    // nth best, the same element that top() gives in the heap version.
    std::partial_sort(copy.begin(), copy.begin() + n, copy.end(), std::greater<float>());
    benchmark::DoNotOptimize(copy[n - 1]);
  }
  state.SetItemsProcessed(state.iterations() * scores.size());
}
BENCHMARK(BM_PartialSort)->Arg(8)->Arg(64);

// ---------------------------------------------------------------- Viterbi

using i18n_input::engine::lib::viterbi::NGram;
using i18n_input::engine::lib::viterbi::Path;
using i18n_input::engine::lib::viterbi::ViterbiDecoder;
using i18n_input::engine::lib::viterbi::ViterbiDecoderDelegate;

constexpr int kVertices = 64;
constexpr int kNBest = 5;
constexpr int kStatesPerSpan = 3;
constexpr int kMaxSpan = 3;

struct State {
  int id;
  int start;
  int end;
};

struct Lattice {
  // A state's id is its index here. Ordering by end vertex means that every state ending at a
  // vertex comes before any state starting there, which DecodeWithDynamicProgramme relies on.
  std::vector<State> states;       // by end vertex
  std::vector<float> transitions;  // (previous id + 1) * count + id
  float Transition(int previous, int id) const {
    // Row 0 belongs to the sentence start, passed as previous = -1. With 567 states,
    // Transition(-1, 4) reads index 4 and Transition(0, 4) reads index 571.
    return transitions[(previous + 1) * states.size() + id];
  }
};

const Lattice& TestLattice() {
  static const Lattice lattice = [] {
    Lattice l;
    for (int end = 1; end <= kVertices; ++end) {
      // span <= end keeps the start vertex from going negative. Vertex 1 gets 3 states, vertex 2
      // gets 6 and each of the other 62 gets 9, 567 in all.
      for (int span = 1; span <= kMaxSpan && span <= end; ++span) {
        for (int i = 0; i < kStatesPerSpan; ++i) {
          l.states.push_back({static_cast<int>(l.states.size()), end - span, end});
        }
      }
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> score(-12.0f, -0.5f);
    // One row more than there are states, for the sentence start. Must run after all states are
    // added, since both dimensions come from their count.
    l.transitions.resize((l.states.size() + 1) * l.states.size());
    for (float& t : l.transitions) t = score(rng);
    return l;
  }();
  return lattice;
}

class BigramDelegate : public ViterbiDecoderDelegate<State> {
 public:
  explicit BigramDelegate(const Lattice& lattice) : lattice_(lattice) {}
  float GetHmmScore(const NGram<State>& ngram, uint64_t*, uint64_t*) override {
    // The node before the first real state carries a null state, which maps to -1 and so to the
    // sentence-start row.
    const State* previous = ngram.last_node->previous->state;
    return lattice_.Transition(previous == nullptr ? -1 : previous->id, ngram.last_node->state->id);
  }
  // Far above the 9 states, or 45 kept entries, that can meet at a vertex. The check in main()
  // compares against an exhaustive search, so the beam must not drop a path.
  int GetBeamWidth(int) override { return 1000; }
  bool PrecheckNGram(const NGram<State>&) override { return true; }
  uint64_t SentenceStartHistory() override { return 0; }
  bool IsHistorySupported() override { return false; }
  int GetNgramOrder() override { return 2; }
  bool IsFinalState(const State*) override { return false; }

 private:
  const Lattice& lattice_;
};

std::vector<float> DecodeWithViterbiDecoder(const Lattice& lattice) {
  // Declared before the decoder, which is given its address, so it is destroyed after it.
  BigramDelegate delegate(lattice);
  ViterbiDecoder<State> decoder;
  decoder.Initialize({kNBest, 0, 0, false}, &delegate);
  // The decoder receives pointers into lattice.states, so that vector must not be resized or
  // destroyed while decoding. TestLattice() returns a static that is never modified.
  for (const State& s : lattice.states) decoder.AddState(s.start, s.end, &s);
  decoder.FinishAddState(kVertices);
  std::vector<Path<State>> paths;
  decoder.GetBestPaths(kVertices, &paths);
  std::vector<float> scores;
  for (const auto& path : paths) scores.push_back(path.score);
  return scores;
}

// The plain programme: per vertex a list of (score, last state, previous
// entry); each state extends every entry of its start vertex and keeps its
// best n-best extensions by partial sort.
std::vector<float> DecodeWithDynamicProgramme(const Lattice& lattice) {
  struct Entry {
    float score;
    int state;
    int previous;
  };
  std::vector<std::vector<Entry>> lists(kVertices + 1);
  // The empty path: score 0 and state -1, so the first transition is read from the sentence-start
  // row.
  lists[0].push_back({0.0f, -1, -1});
  std::vector<Entry> candidates;
  for (const State& s : lattice.states) {
    candidates.clear();
    // Complete by now because of the state order. The reference also stays valid through the
    // insert below, since start < end makes that a different list.
    const std::vector<Entry>& from = lists[s.start];
    for (size_t i = 0; i < from.size(); ++i) {
      candidates.push_back({from[i].score + lattice.Transition(from[i].state, s.id), s.id,
                            static_cast<int>(i)});
    }
    // Keeping five extensions per state, not per vertex, makes the result exact: a later
    // transition depends only on the last state, so a sixth-best path into the same state can
    // never overtake the five ahead of it.
    const size_t keep = std::min<size_t>(kNBest, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + keep, candidates.end(),
                      [](const Entry& a, const Entry& b) { return a.score > b.score; });
    lists[s.end].insert(lists[s.end].end(), candidates.begin(), candidates.begin() + keep);
  }
  std::vector<float> scores;
  for (const Entry& e : lists[kVertices]) scores.push_back(e.score);
  // The final list joins the survivors of up to 9 states, 45 entries sorted only within each
  // state, so it needs a full sort before the cut to five.
  std::sort(scores.begin(), scores.end(), std::greater<float>());
  scores.resize(std::min<size_t>(kNBest, scores.size()));
  return scores;
}

void BM_ViterbiDecoder64Vertices(benchmark::State& state) {
  const Lattice& lattice = TestLattice();
  // Each iteration covers the whole decode: building the decoder, adding the states and extracting
  // the paths.
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithViterbiDecoder(lattice));
  state.SetItemsProcessed(state.iterations() * lattice.states.size());
}
BENCHMARK(BM_ViterbiDecoder64Vertices);

void BM_DynamicProgramme64Vertices(benchmark::State& state) {
  const Lattice& lattice = TestLattice();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithDynamicProgramme(lattice));
  state.SetItemsProcessed(state.iterations() * lattice.states.size());
}
BENCHMARK(BM_DynamicProgramme64Vertices);

// ---------------------------------------------------------------- fast math

namespace fast = i18n_input::engine::hmm;

struct MathInputs {
  std::vector<float> positives;  // normal floats over the whole range
  // Within these bounds e^x is a finite, normal float: about 1.6e-38 at -87 and 1.7e38 at 88.
  std::vector<float> exponents;  // [-87, 88]
  std::vector<float> scores;     // log scores in [-60, 0]
};

const MathInputs& Inputs() {
  static const MathInputs inputs = [] {
    MathInputs in;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-126, 127);
    std::uniform_real_distribution<float> x(-87.0f, 88.0f);
    std::uniform_real_distribution<float> score(-60.0f, 0.0f);
    for (int i = 0; i < 4096; ++i) {
      // A mantissa from 1 to 2 scaled by 2^-126 to 2^127 spreads the inputs evenly over the binary
      // exponents, which a uniform draw over the values would not.
      in.positives.push_back(std::ldexp(mantissa(rng), exponent(rng)));
      in.exponents.push_back(x(rng));
      in.scores.push_back(score(rng));
    }
    return in;
  }();
  return inputs;
}

double ReferenceLogAddExp(double a, double b) {
  // Factoring out the larger term keeps the exponent at or below zero, and log1p stays accurate
  // when the remainder is tiny. For a = b = -1 this gives -1 + ln 2, about -0.307.
  return std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
}

template <typename F>
void RunUnary(benchmark::State& state, const std::vector<float>& inputs, F f) {
  for (auto _ : state) {
    float sum = 0;
    for (float x : inputs) sum += f(x);
    // Consuming the sum keeps the compiler from discarding the calls; its value is not used.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * inputs.size());
}

template <typename F>
void RunBinary(benchmark::State& state, const std::vector<float>& inputs, F f) {
  for (auto _ : state) {
    float sum = 0;
    // Pairs each input with its neighbour, so 4096 inputs give 4095 calls, matching the item count
    // below. The inputs must not be empty, or size() - 1 would wrap.
    for (size_t i = 0; i + 1 < inputs.size(); ++i) sum += f(inputs[i], inputs[i + 1]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (inputs.size() - 1));
}

void BM_FastLog2(benchmark::State& state) {
  double worst = 0;
  for (float y : Inputs().positives) {
    // Measured against the double-precision result and outside the timed loop, so the accuracy
    // check does not affect the speed reported.
    worst = std::max(worst, std::fabs(fast::Log2(y) - std::log2(static_cast<double>(y))));
  }
  RunUnary(state, Inputs().positives, fast::Log2);
  state.counters["max_abs_err"] = worst;
}
BENCHMARK(BM_FastLog2);

void BM_StdLog2(benchmark::State& state) {
  // y is a float, so this picks the single-precision overload, a like-for-like rival to the fast
  // form.
  RunUnary(state, Inputs().positives, [](float y) { return std::log2(y); });
}
BENCHMARK(BM_StdLog2);

void BM_FastExp(benchmark::State& state) {
  double worst = 0;
  for (float x : Inputs().exponents) {
    const double exact = std::exp(static_cast<double>(x));
    // Relative, because the results span some 76 orders of magnitude and an absolute error would
    // reflect only the largest. The exact value is never zero for x >= -87.
    worst = std::max(worst, std::fabs(fast::Exp(x) - exact) / exact);
  }
  RunUnary(state, Inputs().exponents, fast::Exp);
  state.counters["max_rel_err"] = worst;
}
BENCHMARK(BM_FastExp);

void BM_StdExp(benchmark::State& state) {
  RunUnary(state, Inputs().exponents, [](float x) { return std::exp(x); });
}
BENCHMARK(BM_StdExp);

void BM_FastLogAddExp(benchmark::State& state) {
  const auto& scores = Inputs().scores;
  double worst = 0;
  for (size_t i = 0; i + 1 < scores.size(); ++i) {
    worst = std::max(worst, std::fabs(fast::LogAddExp(scores[i], scores[i + 1]) -
                                      ReferenceLogAddExp(scores[i], scores[i + 1])));
  }
  RunBinary(state, scores, fast::LogAddExp);
  state.counters["max_abs_err"] = worst;
}
BENCHMARK(BM_FastLogAddExp);

void BM_StdLogAddExp(benchmark::State& state) {
  RunBinary(state, Inputs().scores, [](float a, float b) {
    return std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
  });
}
BENCHMARK(BM_StdLogAddExp);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<float> decoder = DecodeWithViterbiDecoder(TestLattice());
  const std::vector<float> programme = DecodeWithDynamicProgramme(TestLattice());
  // Compares floats exactly and in order, best first, so even a last-bit difference fails. The
  // size test rejects the case where both agree on too few paths.
  if (decoder != programme || decoder.size() != static_cast<size_t>(kNBest)) {
    std::fprintf(stderr, "the Viterbi decoder and the dynamic programme disagree\n");
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  // Works on what Initialize left in argv after removing the flags it knows, so it has to come
  // second.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
