// Next-word prediction on held-out English and Spanish sentences: the
// prediction candidate list over the prediction model of the input engine's
// data sets (build/input_engine_data/{en,es}/prediction.lm) against a plain
// baseline, hash maps (std::unordered_map) from the last one and two words
// to their three most frequent next words, built from the same training text
// as that model (tools/input_engine/data/typing_text.py writes it and the
// measured sentences: catalog sentences kept out of the model's text, a
// development half and a held-out half).
//
//   build/bin/prediction_benchmark
//   PREDICTION_SET=dev build/bin/prediction_benchmark   (the development half)
//
// PREDICTION_SET names the measured sentences: "heldout" (the default),
// "dev", or any other set of the text folder (NAME.en and NAME.es). The
// folders default to the build's and can be given as PREDICTION_TEXT_DIR
// and INPUT_ENGINE_DATA_DIR, for a model made on the side.
//
// Every word of a held-out sentence after its first is one query: the last
// two words before it are committed (all that the list reads of a trigram
// model's context; the last one alone when the model has nothing after both)
// and the first three predictions are compared with the word. Neither side
// sees a sentence start.
// Counters, the same in every run of a side:
//   top3      the share of queries whose word is among the three predictions;
//   saved     keystrokes saved: a sentence costs each word's characters plus
//             one for the space after it; a word among the three predictions
//             costs one key (the choice, which adds the space);
//   queries   the number of queries;
//   silent    the share of queries without any prediction.
// items_per_second is predictions (queries answered) per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace {

constexpr int kShown = 3;

using Sentence = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Sentence Words(absl::string_view line) {
  return absl::StrSplit(line, ' ', absl::SkipEmpty());
}

int CharCount(const std::string& word) {
  std::vector<int> points;
  return string_utils::SplitToUnicodePoints(word, &points);
}

// Predicts the next words after the words before `position`.
class Predictor {
 public:
  virtual ~Predictor() = default;
  virtual void Predict(const Sentence& sentence, int position, std::vector<std::string>* out) = 0;
};

// The hash-map baseline: the three most frequent next words of the last two
// words, then of the last word, then of none, without repeats.
class MapPredictor : public Predictor {
 public:
  explicit MapPredictor(const std::string& train_path) {
    std::unordered_map<std::string, std::unordered_map<std::string, double>> counts;
    std::ifstream in(train_path);
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> parts = absl::StrSplit(line, absl::MaxSplits('\t', 1));
      if (parts.size() != 2) continue;
      const double weight = std::stod(parts[0]);
      const Sentence words = Words(parts[1]);
      for (size_t i = 0; i < words.size(); ++i) {
        counts[""][words[i]] += weight;
        if (i >= 1) counts[words[i - 1]][words[i]] += weight;
        if (i >= 2) counts[words[i - 2] + '\t' + words[i - 1]][words[i]] += weight;
      }
    }
    for (auto& [context, next] : counts) {
      std::vector<std::pair<double, std::string>> ranked;
      for (auto& [word, count] : next) ranked.emplace_back(-count, word);
      const size_t kept = std::min<size_t>(kShown, ranked.size());
      std::partial_sort(ranked.begin(), ranked.begin() + kept, ranked.end());
      std::vector<std::string>& best = best_[context];
      for (size_t i = 0; i < kept; ++i) best.push_back(ranked[i].second);
    }
  }

  void Predict(const Sentence& sentence, int position, std::vector<std::string>* out) override {
    out->clear();
    std::string key;
    if (position >= 2) {
      key = sentence[position - 2] + '\t' + sentence[position - 1];
      Add(key, out);
    }
    Add(sentence[position - 1], out);
    Add("", out);
  }

 private:
  void Add(const std::string& context, std::vector<std::string>* out) const {
    if (out->size() >= static_cast<size_t>(kShown)) return;
    const auto it = best_.find(context);
    if (it == best_.end()) return;
    for (const std::string& word : it->second) {
      if (out->size() < static_cast<size_t>(kShown) &&
          std::find(out->begin(), out->end(), word) == out->end()) {
        out->push_back(word);
      }
    }
  }

  std::unordered_map<std::string, std::vector<std::string>> best_;
};

// The prediction candidate list over the data set's n-gram model: the words
// before the position committed as bulk target tokens, one a word, each
// followed by a word separator; no dictionary mixing, no completions.
class ListPredictor : public Predictor {
 public:
  explicit ListPredictor(const std::string& lm_path)
      : list_(&lattice_, &decoder_, nullptr, &separators_, &recorder_, nullptr) {
    std::unique_ptr<DataModelInterface> model =
        RegistererModelFactory<DataModelInterface>::CreateByTypeName("CompactLoudsNgramModel");
    const std::string bytes = ReadFile(lm_path);
    if (model != nullptr && model->LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "").ok()) {
      model_.reset(LanguageModelReaderBase::FromDataModel(model.release()));
    }
    lattice_.set_in_edge_limit(1);
    proto::DecoderSetting setting;
    setting.set_segment_context_by_viterbi(false);
    setting.set_prediction_dictionary_weight(0.0f);
    list_.ResetDecoderSetting(setting);
    list_.set_language_model(model_.get());
  }
  bool loaded() const { return model_ != nullptr; }

  // The last two words committed; when the model reads nothing after them
  // (the first is a word it lacks), the last one alone, as type_words does.
  void Predict(const Sentence& sentence, int position, std::vector<std::string>* out) override {
    out->clear();
    list_.Reset();
    for (int words = std::min(position, 2); words >= 1 && list_.size() == 0; --words) {
      Fill(sentence, position - words, position);
    }
    for (int i = 0; i < std::min(list_.size(), kShown); ++i) {
      out->push_back(list_.GetPredictionCandidateString(i));
    }
  }

 private:
  void Fill(const Sentence& sentence, int first, int end) {
    lattice_.ResetFrom(0);
    separators_.reset_separator_from(0);
    recorder_.ResetFrom(0);
    for (int i = first; i < end; ++i) {
      const int16_t from = static_cast<int16_t>(i - first);
      lattice_.AddEdge(InputEdge(0.0f, 0.0f, kBulkTargetTokenInput, sentence[i], from, from + 1));
      separators_.set_separator_at(from + 1, kWordSeparator);
    }
    recorder_.Expand(lattice_.last_vertex());
    list_.Fill();
  }

 private:
  InputLattice lattice_;
  StateViterbiDecoder decoder_;
  SeparatorManager separators_;
  LatticeBestPathFromStartRecorder recorder_;
  std::unique_ptr<LanguageModelReaderBase> model_;
  PredictionCandidateList list_;
};

struct Scores {
  double top3 = 0;
  double saved = 0;
  double silent = 0;
  int queries = 0;
};

Scores Evaluate(Predictor* predictor, const std::vector<Sentence>& sentences) {
  int64_t hits = 0;
  int64_t keys = 0;
  int64_t saved = 0;
  int64_t silent = 0;
  Scores scores;
  std::vector<std::string> predicted;
  for (const Sentence& sentence : sentences) {
    for (size_t i = 0; i < sentence.size(); ++i) {
      const int chars = CharCount(sentence[i]);
      keys += chars + 1;
      if (i == 0) continue;
      ++scores.queries;
      predictor->Predict(sentence, static_cast<int>(i), &predicted);
      if (predicted.empty()) ++silent;
      if (std::find(predicted.begin(), predicted.end(), sentence[i]) != predicted.end()) {
        ++hits;
        saved += chars;
      }
    }
  }
  scores.top3 = scores.queries == 0 ? 0 : static_cast<double>(hits) / scores.queries;
  scores.saved = keys == 0 ? 0 : static_cast<double>(saved) / keys;
  scores.silent = scores.queries == 0 ? 0 : static_cast<double>(silent) / scores.queries;
  return scores;
}

// The environment's value of `name`, else `fallback`.
std::string Setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

struct Side {
  std::unique_ptr<Predictor> predictor;
  std::vector<Sentence> sentences;
  // (sentence, position) of every query.
  std::vector<std::pair<int, int>> queries;
  Scores scores;
  std::string error;
};

Side& GetSide(const std::string& language, bool list) {
  static auto* sides = new std::map<std::pair<std::string, bool>, Side>;
  const auto [it, inserted] = sides->try_emplace({language, list});
  Side& side = it->second;
  if (!inserted) return side;
  const std::string set = Setting("PREDICTION_SET", "heldout");
  const std::string text_dir = Setting("PREDICTION_TEXT_DIR", PREDICTION_TEXT_DIR);
  const std::string text = ReadFile(text_dir + "/" + set + "." + language);
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    Sentence words = Words(line);
    if (words.empty()) continue;
    for (size_t i = 1; i < words.size(); ++i) {
      side.queries.emplace_back(static_cast<int>(side.sentences.size()), static_cast<int>(i));
    }
    side.sentences.push_back(std::move(words));
  }
  if (list) {
    auto predictor = std::make_unique<ListPredictor>(
        Setting("INPUT_ENGINE_DATA_DIR", INPUT_ENGINE_DATA_DIR) + "/" + language + "/prediction.lm");
    if (!predictor->loaded()) side.error = "no n-gram model for " + language;
    side.predictor = std::move(predictor);
  } else {
    side.predictor =
        std::make_unique<MapPredictor>(text_dir + "/train." + language);
  }
  if (side.queries.empty()) side.error = "no " + set + " sentences for " + language;
  if (side.error.empty()) side.scores = Evaluate(side.predictor.get(), side.sentences);
  return side;
}

void BM_NextWords(benchmark::State& state, const std::string& language, bool list) {
  Side& side = GetSide(language, list);
  if (!side.error.empty()) {
    state.SkipWithError(side.error.c_str());
    return;
  }
  std::vector<std::string> predicted;
  size_t next = 0;
  for (auto _ : state) {
    const auto [sentence, position] = side.queries[next];
    side.predictor->Predict(side.sentences[sentence], position, &predicted);
    benchmark::DoNotOptimize(predicted.data());
    if (++next == side.queries.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["top3"] = side.scores.top3;
  state.counters["saved"] = side.scores.saved;
  state.counters["queries"] = side.scores.queries;
  state.counters["silent"] = side.scores.silent;
}

BENCHMARK_CAPTURE(BM_NextWords, en_list, std::string("en"), true);
BENCHMARK_CAPTURE(BM_NextWords, en_hash_map, std::string("en"), false);
BENCHMARK_CAPTURE(BM_NextWords, es_list, std::string("es"), true);
BENCHMARK_CAPTURE(BM_NextWords, es_hash_map, std::string("es"), false);

}  // namespace
}  // namespace i18n_input::engine::hmm
