// Loads arbitrary bytes as a pipeline file and, when they load, reads every
// table the runtime reads: targets, executables with their variants' edge
// attributes (as a driver loads them), state edges, code blobs and constant
// buffers, and host tensors for the edges of modest size. Any input must end
// in a refusal or complete reads: never a crash, a read outside the bytes or
// an endless loop.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "tolvane/device/inference/device_executable.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/inference/tensor.h"
#include "tools/pipeline/fake_device_driver.h"

namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a fuzz target of the runtime

void ReadEdges(const std::vector<TensorAttr>& attrs) {
  for (const TensorAttr& attr : attrs) {
    std::ostringstream json;
    attr.SerializeDebugJson(json);
    attr.CalculateOffset(std::vector<int>(attr.shape.rank, 0)).IgnoreError();
    attr.shape.ResolveAxis(-1).IgnoreError();
    if (attr.is_shape_complete() && attr.element_count() <= 4096) {
      auto tensor = Tensor::Allocate(attr);
      if (!tensor.ok()) continue;
      (*tensor)->Fill(0, SIZE_MAX, ScalarValue(attr.data_type, attr.qparams, 1.5f)).IgnoreError();
      std::vector<float> values;
      (*tensor)->ReadDequantized(&values).IgnoreError();
      (*tensor)->SummarizeDequantizedValue(16);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In 16-aligned storage, as files are loaded.
  std::vector<uint64_t> words(size / 8 + 2);
  if (size != 0) std::memcpy(words.data(), data, size);
  auto file = WrapPipelineBuffer(
      absl::MakeConstSpan(reinterpret_cast<const uint8_t*>(words.data()), size));
  if (!file.ok()) return 0;
  const PipelineDef* pipeline = (*file)->root();
  if (pipeline->executables() == nullptr) return 0;
  tools::FakeDeviceDriver driver;
  for (const ExecutableDef* def : *pipeline->executables()) {
    if (!Target::FromDef(def->target()).ok()) continue;
    DeviceExecutable executable(&driver, ExecutableFile::Create(def, {}));
    executable.target().ToString();
    for (const DeviceExecutable::Variant& variant : executable.variants()) {
      ReadEdges(variant.input_attrs);
      ReadEdges(variant.output_attrs);
      if (variant.def->state_edges() != nullptr) {
        for (const ExecutableStateEdgeDef* edge : *variant.def->state_edges()) {
          if (edge->input() != nullptr) edge->input()->str();
          if (edge->output() != nullptr) edge->output()->str();
        }
      }
      if (variant.def->blob() != nullptr && variant.def->blob()->data() != nullptr) {
        variant.def->blob()->data()->size();
      }
    }
    driver.LoadExecutable(ExecutableFile::Create(def, {}), {}).IgnoreError();
  }
  return 0;
}
