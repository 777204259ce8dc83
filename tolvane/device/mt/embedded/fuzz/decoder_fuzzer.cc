// Loads the runtime-based step decoder with one of its three pipelines
// replaced by arbitrary bytes (the first byte picks which: init, embedding or
// step; the rest is the file) and the other two from the fuzz model
// (decoder_fuzz_model.h, on the fake device), then decodes a small batch.
// Any input must end in a refusal or a decode: never a crash, a read or
// write outside a tensor, or an endless loop. The decoder's own checks of
// what the pipelines give (fetch sizes, state shapes, the init state's rows)
// are what this reaches beyond the session fuzzer.
#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/inference/tensor.h"
#include "tolvane/device/mt/embedded/decoder.h"
#include "tolvane/device/mt/embedded/fuzz/decoder_fuzz_model.h"
#include "tools/pipeline/fake_device_driver.h"

namespace {

using namespace ::tolvane::device;  // NOLINT: a fuzz target of the decoder

// Sessions allocate every edge up front; keep the fuzzer's memory small.
constexpr int64_t kMaxElements = 1 << 16;

bool SmallEnough(const inference::PipelineDef& pipeline) {
  if (pipeline.executables() == nullptr) return true;
  int64_t total = 0;
  for (const inference::ExecutableDef* executable : *pipeline.executables()) {
    if (executable == nullptr || executable->variants() == nullptr) continue;
    for (const inference::ExecutableVariantDef* variant : *executable->variants()) {
      if (variant == nullptr) continue;
      for (const auto* edges : {variant->inputs(), variant->outputs()}) {
        if (edges == nullptr) continue;
        for (const inference::ExecutableEdgeDef* edge : *edges) {
          if (edge == nullptr || edge->attr() == nullptr) continue;
          total += std::max(inference::TensorAttr(*edge->attr()).element_count(), 1);
          if (total > kMaxElements) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  tools::FakeDriverOptions options;
  options.name = "fake";
  options.host_visible_memory = true;
  tools::RegisterFakeDriver(inference::DeviceDriverRegistry::Get(), options).IgnoreError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string replaced = mt::embedded::fuzz::DecoderPipelineNames()[data[0] % 3];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    // In 16-aligned storage, as files are loaded.
    std::vector<uint64_t> words(bytes.size() / 8 + 2);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    auto probe = inference::WrapPipelineBuffer(absl::Span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(words.data()), bytes.size()));
    if (probe.ok() && !SmallEnough(*(*probe)->root())) return 0;
  }
  const mt::embedded::fuzz::DecoderFuzzModel& model = mt::embedded::fuzz::GetDecoderFuzzModel();
  mt::embedded::ResourceMap files = model.files;
  files[replaced + ".tvp"] = std::make_shared<mt::embedded::StringFileHandle>(bytes);
  auto decoder = mt::embedded::Decoder::Create(std::make_shared<inference::Scheduler>(),
                                               model.spec, files);
  if (!decoder.ok()) return 0;
  auto encodings = (*decoder)->DescribeProjectedEncodingsTensor();
  if (!encodings.ok() || encodings->element_count() > kMaxElements) return 0;
  auto tensor = (*decoder)->CreateProjectedEncodingsTensor(
      std::vector<float>(encodings->element_count(), 0.5f));
  if (!tensor.ok()) return 0;
  std::vector<std::vector<mt::embedded::DecodedSequence>> out;
  (*decoder)->Run(model.batch, **tensor, &out).IgnoreError();
  return 0;
}
