// Language-model lookups on a synthetic model of about a million n-grams,
// written with the project's image writer: LookupWithBackoff per table kind
// against an exact hash map walked the same way (the natural baseline: the
// same answers at the cost of storing every key and score in full).
//
//   build/bin/lm_benchmark
// The counters report the image size and its bytes per stored n-gram.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "nlp/common/word_id_map.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/lm_image/structured_map_writer.h"

namespace {

using tools::lm_image::TableKind;
using Ids = std::vector<uint32_t>;

constexpr int kVocabulary = 50000;
constexpr int kBigrams = 400000;
constexpr int kTrigrams = 550000;
constexpr int kWindows = 1 << 16;

// Letters only: the word-id map folds digits.
std::string Word(int i) {
  std::string word = "w";
  do {
    word.push_back(static_cast<char>('a' + i % 26));
    i /= 26;
  } while (i > 0);
  return word;
}

// Unigrams of every word, random bigrams, and trigrams that extend a stored
// bigram, so every suffix is listed.
const std::vector<tools::lm_image::Ngram>& Ngrams() {
  static const auto* ngrams = [] {
    auto* out = new std::vector<tools::lm_image::Ngram>;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> log_prob(-6.0f, -0.1f);
    // Word frequencies fall off: low ids are drawn far more often.
    auto word = [&rng] {
      const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
      return static_cast<int>(kVocabulary * u * u * u);
    };
    for (int w = 0; w < kVocabulary; ++w) out->push_back({{Word(w)}, log_prob(rng), -0.3f});
    std::vector<std::pair<int, int>> bigrams;
    absl::flat_hash_set<std::pair<int, int>> seen2;
    while (bigrams.size() < kBigrams) {
      const std::pair<int, int> b{word(), word()};
      if (!seen2.insert(b).second) continue;
      bigrams.push_back(b);
      out->push_back({{Word(b.first), Word(b.second)}, log_prob(rng), -0.2f});
    }
    absl::flat_hash_set<std::tuple<int, int, int>> seen3;
    int trigrams = 0;
    while (trigrams < kTrigrams) {
      const auto& b = bigrams[rng() % bigrams.size()];
      const std::tuple<int, int, int> t{word(), b.first, b.second};
      if (!seen3.insert(t).second) continue;
      ++trigrams;
      out->push_back({{Word(std::get<0>(t)), Word(b.first), Word(b.second)}, log_prob(rng), 0.0f});
    }
    return out;
  }();
  return *ngrams;
}

struct Model {
  std::unique_ptr<tools::lm_image::AlignedImage> image;
  std::unique_ptr<OfflineLMApproxMap> lm;
  uint64_t stored = 0;
};

const Model& ModelOf(TableKind kind) {
  static auto* models = new std::map<TableKind, Model>;
  Model& model = (*models)[kind];
  if (model.lm != nullptr) return model;
  tools::lm_image::LmImageOptions options;
  options.table.kind = kind;
  tools::lm_image::LmImageStats stats;
  absl::StatusOr<std::string> image = tools::lm_image::WriteLmImage(Ngrams(), options, &stats);
  CHECK(image.ok()) << image.status();
  for (uint64_t count : stats.stored_per_order) model.stored += count;
  model.image = std::make_unique<tools::lm_image::AlignedImage>(*image);
  bool success = false;
  uint64_t loaded = 0;
  model.lm = std::make_unique<OfflineLMApproxMap>(model.image->data(), model.image->size(),
                                                  options.padding_factor, &success, &loaded);
  CHECK(success) << model.lm->load_error();
  return model;
}

// Query windows of three ids: half end in a stored trigram, half are
// random words.
const std::vector<Ids>& Windows() {
  static const auto* windows = [] {
    auto* out = new std::vector<Ids>;
    WordIdSimpleFingerprintMap ids(
        tools::lm_image::FingerprintDescription(tools::lm_image::LmImageOptions()));
    const auto& ngrams = Ngrams();
    std::mt19937 rng(2);
    while (out->size() < kWindows) {
      if (out->size() % 2 == 0) {
        const auto& n = ngrams[ngrams.size() - 1 - rng() % kTrigrams];
        out->push_back({ids.WordToId(n.words[0]), ids.WordToId(n.words[1]),
                        ids.WordToId(n.words[2])});
      } else {
        out->push_back({ids.WordToId(Word(rng() % kVocabulary)),
                        ids.WordToId(Word(rng() % kVocabulary)),
                        ids.WordToId(Word(rng() % kVocabulary))});
      }
    }
    return out;
  }();
  return *windows;
}

void BM_LookupWithBackoff(benchmark::State& state, TableKind kind) {
  const Model& model = ModelOf(kind);
  const auto& windows = Windows();
  size_t i = 0;
  int found = 0;
  for (auto _ : state) {
    int nfound = 0;
    float score = 0.0f;
    found += model.lm->LookupWithBackoff(windows[i].data(), 3, &nfound, &score);
    benchmark::DoNotOptimize(score);
    i = (i + 1) % windows.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ngrams"] = static_cast<double>(model.stored);
  state.counters["image_bytes"] = static_cast<double>(model.image->size());
  state.counters["bytes_per_ngram"] =
      static_cast<double>(model.image->size()) / static_cast<double>(model.stored);
  benchmark::DoNotOptimize(found);
}
BENCHMARK_CAPTURE(BM_LookupWithBackoff, test_table, TableKind::kTestTable);
BENCHMARK_CAPTURE(BM_LookupWithBackoff, bloomier, TableKind::kBloomier);
BENCHMARK_CAPTURE(BM_LookupWithBackoff, fast_bloomier, TableKind::kFastBloomier);
BENCHMARK_CAPTURE(BM_LookupWithBackoff, one_hash_high_bits,
                  TableKind::kFastOneHashHighBitsBloomier);

// The same walk over an exact hash map from whole-key hashes to scores.
void BM_ExactHashMapBaseline(benchmark::State& state) {
  static const auto* exact = [] {
    auto* map = new absl::flat_hash_map<uint64_t, float>;
    tools::lm_image::LmImageOptions options;
    auto entries = tools::lm_image::ComputeLmEntries(Ngrams(), options);
    CHECK(entries.ok());
    for (const auto& entry : *entries) {
      (*map)[tools::lm_image::KeyHash(entry.ids, options.direction, options.hash_seed)] =
          entry.cost;
    }
    return map;
  }();
  const auto& windows = Windows();
  const nlp::IterHashFunc hash(tools::lm_image::LmImageOptions().hash_seed);
  size_t i = 0;
  for (auto _ : state) {
    const Ids& w = windows[i];
    uint64_t h = 0;
    int nfound = 0;
    float score = 0.0f;
    for (int j = 0; j < 3; ++j) {
      h = hash(w[2 - j], j, h);
      const auto it = exact->find(h);
      if (it == exact->end()) break;
      nfound = j + 1;
      score = it->second;
    }
    benchmark::DoNotOptimize(nfound);
    benchmark::DoNotOptimize(score);
    i = (i + 1) % windows.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_ngram"] =
      static_cast<double>(exact->capacity() * (sizeof(uint64_t) + sizeof(float) + 1)) /
      static_cast<double>(exact->size());
}
BENCHMARK(BM_ExactHashMapBaseline);

}  // namespace
