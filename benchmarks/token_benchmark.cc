// The input engine's token dictionaries and expanders against a plain
// std::unordered_multimap baseline, over 1,000 romanized syllable tokens
// (consonant clusters times vowels, generated here):
//  - one-token lookups of every token, in a shuffled order: a
//    TokenDictionary depth-first push and read, against equal_range in an
//    unordered_multimap from text to token id;
//  - breadth-first expansion of a 20-key input: at each of the 20 positions
//    the edges of the last one to three keys go to the breadth-first
//    iterator of a DirectTokenDictionary (which reads every edge as one
//    token), each edge's text is looked up in the TokenDictionary and the
//    token found is expanded through a DirectMappingTokenExpander or an
//    InMemoryTokenExpander (three expansions a token); the baseline looks
//    each edge's text up in the text multimap and expands the id through an
//    unordered_multimap from token id to (target, score).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"

namespace {

using namespace i18n_input::engine;       // NOLINT: a benchmark program
using namespace i18n_input::engine::hmm;  // NOLINT

// Set in every token id built here. Codes stay far below bit 29, so the OR acts as an addition:
// the token at index 0 has code 1 and id 0x20000001. The dictionary values, both expanders and
// both multimaps must use this same form, or a looked-up id would find no expansions.
constexpr uint64_t kCategory = uint64_t{1} << 29;
constexpr int kExpansionsPerToken = 3;

// Token i has code i + 1.
const std::vector<std::string>& Tokens() {
  // Built once, on the first call. Later calls return the same vector, so a token's index, and
  // with it its code, stays fixed for the whole run.
  static const std::vector<std::string> tokens = [] {
    std::vector<std::string> tokens;
    const char* onsets[] = {"",   "k",  "g",  "s",  "z",  "t",  "d",  "n",  "h",  "b",
                            "p",  "m",  "y",  "r",  "w",  "ch", "sh", "ts", "ky", "gy",
                            "ny", "hy", "by", "py", "my", "ry", "j",  "f",  "v",  "l",
                            "kw", "gw", "th", "dh", "ph", "bh", "kh", "gh", "tr", "dr",
                            "st", "sp", "sk", "sm", "sn", "pl", "bl", "cl", "gl", "fl"};
    const char* vowels[] = {"a",  "i",  "u",  "e",  "o",  "aa", "ii", "uu", "ai", "au",
                            "ei", "ou", "ya", "yu", "yo", "wa", "an", "in", "un", "on"};
    std::set<std::string> seen;
    for (const char* onset : onsets) {
      for (const char* vowel : vowels) {
        const std::string token = std::string(onset) + vowel;
        // Different pairs can spell the same text: the empty onset with "ya" and "y" with "a" both
        // give "ya". Only the first is kept, here at index 12 and so with code 13. Without this
        // check one text would have two ids, and the text multimap would return both.
        if (seen.insert(token).second) tokens.push_back(token);
      }
    }
    return tokens;
  }();
  return tokens;
}

// The engine structures and the baseline multimaps, all filled from the same Tokens() order so
// that both sides answer with the same ids.
struct Models {
  std::unique_ptr<TokenDictionary> dictionary;
  std::unique_ptr<DirectTokenDictionary> characters;
  std::unique_ptr<DirectMappingTokenExpander> direct_expander;
  std::unique_ptr<InMemoryTokenExpander> in_memory_expander;
  std::unordered_multimap<std::string, uint64_t> text_map;
  // Keyed by the full id with the category bit, which is what text_map yields, so a baseline
  // lookup can go straight from one map to the other.
  std::unordered_multimap<uint64_t, std::pair<uint64_t, float>> expansion_map;
};

const Models& GetModels() {
  // Built on the first call and never deleted, so references into it stay valid until the process
  // ends.
  static const Models* models = [] {
    auto* m = new Models;
    const std::vector<std::string>& tokens = Tokens();
    std::vector<std::string> values;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const uint64_t id = kCategory | (i + 1);
      // The dictionary value of a token is the eight raw bytes of its id, in the machine's own
      // byte order.
      values.push_back(std::string(reinterpret_cast<const char*>(&id), 8));
      m->text_map.emplace(tokens[i], id);
    }
    std::vector<TrieBuilderInterface::Entry> entries(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      entries[i].key = tokens[i];
      MemoryChunk value;
      value.Resize(8);
      std::copy(values[i].begin(), values[i].end(), value.GetBasePointer());
      entries[i].values = {value};
    }
    // Build gets the entries by pointer, and their node_id fields are read below, so the node list
    // can only be collected after this call. The loop also relies on entries[i] still belonging to
    // token i.
    std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build({}, &entries);
    std::vector<uint64_t> codes;
    std::vector<uint32_t> nodes;
    for (size_t i = 0; i < tokens.size(); ++i) {
      // Codes and nodes are parallel lists: position i holds code i + 1 and the trie node of token
      // i. The codes come out in ascending order.
      codes.push_back(i + 1);
      nodes.push_back(entries[i].node_id);
    }
    m->dictionary = std::make_unique<TokenDictionary>(1, true, 26, std::move(trie),
                                                      std::make_unique<FlatVector<64>>(codes),
                                                      std::make_unique<FlatVector<32>>(nodes));

    DirectTokenDictionary::MetaData meta;
    meta.token_string_reversed = 0;
    m->characters = std::make_unique<DirectTokenDictionary>(
        meta, std::make_unique<FlatVector<32>>(std::vector<uint32_t>{0x61}),
        std::make_unique<FlatVector<32>>(std::vector<uint32_t>{26}));

    // Every token expands to the next three codes with fixed scores: one
    // run of consecutive keys for the direct-mapping tables.
    std::vector<uint64_t> targets;
    // These three lists are parallel, one element per slot. The first n slots are one header per
    // token, and the 3n slots after them hold the expansions. A header has the index of its first
    // expansion slot in targets, the list length in scores and true in secondary.
    std::string scores;
    std::vector<bool> secondary;
    std::vector<TokenExpanderBuilderInterface::Entry> builder_entries;
    const size_t n = tokens.size();
    for (size_t i = 0; i < n; ++i) {
      // Token 0 points at slot n, token 1 at n + 3, token 2 at n + 6. The second loop must append
      // exactly kExpansionsPerToken slots per token, in the same token order, for these indexes to
      // hold.
      targets.push_back(n + kExpansionsPerToken * i);  // the list's first slot
      scores.push_back(kExpansionsPerToken);
      secondary.push_back(true);
      TokenExpanderBuilderInterface::Entry entry;
      entry.from_id = kCategory | (i + 1);
      for (int k = 1; k <= kExpansionsPerToken; ++k) {
        // The modulo wraps the end of the list to its start: for the last token, i = n - 1, k = 1
        // gives code 1. Token 0 expands to codes 2, 3 and 4.
        const uint64_t to = kCategory | ((i + k) % n + 1);
        entry.to_ids.push_back(to);
        entry.conditional_scores.push_back(-0.5f * k);
        // The baseline gets the same targets and scores as the in-memory entry, so each token has
        // three expansions on either side.
        m->expansion_map.emplace(entry.from_id, std::make_pair(to, -0.5f * k));
      }
      builder_entries.push_back(entry);
    }
    // The expansion slots behind the headers, with the target formula of the loop above.
    for (size_t i = 0; i < n; ++i) {
      for (int k = 1; k <= kExpansionsPerToken; ++k) {
        targets.push_back(kCategory | ((i + k) % n + 1));
        // One byte per score: 6, 12 and 18 for the three expansions, where the other two forms
        // hold -0.5, -1 and -1.5. The timed loops add up only token ids and count expansions, so
        // the scores do not enter the counters.
        scores.push_back(static_cast<char>(6 * k));
        secondary.push_back(false);
      }
    }
    MemoryChunk score_chunk;
    score_chunk.Resize(scores.size());
    std::copy(scores.begin(), scores.end(), score_chunk.GetBasePointer());
    // The header of code c sits in slot c - 1 of the tables, which is why the run that starts at
    // code 1 is paired with position 0.
    m->direct_expander = std::make_unique<DirectMappingTokenExpander>(
        proto::FUZZY, 26, 1, false,
        // One run of codes 1 to n; the key n + 1 bounds it.
        std::make_unique<FlatVector<64>>(std::vector<uint64_t>{1, n + 1}),
        std::make_unique<FlatVector<32>>(std::vector<uint32_t>{0, static_cast<uint32_t>(n)}),
        std::make_unique<FlatVector<64>>(targets), score_chunk, secondary);
    m->in_memory_expander =
        std::make_unique<InMemoryTokenExpander>(proto::FUZZY, 26, 1, false, builder_entries);
    return m;
  }();
  return *models;
}

std::vector<std::string> ShuffledTokens() {
  std::vector<std::string> queries = Tokens();
  // A fixed seed gives both lookup benchmarks the same query order, so they touch the tokens in
  // the same sequence.
  std::shuffle(queries.begin(), queries.end(), std::mt19937(5));
  return queries;
}

void BM_Lookup_TokenDictionary(benchmark::State& state) {
  // The models, the queries and the iterator are made before the state loop, so their construction
  // is not timed.
  const Models& m = GetModels();
  const std::vector<std::string> queries = ShuffledTokens();
  scoped_destroyable_ptr<TokenDictionaryIterator> it(m.dictionary->GetIterator());
  uint64_t sum = 0;
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& query : queries) {
      TokenValue value;
      // The 26 is the number the dictionary was constructed with; the two have to agree. One
      // iterator serves all queries.
      found += token_dict_utils::GetTokenValue(it.get(), query, /*reverse_text=*/false, 26, true,
                                               &value);
      sum += value.token_id;
    }
  }
  // Keeps the sum observable, so the compiler cannot drop the lookups that feed it.
  benchmark::DoNotOptimize(sum);
  // Hits per pass. Comparing it with the same counter of the multimap benchmark shows whether both
  // sides found the same number of tokens.
  state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
  state.SetItemsProcessed(state.iterations() * queries.size());
}
BENCHMARK(BM_Lookup_TokenDictionary);

void BM_Lookup_UnorderedMultimap(benchmark::State& state) {
  const Models& m = GetModels();
  const std::vector<std::string> queries = ShuffledTokens();
  uint64_t sum = 0;
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& query : queries) {
      const auto range = m.text_map.equal_range(query);
      // Token texts are distinct, so the range holds at most one element and reading the first is
      // enough.
      if (range.first != range.second) {
        sum += range.first->second;
        ++found;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
  state.SetItemsProcessed(state.iterations() * queries.size());
}
BENCHMARK(BM_Lookup_UnorderedMultimap);

// 20 keys: a run of syllables typed one letter per key.
const std::string& Input() {
  static const std::string input = "kaninishiyotomakura";  // 19 letters
  static const std::string twenty = input + "a";
  return twenty;
}

template <bool kInMemory>
void BM_Expand20Keys_Engine(benchmark::State& state) {
  const Models& m = GetModels();
  const std::string& input = Input();
  // The template argument selects the expander. Both operands are cast to the interface because
  // the conditional operator needs one common type.
  const TokenExpanderInterface& expander =
      kInMemory ? static_cast<const TokenExpanderInterface&>(*m.in_memory_expander)
                : static_cast<const TokenExpanderInterface&>(*m.direct_expander);
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> bfs(m.characters->GetBFSIterator());
  scoped_destroyable_ptr<TokenDictionaryIterator> it(m.dictionary->GetIterator());
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> expand(expander.GetIterator());
  uint64_t sum = 0;
  int64_t expansions = 0;
  for (auto _ : state) {
    // The iterators outlive a pass, so each pass has to start the breadth-first one again from
    // position 0.
    bfs->ResetFrom(0);
    for (int32_t end = 1; end <= static_cast<int32_t>(input.size()); ++end) {
      // The second condition keeps an edge from starting before the input. End 1 gives "k", end 2
      // gives "a" and "ka", end 3 gives "n", "an" and "kan"; a pass adds 1 + 2 + 18 * 3 = 57
      // edges.
      for (int32_t length = 1; length <= 3 && length <= end; ++length) {
        TokenDictBFSIteratorInput edge;
        edge.start = end - length;
        edge.end = end;
        // A view into the static input string, which outlives the iterator.
        edge.key = absl::string_view(input).substr(end - length, length);
        // Numbers the edges that share an end: 0, 1 and 2 for lengths 1, 2 and 3.
        edge.edge_index = length - 1;
        bfs->Add(edge);
      }
      // All edges ending here must be added before the entries are prepared, and the entries are
      // drained before the next end adds its own.
      for (bfs->PrepareEntries(end); !bfs->Done(); bfs->Next()) {
        TokenValue edge_token;
        bfs->GetTokenValue(&edge_token);
        TokenValue token;
        // The walk is cleared on this path as well as after a successful push, so that the next
        // edge's text is not pushed on top of this one.
        if (!it->PushSource(-1, 26, edge_token.encoded_string)) {
          it->Reset();
          continue;
        }
        // Not every edge is a token: "k" is none, while "a" and "ka" are. An edge is expanded only
        // if the walk has an entry, its value can be read and the expander accepts the token.
        if (!it->Done() && it->GetTokenValue(&token) && expand->Reset(token)) {
          for (; !expand->Done(); expand->Next()) {
            TokenValue out;
            float score;
            expand->Get(&out, &score);
            sum += out.token_id;
            ++expansions;
          }
        }
        it->Reset();
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  // Expansions per pass, counted the same way in the baseline. The edges ending at key 2 add six,
  // three each for "a" and "ka".
  state.counters["expansions"] =
      benchmark::Counter(static_cast<double>(expansions) / state.iterations());
}
BENCHMARK_TEMPLATE(BM_Expand20Keys_Engine, false)->Name("BM_Expand20Keys_DirectMapping");
BENCHMARK_TEMPLATE(BM_Expand20Keys_Engine, true)->Name("BM_Expand20Keys_InMemory");

void BM_Expand20Keys_UnorderedMultimap(benchmark::State& state) {
  const Models& m = GetModels();
  const std::string& input = Input();
  uint64_t sum = 0;
  int64_t expansions = 0;
  // Declared outside the loops so that assign can reuse its storage for every edge.
  std::string key;
  for (auto _ : state) {
    for (size_t end = 1; end <= input.size(); ++end) {
      // The positions are unsigned here, so length <= end also keeps end - length from wrapping
      // around.
      for (size_t length = 1; length <= 3 && length <= end; ++length) {
        key.assign(input, end - length, length);
        const auto tokens = m.text_map.equal_range(key);
        for (auto t = tokens.first; t != tokens.second; ++t) {
          // An edge text that is no token gives an empty outer range, and this lookup is then not
          // reached.
          const auto range = m.expansion_map.equal_range(t->second);
          for (auto e = range.first; e != range.second; ++e) {
            sum += e->second.first;
            ++expansions;
          }
        }
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["expansions"] =
      benchmark::Counter(static_cast<double>(expansions) / state.iterations());
}
BENCHMARK(BM_Expand20Keys_UnorderedMultimap);

}  // namespace
