// File size, load time and arc iteration of the two split compact FST types
// against OpenFst's VectorFst, ConstFst and its standard compact FSTs (the
// unweighted-transducer and acceptor compactors) on the same FSTs:
//
//   lexicon_*   a romanizer-like lexicon: a trie over the words of
//               scowl's English lists 10 to 35 (about 48,000 words), each
//               letter mapped to a letter of another alphabet, every fifth
//               output an epsilon, and (weighted) a cost on each word's
//               first arc and final state;
//   acceptor    the same trie as a weighted acceptor;
//   rules       a cyclic transducer of 3,000 states and 5 arcs per state to
//               random states, like a context-dependent rewrite rule.
//
// Each FST is written to memory and read back through its type's reader;
// the file size is the counter file_bytes (and bytes_per_arc), iteration
// reads every arc of every state with the type's own arc iterator.
#include <benchmark/benchmark.h>
#include <fst/fstlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "speech/portable/fst/compact/split_compact_fst.h"

namespace {

using fst::StdArc;
using fst::StdVectorFst;

std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (const char* list : {"10", "20", "35"}) {
    std::ifstream in(std::string("/usr/share/dict/scowl/english-words.") + list);
    std::string word;
    while (std::getline(in, word)) {
      if (!word.empty()) words.push_back(word);
    }
  }
  return words;
}

// A trie over the words' bytes; `transducer` maps each byte to another
// alphabet (every fifth output an epsilon), `weighted` puts a cost on each
// word's first arc and final state.
StdVectorFst Lexicon(const std::vector<std::string>& words, bool transducer, bool weighted) {
  StdVectorFst f;
  f.SetStart(f.AddState());
  std::vector<std::vector<std::pair<int, int>>> children(1);  // (label, state)
  for (size_t w = 0; w < words.size(); ++w) {
    int s = 0;
    for (size_t i = 0; i < words[w].size(); ++i) {
      const int label = static_cast<unsigned char>(words[w][i]);
      int next = -1;
      for (const auto& [l, t] : children[s]) {
        if (l == label) next = t;
      }
      if (next < 0) {
        next = f.AddState();
        children.emplace_back();
        children[s].push_back({label, next});
        const int olabel = !transducer ? label : (next % 5 == 0 ? 0 : 0x400 + (label * 7) % 96);
        const float cost = weighted && i == 0 ? static_cast<float>(w % 97) / 10 : 0.0f;
        f.AddArc(s, StdArc(label, olabel, cost, next));
      }
      s = next;
    }
    f.SetFinal(s, weighted ? static_cast<float>(w % 13) / 4 : 0.0f);
  }
  return f;
}

StdVectorFst Rules() {
  std::mt19937 rng(47);
  StdVectorFst f;
  for (int s = 0; s < 3000; ++s) f.AddState();
  f.SetStart(0);
  for (int s = 0; s < 3000; ++s) {
    for (int k = 0; k < 5; ++k) {
      const int ilabel = 97 + rng() % 26;
      f.AddArc(s, StdArc(ilabel, rng() % 4 == 0 ? 0 : ilabel + 0x400, 0.0f, rng() % 3000));
    }
    if (s % 10 == 0) f.SetFinal(s, 0.0f);
  }
  fst::ArcSort(&f, fst::ILabelCompare<StdArc>());
  return f;
}

std::string Write(const fst::Fst<StdArc>& f) {
  std::ostringstream out;
  f.Write(out, fst::FstWriteOptions("benchmark"));
  return out.str();
}

template <class F>
std::unique_ptr<F> ReadAs(const std::string& bytes) {
  std::istringstream in(bytes);
  return std::unique_ptr<F>(F::Read(in, fst::FstReadOptions("benchmark")));
}

size_t CountArcs(const StdVectorFst& f) {
  size_t arcs = 0;
  for (StdArc::StateId s = 0; s < f.NumStates(); ++s) arcs += f.NumArcs(s);
  return arcs;
}

template <class F>
void Register(const std::string& fst_name, const std::string& type_name, const StdVectorFst& source) {
  auto converted = std::make_shared<const F>(source);
  const std::string bytes = Write(*converted);
  std::shared_ptr<const F> loaded(ReadAs<F>(bytes));
  if (loaded == nullptr) {
    std::fprintf(stderr, "%s/%s does not read back\n", fst_name.c_str(), type_name.c_str());
    std::exit(1);
  }
  const double arcs = static_cast<double>(CountArcs(source));
  const double file_bytes = static_cast<double>(bytes.size());
  const auto counters = [arcs, file_bytes](benchmark::State& state) {
    state.counters["file_bytes"] = file_bytes;
    state.counters["bytes_per_arc"] = file_bytes / arcs;
  };
  benchmark::RegisterBenchmark(
      (fst_name + "/read/" + type_name).c_str(), [bytes, counters](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(ReadAs<F>(bytes));
        counters(state);
      });
  benchmark::RegisterBenchmark(
      (fst_name + "/iterate/" + type_name).c_str(),
      [loaded, arcs, counters](benchmark::State& state) {
        for (auto _ : state) {
          uint64_t sum = 0;
          for (StdArc::StateId s = 0; s < loaded->NumStates(); ++s) {
            for (fst::ArcIterator<F> it(*loaded, s); !it.Done(); it.Next()) {
              const StdArc& arc = it.Value();
              sum += arc.ilabel + arc.olabel + arc.nextstate + static_cast<uint64_t>(arc.weight.Value());
            }
          }
          benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(arcs));
        counters(state);
      });
}

}  // namespace

int main(int argc, char** argv) {
  FLAGS_fst_error_fatal = false;
  const std::vector<std::string> words = Words();
  if (words.empty()) {
    std::fprintf(stderr, "scowl's English word lists are missing (/usr/share/dict/scowl)\n");
    return 1;
  }
  using Unweighted = speech::UnweightedSplitCompactFst;
  using Float16 = speech::Float16SplitCompactFst;
  using ConstFst = fst::ConstFst<StdArc>;
  {
    const StdVectorFst f = Lexicon(words, true, false);
    Register<StdVectorFst>("lexicon_unweighted", "VectorFst", f);
    Register<ConstFst>("lexicon_unweighted", "ConstFst", f);
    Register<fst::CompactUnweightedFst<StdArc>>("lexicon_unweighted", "CompactUnweightedFst", f);
    Register<Unweighted>("lexicon_unweighted", "UnweightedSplitCompactFst", f);
    Register<Float16>("lexicon_unweighted", "Float16SplitCompactFst", f);
  }
  {
    const StdVectorFst f = Lexicon(words, true, true);
    Register<StdVectorFst>("lexicon_weighted", "VectorFst", f);
    Register<ConstFst>("lexicon_weighted", "ConstFst", f);
    Register<Float16>("lexicon_weighted", "Float16SplitCompactFst", f);
  }
  {
    const StdVectorFst f = Lexicon(words, false, true);
    Register<StdVectorFst>("acceptor", "VectorFst", f);
    Register<fst::CompactAcceptorFst<StdArc>>("acceptor", "CompactAcceptorFst", f);
    Register<Float16>("acceptor", "Float16SplitCompactFst", f);
  }
  {
    const StdVectorFst f = Rules();
    Register<StdVectorFst>("rules", "VectorFst", f);
    Register<fst::CompactUnweightedFst<StdArc>>("rules", "CompactUnweightedFst", f);
    Register<Unweighted>("rules", "UnweightedSplitCompactFst", f);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
