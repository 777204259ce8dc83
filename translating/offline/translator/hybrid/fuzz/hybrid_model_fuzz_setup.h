// The fixed parts of the hybrid model fuzzer and its seeds: the test
// models of tools/tflite/nmt_test_models.h in one of two layouts and the
// spec that names them.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FUZZ_HYBRID_MODEL_FUZZ_SETUP_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FUZZ_HYBRID_MODEL_FUZZ_SETUP_H_

#include <cstdint>
#include <memory>
#include <string>

#include "tools/tflite/nmt_test_models.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace fuzz {

inline tools::HybridTestModel TestModel(bool batch_major) {
  tools::HybridTestModel m;
  m.batch_major = batch_major;
  m.source_weights = {0.0f, 0.2f, 0.3f};
  m.bigram = tools::WorkedExampleBigram();
  return m;
}

// The file a fuzz input replaces: selector % 3 picks encoder, init, step.
inline std::string FileName(uint8_t selector) {
  static const char* const kFiles[] = {"enc", "init", "step"};
  return kFiles[selector % 3];
}

inline ResourceMap Handles(bool batch_major) {
  const tools::HybridTestModel m = TestModel(batch_major);
  auto handle = [](const std::vector<uint8_t>& bytes) {
    return std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
        std::string(bytes.begin(), bytes.end()));
  };
  return {{"enc", handle(m.Encoder())},
          {"init", handle(m.DecoderInit())},
          {"step", handle(m.DecoderStep())}};
}

inline HybridModelParams Params(bool batch_major) {
  HybridModelParams p;
  p.mutable_inference_params()->set_encoder_without_output_paddings(batch_major);
  ProcessInferenceParams(p.mutable_inference_params());
  (*p.mutable_method_files())["encoder_0"] = "enc";
  (*p.mutable_method_files())["decoder_init_0"] = "init";
  (*p.mutable_method_files())["decoder_step_0"] = "step";
  DecoderParams* d = p.mutable_decoder_params();
  d->set_target_seq_len_fixed(4);
  d->mutable_beam_search_params()->set_beam_size(2);
  d->mutable_beam_search_params()->set_start_id(3);
  d->mutable_beam_search_params()->set_eos_margin(10.0f);
  return p;
}

}  // namespace fuzz
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FUZZ_HYBRID_MODEL_FUZZ_SETUP_H_
