// The auto-corrector against a plain scan of the word list, on one-letter
// typing errors of English words.
//
// The words are the first 3,000 lower-case words of 3 to 10 letters of the
// scowl list (benchmarks/scowl_words.h), held in a ForwardTokenDictionary
// with scores that fall with their rank in the list.
// Every seventh word is mistyped in one of three ways, in turn: a middle
// letter replaced by the next letter of the alphabet, the last letter left
// out, a middle letter typed twice.
//  - AutoCorrector: each mistyped word is typed into an input lattice, one
//    confident unit per letter, and the auto-corrector (maximum edit
//    distance 1, the letter model registered as "KoreanCorrectionModel" over
//    the letters a to z) fills the correction tokens of every vertex; a
//    word is found when it is among the first three corrections that span
//    the whole input.
//  - Scan: every word of the list is compared with the mistyped word, and
//    those one replacement, insertion or deletion away are collected; a
//    word is found when it is among them.
// Both report the share of intended words found ("found") and the mistyped
// words handled per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/scowl_words.h"
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

namespace {

using namespace i18n_input::engine;       // NOLINT: a benchmark program
using namespace i18n_input::engine::hmm;  // NOLINT

constexpr size_t kWords = 3000;

struct Typo {
  std::string typed;
  uint32_t intended;
};

struct Data {
  std::vector<std::string> words;
  std::unique_ptr<ForwardTokenDictionary> dictionary;
  std::vector<Typo> typos;
};

bool IsPlainWord(const std::string& word) {
  if (word.size() < 3 || word.size() > 10) return false;
  for (char c : word) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

const Data& GetData() {
  static const Data* data = [] {
    auto* d = new Data;
    for (const std::string& word : benchmarks::ScowlWords()) {
      if (d->words.size() == kWords) break;
      if (IsPlainWord(word)) d->words.push_back(word);
    }
    std::vector<testing::TokenEntry> entries;
    for (uint32_t i = 0; i < d->words.size(); ++i) {
      // Scores fall with the word's rank in the list.
      entries.push_back({d->words[i], (i + 1) | token_utils::kCorrectableTokenBit,
                         static_cast<uint32_t>(1 + i * 254 / kWords)});
    }
    d->dictionary = testing::WriteForwardTokenDictionary(entries);
    for (uint32_t i = 0; i < d->words.size(); i += 7) {
      std::string typed = d->words[i];
      const size_t middle = typed.size() / 2;
      switch (d->typos.size() % 3) {
        case 0:
          typed[middle] = typed[middle] == 'z' ? 'a' : static_cast<char>(typed[middle] + 1);
          break;
        case 1:
          typed.pop_back();
          break;
        default:
          typed.insert(middle, 1, typed[middle]);
      }
      d->typos.push_back({typed, i + 1});
    }
    return d;
  }();
  return *data;
}

bool WithinOneEdit(const std::string& a, const std::string& b) {
  if (a.size() > b.size()) return WithinOneEdit(b, a);
  if (b.size() - a.size() > 1) return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return true;
  if (a.size() == b.size()) return a.compare(i + 1, std::string::npos, b, i + 1) == 0;
  return a.compare(i, std::string::npos, b, i + 1) == 0;
}

void BM_AutoCorrector(benchmark::State& state) {
  const Data& data = GetData();
  if (data.words.size() < kWords) {
    state.SkipWithError("the scowl word list is not installed");
    return;
  }
  proto::CorrectionModelSetting setting;
  setting.set_typo_score(-2);
  setting.set_correction_chars("abcdefghijklmnopqrstuvwxyz");
  InputLattice input;
  input.set_in_edge_limit(4);
  SeparatorManager separators;
  ObjectSequenceBuckets<int16_t> paths;
  TokenLattice tokens;
  tokens.set_in_edge_limit(4096);
  AutoCorrector corrector(&input, &separators, data.dictionary.get(), &paths, &tokens,
                          "KoreanCorrectionModel", setting, 1, false);
  int64_t found = 0;
  int64_t typos = 0;
  for (auto _ : state) {
    for (const Typo& typo : data.typos) {
      input.ResetFrom(0);
      tokens.ResetFrom(0);
      paths.Truncate(0);
      corrector.ResetFrom(0);
      for (size_t i = 0; i < typo.typed.size(); ++i) {
        const std::string unit(1, typo.typed[i]);
        input.AddEdge(InputEdge(-0.5f, -0.5f, true, kCharacterInput, unit, unit,
                                static_cast<int16_t>(i), static_cast<int16_t>(i + 1)));
        corrector.FillCorrectionTokens(static_cast<int>(i + 1));
      }
      const int last = static_cast<int>(typo.typed.size());
      int whole = 0;
      for (int i = 0; i < tokens.in_edge_count(last) && whole < 3; ++i) {
        const TokenEdge& edge = *tokens.in_edge_at(last, i);
        if (edge.from != 0 || edge.value.prefix_matched) continue;
        ++whole;
        if ((edge.value.token_id & token_utils::kCodePointMask) == typo.intended) {
          ++found;
          break;
        }
      }
      ++typos;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(typos);
  state.SetItemsProcessed(typos);
}
BENCHMARK(BM_AutoCorrector)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
  const Data& data = GetData();
  if (data.words.size() < kWords) {
    state.SkipWithError("the scowl word list is not installed");
    return;
  }
  int64_t found = 0;
  int64_t typos = 0;
  std::vector<uint32_t> candidates;
  for (auto _ : state) {
    for (const Typo& typo : data.typos) {
      candidates.clear();
      for (uint32_t i = 0; i < data.words.size(); ++i) {
        if (WithinOneEdit(typo.typed, data.words[i])) candidates.push_back(i + 1);
      }
      for (uint32_t id : candidates) {
        if (id == typo.intended) {
          ++found;
          break;
        }
      }
      ++typos;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(typos);
  state.SetItemsProcessed(typos);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
