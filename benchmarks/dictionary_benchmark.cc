// The static dictionaries against their natural baselines, over 100,000
// entries made from Debian's scowl lists: the first distinct words of the
// English lists 10 to 70 in list order; each word's key is its lower-case
// form, its value the word, and its size class (10 to 70) stands for its
// frequency rank (the key-value payload and the value payload hold the
// class). Every dictionary is persisted and loaded again in place, as the
// engine reads it.
//  - exact: the values of 2,000 typed keys, by a StaticDictionary or a
//    SingleTrieStaticDictionary exact key iterator, or by std::unordered_map
//    (key -> its values);
//  - predictive: the first 10 keys that begin with each of the 2,000 keys'
//    first three bytes, by the dictionaries' prefix key iterators, or by
//    marisa-trie's own predictive_search over a trie of the keys;
//  - sizes: the images' bytes against the plain text list (key, tab, value,
//    newline per entry), as counters.
#include <benchmark/benchmark.h>
#include <marisa.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::chunk_bytes::ChunkOf;
using i18n_input::engine::chunk_bytes::PersistedBytes;
using i18n_input::engine::hmm::DictionaryInterface;
using i18n_input::engine::hmm::scoped_destroyable_ptr;
using i18n_input::engine::hmm::SingleTrieStaticDictionary;
using i18n_input::engine::hmm::StaticDictionary;
namespace dictionary_writer = i18n_input::engine::hmm::dictionary_writer;

constexpr size_t kEntries = 100000;
constexpr size_t kTyped = 2000;
constexpr size_t kCompletions = 10;

const std::vector<dictionary_writer::Entry>& Entries() {
  static const std::vector<dictionary_writer::Entry> entries = [] {
    std::vector<dictionary_writer::Entry> entries;
    std::set<std::string> seen;
    for (int size_class : {10, 20, 35, 40, 50, 55, 60, 70}) {
      std::ifstream in("/usr/share/dict/scowl/english-words." + std::to_string(size_class));
      for (std::string word; entries.size() < kEntries && std::getline(in, word);) {
        if (word.empty() || !seen.insert(word).second) continue;
        std::string key = word;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto level = static_cast<uint8_t>(size_class);
        entries.push_back({key, word, level, std::string(1, static_cast<char>(level))});
      }
    }
    return entries;
  }();
  return entries;
}

const std::vector<std::string>& Typed() {
  static const std::vector<std::string> typed = [] {
    std::mt19937 random(3);
    std::vector<std::string> typed;
    for (size_t i = 0; i < kTyped; ++i) typed.push_back(Entries()[random() % Entries().size()].key);
    return typed;
  }();
  return typed;
}

const std::string& PlainText() {
  static const std::string text = [] {
    std::string text;
    for (const auto& e : Entries()) text += e.key + "\t" + e.value + "\n";
    return text;
  }();
  return text;
}

// The dictionary's image, and the dictionary loaded from it.
template <typename D>
struct Loaded {
  std::string image;
  MemoryChunk chunk;
  D dictionary;
};

template <typename D, typename Write>
const Loaded<D>& Load(Write write, bool compact) {
  dictionary_writer::Options options;
  options.compact = compact;
  const auto written = write(Entries(), options);
  auto* loaded = new Loaded<D>();  // kept for the process
  loaded->image = PersistedBytes(*written);
  loaded->chunk = ChunkOf(loaded->image);
  if (!loaded->dictionary.LoadFromMemoryChunk(loaded->chunk, "").ok()) abort();
  return *loaded;
}

const StaticDictionary& Static(bool compact) {
  static const Loaded<StaticDictionary>& basic =
      Load<StaticDictionary>(dictionary_writer::WriteStaticDictionary, false);
  static const Loaded<StaticDictionary>& packed =
      Load<StaticDictionary>(dictionary_writer::WriteStaticDictionary, true);
  return compact ? packed.dictionary : basic.dictionary;
}

const SingleTrieStaticDictionary& SingleTrie(bool compact) {
  static const Loaded<SingleTrieStaticDictionary>& basic =
      Load<SingleTrieStaticDictionary>(dictionary_writer::WriteSingleTrieStaticDictionary, false);
  static const Loaded<SingleTrieStaticDictionary>& packed =
      Load<SingleTrieStaticDictionary>(dictionary_writer::WriteSingleTrieStaticDictionary, true);
  return compact ? packed.dictionary : basic.dictionary;
}

const std::unordered_map<std::string, std::vector<std::pair<std::string, uint8_t>>>& Map() {
  static const auto* map = [] {
    auto* map = new std::unordered_map<std::string, std::vector<std::pair<std::string, uint8_t>>>();
    for (const auto& e : Entries()) (*map)[e.key].emplace_back(e.value, e.key_value_payload);
    return map;
  }();
  return *map;
}

const marisa::Trie& MarisaKeys() {
  static const marisa::Trie* trie = [] {
    marisa::Keyset keys;
    for (const auto& e : Entries()) keys.push_back(e.key.data(), e.key.size());
    auto* trie = new marisa::Trie();
    trie->build(keys);
    return trie;
  }();
  return *trie;
}

void Exact(benchmark::State& state, const DictionaryInterface& d) {
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
      d.GetKeyIterator(DictionaryInterface::kExactMatch));
  std::string value;
  for (auto _ : state) {
    size_t values = 0;
    for (const std::string& key : Typed()) {
      it->Reset();
      if (!it->Push(key)) continue;
      for (; !it->Done(); it->Next(), ++values) it->GetValue(&value);
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}

void BM_ExactStaticDictionary(benchmark::State& state) { Exact(state, Static(state.range(0))); }
void BM_ExactSingleTrie(benchmark::State& state) { Exact(state, SingleTrie(state.range(0))); }
void BM_ExactUnorderedMap(benchmark::State& state) {
  const auto& map = Map();
  std::string value;
  for (auto _ : state) {
    size_t values = 0;
    for (const std::string& key : Typed()) {
      const auto found = map.find(key);
      if (found == map.end()) continue;
      for (const auto& entry : found->second) {
        value = entry.first;
        ++values;
      }
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}

void Predictive(benchmark::State& state, const DictionaryInterface& d) {
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
      d.GetKeyIterator(DictionaryInterface::kPrefixMatch));
  std::string key;
  for (auto _ : state) {
    size_t keys = 0;
    for (const std::string& typed : Typed()) {
      it->Reset();
      if (!it->Push(absl::string_view(typed).substr(0, 3))) continue;
      std::string last;
      for (size_t n = 0; !it->Done() && n < kCompletions; it->Next()) {
        it->GetKey(&key);
        if (key != last) {  // one per key, as the baseline gives keys
          last = key;
          ++n;
          ++keys;
        }
      }
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}

void BM_PredictiveStaticDictionary(benchmark::State& state) {
  Predictive(state, Static(state.range(0)));
}
void BM_PredictiveSingleTrie(benchmark::State& state) {
  Predictive(state, SingleTrie(state.range(0)));
}
void BM_PredictiveMarisa(benchmark::State& state) {
  const marisa::Trie& trie = MarisaKeys();
  marisa::Agent agent;
  std::string key;
  for (auto _ : state) {
    size_t keys = 0;
    for (const std::string& typed : Typed()) {
      agent.set_query(typed.data(), std::min<size_t>(typed.size(), 3));
      for (size_t n = 0; n < kCompletions && trie.predictive_search(agent); ++n, ++keys) {
        key.assign(agent.key().ptr(), agent.key().length());
      }
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}

void BM_ImageSizes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlainText().size());
  state.counters["entries"] = static_cast<double>(Entries().size());
  state.counters["plain_text_bytes"] = static_cast<double>(PlainText().size());
  state.counters["static_basic_bytes"] = static_cast<double>(Static(false).GetSerializedSizeInBytes());
  state.counters["static_compact_bytes"] =
      static_cast<double>(Static(true).GetSerializedSizeInBytes());
  state.counters["single_trie_basic_bytes"] =
      static_cast<double>(SingleTrie(false).GetSerializedSizeInBytes());
  state.counters["single_trie_compact_bytes"] =
      static_cast<double>(SingleTrie(true).GetSerializedSizeInBytes());
  state.counters["marisa_keys_bytes"] = static_cast<double>(MarisaKeys().io_size());
}

// Argument: 0 the basic layout, 1 the compact one.
BENCHMARK(BM_ExactStaticDictionary)->Arg(0)->Arg(1);
BENCHMARK(BM_ExactSingleTrie)->Arg(0)->Arg(1);
BENCHMARK(BM_ExactUnorderedMap);
BENCHMARK(BM_PredictiveStaticDictionary)->Arg(0)->Arg(1);
BENCHMARK(BM_PredictiveSingleTrie)->Arg(0)->Arg(1);
BENCHMARK(BM_PredictiveMarisa);
BENCHMARK(BM_ImageSizes)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
