// Tokenizing typed input with the input engine's token decoders against the
// exhaustive baseline, on one fixture: a token dictionary of the letters a
// to e and of ab, bc, cd, de, abc and bcd, and the input "abcde" repeated
// (10, 20 and 30 keys, one input step a key, each with its own score).
//  - TokenDecoder: the default dictionary-walk decoder over the reversed-key
//    TokenDictionary, decoding the whole input lattice;
//  - BFSTokenDecoder: the breadth-first decoder over a ForwardTokenDictionary
//    of the same tokens;
//  - the baseline: every split of the input into dictionary tokens, scored
//    the same way (a token's score is the sum of its keys' scores), keeping
//    the best split's score and the tokens on every split. A block of five
//    keys splits 13 ways, so the splits multiply by 13 every five keys while
//    the decoders' work grows linearly.
// Each pass decodes from vertex 0, which frees and re-creates the token
// lattice's per-vertex in-edge vectors (room for 64 edges each here). Once
// they pass glibc's trim threshold (128 KiB, from about 20 keys on), every
// pass also shrinks and regrows the heap, and that dominates the decoders'
// 20- and 30-key times; with MALLOC_TRIM_THRESHOLD_=1000000000 in the
// environment the times grow linearly with the keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT: a benchmark program

std::vector<testing::TokenEntry> Tokens() {
  const char* texts[] = {"a", "b", "c", "d", "e", "ab", "bc", "cd", "de", "abc", "bcd"};
  std::vector<testing::TokenEntry> tokens;
  uint64_t id = 1;
  for (const char* text : texts) tokens.push_back({text, (uint64_t{1} << 29) | id++, 0});
  return tokens;
}

std::string Input(int keys) {
  std::string text;
  while (static_cast<int>(text.size()) < keys) text += "abcde";
  return text.substr(0, keys);
}

float KeyScore(int i) { return -0.25f * static_cast<float>(i % 3); }

struct Decoding {
  explicit Decoding(const std::string& name, int keys) {
    proto::DecoderSetting setting;
    setting.set_max_input_length(64);
    setting.set_input_lattice_max_in_edges(16);
    setting.set_token_lattice_max_in_edges(64);
    input.ResetDecoderSetting(setting);
    const std::string text = Input(keys);
    for (int i = 0; i < keys; ++i) {
      input.Push({ScoredInput(text.substr(i, 1), KeyScore(i))}, kCharacterInput);
    }
    proto::TokenDecoderSetting token_setting;
    token_setting.set_token_decoder_name(name);
    decoder = TokenDecoderBaseRegisterer::CreateByName(name, &input.lattice(), &separators, nullptr,
                                                       nullptr, token_setting);
    decoder->ResetDecoderSetting(setting);
    if (name == "TokenDecoder") {
      reversed = testing::WriteTokenDictionary(Tokens());
      decoder->SetTokenDictionary(reversed.get());
    } else {
      forward = testing::WriteForwardTokenDictionary(Tokens());
      decoder->SetTokenDictionary(forward.get());
    }
  }

  InputDecoder input;
  SeparatorManager separators;
  std::unique_ptr<TokenDictionary> reversed;
  std::unique_ptr<ForwardTokenDictionary> forward;
  std::unique_ptr<TokenDecoderBase> decoder;
};

void Decode(benchmark::State& state, const char* name) {
  Decoding decoding(name, static_cast<int>(state.range(0)));
  int edges = 0;
  for (auto _ : state) {
    decoding.decoder->DecodeFrom(0);
    edges = 0;
    const TokenLattice& lattice = decoding.decoder->token_lattice();
    for (int v = 0; v < static_cast<int>(lattice.vertex_count()); ++v) {
      edges += lattice.in_edge_count(v);
    }
    benchmark::DoNotOptimize(edges);
  }
  state.counters["token_edges"] = edges;
}

void BM_TokenDecoder(benchmark::State& state) { Decode(state, "TokenDecoder"); }
void BM_BFSTokenDecoder(benchmark::State& state) { Decode(state, "BFSTokenDecoder"); }

struct Split {
  const std::string& text;
  const std::vector<testing::TokenEntry>& tokens;
  std::set<std::tuple<int, int, uint64_t>> found;
  float best = -1e30f;
  long long splits = 0;

  void From(int start, float sum) {
    if (start == static_cast<int>(text.size())) {
      ++splits;
      best = std::max(best, sum);
      return;
    }
    for (const testing::TokenEntry& token : tokens) {
      if (text.compare(start, token.text.size(), token.text) != 0) continue;
      const int end = start + static_cast<int>(token.text.size());
      float score = 0;
      for (int i = start; i < end; ++i) score += KeyScore(i);
      found.insert({start, end, token.id});
      From(end, sum + score);
    }
  }
};

void BM_ExhaustiveSplits(benchmark::State& state) {
  const std::string text = Input(static_cast<int>(state.range(0)));
  const std::vector<testing::TokenEntry> tokens = Tokens();
  long long splits = 0;
  for (auto _ : state) {
    Split split{text, tokens, {}, -1e30f, 0};
    split.From(0, 0);
    splits = split.splits;
    benchmark::DoNotOptimize(split.best);
  }
  state.counters["splits"] = static_cast<double>(splits);
}

BENCHMARK(BM_TokenDecoder)->Arg(10)->Arg(20)->Arg(30);
BENCHMARK(BM_BFSTokenDecoder)->Arg(10)->Arg(20)->Arg(30);
BENCHMARK(BM_ExhaustiveSplits)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
