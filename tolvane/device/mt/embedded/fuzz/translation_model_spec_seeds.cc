// Writes seed inputs for the translation model spec fuzz target into the
// directory named by the first argument: the sample runtime-based and
// hybrid specs and variants of them (dynamic size, fixed decode length,
// transformer).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/nmt_model/sample_translation_model.h"

// Returns 2 for wrong usage and 1 as soon as a stream reports failure, leaving earlier seeds in
// place. The directory must already exist, since opening an output stream does not create one.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  auto dynamic = tools::SampleHybridModelSpec();
  // With the field unset, the fuzz target starts from default inference parameters and relies on
  // NormalizeInferenceParams to complete them.
  dynamic.mutable_hybrid_model_params()->clear_inference_params();
  auto transformer = tools::SampleHybridModelSpec();
  transformer.mutable_hybrid_model_params()->set_transformer(true);
  transformer.mutable_hybrid_model_params()->mutable_decoder_params()->set_target_seq_len_fixed(40);
  auto fixed = tools::SampleHybridModelSpec();
  auto* inference = fixed.mutable_hybrid_model_params()->mutable_inference_params();
  // Cleared first so that none of the sample's other settings remain beside the fixed batch of 2
  // sequences of length 16.
  inference->Clear();
  inference->set_allow_dynamic_size(false);
  inference->set_batch_size(2);
  inference->set_sequence_length(16);
  auto kept_order = tools::SampleRuntimeModelSpec();
  // The fuzz target passes the negation of this flag to its Batch, so this seed and "runtime.pb"
  // can cover both orders.
  kept_order.mutable_model_params()->set_keep_source_order(true);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"runtime.pb", tools::SampleRuntimeModelSpec().SerializeAsString()},
      {"kept_order.pb", kept_order.SerializeAsString()},
      {"hybrid.pb", tools::SampleHybridModelSpec().SerializeAsString()},
      {"dynamic.pb", dynamic.SerializeAsString()},
      {"transformer.pb", transformer.SerializeAsString()},
      {"fixed.pb", fixed.SerializeAsString()},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
