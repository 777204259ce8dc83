// Writes compact FST files of both types into the directory named by the
// first argument: a transducer with epsilons, self-loops and weights, an
// unweighted acceptor, a chain, and an FST without states, with and without
// the aligned header.
#include <fst/fstlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "speech/portable/fst/compact/split_compact_fst.h"

namespace {

// State s gets s % 4 varied arcs and then one arc to s + 1, modulo 40, so every state is reached
// from state 0. For s = 1 and k = 0 the varied arc has input label 97 + 13 = 110, output label 31,
// weight 11 / 4 = 2.75 and destination 6.
fst::StdVectorFst Transducer(bool acceptor, bool weighted) {
  fst::StdVectorFst f;
  for (int s = 0; s < 40; ++s) f.AddState();
  f.SetStart(0);
  for (int s = 0; s < 40; ++s) {
    for (int k = 0; k < s % 4; ++k) {
      const int ilabel = (s * 7 + k) % 5 == 0 ? 0 : 97 + (s * 13 + k) % 26;
      const int olabel = acceptor ? ilabel : (s * 31 + k * 3) % 400;
      // Quarters from 0 to 4 here, and eighths in the final weights, are exact in half precision,
      // so the 16-bit files lose no weight.
      const float weight = weighted ? static_cast<float>((s * 11 + k) % 17) / 4 : 0.0f;
      f.AddArc(s, fst::StdArc(ilabel, olabel, weight, (s * 5 + k * 9 + 1) % 40));
    }
    f.AddArc(s, fst::StdArc(1, 1, 0.0f, (s + 1) % 40));
    if (s % 6 == 5) f.SetFinal(s, weighted ? static_cast<float>(s) / 8 : 0.0f);
  }
  return f;
}

fst::StdVectorFst Chain() {
  fst::StdVectorFst f;
  for (int s = 0; s < 5; ++s) f.AddState();
  f.SetStart(0);
  for (int s = 0; s < 4; ++s) f.AddArc(s, fst::StdArc(100 + s, 200 + s, 0.5f, s + 1));
  f.SetFinal(4, 0.0f);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::vector<std::pair<std::string, fst::StdVectorFst>> sources = {
      {"transducer", Transducer(false, true)},
      {"acceptor", Transducer(true, false)},
      {"chain", Chain()},
      {"empty", fst::StdVectorFst()},
  };
  for (const auto& [name, source] : sources) {
    // Four sources, two alignments and two weight kinds give 16 files, with names such as
    // chain_flt16_aligned.fst.
    for (bool align : {false, true}) {
      const std::string suffix = align ? "_aligned" : "";
      const fst::FstWriteOptions opts(name, true, true, true, align);
      std::ofstream f16(std::string(argv[1]) + "/" + name + "_flt16" + suffix + ".fst",
                        std::ios::binary);
      // The first write that fails ends the run with status 1; files finished before it stay in
      // the directory.
      if (!speech::Float16SplitCompactFst(source).Write(f16, opts)) return 1;
      std::ofstream unweighted(std::string(argv[1]) + "/" + name + "_unweighted" + suffix + ".fst",
                               std::ios::binary);
      if (!speech::UnweightedSplitCompactFst(source).Write(unweighted, opts)) return 1;
    }
  }
  return 0;
}
