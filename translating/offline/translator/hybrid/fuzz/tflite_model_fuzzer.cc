// Loads a hybrid or transformer model one of whose files (chosen by the
// first byte, see tflite_model_fuzz_setup.h) is the fuzz input and, when it
// loads, decodes two batches: a model file from a package must give an
// error, never a crash or a read out of bounds in the runners.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tolvane/device/mt/embedded/file_handle.h"
#include "translating/offline/translator/hybrid/fuzz/tflite_model_fuzz_setup.h"
#include "translating/offline/translator/hybrid/model.h"
#include "translating/offline/translator/transformer/vexa/model.h"

// TensorFlow Lite's own start-up registrations are never freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtensorflow-lite\n"; }

// The runners keep up to six interpreters (three files, two batch shapes),
// and the sanitizer keeps freed memory for a while: at the app's budget of
// 1 GiB each, one damaged model could reserve more than the fuzzer's own
// memory limit (2 GiB) and stop the run. The test models need a few
// kilobytes, so a budget of 128 MiB each refuses the same inputs for the
// same reason and leaves room for the rest.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  translating::offline::translator::hybrid::SetMaxAllocatedBytes(int64_t{128} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace translator = translating::offline::translator;
  namespace fuzz = translator::hybrid::fuzz;
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  translator::hybrid::ResourceMap handles = fuzz::Handles(selector);
  handles[fuzz::FileName(selector)] =
      std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
          std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const auto params = fuzz::Params(selector);
  auto model = fuzz::IsTransformer(selector)
                   ? translator::transformer::Model::Create(handles, params)
                   : translator::hybrid::Model::Create(handles, params);
  if (!model.ok()) return 0;
  // Two batches of different shapes: a runner must not reuse an
  // interpreter the first one left broken.
  tolvane::device::mt::embedded::Batch batch(3, 2, false, false);
  batch.AddSequence({"a", "b"}, {1, 2});
  tolvane::device::mt::embedded::Batch longer(4, 1, false, false);
  longer.AddSequence({"a", "b", "a", "b"}, {1, 2, 1, 2});
  for (const auto* b : {&batch, &longer}) {
    translator::hybrid::DecodedRows out;
    (*model)->Run(*b, &out).IgnoreError();
  }
  return 0;
}
