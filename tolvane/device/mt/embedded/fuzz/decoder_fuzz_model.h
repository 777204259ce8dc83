// The model that the decoder fuzz target and its seed writer share: the
// decoder pipelines of the runtime test model (tools/pipeline/
// nmt_test_pipelines.h) with their edges, shapes and state edges, but run by
// the fake device "fake" (every executable copies its inputs through), so
// that fuzzing reaches the sessions and the decoder rather than the
// TensorFlow Lite models inside; and a batch of two sequences for it.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_FUZZ_DECODER_FUZZ_MODEL_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_FUZZ_DECODER_FUZZ_MODEL_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "tools/tflite/nmt_test_models.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace fuzz {

// Indexed by the first byte of a fuzz input (mod 3).
inline std::array<std::string, 3> DecoderPipelineNames() {
  return {"decoder_init_0", "decoder_step_embed_ids_0", "decoder_step_0"};
}

struct DecoderFuzzModel {
  tools::RuntimeTestModel model;
  TranslationModelSpec spec;
  ResourceMap files;
  Batch batch{4, 2, false, true};
};

inline const DecoderFuzzModel& GetDecoderFuzzModel() {
  static const DecoderFuzzModel* fuzz_model = [] {
    auto* m = new DecoderFuzzModel;
    m->model.bigram = tools::WorkedExampleBigram();
    m->spec = m->model.Spec();
    for (tools::Pipeline pipeline :
         {m->model.DecoderInit(), m->model.DecoderEmbed(), m->model.DecoderStep()}) {
      for (tools::PipelineExecutable& executable : pipeline.executables) {
        executable.target->device_type = "fake";
        for (tools::PipelineVariant& variant : executable.variants) {
          variant.blob = tools::PipelineBlob{"fake_identity", {}, ""};
        }
      }
      const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
      m->files[tools::RuntimeTestFile(pipeline.name)] =
          std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
    }
    m->batch.AddSequence({"a", "b", "."}, {1, 2, 0});
    m->batch.AddSequence({"b", "."}, {2, 0});
    return m;
  }();
  return *fuzz_model;
}

}  // namespace fuzz
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_FUZZ_DECODER_FUZZ_MODEL_H_
