// The offline translator's whole pipeline against its model runner alone,
// on the same sentences in the same run. Each iteration translates 8
// English sentences of 12 words with a project-built hybrid model
// (tools/neural_package, WordPiece on both sides, every sentence decoding
// to five target pieces):
//
//   Translator/pipeline   Translator::Translate: sub-sentence splitting
//                         with the model's tokenizer, WordPiece ids,
//                         batching, one runner call per batch,
//                         detokenizing, word alignment, unknown-word
//                         replacement and postprocessing
//   Translator/runner     hybrid::Model::Run on the same ids, batched as
//                         the translator batches them
//
// The ratio pipeline / runner is the text processing around the model; with
// a real model the runner's share grows with its size.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "benchmark/benchmark.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tools/neural_package/neural_test_package.h"
#include "translating/offline/translator/api/translator.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/model.h"

namespace {

namespace tr = translating::offline::translator;
using tolvane::device::mt::embedded::Batch;
using tolvane::device::mt::embedded::StringFileHandle;

constexpr int kSentences = 8;
constexpr int kWords = 12;

tools::WordPieceTestPackage Package() {
  tools::WordPieceTestPackage p;
  const char* words[] = {"the", "a", "cat", "dog", "sat", "on", "mat", "old", "big", "saw"};
  float weight = 0.05f;
  for (const char* word : words) p.source_words.push_back({word, weight += 0.05f});
  const std::string bow = "\xE2\x96\x81";
  p.output = {bow + "das", bow + "alte", bow + "haus", "chen", bow + "ist"};
  return p;
}

std::vector<std::string> Sentences() {
  const char* words[] = {"the", "a", "cat", "dog", "sat", "on", "mat", "old", "big", "saw"};
  std::vector<std::string> sentences;
  for (int s = 0; s < kSentences; ++s) {
    std::vector<std::string> sentence;
    for (int w = 0; w < kWords; ++w) sentence.push_back(words[(s * 7 + w * 3) % 10]);
    sentences.push_back(absl::StrJoin(sentence, " "));
  }
  return sentences;
}

tr::ResourceMap Handles(const tools::WordPieceTestPackage& p) {
  tr::ResourceMap handles;
  for (const auto& [name, bytes] : p.ModelFiles()) {
    handles[name] = std::make_shared<StringFileHandle>(bytes);
  }
  return handles;
}

void BM_Translator_pipeline(benchmark::State& state) {
  const tools::WordPieceTestPackage p = Package();
  auto translator = tr::Translator::Create(p.ModelSpec(), p.ProcessorSpec(), Handles(p), "", 1);
  if (!translator.ok()) {
    state.SkipWithError(translator.status().ToString().c_str());
    return;
  }
  const std::vector<std::string> sentences = Sentences();
  const std::vector<absl::string_view> texts(sentences.begin(), sentences.end());
  for (auto _ : state) {
    auto results = (*translator)->Translate("en", "de", texts);
    if (!results.ok()) state.SkipWithError(results.status().ToString().c_str());
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(state.iterations() * kSentences);
}
BENCHMARK(BM_Translator_pipeline);

void BM_Translator_runner(benchmark::State& state) {
  const tools::WordPieceTestPackage p = Package();
  auto translator = tr::Translator::Create(p.ModelSpec(), p.ProcessorSpec(), Handles(p), "", 1);
  auto params = p.ModelSpec().hybrid_model_params();
  tr::hybrid::ProcessInferenceParams(params.mutable_inference_params());
  auto model = tr::hybrid::Model::Create(Handles(p), params);
  if (!translator.ok() || !model.ok()) {
    state.SkipWithError("the model does not load");
    return;
  }
  // The ids the translator feeds its runner, in one batch (all sentences
  // fall into one length bucket and the model is dynamically sized).
  const std::vector<std::string> sentences = Sentences();
  const std::vector<absl::string_view> texts(sentences.begin(), sentences.end());
  auto results = (*translator)->Translate("en", "de", texts);
  std::vector<std::vector<int32_t>> ids;
  int longest = 0;
  for (const auto& result : *results) {
    for (const auto& instance : result.instances) {
      ids.push_back(instance.tokenizer_output_ids);
      longest = std::max(longest, static_cast<int>(ids.back().size()));
    }
  }
  for (auto _ : state) {
    Batch batch(longest, static_cast<int>(ids.size()), false, false);
    for (const auto& row : ids) batch.AddSequence(std::vector<std::string>(row.size(), "w"), row);
    std::vector<std::vector<tolvane::device::mt::embedded::DecodedSequence>> out;
    if (!(*model)->Run(batch, &out).ok()) state.SkipWithError("the runner failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kSentences);
}
BENCHMARK(BM_Translator_runner);

}  // namespace
