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
// The decoder front end as the engine calls it: TavikDecoder::Decode2 on
// sentences of the same shape, given as the dictionary's candidate map,
// from options written with the options writer; without and with a
// trigram language model written with the language-model writer (every
// target word, the word pairs inside the candidates, random pairs and
// triples), monotone and with reordering (jump width 4 and a distortion
// weight).
//
//   build/bin/decoder_benchmark
// Arguments: jump width, sentence words; for Decode2 jump width and whether
// a language model scores. items_per_second is sentences per second.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/tavik/decoder/decoder_options.h"
#include "nlp/tavik/decoder/tavik_decoder.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder.h"
#include "nlp/vesk/mt/phrase_tablet.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/loaded_lm.h"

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

// The front end. Source words "s<s>w<i>"; target words from a vocabulary
// of kTargetWords.
constexpr int kFrontEndWords = 20;
constexpr int kTargetWords = 3000;
constexpr int kRandomBigrams = 20000;
constexpr int kRandomTrigrams = 20000;

// Letters only: the language model's word ids fold digits.
std::string TargetWord(int i) {
  std::string word = "e";
  do {
    word.push_back(static_cast<char>('a' + i % 26));
    i /= 26;
  } while (i > 0);
  return word;
}

struct FrontEndSentence {
  std::vector<std::string> words;
  TavikDecoder::DecoderInput input;  // views into `words`
  TavikDecoder::PhraseTable phrases;
};

// kSentences sentences; each span of one to kLongestSpan words has kOptions
// candidates of as many random target words at random costs.
const std::vector<FrontEndSentence>& FrontEndSentences() {
  static const auto* sentences = [] {
    auto* out = new std::vector<FrontEndSentence>(kSentences);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> cost(0.5f, 8.0f);
    std::uniform_int_distribution<int> target_word(0, kTargetWords - 1);
    for (int s = 0; s < kSentences; ++s) {
      FrontEndSentence& sentence = (*out)[s];
      for (int i = 0; i < kFrontEndWords; ++i) {
        sentence.words.push_back("s" + std::to_string(s) + "w" + std::to_string(i));
      }
      for (int i = 0; i < kFrontEndWords; ++i) sentence.input.emplace_back(i, sentence.words[i]);
      for (int start = 0; start < kFrontEndWords; ++start) {
        for (int len = 1; len <= kLongestSpan && start + len <= kFrontEndWords; ++len) {
          const std::vector<std::string> source(sentence.words.begin() + start,
                                                sentence.words.begin() + start + len);
          auto& candidates = sentence.phrases[absl::StrJoin(source, " ")];
          for (int k = 0; k < kOptions; ++k) {
            std::vector<std::string> target;
            for (int w = 0; w < len; ++w) target.push_back(TargetWord(target_word(rng)));
            candidates.insert({absl::StrJoin(target, " "), cost(rng)});
          }
        }
      }
    }
    return out;
  }();
  return *sentences;
}

// A trigram model of the target vocabulary: every word; the pairs inside
// the candidates, random pairs and pairs with the sentence boundaries;
// random triples that extend a stored pair (the writer adds the missing
// suffixes).
std::shared_ptr<const OfflineLMApproxMap> TargetModel() {
  static const auto* model = [] {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> log_prob(-5.0f, -0.5f);
    std::uniform_int_distribution<int> target_word(0, kTargetWords - 1);
    std::vector<tools::lm_image::Ngram> ngrams = {{{"<s>"}, -99, -0.5f}, {{"</s>"}, -2, 0}};
    for (int w = 0; w < kTargetWords; ++w) ngrams.push_back({{TargetWord(w)}, log_prob(rng), -0.3f});
    std::set<std::pair<std::string, std::string>> pairs;
    for (const FrontEndSentence& sentence : FrontEndSentences()) {
      for (const auto& [source, candidates] : sentence.phrases) {
        for (const auto& candidate : candidates) {
          const std::vector<std::string> words = absl::StrSplit(candidate.target, ' ');
          for (size_t i = 1; i < words.size(); ++i) pairs.emplace(words[i - 1], words[i]);
        }
      }
    }
    for (int i = 0; i < kRandomBigrams; ++i) {
      pairs.emplace(TargetWord(target_word(rng)), TargetWord(target_word(rng)));
    }
    for (int i = 0; i < kTargetWords / 10; ++i) {
      pairs.emplace("<s>", TargetWord(target_word(rng)));
      pairs.emplace(TargetWord(target_word(rng)), "</s>");
    }
    const std::vector<std::pair<std::string, std::string>> stored(pairs.begin(), pairs.end());
    for (const auto& [first, second] : stored) {
      ngrams.push_back({{first, second}, log_prob(rng), -0.2f});
    }
    std::set<std::vector<std::string>> triples;
    while (static_cast<int>(triples.size()) < kRandomTrigrams) {
      const auto& pair = stored[rng() % stored.size()];
      if (pair.first == "<s>") continue;
      triples.insert({TargetWord(target_word(rng)), pair.first, pair.second});
    }
    for (const auto& triple : triples) ngrams.push_back({triple, log_prob(rng), 0});
    auto lm = tools::lm_image::LoadLm(ngrams);
    CHECK(lm.ok()) << lm.status();
    return new std::shared_ptr<const OfflineLMApproxMap>(*std::move(lm));
  }();
  return *model;
}

// The package's options: phrase costs count against a candidate, beams of
// 5; with a jump a distortion weight; with a model its three weights and
// order 3.
DecoderOptions FrontEndOptions(int jump_width, bool with_lm) {
  tavik::DecoderOptions message =
      tools::TextModeDecoderOptions(i18n::languages::ENGLISH, i18n::languages::GERMAN);
  tavik::DecoderModeOptions* mode = message.mutable_mode_options(0);
  mode->set_pt_weight(-1);
  mode->set_jump_width(jump_width);
  mode->set_beamsize_cardinality(5);
  mode->set_beamsize_coverage(5);
  if (jump_width > 0) mode->set_monotone_weight(-0.5f);
  if (with_lm) {
    for (float weight : {-1.0f, -0.5f, -2.0f}) mode->add_lm_weight(weight);
    mode->set_ngram_order(3);
  }
  DecoderOptions options;
  CHECK(options.ParseFromString(tools::DecoderOptionsText(message)));
  if (with_lm) options.lm = TargetModel();
  return options;
}

void BM_Decode2(benchmark::State& state) {
  absl::StatusOr<std::unique_ptr<TavikDecoder>> decoder =
      TavikDecoder::Create(FrontEndOptions(static_cast<int>(state.range(0)), state.range(1) != 0));
  if (!decoder.ok()) {
    state.SkipWithError(decoder.status().ToString().c_str());
    return;
  }
  const std::vector<FrontEndSentence>& sentences = FrontEndSentences();
  size_t i = 0;
  for (auto _ : state) {
    const FrontEndSentence& sentence = sentences[i++ % sentences.size()];
    benchmark::DoNotOptimize((*decoder)->Decode2(sentence.input, sentence.phrases, false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decode2)->Args({0, 0})->Args({0, 1})->Args({4, 0})->Args({4, 1});

}  // namespace
