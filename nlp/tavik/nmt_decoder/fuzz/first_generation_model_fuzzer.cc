// Loads a first-generation model from arbitrary options and graph bytes and,
// when it loads, decodes a few sentences with it: any input must end in a
// refusal or in a decoder whose searches stay inside the model.
//
// Input: a 4-byte little-endian length n, then n bytes of serialized
// decoder options (fewer when the input is shorter), then the graph data.
// The vocabularies are fixed: "<unk>", "<s>", "</s>", "a", "b_<unk>_c".
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nlp/tavik/nmt_decoder/fuzz/first_generation_model_input.h"
#include "nlp/tavik/nmt_decoder/offline_batch_decoder_eigen.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_input::FirstGenerationModelInput input = fuzz_input::SplitInput(data, size);
  nlp::NMTDecoderOptions options;
  if (!options.ParseFromArray(input.options.data(), static_cast<int>(input.options.size()))) {
    return 0;
  }
  // Graph data in a buffer of their own size, so reads past them show.
  const std::vector<char> graph(input.graph.begin(), input.graph.end());
  const std::string vocab = fuzz_input::kVocab;
  auto decoder = vesk_nmt::CreateOfflineBatchDecoder(
      options, absl::string_view(graph.data(), graph.size()), vocab, vocab);
  if (!decoder.ok()) return 0;
  vesk_nmt::DecodeOuts outs;
  const std::vector<std::string> sentences = {"a a z", "", "b_<unk>_c a </s>"};
  (*decoder)->Decode(sentences, nullptr, &outs);
  CHECK_EQ(outs.size(), sentences.size());
  for (size_t i = 0; i < outs.size(); ++i) {
    CHECK(outs[i] != nullptr);
    CHECK_EQ(outs[i]->alignment_prob.size(),
             vesk_nmt::OfflineGreedyDecoderEigen::ToWords(sentences[i]).size());
  }
  return 0;
}
