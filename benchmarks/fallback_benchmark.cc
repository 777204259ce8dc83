// The fallback rules' substring patterns looked for in a sentence: the rule
// set's one pass over the sentence (FallbackToPB::Match, normalization
// included, and the SubstringMatcher alone) against one scan of the sentence
// per pattern (string_view::find), for 10 to 100,000 patterns. The patterns
// are phrases of one to three made-up words; the sentences are made of the
// same words in other orders, so that most patterns start somewhere in them
// but none occurs whole (the case that reads every pattern). main() checks
// first that both answer alike on a few sentences that match.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/substring_matcher.h"

namespace {

using translating::offline::FallbackToPB;
using translating::offline::FallbackToPBRule;
using translating::offline::FallbackToPBRules;
using translating::offline::SubstringMatcher;

// Lower-case words of 3 to 9 letters; normalization leaves them as they are.
std::vector<std::string> Words(size_t count, std::mt19937* random) {
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) {
    std::string word(3 + (*random)() % 7, 'a');
    for (char& c : word) c = static_cast<char>('a' + (*random)() % 26);
    words.push_back(word);
  }
  return words;
}

struct Fixture {
  std::vector<std::string> patterns;
  std::string buffer;
  std::vector<SubstringMatcher::Span> spans;
  std::unique_ptr<FallbackToPB> rules;
  std::unique_ptr<SubstringMatcher> matcher;
  std::vector<std::string> sentences;
};

const Fixture& Get(size_t count) {
  static auto* fixtures = new std::map<size_t, Fixture>();
  Fixture& f = (*fixtures)[count];
  if (f.rules != nullptr) return f;
  std::mt19937 random(static_cast<uint32_t>(count));
  const std::vector<std::string> words = Words(2000, &random);
  FallbackToPBRules file;
  for (size_t i = 0; i < count; ++i) {
    std::vector<std::string> phrase;
    for (size_t n = 1 + random() % 3; n > 0; --n) phrase.push_back(words[random() % words.size()]);
    // A letter no sentence has keeps every pattern out of them.
    f.patterns.push_back(absl::StrCat(absl::StrJoin(phrase, " "), "q"));
    FallbackToPBRule* rule = file.add_rules();
    rule->mutable_sub_str_match()->set_source_pattern(f.patterns.back());
    f.spans.push_back({static_cast<uint32_t>(f.buffer.size()),
                       static_cast<uint32_t>(f.patterns.back().size())});
    f.buffer += f.patterns.back();
  }
  auto rules = FallbackToPB::Create(file.SerializeAsString());
  if (!rules.ok()) {
    std::fprintf(stderr, "rule set: %s\n", rules.status().ToString().c_str());
    std::exit(1);
  }
  f.rules = *std::move(rules);
  f.matcher = std::make_unique<SubstringMatcher>(f.buffer, f.spans, size_t{4} << 20);
  for (int s = 0; s < 64; ++s) {
    std::vector<std::string> sentence;
    for (int w = 0; w < 14; ++w) {
      sentence.push_back(absl::StrReplaceAll(words[random() % words.size()], {{"q", ""}}));
    }
    f.sentences.push_back(absl::StrJoin(sentence, " "));
  }
  return f;
}

bool ScanPerPattern(const std::vector<std::string>& patterns, std::string_view sentence) {
  for (const std::string& pattern : patterns) {
    if (sentence.find(pattern) != std::string_view::npos) return true;
  }
  return false;
}

void BM_ScanPerPattern(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanPerPattern(f.patterns, f.sentences[i++ % f.sentences.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SubstringMatcher(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.matcher->ContainsAny(f.sentences[i++ % f.sentences.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FallbackToPBMatch(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.rules->Match(f.sentences[i++ % f.sentences.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ScanPerPattern)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_SubstringMatcher)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_FallbackToPBMatch)->RangeMultiplier(10)->Range(10, 100000);

}  // namespace

int main(int argc, char** argv) {
  // Both answer alike, on the sentences and on sentences that hold a pattern.
  for (size_t count : {10, 1000}) {
    const Fixture& f = Get(count);
    std::vector<std::string> texts = f.sentences;
    for (size_t i = 0; i < f.patterns.size(); i += 7) {
      texts.push_back(absl::StrCat(f.sentences[i % f.sentences.size()], " ", f.patterns[i]));
    }
    for (const std::string& text : texts) {
      const bool scan = ScanPerPattern(f.patterns, text);
      if (f.matcher->ContainsAny(text) != scan || f.rules->Match(text) != scan) {
        std::fprintf(stderr, "answers differ on \"%s\"\n", text.c_str());
        return 1;
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
