// Throughput of the finite-state romanizer (characters per second) on a
// Russian-like cascade (the Russian alphabet with costed alternatives,
// tools/fst_romanizer), against its natural baseline in the same run:
// OpenFst's composition and shortest path applied word by word to the same
// inverted FST, with no alphabet runs, pieces or checks around them.
//
//   transduce/<words>     FstDecoder::Transduce on a text of that many words
//   topk/<k>              FstDecoder::TransduceTopK on 8 words
//   long_run/<chars>      one run without spaces (cut into 1000-character
//                         pieces)
//   bare_openfst/<words>  the baseline
//   devanagari/<words>    Transduce with the Devanagari romanizer built from
//                         Debian's unicode-data (785 rules), on Hindi words
#include <benchmark/benchmark.h>
#include <fst/fstlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "nlp/plimm/translit/fst/fst_decoder.h"
#include "tools/fst_romanizer/devanagari_rules.h"
#include "tools/fst_romanizer/toy_cascade.h"

namespace {

const char* const kWords[] = {"съешь",       "же",    "ещё", "этих",  "мягких",
                              "французских", "булок", "да",  "выпей", "чаю"};

std::string Text(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += kWords[i % 10];
  }
  return text;
}

int64_t Characters(const std::string& text) {
  int64_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

fst::StdVectorFst Model() { return tools::RuleFst(tools::LatinToRussianRules()); }

translit::api::FstDecoder* Load(const fst::StdVectorFst& model) {
  auto* d = new translit::api::FstDecoder();
  std::ostringstream out;
  model.Write(out, fst::FstWriteOptions("benchmark"));
  std::istringstream in(out.str());
  if (!d->Load(in, /*invert=*/true).ok()) std::abort();
  return d;
}

const translit::api::FstDecoder& Decoder() {
  static translit::api::FstDecoder* const decoder = Load(Model());
  return *decoder;
}

void SetRate(benchmark::State& state, const std::string& text) {
  state.counters["chars/s"] = benchmark::Counter(
      static_cast<double>(Characters(text)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Transduce(benchmark::State& state) {
  const std::string text = Text(state.range(0));
  const auto& decoder = Decoder();
  for (auto _ : state) benchmark::DoNotOptimize(decoder.Transduce(text));
  SetRate(state, text);
}
BENCHMARK(BM_Transduce)->Name("transduce")->Arg(1)->Arg(10)->Arg(100);

void BM_TopK(benchmark::State& state) {
  const std::string text = Text(8);
  const auto& decoder = Decoder();
  for (auto _ : state) benchmark::DoNotOptimize(decoder.TransduceTopK(text, state.range(0)));
  SetRate(state, text);
}
BENCHMARK(BM_TopK)->Name("topk")->Arg(1)->Arg(5);

void BM_LongRun(benchmark::State& state) {
  std::string text;
  while (Characters(text) < state.range(0)) text += "мягких";
  const auto& decoder = Decoder();
  for (auto _ : state) benchmark::DoNotOptimize(decoder.Transduce(text));
  SetRate(state, text);
}
BENCHMARK(BM_LongRun)->Name("long_run")->Arg(600)->Arg(3000);

void BM_BareOpenFst(benchmark::State& state) {
  const std::string text = Text(state.range(0));
  const std::vector<std::string> words = absl::StrSplit(text, ' ');
  fst::StdVectorFst model = Model();
  fst::Invert(&model);
  fst::ArcSort(&model, fst::ILabelCompare<fst::StdArc>());
  const fst::StringCompiler<fst::StdArc> compiler(fst::TokenType::UTF8);
  const fst::StringPrinter<fst::StdArc> printer(fst::TokenType::UTF8);
  for (auto _ : state) {
    std::string output;
    for (const std::string& word : words) {
      fst::StdVectorFst input, composed, best;
      compiler(word, &input);
      fst::Compose(input, model, &composed);
      fst::ShortestPath(composed, &best);
      std::string romanized;
      printer(best, &romanized);
      output += romanized;
      output += ' ';
    }
    benchmark::DoNotOptimize(output);
  }
  SetRate(state, text);
}
BENCHMARK(BM_BareOpenFst)->Name("bare_openfst")->Arg(1)->Arg(10)->Arg(100);

void BM_Devanagari(benchmark::State& state) {
  const std::vector<tools::RewriteRule> rules =
      tools::DevanagariRulesFromUnicodeData("/usr/share/unicode/UnicodeData.txt");
  if (rules.empty()) {
    state.SkipWithError("unicode-data is not installed");
    return;
  }
  static translit::api::FstDecoder* const decoder = Load(tools::RuleFst(rules));
  const char* const words[] = {"नमस्ते", "दुनिया", "भारत", "हिन्दी", "भाषा", "किताब", "पानी", "घर"};
  std::string text;
  for (int i = 0; i < state.range(0); ++i) {
    if (i > 0) text += ' ';
    text += words[i % 8];
  }
  for (auto _ : state) benchmark::DoNotOptimize(decoder->Transduce(text));
  SetRate(state, text);
}
BENCHMARK(BM_Devanagari)->Name("devanagari")->Arg(10)->Arg(100);

}  // namespace
