// The dictionary builders and the Bloom filter over 100,000 scowl words
// (benchmarks/scowl_words.h): each word's key is its lower-case form, its
// value the word, with one-byte payloads.
//  - build: StaticDictionaryBuilder (basic and compact) and
//    SingleTrieStaticDictionaryBuilder against the test writer that
//    assembles the same dictionaries from parts and against a bare marisa
//    build of the keys; the image size is a counter (bytes).
//  - bloom: an ExistenceFilter sized for the words at false-positive rate p
//    with InitializeWithOptimalParameters, probed with 100,000 strings that
//    are not words; the measured rate against the theoretical
//    (1 - e^(-k n / m))^k of its chosen k and m, as counters.
#include <benchmark/benchmark.h>
#include <marisa.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/scowl_words.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "util/hash/fingerprint2011.h"

namespace {

using i18n_input::engine::ExistenceFilter;
using i18n_input::engine::chunk_bytes::ChunkOf;
using i18n_input::engine::chunk_bytes::PersistedBytes;
using i18n_input::engine::hmm::DictionaryBuilderInterface;
namespace dictionary_builder_utils = i18n_input::engine::hmm::dictionary_builder_utils;
namespace dictionary_writer = i18n_input::engine::hmm::dictionary_writer;

struct Words {
  std::vector<std::string> keys;
  std::vector<std::string> values;
};

const Words& AllWords() {
  static const Words words = [] {
    Words w;
    for (const std::string& word : benchmarks::ScowlWords()) {
      std::string key = word;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      w.keys.push_back(key);
      w.values.push_back(word);
    }
    return w;
  }();
  return words;
}

bool EnoughWords(benchmark::State& state) {
  if (AllWords().keys.size() == benchmarks::kScowlWords) return true;
  state.SkipWithError("scowl's English lists are not installed");
  return false;
}

// 0: StaticDictionary basic, 1: StaticDictionary compact, 2: single-trie.
void BM_Builder(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Words& w = AllWords();
  const i18n_input::engine::MemoryChunk one = ChunkOf("\x01");
  DictionaryBuilderInterface::Options options;
  options.key_set.trie_name = "MarisaTrie";
  options.value_set.trie_name = "MarisaTrie";
  options.compact = state.range(0) == 1;
  const char* name = state.range(0) == 2 ? "SingleTrieStaticDictionary" : "StaticDictionary";
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<DictionaryBuilderInterface::Entry> entries;
    entries.reserve(w.keys.size());
    for (size_t i = 0; i < w.keys.size(); ++i) {
      entries.emplace_back(w.keys[i], w.values[i], one, one);
    }
    auto dictionary = dictionary_builder_utils::BuildDictionary(name, options, &entries);
    if (dictionary == nullptr) {
      state.SkipWithError("build failed");
      return;
    }
    bytes = dictionary->GetSerializedSizeInBytes();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Builder)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The test writer's assembly from parts, same layouts.
void BM_WriterFromParts(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Words& w = AllWords();
  std::vector<dictionary_writer::Entry> entries;
  for (size_t i = 0; i < w.keys.size(); ++i) entries.push_back({w.keys[i], w.values[i], 1, "\x01"});
  dictionary_writer::Options options;
  options.compact = state.range(0) == 1;
  size_t bytes = 0;
  for (auto _ : state) {
    if (state.range(0) == 2) {
      bytes = dictionary_writer::WriteSingleTrieStaticDictionary(entries, options)
                  ->GetSerializedSizeInBytes();
    } else {
      bytes = dictionary_writer::WriteStaticDictionary(entries, options)->GetSerializedSizeInBytes();
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriterFromParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A bare marisa trie of the keys: the floor any of the builders stands on.
void BM_MarisaKeys(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  size_t bytes = 0;
  for (auto _ : state) {
    marisa::Keyset keyset;
    for (const std::string& key : AllWords().keys) keyset.push_back(key.data(), key.size());
    marisa::Trie trie;
    trie.build(keyset);
    bytes = trie.io_size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MarisaKeys)->Unit(benchmark::kMillisecond);

// Rate p = 1 / range(0).
void BM_BloomFalsePositives(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const double p = 1.0 / static_cast<double>(state.range(0));
  const std::vector<std::string>& words = AllWords().values;
  ExistenceFilter filter;
  filter.InitializeWithOptimalParameters(static_cast<int32_t>(words.size()), p);
  for (const std::string& word : words) filter.Insert(Fingerprint2011(word));
  size_t hits = 0;
  size_t probes = 0;
  for (auto _ : state) {
    hits = 0;
    probes = 0;
    for (const std::string& word : words) {
      hits += filter.Exists(Fingerprint2011(word + "\x01not a word"));
      ++probes;
    }
  }
  const double k = filter.num_hashes();
  const double m = static_cast<double>(filter.num_bits());
  const double n = static_cast<double>(words.size());
  state.counters["measured_rate"] = static_cast<double>(hits) / static_cast<double>(probes);
  state.counters["theoretical_rate"] = std::pow(1 - std::exp(-k * n / m), k);
  state.counters["target_rate"] = p;
  state.counters["k"] = k;
  state.counters["bits_per_word"] = m / n;
}
BENCHMARK(BM_BloomFalsePositives)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
