// Mistyped English and Spanish words through the HMM engine's own interface,
// against hunspell's suggestions, on the same lists, in one run.
//
// The lists are tools/input_engine/misspellings/{en,es}.tsv (a frequent word
// and one mistake each). Engine: the data set of this build
// (build/input_engine_data/<lang>/) enrolled in an HmmEngineFactory; each
// mistyped word is typed one letter a step and the engine's candidate list
// filled over the whole input. Hunspell: Debian's hunspell with
// hunspell-en-us or hunspell-es, its suggestions in its own order.
// Counters: top1 and top3, the share of mistyped words whose intended word
// is the first candidate or among the first three; items_per_second, the
// mistyped words decoded per second.
#include <benchmark/benchmark.h>
#include <hunspell/hunspell.hxx>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/typed_candidates.h"

namespace {

using namespace i18n_input::engine;       // NOLINT: a benchmark program
using namespace i18n_input::engine::hmm;  // NOLINT
namespace data_sets = i18n_input::engine::hmm::data_sets;

constexpr char kUser[] = "benchmark";

struct Language {
  std::string name;
  std::string hunspell;  // dictionary path without its suffix
};

const Language kLanguages[] = {
    {"en", "/usr/share/hunspell/en_US"},
    {"es", "/usr/share/hunspell/es_ES"},
};

struct Misspelling {
  std::string typed;
  std::string intended;
};

std::vector<Misspelling> ReadMisspellings(const std::string& language) {
  std::ifstream in(std::string(MISSPELLINGS_DIR) + "/" + language + ".tsv");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Misspelling> out;
  for (absl::string_view line : absl::StrSplit(text.str(), '\n', absl::SkipEmpty())) {
    std::vector<std::string> fields = absl::StrSplit(line, '\t');
    if (fields.size() >= 2) out.push_back({fields[0], fields[1]});
  }
  return out;
}

// Decodes every misspelling once an iteration; reports the accuracy and
// the misspellings decoded per second.
template <typename Suggest>
void Measure(benchmark::State& state, const std::vector<Misspelling>& misspellings,
             Suggest suggest) {
  int64_t top1 = 0, top3 = 0;
  for (auto _ : state) {
    top1 = top3 = 0;
    for (const Misspelling& m : misspellings) {
      const std::vector<std::string> candidates = suggest(m.typed);
      for (size_t i = 0; i < candidates.size() && i < 3; ++i) {
        if (candidates[i] != m.intended) continue;
        top1 += i == 0;
        ++top3;
        break;
      }
    }
  }
  const double count = static_cast<double>(misspellings.size());
  state.counters["top1"] = static_cast<double>(top1) / count;
  state.counters["top3"] = static_cast<double>(top3) / count;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(misspellings.size()));
}

void BM_Engine(benchmark::State& state) {
  const Language& language = kLanguages[state.range(0)];
  state.SetLabel(language.name);
  const std::vector<Misspelling> misspellings = ReadMisspellings(language.name);
  const std::string dir = std::string(INPUT_ENGINE_DATA_DIR) + "/" + language.name;
  HmmEngineFactory factory;
  if (misspellings.empty() ||
      !EnrollDataSchemeFromFile(dir + "/" + data_sets::kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                factory.GetDataManager()) ||
      !EnrollSettingSchemeFromFile(dir + "/" + data_sets::kSettingSchemeFile, BINARY_SCHEME_FILE,
                                   language.name, kUser, factory.GetSettingManager())) {
    state.SkipWithError("the data set or the misspelling list is missing");
    return;
  }
  std::unique_ptr<HmmEngine> engine = factory.CreateEngine(language.name, kUser);
  Measure(state, misspellings, [&](const std::string& typed) {
    return data_sets::TypedCandidates(engine.get(), typed, 3);
  });
}
BENCHMARK(BM_Engine)->Arg(0)->Arg(1)->ArgNames({"lang"})->Unit(benchmark::kMillisecond);

void BM_Hunspell(benchmark::State& state) {
  const Language& language = kLanguages[state.range(0)];
  state.SetLabel(language.name);
  const std::vector<Misspelling> misspellings = ReadMisspellings(language.name);
  const std::string aff = language.hunspell + ".aff";
  const std::string dic = language.hunspell + ".dic";
  if (misspellings.empty() || !std::ifstream(dic)) {
    state.SkipWithError("the hunspell dictionary or the misspelling list is missing");
    return;
  }
  Hunspell hunspell(aff.c_str(), dic.c_str());
  Measure(state, misspellings, [&](const std::string& typed) { return hunspell.suggest(typed); });
}
BENCHMARK(BM_Hunspell)->Arg(0)->Arg(1)->ArgNames({"lang"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
