// The walks this project adds to marisa-trie against the library's own
// predictive search, on one trie of the same 100,000 words (the first
// distinct words of scowl's English lists 10 to 70, in list order), built by
// MarisaTrieBuilder as the engine builds its tries:
//  - typing: for 2,000 words typed byte by byte, whether some key begins
//    with what is typed and whether it is a key (the key iterator's
//    question), answered by a predictive search from the root for each
//    keystroke, or by an incremental lookup that resumes from the state the
//    last keystroke left;
//  - completions: the first 10 keys that begin with each typed prefix, by a
//    predictive search from the root, or from the resumed state;
//  - wildcards: the keys that match 2,000 patterns (a word with one byte
//    replaced by the wildcard byte), by a predictive search of the bytes
//    before the wildcard filtered by the pattern, or by the wildcard lookup;
//  - enumeration: every key with its id, by predictive search of the empty
//    query, or by a walk over the tree by node id.
#include <benchmark/benchmark.h>
#include <marisa.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/scowl_words.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace {

using i18n_input::engine::hmm::MarisaTrie;
using i18n_input::engine::hmm::MarisaTrieBuilder;
using i18n_input::engine::hmm::TrieBuilderInterface;
using i18n_input::engine::hmm::TrieInterface;
using StateData = marisa::Agent::StateData;

constexpr size_t kWords = benchmarks::kScowlWords;
constexpr size_t kTyped = 2000;
constexpr size_t kCompletions = 10;
constexpr char kWildcard = '?';

const std::vector<std::string>& Words() { return benchmarks::ScowlWords(); }

// 2,000 words in a fixed random choice.
const std::vector<std::string>& Typed() {
  static const std::vector<std::string> typed = [] {
    std::mt19937 random(3);
    std::vector<std::string> typed;
    for (size_t i = 0; i < kTyped; ++i) typed.push_back(Words()[random() % Words().size()]);
    return typed;
  }();
  return typed;
}

// The typed words, each with one byte replaced by the wildcard.
const std::vector<std::string>& Patterns() {
  static const std::vector<std::string> patterns = [] {
    std::mt19937 random(5);
    std::vector<std::string> patterns = Typed();
    for (std::string& pattern : patterns) pattern[random() % pattern.size()] = kWildcard;
    return patterns;
  }();
  return patterns;
}

const marisa::Trie& Trie() {
  static const std::unique_ptr<TrieInterface> trie = [] {
    std::vector<TrieBuilderInterface::Entry> entries;
    for (size_t i = 0; i < Words().size(); ++i) {
      entries.push_back(
          {Words()[i], {i18n_input::engine::memory_chunk_utils::ToMemoryChunk(
                           static_cast<int32_t>(i))}});
    }
    return MarisaTrieBuilder().Build({}, &entries);
  }();
  return static_cast<const MarisaTrie&>(*trie).trie();
}

bool CheckWords(benchmark::State& state) {
  if (Words().size() == kWords) return true;
  state.SkipWithError("scowl's English word lists are not installed");
  return false;
}

// ---------------------------------------------------------------- typing

// Types every chosen word byte by byte: `keystroke` answers for each prefix
// in turn, with one agent and one stored state per word, and gives the
// number of keys it found.
template <typename Keystroke>
void TypeEveryWord(benchmark::State& state, Keystroke keystroke) {
  if (!CheckWords(state)) return;
  const marisa::Trie& trie = Trie();
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& word : Typed()) {
      marisa::Agent agent;
      StateData walked;
      for (size_t n = 1; n <= word.size(); ++n) found += keystroke(trie, word, n, agent, walked);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTyped));
}

// Some key begins with the typed bytes when a predictive search finds one;
// the bytes are a key when the first key found is exactly them.
size_t PredictFromRoot(const marisa::Trie& trie, const std::string& word, size_t n,
                       marisa::Agent& agent, StateData&) {
  agent.set_query(word.data(), n);
  return trie.predictive_search(agent) && agent.key().length() == n;
}

// The walk goes on from where the last keystroke left it.
size_t WalkOn(const marisa::Trie& trie, const std::string& word, size_t n, marisa::Agent& agent,
              StateData& walked) {
  agent.set_query(word.data(), n);
  agent.restore_state(walked);
  const int result = trie.incremental_lookup(agent);
  agent.store_state(walked);
  return result == MARISA_KEY_MATCH;
}

size_t CompleteFromRoot(const marisa::Trie& trie, const std::string& word, size_t n,
                        marisa::Agent& agent, StateData&) {
  agent.set_query(word.data(), n);
  size_t k = 0;
  while (k < kCompletions && trie.predictive_search(agent)) ++k;
  return k;
}

// The walk goes on from the last keystroke, and the search from the walk.
size_t CompleteFromWalk(const marisa::Trie& trie, const std::string& word, size_t n,
                        marisa::Agent& agent, StateData& walked) {
  WalkOn(trie, word, n, agent, walked);
  agent.set_query(word.data(), n);
  agent.restore_state(walked);
  size_t k = 0;
  while (k < kCompletions && trie.predictive_search(agent)) ++k;
  return k;
}

void BM_Typing_PredictiveFromRoot(benchmark::State& state) {
  TypeEveryWord(state, PredictFromRoot);
}
BENCHMARK(BM_Typing_PredictiveFromRoot)->Unit(benchmark::kMillisecond);

void BM_Typing_IncrementalLookup(benchmark::State& state) { TypeEveryWord(state, WalkOn); }
BENCHMARK(BM_Typing_IncrementalLookup)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- completions

void BM_Completions_PredictiveFromRoot(benchmark::State& state) {
  TypeEveryWord(state, CompleteFromRoot);
}
BENCHMARK(BM_Completions_PredictiveFromRoot)->Unit(benchmark::kMillisecond);

void BM_Completions_ResumedPredictive(benchmark::State& state) {
  TypeEveryWord(state, CompleteFromWalk);
}
BENCHMARK(BM_Completions_ResumedPredictive)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- wildcards

bool Matches(const marisa::Key& key, const std::string& pattern) {
  if (key.length() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != kWildcard && pattern[i] != key.ptr()[i]) return false;
  }
  return true;
}

void BM_Wildcard_PredictiveFiltered(benchmark::State& state) {
  if (!CheckWords(state)) return;
  const marisa::Trie& trie = Trie();
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& pattern : Patterns()) {
      marisa::Agent agent;
      agent.set_query(pattern.data(), pattern.find(kWildcard));
      while (trie.predictive_search(agent)) found += Matches(agent.key(), pattern);
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["matches"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTyped));
}
BENCHMARK(BM_Wildcard_PredictiveFiltered)->Unit(benchmark::kMillisecond);

// The pattern in two parts, the first ending in the wildcard: each place
// the first part reaches is walked on with the rest.
void BM_Wildcard_WildcardLookup(benchmark::State& state) {
  if (!CheckWords(state)) return;
  const marisa::Trie& trie = Trie();
  size_t found = 0;
  std::vector<StateData> reached;
  for (auto _ : state) {
    for (const std::string& pattern : Patterns()) {
      const size_t cut = pattern.find(kWildcard) + 1;
      marisa::Agent agent;
      StateData start;
      start.wildcard = kWildcard;
      agent.set_query(pattern.data(), cut);
      agent.restore_state(start);
      reached.clear();
      while (trie.incremental_lookup_with_wildcard(agent) != MARISA_NO_MATCH) {
        reached.emplace_back();
        agent.store_state(reached.back());
      }
      for (const StateData& from : reached) {
        agent.set_query(pattern.data(), pattern.size());
        agent.restore_state(from);
        found += trie.incremental_lookup(agent) == MARISA_KEY_MATCH;
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["matches"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTyped));
}
BENCHMARK(BM_Wildcard_WildcardLookup)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- enumeration

void BM_Enumerate_PredictiveSearch(benchmark::State& state) {
  if (!CheckWords(state)) return;
  const marisa::Trie& trie = Trie();
  size_t ids = 0;
  for (auto _ : state) {
    marisa::Agent agent;
    agent.set_query("");
    while (trie.predictive_search(agent)) ids += agent.key().id();
  }
  benchmark::DoNotOptimize(ids);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWords));
}
BENCHMARK(BM_Enumerate_PredictiveSearch)->Unit(benchmark::kMillisecond);

// Depth first over the children by node id, each key's text built from the
// labels on its path (one agent per depth, kept across the walks).
void BM_Enumerate_TraverseByNodeId(benchmark::State& state) {
  if (!CheckWords(state)) return;
  const marisa::Trie& trie = Trie();
  size_t ids = 0;
  std::vector<std::unique_ptr<marisa::Agent>> agents;
  std::vector<size_t> text_lengths;
  std::string text;
  marisa::Agent key;
  auto descend = [&](size_t node) {
    const size_t depth = text_lengths.size();
    if (agents.size() == depth) agents.push_back(std::make_unique<marisa::Agent>());
    agents[depth]->set_query(node);
    text_lengths.push_back(text.size());
  };
  for (auto _ : state) {
    text.clear();
    descend(0);
    while (!text_lengths.empty()) {
      marisa::Agent& children = *agents[text_lengths.size() - 1];
      if (!trie.traverse_by_node_id(children)) {
        text_lengths.pop_back();
        continue;
      }
      text.resize(text_lengths.back());
      text.append(children.key().ptr(), children.key().length());
      const size_t child = children.key().id();
      key.set_query(child);
      if (trie.lookup_key_id_by_node_id(key)) ids += key.key().id();
      descend(child);
    }
  }
  benchmark::DoNotOptimize(ids);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWords));
}
BENCHMARK(BM_Enumerate_TraverseByNodeId)->Unit(benchmark::kMillisecond);

}  // namespace
