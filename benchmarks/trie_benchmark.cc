// The input engine's double-array trie (DATrie) against its natural
// baselines on the same 100,000 words (the first distinct words of scowl's
// English lists 10 to 70, in list order):
//  - exact lookups of every word, in a shuffled order, against
//    std::unordered_map, std::map and a marisa trie's lookup;
//  - prefix searches (every word that begins with a prefix, for 2,000
//    prefixes of two to four bytes taken from the words) through the key
//    iterator, against a std::map range scan and marisa's predictive search;
//  - the image size of each trie (counter image_bytes, and bytes per word)
//    and the time to build them.
#include <benchmark/benchmark.h>
#include <marisa.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchmarks/scowl_words.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace {

using i18n_input::engine::hmm::DATrie;
using i18n_input::engine::hmm::DATrieBuilder;
using i18n_input::engine::hmm::scoped_destroyable_ptr;
using i18n_input::engine::hmm::TrieBuilderInterface;
using i18n_input::engine::hmm::TrieInterface;

// The number of words the run requires; main() refuses to start with fewer.
constexpr size_t kWords = benchmarks::kScowlWords;

// A word's index in this list is its value in the DATrie and in both maps.
const std::vector<std::string>& Words() { return benchmarks::ScowlWords(); }

// The words in a fixed shuffled order, for lookups.
const std::vector<std::string>& Queries() {
  static const std::vector<std::string> queries = [] {
    std::vector<std::string> queries = Words();
    // The fixed seed gives every lookup benchmark the same query order.
    std::shuffle(queries.begin(), queries.end(), std::mt19937(3));
    return queries;
  }();
  return queries;
}

const std::vector<std::string>& Prefixes() {
  static const std::vector<std::string> prefixes = [] {
    std::mt19937 rng(5);
    // The distribution includes both ends, hence the - 1. An empty word list would make it wrap
    // around, but main() has returned before that can happen.
    std::uniform_int_distribution<size_t> word(0, Words().size() - 1);
    std::uniform_int_distribution<size_t> length(2, 4);
    std::vector<std::string> prefixes;
    while (prefixes.size() < 2000) {
      const std::string& w = Words()[word(rng)];
      // A word shorter than the drawn length is used whole: two bytes with a drawn length of 4
      // give those two bytes. Prefixes may repeat, and each matches at least the word it was cut
      // from.
      prefixes.push_back(w.substr(0, std::min(w.size(), length(rng))));
    }
    return prefixes;
  }();
  return prefixes;
}

std::unique_ptr<TrieInterface> BuildDATrie() {
  std::vector<TrieBuilderInterface::Entry> entries;
  for (size_t i = 0; i < Words().size(); ++i) {
    entries.push_back(
        {Words()[i],
         {i18n_input::engine::memory_chunk_utils::ToMemoryChunk(static_cast<int32_t>(i))}});
  }
  return DATrieBuilder().Build({}, &entries);
}

const DATrie& SharedDATrie() {
  static const std::unique_ptr<TrieInterface> trie = BuildDATrie();
  // The cast is unchecked; it holds because BuildDATrie() uses DATrieBuilder. Another builder
  // there would need a change here too.
  return static_cast<const DATrie&>(*trie);
}

void BuildMarisa(marisa::Trie* trie) {
  marisa::Keyset keyset;
  for (const std::string& w : Words()) keyset.push_back(w.data(), w.size());
  // Marisa assigns its own key ids during the build. They are not list indexes, so nothing may
  // compare them with the values of the other containers.
  trie->build(keyset);
}

const marisa::Trie& SharedMarisa() {
  // Allocated once and never deleted, so the reference stays valid until the process ends.
  static const marisa::Trie* trie = [] {
    auto* t = new marisa::Trie;
    BuildMarisa(t);
    return t;
  }();
  return *trie;
}

const std::map<std::string, int32_t>& SharedMap() {
  static const auto* map = [] {
    auto* m = new std::map<std::string, int32_t>;
    for (size_t i = 0; i < Words().size(); ++i) (*m)[Words()[i]] = static_cast<int32_t>(i);
    return m;
  }();
  return *map;
}

// ---------------------------------------------------------------- building

void BM_Build_DATrie(benchmark::State& state) {
  uint64_t bytes = 0;
  for (auto _ : state) {
    // The timed work includes making the entry list as well as building the trie, and the trie is
    // destroyed at the end of each pass. The marisa benchmark likewise fills its keyset inside the
    // loop.
    std::unique_ptr<TrieInterface> trie = BuildDATrie();
    // Overwritten on every pass; the counters report the size of the last trie built.
    bytes = trie->GetSerializedSizeInBytes();
    benchmark::DoNotOptimize(trie);
  }
  state.counters["image_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_word"] = static_cast<double>(bytes) / Words().size();
}
BENCHMARK(BM_Build_DATrie)->Unit(benchmark::kMillisecond);

void BM_Build_Marisa(benchmark::State& state) {
  uint64_t bytes = 0;
  for (auto _ : state) {
    marisa::Trie trie;
    BuildMarisa(&trie);
    bytes = trie.io_size();
    benchmark::DoNotOptimize(trie);
  }
  state.counters["image_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_word"] = static_cast<double>(bytes) / Words().size();
}
BENCHMARK(BM_Build_Marisa)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- lookups

void BM_Lookup_DATrie(benchmark::State& state) {
  const DATrie& trie = SharedDATrie();
  for (auto _ : state) {
    // The sum needs 64 bits: the indexes of 100,000 words add up to 4,999,950,000, more than an
    // int32_t can hold.
    int64_t sum = 0;
    for (const std::string& q : Queries()) {
      int32_t value;
      // The value is uninitialized until GetValue succeeds, so it is read only on a hit.
      if (trie.GetValue(q, &value)) sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Queries().size());
}
BENCHMARK(BM_Lookup_DATrie);

// Works for both map types, which share find, end and the index as mapped value. The caller builds
// the map before the state loop starts.
template <typename Map>
void LookupAll(const Map& map, benchmark::State& state) {
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& q : Queries()) {
      auto it = map.find(q);
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Queries().size());
}

void BM_Lookup_UnorderedMap(benchmark::State& state) {
  std::unordered_map<std::string, int32_t> map;
  for (size_t i = 0; i < Words().size(); ++i) map[Words()[i]] = static_cast<int32_t>(i);
  LookupAll(map, state);
}
BENCHMARK(BM_Lookup_UnorderedMap);

void BM_Lookup_Map(benchmark::State& state) { LookupAll(SharedMap(), state); }
BENCHMARK(BM_Lookup_Map);

void BM_Lookup_Marisa(benchmark::State& state) {
  const marisa::Trie& trie = SharedMarisa();
  // One agent serves all lookups, so its internal state is not allocated again for each query.
  marisa::Agent agent;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& q : Queries()) {
      agent.set_query(q.data(), q.size());
      // The agent's key is meaningful only after a successful lookup. Adding its id stands in for
      // reading a value, since this trie stores none.
      if (trie.lookup(agent)) sum += agent.key().id();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Queries().size());
}
BENCHMARK(BM_Lookup_Marisa);

// ---------------------------------------------------------------- prefix search

// Items: the words found.
void BM_Prefix_DATrie(benchmark::State& state) {
  const DATrie& trie = SharedDATrie();
  scoped_destroyable_ptr<TrieInterface::Iterator> it(
      trie.GetKeyIterator(TrieInterface::kPrefixMatch));
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& prefix : Prefixes()) {
      // Clears the previous prefix before the new one is pushed. Doing it at the top also covers
      // the passes that leave through continue.
      it->Reset();
      if (!it->Push(prefix)) continue;
      for (; !it->Done(); it->Next()) {
        uint32_t node_id;
        // Only the node id is read for each match, so the time covers the walk and not the
        // decoding of values.
        it->GetNodeId(&node_id);
        benchmark::DoNotOptimize(node_id);
        ++found;
      }
    }
  }
  // The count already runs over all passes, so unlike in the lookup benchmarks it is not
  // multiplied by the iterations.
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_Prefix_DATrie)->Unit(benchmark::kMillisecond);

void BM_Prefix_Map(benchmark::State& state) {
  const auto& map = SharedMap();
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& prefix : Prefixes()) {
      // Words with a common prefix lie next to each other in the map's byte order, so the scan
      // starts at the first key not below the prefix and stops at the first mismatch. For "ab" it
      // would pass "able" and stop at "ac". A key shorter than the prefix compares unequal.
      for (auto it = map.lower_bound(prefix);
           it != map.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        benchmark::DoNotOptimize(it->second);
        ++found;
      }
    }
  }
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_Prefix_Map)->Unit(benchmark::kMillisecond);

void BM_Prefix_Marisa(benchmark::State& state) {
  const marisa::Trie& trie = SharedMarisa();
  marisa::Agent agent;
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& prefix : Prefixes()) {
      // Setting a query also restarts the search; each predictive_search call then moves the agent
      // to the next match and returns false after the last.
      agent.set_query(prefix.data(), prefix.size());
      while (trie.predictive_search(agent)) {
        benchmark::DoNotOptimize(agent.key().id());
        ++found;
      }
    }
  }
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_Prefix_Marisa)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Comes first because the checks and benchmarks below rely on a full word list.
  if (Words().size() < kWords) {
    std::fprintf(stderr, "scowl's English word lists are missing (/usr/share/dict/scowl)\n");
    return 1;
  }
  // Both tries must hold every word before they are timed.
  const DATrie& trie = SharedDATrie();
  // Comparing the value with the index also catches words whose values were swapped, which a mere
  // hit would miss. The shared DATrie is built here, ahead of the timed runs.
  for (size_t i = 0; i < Words().size(); ++i) {
    int32_t value;
    if (!trie.GetValue(Words()[i], &value) || value != static_cast<int32_t>(i)) {
      std::fprintf(stderr, "the DATrie lost a word\n");
      return 1;
    }
  }
  // The sizes catch extra keys, which the loop above cannot see. For marisa the key count is the
  // only check; it stores equal keys once, so a repeated word would make the count too small.
  if (trie.Size() != Words().size() || SharedMarisa().num_keys() != Words().size()) {
    std::fprintf(stderr, "a trie does not hold every word\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
