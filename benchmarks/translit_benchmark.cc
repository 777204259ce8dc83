// Romanizer piece cutting against its copying form in the same run: a
// romanizer that answers piece by piece cuts a text of n words at spaces and
// newlines. The copying form below keeps the rest of the text in a string
// that is copied again after every separator; main() checks first that both
// give the same output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "absl/strings/str_cat.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"

namespace {

class EchoModel : public translit::api::TranslitModelInterface {
 public:
  EchoModel() : TranslitModelInterface("xx", {}, "", 1, "", /*accepts_whole_text=*/false) {}
  std::string ApplyModel(absl::string_view piece) const override { return std::string(piece); }
};

// The copying form.
std::string CopyingTransliteration(const EchoModel& model, absl::string_view text) {
  std::string rest(text);
  std::string output;
  for (size_t p = rest.find_first_of(" \n"); p != std::string::npos;
       p = rest.find_first_of(" \n")) {
    output += model.RapidResponseOrApplyModel(absl::string_view(rest).substr(0, p));
    output += rest[p];
    rest = rest.substr(p + 1);
  }
  output += model.RapidResponseOrApplyModel(rest);
  return output;
}

std::string Text(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) absl::StrAppend(&text, "word", i % 100, i % 10 ? " " : "\n");
  return text;
}

void BM_IndexScan(benchmark::State& state) {
  const EchoModel model;
  const std::string text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(model.GetTransliteration(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IndexScan)->Arg(100)->Arg(10000)->Arg(100000);

void BM_Copying(benchmark::State& state) {
  const EchoModel model;
  const std::string text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CopyingTransliteration(model, text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Copying)->Arg(100)->Arg(10000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  const EchoModel model;
  const std::string text = Text(1000) + "  \n";
  if (model.GetTransliteration(text) != CopyingTransliteration(model, text)) {
    std::fprintf(stderr, "the two forms differ\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
