// The fixed parts of the TensorFlow Lite model fuzzer and its seeds: the
// test models of tools/tflite/nmt_test_models.h (hybrid in either layout,
// transformer) and the model messages that name them.
//
// The first byte of an input selects the runner and the file it replaces:
// bit 3 set: the transformer, bit 0 picking "dec" over "enc"; clear: the
// hybrid runner, bit 2 set for the time-major layout and the byte % 3
// picking "enc", "init" or "step".
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FUZZ_TFLITE_MODEL_FUZZ_SETUP_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FUZZ_TFLITE_MODEL_FUZZ_SETUP_H_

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

inline bool IsTransformer(uint8_t selector) { return (selector & 8) != 0; }
inline bool IsBatchMajor(uint8_t selector) { return (selector & 4) == 0; }

inline tools::HybridTestModel TestModel(bool batch_major) {
  tools::HybridTestModel m;
  m.batch_major = batch_major;
  m.source_weights = {0.0f, 0.2f, 0.3f};
  m.bigram = tools::WorkedExampleBigram();
  return m;
}

// The file a fuzz input replaces.
inline std::string FileName(uint8_t selector) {
  if (IsTransformer(selector)) return (selector & 1) != 0 ? "dec" : "enc";
  static const char* const kFiles[] = {"enc", "init", "step"};
  return kFiles[selector % 3];
}

inline std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> Handle(
    const std::vector<uint8_t>& bytes) {
  return std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
      std::string(bytes.begin(), bytes.end()));
}

inline ResourceMap Handles(uint8_t selector) {
  if (IsTransformer(selector)) {
    tools::TransformerTestModel m;
    m.num_layers = 2;
    m.source_weights = {0.0f, 0.2f, 0.3f};
    m.bigram = tools::WorkedExampleBigram();
    return {{"enc", Handle(m.Encoder())}, {"dec", Handle(m.Decoder())}};
  }
  const tools::HybridTestModel m = TestModel(IsBatchMajor(selector));
  return {{"enc", Handle(m.Encoder())},
          {"init", Handle(m.DecoderInit())},
          {"step", Handle(m.DecoderStep())}};
}

inline HybridModelParams Params(uint8_t selector) {
  HybridModelParams p;
  p.mutable_inference_params()->set_encoder_without_output_paddings(IsBatchMajor(selector));
  ProcessInferenceParams(p.mutable_inference_params());
  DecoderParams* d = p.mutable_decoder_params();
  d->set_target_seq_len_fixed(4);
  d->mutable_beam_search_params()->set_start_id(3);
  d->mutable_beam_search_params()->set_eos_margin(10.0f);
  if (IsTransformer(selector)) {
    p.set_transformer(true);
    (*p.mutable_method_files())["encode"] = "enc";
    (*p.mutable_method_files())["decode_step"] = "dec";
    d->mutable_beam_search_params()->set_beam_size(1);
  } else {
    (*p.mutable_method_files())["encoder_0"] = "enc";
    (*p.mutable_method_files())["decoder_init_0"] = "init";
    (*p.mutable_method_files())["decoder_step_0"] = "step";
    d->mutable_beam_search_params()->set_beam_size(2);
  }
  return p;
}

}  // namespace fuzz
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_FUZZ_TFLITE_MODEL_FUZZ_SETUP_H_
