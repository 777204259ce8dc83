// Writes romanizer model files into the directory named by the first
// argument: the toy cascades in OpenFst's vector format and in both split
// compact types, one with symbol tables, and an FST without states.
#include <fst/fstlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "speech/portable/fst/compact/split_compact_fst.h"
#include "tools/fst_romanizer/toy_cascade.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  fst::StdVectorFst with_symbols = tools::RuleFst(tools::CyrillicToGreekRules());
  fst::SymbolTable symbols("letters");
  symbols.AddSymbol("<eps>", 0);
  symbols.AddSymbol("a", 'a');
  with_symbols.SetInputSymbols(&symbols);
  with_symbols.SetOutputSymbols(&symbols);
  const std::vector<std::pair<std::string, fst::StdVectorFst>> sources = {
      {"latin", tools::RuleFst(tools::LatinToCyrillicRules())},
      {"russian", tools::RuleFst(tools::LatinToRussianRules())},
      {"symbols", with_symbols},
      {"empty", fst::StdVectorFst()},
  };
  const std::string dir = argv[1];
  for (const auto& [name, source] : sources) {
    const fst::FstWriteOptions opts(name);
    std::ofstream vector(dir + "/" + name + "_vector.fst", std::ios::binary);
    std::ofstream f16(dir + "/" + name + "_flt16.fst", std::ios::binary);
    std::ofstream unweighted(dir + "/" + name + "_unweighted.fst", std::ios::binary);
    if (!source.Write(vector, opts) || !speech::Float16SplitCompactFst(source).Write(f16, opts) ||
        !speech::UnweightedSplitCompactFst(source).Write(unweighted, opts)) {
      return 1;
    }
  }
  return 0;
}
