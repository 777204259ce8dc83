// Loads arbitrary bytes as a pipeline file and every executable of it on the
// TensorFlow Lite driver (the variants' models, buffer references and edge
// indices), then dispatches each variant of what loads once on zeroed
// buffers of modest size. Any input must end in a refusal or a completed run:
// never a crash, a read outside the bytes or the buffers, or an endless loop.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"
#include "tolvane/device/inference/pipeline_file.h"

namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a fuzz target of the runtime

constexpr int32_t kMaxElements = 1 << 16;

// Zeroed buffers for the edges, or an empty list when one is too large or of
// unknown size.
std::vector<std::shared_ptr<Buffer>> Buffers(DeviceDriver* driver,
                                             const std::vector<TensorAttr>& attrs) {
  std::vector<std::shared_ptr<Buffer>> buffers;
  for (const TensorAttr& attr : attrs) {
    if (!attr.is_shape_complete() || attr.element_count() > kMaxElements) return {};
    auto buffer =
        driver->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch,
                                      attr.element_count() * DataTypeSize(attr.data_type));
    if (!buffer.ok()) return {};
    buffers.push_back(*std::move(buffer));
  }
  return buffers;
}

std::vector<BufferBinding> Bindings(const std::vector<std::shared_ptr<Buffer>>& buffers,
                                    const std::vector<TensorAttr>& attrs) {
  std::vector<BufferBinding> bindings;
  for (size_t i = 0; i < buffers.size(); ++i) bindings.push_back({buffers[i].get(), attrs[i]});
  return bindings;
}

}  // namespace

// TensorFlow Lite's library allocates one byte at start-up that it never
// frees; it is not a leak of any input.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_GLOBAL__sub_I_nnapi_plugin.cc\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In 16-aligned storage, as files are loaded.
  std::vector<uint64_t> words(size / 8 + 2);
  if (size != 0) std::memcpy(words.data(), data, size);
  auto file =
      WrapPipelineBuffer(absl::MakeConstSpan(reinterpret_cast<const uint8_t*>(words.data()), size));
  if (!file.ok() || (*file)->root()->executables() == nullptr) return 0;

  static const auto* resolver =
      new std::shared_ptr<tflite::OpResolver>(driver::tflite::test_pipelines::MakeResolver());
  driver::tflite::TfliteDriver driver(*resolver, 1);
  for (const ExecutableDef* def : *(*file)->root()->executables()) {
    if (!Target::FromDef(def->target()).ok()) continue;
    auto executable = driver.LoadExecutable(ExecutableFile::Create(def, {}), {});
    if (!executable.ok()) continue;
    const auto& variants = (*executable)->variants();
    for (size_t v = 0; v < variants.size(); ++v) {
      const auto inputs = Buffers(&driver, variants[v].input_attrs);
      const auto outputs = Buffers(&driver, variants[v].output_attrs);
      if (inputs.size() != variants[v].input_attrs.size() ||
          outputs.size() != variants[v].output_attrs.size()) {
        continue;
      }
      const std::vector<BufferBinding> in = Bindings(inputs, variants[v].input_attrs);
      const std::vector<BufferBinding> out = Bindings(outputs, variants[v].output_attrs);
      DeviceQueue::DispatchRequest request;
      request.executable = executable->get();
      request.variant = static_cast<int32_t>(v);
      request.input_buffers = in;
      request.output_buffers = out;
      driver.dispatch_queues()[0]->Dispatch(request).IgnoreError();
    }
  }
  return 0;
}
