// Lookups of the input engine's language-model readers against a plain
// std::unordered_map n-gram table (the textbook back-off rule) in the same
// run, on a trigram model of the demo data's English text: the demo's
// lm_en.arpa (build the demo_packages target) restricted to its most
// probable words so that it keeps about 100,000 n-grams. The queries are the
// trigrams of the held-out English sentences (with <s> before and </s>
// after each). Every reader's image size and the size of the same model's
// ARPA text are reported as counters (model_bytes, arpa_bytes); the bigram
// readers and their baseline use the model's unigrams and bigrams.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/lm/lm_writers.h"
#include "tools/input_engine/lm/ngram_model.h"

namespace {

namespace lm = tools::input_engine_lm;
using i18n_input::engine::hmm::DataModelInterface;
using i18n_input::engine::hmm::LanguageModelReaderBase;
using i18n_input::engine::hmm::RegistererModelFactory;

// A floor rather than an exact size: the vocabulary grows until the trigram model holds at least
// this many n-grams, so the model used can be somewhat larger.
constexpr size_t kWantedNGrams = 100000;

// The same n-grams in three forms: with numeric word ids for the image writers, as ARPA text kept
// for its size, and as the baseline's hash table.
struct Model {
  lm::IdNGramModel ids;
  std::string arpa;
  std::unique_ptr<lm::PlainNGramTable> table;
};

// A non-empty error means the other fields may be only partly filled, so benchmarks check it
// through Ready before they use anything else here.
struct Setup {
  std::string error;
  Model trigram;
  Model bigram;
  // The ids come from the trigram model alone, yet the bigram benchmarks use them too, so both
  // models must number their words alike.
  std::vector<std::vector<uint32_t>> queries;  // trigrams
  std::vector<std::unique_ptr<DataModelInterface>> readers;
  std::vector<std::string> images;
};

// A file that cannot be opened gives an empty string, so the failure shows only when the caller
// parses the text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// On failure only *error is set and *out keeps its old contents.
bool MakeModel(const lm::NGramModel& plain, Model* out, std::string* error) {
  auto ids = lm::AssignWordIds(plain);
  if (!ids.ok()) {
    *error = std::string(ids.status().message());
    return false;
  }
  out->ids = *std::move(ids);
  out->arpa = lm::WriteArpa(plain);
  // Built from out->ids because the local ids has been moved from by now. Costs go through
  // QuantizedCost first, so the table does not score with the raw model costs.
  out->table = std::make_unique<lm::PlainNGramTable>(
      out->ids, [](float cost) { return lm::QuantizedCost(cost); });
  return true;
}

// Runs its work once, on the first call, and every benchmark shares the result. The object is
// never freed, so references into it stay valid until the process ends.
const Setup& GetSetup() {
  static const Setup* const setup = [] {
    auto* s = new Setup;
    auto full = lm::ParseArpa(ReadFile(DEMO_DATA_DIR "/lm_en.arpa"));
    if (!full.ok()) {
      s->error = "no model in " DEMO_DATA_DIR "/lm_en.arpa (build the demo_packages target)";
      return s;
    }
    lm::NGramModel trigram;
    // The vocabulary grows by about 5% a step in whole numbers: 100, 105, 110, 115, 120, 126.
    // Starting at 100 keeps words / 20 at 5 or more, so the loop always advances. If no step
    // reaches the wanted count, the last model tried is kept.
    for (size_t words = 100; words < 65000; words += words / 20) {
      trigram = lm::KeepMostProbableWords(*full, words);
      if (trigram.ngrams.size() >= kWantedNGrams) break;
    }
    lm::NGramModel bigram = trigram;
    bigram.order = 2;
    // erase returns the next valid iterator, so the walk goes on safely after a removal.
    for (auto it = bigram.ngrams.begin(); it != bigram.ngrams.end();) {
      it = it->first.size() > 2 ? bigram.ngrams.erase(it) : std::next(it);
    }
    if (!MakeModel(trigram, &s->trigram, &s->error) || !MakeModel(bigram, &s->bigram, &s->error)) {
      return s;
    }
    std::ifstream heldout(DEMO_DATA_DIR "/heldout.en");
    std::map<std::string, uint32_t> ids;
    // Inverts the id table: a word's position in ids.words is its id.
    for (uint32_t w = 0; w < s->trigram.ids.words.size(); ++w) ids[s->trigram.ids.words[w]] = w;
    for (std::string line; std::getline(heldout, line);) {
      std::vector<uint32_t> sentence = {s->trigram.ids.sentence_start};
      for (absl::string_view word : absl::StrSplit(line, ' ', absl::SkipEmpty())) {
        auto it = ids.find(std::string(word));
        // Words cut from the restricted vocabulary become the unknown id instead of being dropped,
        // so a sentence keeps its length and its number of queries.
        sentence.push_back(it == ids.end() ? s->trigram.ids.unknown : it->second);
      }
      sentence.push_back(s->trigram.ids.sentence_end);
      // Slides a window of three over the padded sentence: "a b" becomes <s> a b </s> and gives
      // (<s>, a, b) and (a, b, </s>). An empty line has only the two markers and gives no query.
      for (size_t i = 0; i + 2 < sentence.size(); ++i) {
        s->queries.push_back({sentence[i], sentence[i + 1], sentence[i + 2]});
      }
    }
    // A held-out file that is missing also ends here, since the reading loop then never runs.
    if (s->queries.empty()) s->error = "no sentences in " DEMO_DATA_DIR "/heldout.en";
    return s;
  }();
  return *setup;
}

// Marks the benchmark as skipped when the setup failed. The caller must still return on false,
// before it touches the models.
bool Ready(benchmark::State& state) {
  const Setup& setup = GetSetup();
  if (!setup.error.empty()) state.SkipWithError(setup.error.c_str());
  return setup.error.empty();
}

// Called after the timed loop; lookups is the total over all iterations, from which the library
// derives the items per second.
void Report(benchmark::State& state, int64_t lookups, size_t model_bytes, const Model& model) {
  state.SetItemsProcessed(lookups);
  state.counters["ngrams"] = static_cast<double>(model.ids.ngrams.size());
  state.counters["model_bytes"] = static_cast<double>(model_bytes);
  state.counters["arpa_bytes"] = static_cast<double>(model.arpa.size());
}

// The reader `name` of the image `writer` makes; null (and an error) when
// either fails.
template <typename Writer>
std::unique_ptr<DataModelInterface> Reader(benchmark::State& state, const char* name,
                                           Writer writer, std::string* image) {
  absl::StatusOr<std::string> bytes = writer();
  if (!bytes.ok()) {
    state.SkipWithError(std::string(bytes.status().message()).c_str());
    return nullptr;
  }
  *image = *std::move(bytes);
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(name);
  if (!model->LoadFromMemoryChunk(i18n_input::engine::chunk_bytes::ChunkOf(*image), "").ok()) {
    state.SkipWithError("the image did not load");
    return nullptr;
  }
  return model;
}

// The image is written and loaded before the timed loop, so only lookups are measured. One
// iteration runs the whole query list.
template <typename Writer>
void BM_Reader(benchmark::State& state, const char* name, bool bigram, Writer writer) {
  if (!Ready(state)) return;
  const Setup& setup = GetSetup();
  const Model& model = bigram ? setup.bigram : setup.trigram;
  // Declared before the reader so that it is destroyed after it: the loaded bytes stay valid for
  // as long as the reader exists.
  std::string image;
  std::unique_ptr<DataModelInterface> data = Reader(state, name, writer, &image);
  if (data == nullptr) return;
  const LanguageModelReaderBase& reader = *LanguageModelReaderBase::FromDataModel(data.get());
  const int n = bigram ? 2 : 3;
  int64_t lookups = 0;
  for (auto _ : state) {
    float sum = 0.0f;
    for (const std::vector<uint32_t>& query : setup.queries) {
      // Picks the last n ids of the window: n = 3 starts at index 0, n = 2 at index 1, which skips
      // the oldest word.
      sum += reader.LookupNGram(query.data() + 3 - n, n, nullptr, nullptr);
    }
    // Uses the sum, so the compiler cannot drop the lookups as dead code.
    benchmark::DoNotOptimize(sum);
    lookups += static_cast<int64_t>(setup.queries.size());
  }
  Report(state, lookups, image.size(), model);
}

// Walks the same queries with the same window arithmetic as BM_Reader, so the items per second of
// the two compare directly.
void BM_UnorderedMapTable(benchmark::State& state, bool bigram) {
  if (!Ready(state)) return;
  const Setup& setup = GetSetup();
  const Model& model = bigram ? setup.bigram : setup.trigram;
  const int n = bigram ? 2 : 3;
  int64_t lookups = 0;
  for (auto _ : state) {
    float sum = 0.0f;
    for (const std::vector<uint32_t>& query : setup.queries) {
      sum += model.table->Score(query.data() + 3 - n, n, -50.0f);
    }
    benchmark::DoNotOptimize(sum);
    lookups += static_cast<int64_t>(setup.queries.size());
  }
  // The table has no image, so its model_bytes is reported as 0.
  Report(state, lookups, 0, model);
}

lm::LoudsOptions Form(lm::LabelForm form) {
  lm::LoudsOptions options;
  options.form = form;
  return options;
}

// The capture lambdas below call these only while a benchmark runs, after Ready has passed, so
// registering the benchmarks loads no model.
const lm::IdNGramModel& Trigram() { return GetSetup().trigram.ids; }
const lm::IdNGramModel& Bigram() { return GetSetup().bigram.ids; }

// The flag picks both the model and the window length: false for trigrams, true for bigrams.
BENCHMARK_CAPTURE(BM_UnorderedMapTable, trigram, false);
BENCHMARK_CAPTURE(BM_Reader, Louds16NgramModelReader, "Louds16NgramModelReader", false,
                  [] { return lm::WriteLoudsNgramModel(Trigram(), Form(lm::LabelForm::k16)); });
BENCHMARK_CAPTURE(BM_Reader, CompactLoudsNgramModelReader, "CompactLoudsNgramModelReader", false,
                  [] { return lm::WriteLoudsNgramModel(Trigram(), Form(lm::LabelForm::kCompact)); });
BENCHMARK_CAPTURE(BM_Reader, LoudsReverse16NgramModelReader, "LoudsReverse16NgramModelReader",
                  false, [] {
                    return lm::WriteLoudsReverseNgramModel(Trigram(), Form(lm::LabelForm::k16));
                  });
BENCHMARK_CAPTURE(BM_Reader, CompactLoudsReverseNgramModelReader,
                  "CompactLoudsReverseNgramModelReader", false, [] {
                    return lm::WriteLoudsReverseNgramModel(Trigram(),
                                                           Form(lm::LabelForm::kCompact));
                  });
BENCHMARK_CAPTURE(BM_UnorderedMapTable, bigram, true);
// The reader name and the writer must belong together, as the named reader has to load the image
// that the lambda writes; a failed load skips the benchmark with an error.
BENCHMARK_CAPTURE(BM_Reader, BigramModelReader, "BigramModelReader", true,
                  [] { return lm::WriteBigramModel(Bigram()); });
BENCHMARK_CAPTURE(BM_Reader, ArrayBigramModelReader, "ArrayBigramModelReader", true,
                  [] { return lm::WriteArrayBigramModel(Bigram()); });

}  // namespace
