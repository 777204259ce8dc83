// Creates a session from arbitrary bytes the way a model's pipelines are
// opened from its file bytes, on fake drivers registered as "fake" and
// "tflite", then records a whole run and the packing and unpacking of its
// state. Any input must end in a refusal or recorded work: never a crash, a
// read outside a buffer or an endless loop.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/inference_session_encoder.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/mt/embedded/pipeline_ref.pb.h"
#include "tools/pipeline/fake_device_driver.h"

namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a fuzz target of the runtime

// Sessions allocate every edge up front; keep the fuzzer's memory small.
constexpr int64_t kMaxElements = 1 << 16;

bool SmallEnough(const PipelineDef& pipeline) {
  if (pipeline.executables() == nullptr) return true;
  int64_t total = 0;
  for (const ExecutableDef* executable : *pipeline.executables()) {
    if (executable == nullptr || executable->variants() == nullptr) continue;
    for (const ExecutableVariantDef* variant : *executable->variants()) {
      if (variant == nullptr) continue;
      for (const auto* edges : {variant->inputs(), variant->outputs()}) {
        if (edges == nullptr) continue;
        for (const ExecutableEdgeDef* edge : *edges) {
          if (edge == nullptr || edge->attr() == nullptr) continue;
          total += std::max(TensorAttr(*edge->attr()).element_count(), 1);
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
  for (const char* name : {"fake", "tflite"}) {
    tools::FakeDriverOptions options;
    options.name = name;
    options.host_visible_memory = true;
    tools::RegisterFakeDriver(DeviceDriverRegistry::Get(), options).IgnoreError();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In 16-aligned storage, as files are loaded.
  std::vector<uint64_t> words(size / 8 + 2);
  if (size != 0) std::memcpy(words.data(), data, size);
  const absl::Span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(words.data()), size);
  {
    auto probe = WrapPipelineBuffer(bytes);
    if (!probe.ok() || !SmallEnough(*(*probe)->root())) return 0;
  }
  PipelineRef ref;
  ref.set_name("p");
  ref.set_file("p.tvp");
  const PipelineRef* refs[] = {&ref};
  const absl::flat_hash_map<std::string, absl::Span<const uint8_t>> files = {{"p.tvp", bytes}};
  auto manager = std::make_shared<DeviceManager>();
  std::unique_ptr<InferenceSessionEncoder> session;
  const SessionRequest requests[] = {{"p", &session}};
  if (!CreatePipelineSessionEncoders(manager, files, refs, requests).ok()) return 0;
  CommandEncoder encoder;
  session->EncodeRun(&encoder).IgnoreError();
  auto packed = session->EncodePackState(&encoder);
  if (packed.ok()) session->EncodeBeginWithPackedState(&encoder, *packed).IgnoreError();
  encoder.DebugString();
  return 0;
}
