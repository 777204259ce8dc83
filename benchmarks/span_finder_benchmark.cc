// The span finder (FindProtectedSpans) alone.
//
//   <language>/<shape>/<bytes>  one line of a kind of mark at 100 KB and
//       1 MiB: emphasis marks that close ("_it_ ", "**bold** house ",
//       "*bold* ", "~~old~~ ") and one that never does, runs of backquotes
//       of many lengths, and the ends of comments, tags and placeholders
//       before capitalised words (which the rules for names look behind,
//       after a '<' or a '[' far back);
//       against ordinary words of the same size on one line ("words"), the
//       natural baseline. The counter to_words is the CPU per byte over the
//       words' at the same size and language: with the finder's work linear
//       in the text whatever marks it holds, it stays the same from one size
//       to the next. Read without a language ("none"), as sentence
//       splitting and the cutting of long sentences read a text, and in
//       English ("en", with names), as a sentence is masked.
//   sentences/<language>  1,000 ordinary sentences (the development
//       sentences of en_es_general.tsv in turn), each on its own with its
//       language, as a batch's sentences are masked; the time is per batch.
//
//   build/bin/span_finder_benchmark
//
// Instructions per sentence: run the batch under callgrind and divide
// FindProtectedSpans' inclusive count by its calls (callgrind_annotate
// --inclusive=yes):
//   valgrind --tool=callgrind build/bin/span_finder_benchmark
//     --benchmark_filter=sentences/en --benchmark_min_time=1x
#include <benchmark/benchmark.h>
#include <time.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "translating/native_app/dictionary/text_rules/protected_spans.h"

namespace {

namespace md = translating::native_app::mergeddict;

// `unit` repeated to about `bytes` bytes, then `end`.
std::string Repeat(const std::string& unit, size_t bytes, const std::string& end = "") {
  std::string text;
  text.reserve(bytes + end.size());
  while (text.size() + unit.size() + end.size() <= bytes) text += unit;
  return text + end;
}

// Runs of backquotes of one length after another (1, 2, 3, ...), each
// before a word: none closes another.
std::string Backquotes(size_t bytes) {
  std::string text;
  for (size_t length = 1; text.size() + length + 3 <= bytes; ++length) {
    text.append(length, '`');
    text += "ab ";
  }
  return text;
}

struct Shape {
  const char* name;
  std::string (*make)(size_t bytes);
};

const Shape kShapes[] = {
    {"words", [](size_t n) { return Repeat("the house is big and the door is open ", n); }},
    {"underscores", [](size_t n) { return Repeat("_it_ ", n); }},
    {"bold", [](size_t n) { return Repeat("**bold** house ", n); }},
    {"stars", [](size_t n) { return Repeat("*bold* ", n); }},
    {"strikes", [](size_t n) { return Repeat("~~old~~ ", n); }},
    // Underscores that open, one closing run at the end, no blank between.
    {"open_underscores", [](size_t n) { return Repeat("-_a", n, "a_."); }},
    {"backquotes", Backquotes},
    // After a '<' or a '[' far back.
    {"comment_ends", [](size_t n) { return "<b> " + Repeat("--> Abc ", n); }},
    {"tag_ends", [](size_t n) { return "<b " + Repeat("x> Abc ", n); }},
    {"placeholder_ends", [](size_t n) { return "[ " + Repeat("1] Abc ", n); }},
};

double ThreadCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The words' CPU per byte by language and size.
std::map<std::string, double>& WordsPerByte() {
  static auto* const table = new std::map<std::string, double>();
  return *table;
}

void FindSpansInLine(benchmark::State& state, const Shape& shape, const std::string& language) {
  const std::string text = shape.make(static_cast<size_t>(state.range(0)));
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    benchmark::DoNotOptimize(md::FindProtectedSpans(text, language));
    cpu += ThreadCpuSeconds() - start;
  }
  const double per_byte = cpu / static_cast<double>(state.iterations() * text.size());
  const std::string key = language + "/" + std::to_string(state.range(0));
  if (std::string(shape.name) == "words") WordsPerByte()[key] = per_byte;
  const auto words = WordsPerByte().find(key);
  if (words != WordsPerByte().end() && words->second > 0) {
    state.counters["to_words"] = per_byte / words->second;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The development sentences of en_es_general.tsv on the side of `language`
// ("en" or "es"), in turn up to 1,000.
std::vector<std::string> Sentences(const std::string& language) {
  std::vector<std::string> all;
  std::ifstream file(GENERAL_SET_PATH);
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string set, english, spanish;
    if (!std::getline(fields, set, '\t') || set != "dev") continue;
    if (!std::getline(fields, english, '\t') || !std::getline(fields, spanish, '\t')) continue;
    all.push_back(language == "en" ? english : spanish);
  }
  std::vector<std::string> sentences;
  for (size_t k = 0; k < 1000 && !all.empty(); ++k) sentences.push_back(all[k % all.size()]);
  return sentences;
}

void FindSpansInSentences(benchmark::State& state, const std::string& language) {
  const std::vector<std::string> sentences = Sentences(language);
  if (sentences.empty()) {
    state.SkipWithError("no sentences in " GENERAL_SET_PATH);
    return;
  }
  size_t bytes = 0;
  for (const std::string& sentence : sentences) bytes += sentence.size();
  for (auto _ : state) {
    for (const std::string& sentence : sentences) {
      benchmark::DoNotOptimize(md::FindProtectedSpans(sentence, language));
    }
  }
  state.counters["sentences"] = static_cast<double>(sentences.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const std::string language : {"none", "en"}) {
    for (const int64_t size : {100000, 1 << 20}) {
      for (const Shape& shape : kShapes) {
        benchmark::RegisterBenchmark((language + "/" + shape.name).c_str(), FindSpansInLine,
                                     shape, language == "none" ? "" : language)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (const std::string language : {"en", "es"}) {
    benchmark::RegisterBenchmark(("sentences/" + language).c_str(), FindSpansInSentences,
                                 language)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
