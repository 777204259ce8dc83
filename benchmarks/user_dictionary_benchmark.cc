// The user dictionary against std::unordered_map, over 50,000 learned words:
// the first distinct words of Debian's scowl lists (scowl_words.h); each
// word's key is its lower-case form, its value the word.
//  - insert: AddCount of every word into an empty dictionary, against
//    incrementing a count in an unordered_map keyed by key and value;
//  - lookup: the count of every word (GetUserDictionaryData), against find;
//  - persist and load: the whole image written to memory and loaded again,
//    against writing the map as text lines (key, tab, value, tab, count) and
//    parsing them back.
// Items per second count words.
#include <benchmark/benchmark.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchmarks/scowl_words.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::MemoryChunkStoragePersister;
using i18n_input::engine::chunk_bytes::ChunkOf;
using i18n_input::engine::hmm::DoubleTrieUserDictionary;
namespace proto = i18n_input::engine::hmm::proto;

// Serves both as the cap on the word list and as the per-iteration item count, which is right only
// because EnoughWords insists on exactly this many words.
constexpr size_t kWords = 50000;

struct Word {
  std::string key;
  std::string value;
};

// The list is built on the first call and shared by all benchmarks afterwards. Each benchmark
// reaches it through EnoughWords before its timed loop, so reading and lower-casing the words is
// not measured. It may hold fewer than kWords entries if the source list is short.
const std::vector<Word>& Words() {
  static const std::vector<Word> words = [] {
    std::vector<Word> words;
    for (const std::string& word : benchmarks::ScowlWords()) {
      if (words.size() == kWords) break;
      std::string key = word;
      // Lower-cases byte by byte. The cast to unsigned char is needed because std::tolower is
      // undefined for negative values other than EOF, which a plain char can hold. Words that
      // differ only in case share a key: "Polish" and "polish" both get "polish" and are told
      // apart by value.
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      words.push_back({key, word});
    }
    return words;
  }();
  return words;
}

// Must be called before the state loop, and the caller must return when it yields false, since the
// run is then already marked as skipped.
bool EnoughWords(benchmark::State& state) {
  if (Words().size() == kWords) return true;
  state.SkipWithError("scowl's word lists are not installed");
  return false;
}

// Fills a dictionary with the same calls that BM_Insert_UserDictionary times, so the lookup and
// persist benchmarks work on the same contents.
std::unique_ptr<DoubleTrieUserDictionary> Learned() {
  auto d = std::make_unique<DoubleTrieUserDictionary>();
  d->Initialize(proto::LoadOption());
  for (const Word& w : Words()) d->AddCount(w.key, w.value, 1, true, false, 0);
  return d;
}

using CountMap = std::unordered_map<std::string, int32_t>;

// The tab keeps key and value apart, as in "polish\tPolish". A new string is built on every call,
// and the insert and lookup loops of the map include that cost.
std::string MapKey(const Word& w) { return w.key + '\t' + w.value; }

CountMap LearnedMap() {
  CountMap map;
  // operator[] creates a missing count as 0, so the first increment makes it 1.
  for (const Word& w : Words()) ++map[MapKey(w)];
  return map;
}

void BM_Insert_UserDictionary(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  // Each iteration starts from an empty dictionary, so construction, Initialize and destruction
  // are timed along with the insertions.
  for (auto _ : state) {
    DoubleTrieUserDictionary d;
    d.Initialize(proto::LoadOption());
    for (const Word& w : Words()) d.AddCount(w.key, w.value, 1, true, false, 0);
    benchmark::DoNotOptimize(d.GetDictionaryCount());
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Insert_UserDictionary)->Unit(benchmark::kMillisecond);

void BM_Insert_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  for (auto _ : state) {
    // No space is reserved, so the rehashing as the map grows is part of the measured time.
    CountMap map;
    for (const Word& w : Words()) ++map[MapKey(w)];
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Insert_UnorderedMap)->Unit(benchmark::kMillisecond);

void BM_Lookup_UserDictionary(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const auto d = Learned();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Word& w : Words()) {
      // Reset for each word, so a count from the previous word cannot carry over into the sum. The
      // sum itself gives the lookups a result that the optimizer must keep.
      int32_t count = 0;
      d->GetUserDictionaryData(w.key, w.value, &count, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
      sum += count;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Lookup_UserDictionary)->Unit(benchmark::kMillisecond);

void BM_Lookup_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const CountMap map = LearnedMap();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Word& w : Words()) {
      // Using find rather than operator[] leaves the map unchanged, so every iteration searches
      // the same table.
      const auto it = map.find(MapKey(w));
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Lookup_UnorderedMap)->Unit(benchmark::kMillisecond);

void BM_PersistAndLoad_UserDictionary(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const auto d = Learned();
  for (auto _ : state) {
    // The persister writes through a pointer to the image, so the image is declared first and
    // outlives it. Image and target dictionary are new in every iteration, and only the source
    // dictionary is reused.
    MemoryChunk image;
    MemoryChunkStoragePersister persister(&image);
    d->Persist(&persister);
    DoubleTrieUserDictionary loaded;
    benchmark::DoNotOptimize(loaded.LoadFromMemoryChunk(image, "").ok());
  }
  state.counters["bytes"] = static_cast<double>(d->GetSerializedSizeInBytes());
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PersistAndLoad_UserDictionary)->Unit(benchmark::kMillisecond);

void BM_PersistAndLoad_UnorderedMapText(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const CountMap map = LearnedMap();
  // Kept outside the loop because the text is destroyed at the end of each iteration. The map does
  // not change, so each iteration yields the same size.
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    for (const auto& [key, count] : map) {
      text += key;
      text += '\t';
      text += std::to_string(count);
      text += '\n';
    }
    bytes = text.size();
    CountMap loaded;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // The map key contains a tab of its own, so the count has to be split off at the last one.
      // For "polish\tPolish\t1" that is position 13: the first 13 characters are the key, and the
      // rest after the tab parses as 1.
      const size_t tab = line.rfind('\t');
      loaded[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
    }
    benchmark::DoNotOptimize(loaded.size());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PersistAndLoad_UnorderedMapText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
