// SentencePiece tokenization and sub-sentence splitting of the demo
// package's English catalog sentences (build/demo_packages/data/
// heldout.en), with a unigram model of 500 pieces trained on them here.
// Items are sentences.
//
//   SentencePiece/raw            SentencePiece's own Encode into pieces: the
//                                baseline
//   SentencePiece/processor      the translator's SentencePiece processor
//                                (pieces and ids with the end of sentence)
//   SentencePiece/component      the preprocessing component in annotate
//                                mode, run by a preprocessor over each
//                                sentence (what the splitter measures with)
//   Splitter/max_length:N        the sub-sentence splitter over that
//                                component with a budget of N subwords: 127
//                                leaves every sentence whole (one measuring
//                                pass), 8 cuts most of them
//   Load/raw                     SentencePiece's own load of the same model
//                                trained with the trainer's NFKC normalizer
//                                map (some 240 KB): the baseline; items are
//                                loads
//   Load/checked                 our load of it, which checks the pieces and
//                                walks the normalizer map first
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "benchmarks/sentencepiece_bpe.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "translating/offline/prepostprocessor/spm_processor.h"
#include "util/base32/base32.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace {

namespace pp = translating::offline::prepostprocessor;

struct Setup {
  std::string error;
  std::vector<std::string> sentences;
  std::string model;
  std::string nfkc_model;  // the same with the NFKC normalizer map
};

const Setup& GetSetup() {
  static const Setup* const setup = [] {
    auto* s = new Setup;
    std::ifstream in(DEMO_DATA_DIR "/heldout.en");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) s->sentences.push_back(line);
    }
    if (s->sentences.empty()) {
      s->error = "no sentences in " DEMO_DATA_DIR "/heldout.en (build the demo_packages target)";
      return s;
    }
    s->model = tools::TrainSentencePieceModel(
        s->sentences, "--model_type=unigram --vocab_size=500 --hard_vocab_limit=false", &s->error);
    if (!s->error.empty()) return s;
    s->nfkc_model = tools::TrainSentencePieceModel(
        s->sentences,
        "--model_type=unigram --vocab_size=500 --hard_vocab_limit=false "
        "--normalization_rule_name=nmt_nfkc",
        &s->error);
    return s;
  }();
  return *setup;
}

bool Ready(benchmark::State& state) {
  const Setup& setup = GetSetup();
  if (!setup.error.empty()) state.SkipWithError(setup.error.c_str());
  return setup.error.empty();
}

void Finish(benchmark::State& state, int64_t pieces) {
  const auto sentences = static_cast<int64_t>(GetSetup().sentences.size());
  state.SetItemsProcessed(state.iterations() * sentences);
  state.counters["pieces_per_sentence"] = static_cast<double>(pieces) / sentences;
}

void BM_Raw(benchmark::State& state) {
  if (!Ready(state)) return;
  std::string error;
  const std::unique_ptr<SentencePieceBpe> raw = SentencePieceBpe::Load(GetSetup().model, &error);
  std::vector<std::string> pieces;
  int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (const std::string& sentence : GetSetup().sentences) {
      if (!raw->Encode(sentence, &pieces)) state.SkipWithError("encoding failed");
      count += pieces.size();
    }
  }
  Finish(state, count);
}

void BM_Processor(benchmark::State& state) {
  if (!Ready(state)) return;
  pp::SentencePieceModelParams params;
  params.set_model_file("spm.model");
  const auto processor = pp::SpmProcessor::Create(
      params, std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(GetSetup().model));
  if (!processor.ok()) {
    state.SkipWithError(std::string(processor.status().message()).c_str());
    return;
  }
  int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (const std::string& sentence : GetSetup().sentences) {
      const auto encoded = (*processor)->Encode(sentence);
      if (!encoded.ok()) state.SkipWithError("encoding failed");
      count += encoded->ids.size() - 1;
    }
  }
  Finish(state, count);
}

// Runs the to-do over every sentence with a preprocessor built from the
// spec list; counts the surface's space-separated parts.
void RunPreprocessor(benchmark::State& state, const std::string& specs, const std::string& todo) {
  if (!Ready(state)) return;
  nlp::ExtendedPreprocSpec spec;
  spec.preproc_spec = specs;
  const auto preprocessor = nlp::ExtendedPreprocessor::Create(spec, false);
  if (!preprocessor.ok()) {
    state.SkipWithError(std::string(preprocessor.status().message()).c_str());
    return;
  }
  nlp::ExtendedPreprocOptions options;
  options.inference_mode = true;
  std::vector<nlp::Segment> segments;
  int64_t count = 0;
  int64_t sub_sentences = 0;
  for (auto _ : state) {
    count = 0;
    sub_sentences = 0;
    for (const std::string& sentence : GetSetup().sentences) {
      if (!(*preprocessor)->PreprocessUsingText(options, todo, sentence, &segments).ok()) {
        state.SkipWithError("preprocessing failed");
      }
      sub_sentences += segments.size();
      for (const nlp::Segment& segment : segments) {
        for (const nlp::Token& token : segment.tokens()) {
          count += std::count(token.surface().begin(), token.surface().end(), ' ') + 1;
        }
      }
    }
  }
  Finish(state, count);
  state.counters["sub_sentences_per_sentence"] =
      static_cast<double>(sub_sentences) / GetSetup().sentences.size();
}

std::string Tokenizer() {
  const std::string base32 = util::Base32Encode(GetSetup().model);
  return absl::StrCat("PreprocSentencePieceModel/tok:mode=annotate:serialized_model=#BINDATA#",
                      base32.size(), ":", base32);
}

void BM_Component(benchmark::State& state) {
  if (!Ready(state)) return;
  RunPreprocessor(state, Tokenizer(), "tok");
}

void BM_Splitter(benchmark::State& state) {
  if (!Ready(state)) return;
  RunPreprocessor(state,
                  absl::StrCat("PreprocSubSentenceSplitter/split:max_length=", state.range(0), ",",
                               Tokenizer()),
                  "split:tok");
}

void BM_LoadRaw(benchmark::State& state) {
  if (!Ready(state)) return;
  std::string error;
  for (auto _ : state) {
    if (SentencePieceBpe::Load(GetSetup().nfkc_model, &error) == nullptr) {
      state.SkipWithError(error.c_str());
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LoadChecked(benchmark::State& state) {
  if (!Ready(state)) return;
  std::string error;
  for (auto _ : state) {
    if (util::SentencePieceModel::Load(GetSetup().nfkc_model, &error) == nullptr) {
      state.SkipWithError(error.c_str());
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Raw)->Name("SentencePiece/raw");
BENCHMARK(BM_Processor)->Name("SentencePiece/processor");
BENCHMARK(BM_Component)->Name("SentencePiece/component");
BENCHMARK(BM_Splitter)->Name("Splitter")->ArgName("max_length")->Arg(127)->Arg(8);
BENCHMARK(BM_LoadRaw)->Name("Load/raw");
BENCHMARK(BM_LoadChecked)->Name("Load/checked");

}  // namespace
