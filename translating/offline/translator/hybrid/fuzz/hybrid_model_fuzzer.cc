// Loads a hybrid model whose encoder, init or step model (chosen by the
// first byte) is the fuzz input and, when it loads, decodes one batch: a
// model file from a package must give an error, never a crash or a read
// out of bounds in the runner.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tolvane/device/mt/embedded/file_handle.h"
#include "translating/offline/translator/hybrid/fuzz/hybrid_model_fuzz_setup.h"
#include "translating/offline/translator/hybrid/model.h"

// TensorFlow Lite's own start-up registrations are never freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtensorflow-lite\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace hybrid = translating::offline::translator::hybrid;
  if (size < 1) return 0;
  const bool batch_major = (data[0] & 4) == 0;
  hybrid::ResourceMap handles = hybrid::fuzz::Handles(batch_major);
  const std::string file = hybrid::fuzz::FileName(data[0]);
  handles[file] = std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
      std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  auto model = hybrid::Model::Create(handles, hybrid::fuzz::Params(batch_major));
  if (!model.ok()) return 0;
  tolvane::device::mt::embedded::Batch batch(3, 2, false, false);
  batch.AddSequence({"a", "b"}, {1, 2});
  hybrid::DecodedRows out;
  (*model)->Run(batch, &out).IgnoreError();
  return 0;
}
