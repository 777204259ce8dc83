// The darts-clone trie and its minimal perfect hash against their natural
// baselines, on the same 100,000 words (the first distinct words of scowl's
// English lists 10 to 70, in list order):
//  - perfect-hash numbers of every word (shuffled) against the lookup of
//    an absl::flat_hash_map from word to number;
//  - exact lookups of every word (GetNodeId) against the engine's marisa
//    and double-array tries;
//  - prefix lookups: for every word, the keys that are prefixes of it,
//    found by pushing it byte by byte into an exact key iterator, against
//    the same walk over the marisa and double-array tries;
//  - image sizes (counter image_bytes, and bytes per word).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/scowl_words.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "tools/input_engine/darts_clone/darts_clone_trie_writer.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT: a benchmark program
using i18n_input::engine::memory_chunk_utils::ToMemoryChunk;

constexpr size_t kWords = benchmarks::kScowlWords;

const std::vector<std::string>& Words() { return benchmarks::ScowlWords(); }

bool HaveWords(benchmark::State& state) {
  if (Words().size() == kWords) return true;
  state.SkipWithError("scowl's English word lists are not installed");
  return false;
}

const std::vector<std::string>& Queries() {
  static const std::vector<std::string> queries = [] {
    std::vector<std::string> queries = Words();
    std::shuffle(queries.begin(), queries.end(), std::mt19937(3));
    return queries;
  }();
  return queries;
}

const MinimalPerfectHash& Hash() {
  static const MinimalPerfectHash hash = [] {
    const std::vector<absl::string_view> keys(Words().begin(), Words().end());
    return tools::input_engine::BuildMinimalPerfectHash(keys);
  }();
  return hash;
}

const TrieInterface& Darts() {
  static const std::unique_ptr<DartsCloneTrie> trie = [] {
    std::vector<tools::input_engine::DartsCloneEntry> entries;
    for (uint32_t i = 0; i < Words().size(); ++i) {
      entries.push_back({Words()[i], std::string(reinterpret_cast<const char*>(&i), 4), 0});
    }
    return tools::input_engine::BuildDartsCloneTrie(std::move(entries), 4);
  }();
  return *trie;
}

std::unique_ptr<TrieInterface> BuildWith(TrieBuilderInterface&& builder) {
  std::vector<TrieBuilderInterface::Entry> entries;
  for (uint32_t i = 0; i < Words().size(); ++i) {
    entries.push_back({Words()[i], {ToMemoryChunk(static_cast<int32_t>(i))}});
  }
  return builder.Build(TrieBuilderInterface::Options(), &entries);
}

const TrieInterface& Marisa() {
  static const std::unique_ptr<TrieInterface> trie = BuildWith(MarisaTrieBuilder());
  return *trie;
}

const TrieInterface& DoubleArray() {
  static const std::unique_ptr<TrieInterface> trie = BuildWith(DATrieBuilder());
  return *trie;
}

void BM_PerfectHash(benchmark::State& state) {
  if (!HaveWords(state)) return;
  const MinimalPerfectHash& hash = Hash();
  for (auto _ : state) {
    for (const std::string& q : Queries()) {
      benchmark::DoNotOptimize(hash.GetMinimalPerfectHash(q.data(), q.size()));
    }
  }
  state.SetItemsProcessed(state.iterations() * Queries().size());
  state.counters["image_bytes"] = static_cast<double>(hash.GetSerializedSizeInBytes());
}
BENCHMARK(BM_PerfectHash)->Unit(benchmark::kMillisecond);

void BM_FlatHashMap(benchmark::State& state) {
  if (!HaveWords(state)) return;
  absl::flat_hash_map<std::string, uint32_t> map;
  for (uint32_t i = 0; i < Words().size(); ++i) map.emplace(Words()[i], i);
  for (auto _ : state) {
    for (const std::string& q : Queries()) benchmark::DoNotOptimize(map.find(q)->second);
  }
  state.SetItemsProcessed(state.iterations() * Queries().size());
}
BENCHMARK(BM_FlatHashMap)->Unit(benchmark::kMillisecond);

void ExactLookups(benchmark::State& state, const TrieInterface& trie) {
  for (auto _ : state) {
    for (const std::string& q : Queries()) {
      uint32_t id;
      benchmark::DoNotOptimize(trie.GetNodeId(q, &id));
    }
  }
  state.SetItemsProcessed(state.iterations() * Queries().size());
  state.counters["image_bytes"] = static_cast<double>(trie.GetSerializedSizeInBytes());
  state.counters["bytes_per_word"] =
      static_cast<double>(trie.GetSerializedSizeInBytes()) / Words().size();
}
// The tries are built on first use, once the words are known to be there.
void BM_ExactDartsClone(benchmark::State& state) {
  if (HaveWords(state)) ExactLookups(state, Darts());
}
void BM_ExactMarisa(benchmark::State& state) {
  if (HaveWords(state)) ExactLookups(state, Marisa());
}
void BM_ExactDATrie(benchmark::State& state) {
  if (HaveWords(state)) ExactLookups(state, DoubleArray());
}
BENCHMARK(BM_ExactDartsClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactMarisa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactDATrie)->Unit(benchmark::kMillisecond);

// The keys that are prefixes of each word, byte by byte.
void PrefixLookups(benchmark::State& state, const TrieInterface& trie) {
  scoped_destroyable_ptr<TrieInterface::Iterator> it(
      trie.GetKeyIterator(TrieInterface::kExactMatch));
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& q : Queries()) {
      it->Reset();
      for (char c : q) {
        if (!it->Push(absl::string_view(&c, 1))) break;
        found += it->Done() ? 0 : 1;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * Queries().size());
  state.counters["prefix_keys"] = static_cast<double>(found);
}
void BM_PrefixDartsClone(benchmark::State& state) {
  if (HaveWords(state)) PrefixLookups(state, Darts());
}
void BM_PrefixMarisa(benchmark::State& state) {
  if (HaveWords(state)) PrefixLookups(state, Marisa());
}
void BM_PrefixDATrie(benchmark::State& state) {
  if (HaveWords(state)) PrefixLookups(state, DoubleArray());
}
BENCHMARK(BM_PrefixDartsClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefixMarisa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefixDATrie)->Unit(benchmark::kMillisecond);

}  // namespace
