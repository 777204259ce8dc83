// The checks of a neural answer (neural_answers.h) on sentences and answers
// of 8 to 32768 words: the capitals check of a sentence with a word in
// capitals for emphasis every eighth word (its dictionary giving each word
// four translations), the check for words left untranslated with one
// word in four of the answer its sentence's, the checks for repeated
// phrases and made-up words on the same texts (every word of the answer
// with a capital in the latter, and known to the language), and the check
// of marks with a comment's unclosed start and a word in emphasis every
// sixteenth word of both, against the baseline of cutting the answer into
// words and writing each in small letters (what most checks do at least
// once). The time per word stays flat when the checks grow linearly with
// the text.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "translating/native_app/dictionary/text_rules/neural_answers.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"

namespace {

using translating::native_app::mergeddict::BreaksMarks;
using translating::native_app::mergeddict::EmphasisedWord;
using translating::native_app::mergeddict::LeavesWordUntranslated;
using translating::native_app::mergeddict::LowerCase;
using translating::native_app::mergeddict::MakesUpWord;
using translating::native_app::mergeddict::RepeatsPhrase;
using translating::native_app::mergeddict::WordRanges;
using translating::native_app::mergeddict::WordTranslations;
using translating::native_app::mergeddict::WriteAnswerCapitals;

// Made-up lower-case words of 3 to 9 letters.
std::string Word(std::mt19937* random) {
  std::string word(3 + (*random)() % 7, 'a');
  for (char& c : word) c = static_cast<char>('a' + (*random)() % 26);
  return word;
}

struct Fixture {
  std::string sentence;
  std::string answer;
  std::vector<EmphasisedWord> emphasised;
  absl::flat_hash_map<std::string, std::vector<std::string>> dictionary;
  std::vector<absl::string_view> pieces;
  // The answer with a capital on each word.
  std::string capitalised;
  // The sentence and the answer with marks every sixteenth word.
  std::string marked_sentence;
  std::string marked_answer;
};

const Fixture& Get(size_t words) {
  static auto* fixtures = new std::map<size_t, Fixture>();
  Fixture& f = (*fixtures)[words];
  if (!f.sentence.empty()) return f;
  std::mt19937 random(static_cast<uint32_t>(words));
  std::vector<std::string> source;
  std::vector<std::string> target;
  for (size_t i = 0; i < words; ++i) {
    std::string word = Word(&random);
    std::vector<std::string> translations = {Word(&random), Word(&random), Word(&random),
                                             Word(&random)};
    if (i % 8 == 0) {
      f.emphasised.push_back({word, false});
      std::string upper = word;
      for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
      source.push_back(upper);
    } else {
      source.push_back(word);
    }
    target.push_back(i % 4 == 0 ? word : translations[random() % 4]);
    f.dictionary[word] = std::move(translations);
  }
  f.sentence = absl::StrJoin(source, " ");
  f.answer = absl::StrJoin(target, " ");
  f.capitalised = f.answer;
  for (size_t i = 0; i < f.capitalised.size(); ++i) {
    if (i == 0 || f.capitalised[i - 1] == ' ') {
      f.capitalised[i] = static_cast<char>(f.capitalised[i] - 'a' + 'A');
    }
  }
  for (size_t i = 0; i < words; ++i) {
    if (i % 16 == 8) {
      source[i] = absl::StrCat("<!-- *", source[i], "*");
      target[i] = absl::StrCat("<!-- *", target[i], "*");
    }
  }
  f.marked_sentence = absl::StrJoin(source, " ");
  f.marked_answer = absl::StrJoin(target, " ");
  f.pieces = {f.sentence};
  return f;
}

void BM_Baseline(benchmark::State& state) {
  const Fixture& f = Get(static_cast<size_t>(state.range(0)));
  const icu::Locale locale("es");
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& [begin, end] : WordRanges(f.answer)) {
      bytes += LowerCase(absl::string_view(f.answer).substr(begin, end - begin), locale).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Capitals(benchmark::State& state) {
  const Fixture& f = Get(static_cast<size_t>(state.range(0)));
  const WordTranslations dictionary = [&f](absl::string_view word) {
    const auto found = f.dictionary.find(word);
    return found != f.dictionary.end() ? found->second : std::vector<std::string>();
  };
  const icu::Locale en("en");
  const icu::Locale es("es");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        WriteAnswerCapitals(f.answer, f.sentence, f.emphasised, dictionary, en, es));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Untranslated(benchmark::State& state) {
  const Fixture& f = Get(static_cast<size_t>(state.range(0)));
  const icu::Locale en("en");
  // Asks every word, as the engine's test (which remembers its answers)
  // asks each word once.
  const auto never = [](absl::string_view) { return false; };
  for (auto _ : state) {
    benchmark::DoNotOptimize(LeavesWordUntranslated(f.pieces, f.answer, en, never));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RepeatsPhrase(benchmark::State& state) {
  const Fixture& f = Get(static_cast<size_t>(state.range(0)));
  const icu::Locale en("en");
  const icu::Locale es("es");
  for (auto _ : state) benchmark::DoNotOptimize(RepeatsPhrase(f.sentence, f.answer, en, es));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MakesUpWord(benchmark::State& state) {
  const Fixture& f = Get(static_cast<size_t>(state.range(0)));
  const icu::Locale es("es");
  const auto known = [](absl::string_view) { return true; };
  for (auto _ : state) benchmark::DoNotOptimize(MakesUpWord(f.sentence, f.capitalised, es, known));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BreaksMarks(benchmark::State& state) {
  const Fixture& f = Get(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BreaksMarks(f.marked_sentence, f.marked_answer));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Baseline)->RangeMultiplier(8)->Range(8, 32768);
BENCHMARK(BM_Capitals)->RangeMultiplier(8)->Range(8, 32768);
BENCHMARK(BM_Untranslated)->RangeMultiplier(8)->Range(8, 32768);
BENCHMARK(BM_RepeatsPhrase)->RangeMultiplier(8)->Range(8, 32768);
BENCHMARK(BM_MakesUpWord)->RangeMultiplier(8)->Range(8, 32768);
BENCHMARK(BM_BreaksMarks)->RangeMultiplier(8)->Range(8, 32768);

}  // namespace

BENCHMARK_MAIN();
