// The phrase-based stack decoder on synthetic sentences of 20 words with 10
// translation options for every span of one to three words, scored with the
// copy-through and phrase-cost features as a package without a language
// model does: building the chart and searching it, monotone (jump width 0,
// the package default) and with reordering (jump width 4), both with beams
// of 5; and once at the longest sentence the decoder searches. The baseline
// is the monotone dynamic program over the same options (the best
// segmentation, one pass over the spans), the least any search over them
// can cost.
//
//   build/bin/decoder_benchmark
// Arguments: jump width, sentence words. items_per_second is sentences per
// second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder.h"
#include "nlp/vesk/mt/phrase_tablet.h"

namespace {

using vesk_mt::FF;
using vesk_mt::FeatureVector;
using vesk_mt::PhraseTablet;

constexpr int kOptions = 10;
constexpr int kLongestSpan = 3;
constexpr int kSentences = 16;

const vesk_nlp::Config& Pair() {
  static const auto* pair =
      new vesk_nlp::Config(i18n::languages::ENGLISH, i18n::languages::GERMAN);
  return *pair;
}

std::vector<FF> Features() {
  std::vector<FF> ffs(2);
  ffs[0].set_name("OFFLINE_CDEFAULT");
  ffs[0].add_weights(-100);
  ffs[1].set_name("OFFLINE_PHRASE");
  ffs[1].add_weights(1);
  return ffs;
}

// kSentences sentences of `length` words, sentence s of the words
// "s<s>w<i>"; each span's options "t<k>_<span>" with random costs.
const std::vector<PhraseTablet>& Tablets(int length) {
  static auto* cache = new std::map<int, std::vector<PhraseTablet>>;
  auto found = cache->find(length);
  if (found == cache->end()) {
    auto* out = &(*cache)[length];
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> cost(-8.0, -0.5);
    for (int s = 0; s < kSentences; ++s) {
      std::vector<std::string> words;
      nlp::Segment segment;
      std::string text;
      for (int i = 0; i < length; ++i) {
        words.push_back("s" + std::to_string(s) + "w" + std::to_string(i));
        nlp::Token* token = segment.add_tokens();
        token->set_raw(words.back());
        token->set_surface(words.back());
        text += (i ? " " : "") + words.back();
      }
      PhraseTablet tablet(Pair(), text, segment, Features());
      for (int start = 0; start < length; ++start) {
        for (int len = 1; len <= kLongestSpan && start + len <= length; ++len) {
          vesk_mt::SrcPhrase source{{words.begin() + start, words.begin() + start + len}};
          auto& targets = tablet[source];
          for (int k = 0; k < kOptions; ++k) {
            vesk_mt::TrgPhrase target;
            for (int w = 0; w < len; ++w) {
              target.words.push_back("t" + std::to_string(k) + "_" + words[start + w]);
            }
            target.ffs = FeatureVector(2, 0);
            (*target.ffs.mutable_dense())[1] = cost(rng);
            targets[target] = static_cast<float>((*target.ffs.mutable_dense())[1]);
          }
        }
      }
      out->push_back(std::move(tablet));
    }
    found = cache->find(length);
  }
  return found->second;
}

vesk_mt::DecoderSpec Spec(int jump_width) {
  vesk_mt::DecoderSpec spec;
  vesk_mt::DecoderSpec_Config* config = spec.add_config();
  config->set_label(Pair().text());
  config->set_max_jump_width(jump_width);
  config->set_beamsize_cardinality(5);
  config->set_beamsize_coverage(5);
  config->set_single_best_decoding_only(true);
  for (const FF& ff : Features()) {
    vesk_mt::FFSpec_FF* entry = spec.mutable_ff_spec()->add_ff();
    entry->set_alias(ff.name());
    *config->add_ffs() = ff;
  }
  return spec;
}

void BM_ChartAndDecode(benchmark::State& state) {
  vesk_mt::Decoder decoder(Spec(static_cast<int>(state.range(0))));
  const std::vector<PhraseTablet>& tablets = Tablets(static_cast<int>(state.range(1)));
  size_t i = 0;
  for (auto _ : state) {
    vesk_mt::Chart chart{vesk_mt::ChartSpec()};
    chart.Reset(tablets[i++ % tablets.size()]);
    decoder.Reset(chart, nullptr);
    decoder.Decode();
    benchmark::DoNotOptimize(decoder.Traceback());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChartAndDecode)
    ->Args({0, 20})
    ->Args({4, 20})
    ->Args({0, vesk_mt::Decoder::kMaxSourceWords})
    ->Args({4, vesk_mt::Decoder::kMaxSourceWords});

void BM_DecodeOnly(benchmark::State& state) {
  vesk_mt::Decoder decoder(Spec(static_cast<int>(state.range(0))));
  std::vector<std::unique_ptr<vesk_mt::Chart>> charts;
  for (const PhraseTablet& tablet : Tablets(20)) {
    charts.push_back(std::make_unique<vesk_mt::Chart>(vesk_mt::ChartSpec()));
    charts.back()->Reset(tablet);
  }
  size_t i = 0;
  for (auto _ : state) {
    decoder.Reset(*charts[i++ % charts.size()], nullptr);
    decoder.Decode();
    benchmark::DoNotOptimize(decoder.Traceback());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeOnly)->Arg(0)->Arg(4);

// Baseline: the best monotone segmentation over the same options.
void BM_MonotoneBaseline(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const std::vector<PhraseTablet>& tablets = Tablets(length);
  size_t i = 0;
  for (auto _ : state) {
    const PhraseTablet& tablet = tablets[i++ % tablets.size()];
    const auto& tokens = tablet.preproc.tokens();
    std::vector<float> best(length + 1, -std::numeric_limits<float>::infinity());
    best[0] = 0;
    vesk_mt::SrcPhrase key;
    for (int start = 0; start < length; ++start) {
      key.words.clear();
      for (int len = 1; len <= kLongestSpan && start + len <= length; ++len) {
        key.words.push_back(tokens[start + len - 1].surface());
        const auto it = tablet.find(key);
        if (it == tablet.end()) continue;
        float option = -std::numeric_limits<float>::infinity();
        for (const auto& target : it->second) option = std::max(option, target.second);
        best[start + len] = std::max(best[start + len], best[start] + option);
      }
    }
    benchmark::DoNotOptimize(best[length]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonotoneBaseline)->Arg(20);

}  // namespace
