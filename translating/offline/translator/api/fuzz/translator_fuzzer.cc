// Reads arbitrary bytes as a neural model package's two settings files,
// creates the offline translator over fixed, valid model files (hybrid,
// transformer and runtime-based runners, WordPiece files) and translates a
// fixed text in every pair it supports: any input must end in a refusal or
// in complete results, never in a crash, a failed check or a read outside
// the bytes.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "translating/offline/translator/api/fuzz/translator_input.h"
#include "translating/offline/translator/api/translator.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

namespace {

namespace tr = translating::offline::translator;

constexpr int kMaxPairs = 4;
constexpr char kText[] = "the a the. The cat, a dog";

const tr::ResourceMap& Files() {
  static const tr::ResourceMap* const files = [] {
    auto* map = new tr::ResourceMap;
    auto add = [map](const std::string& name, const std::string& bytes) {
      (*map)[name] = std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(bytes);
    };
    for (bool transformer : {false, true}) {
      for (const auto& [name, bytes] :
           fuzz_translator::WordPiecePackage(transformer).ModelFiles()) {
        add(name, bytes);
      }
    }
    for (const auto& [name, bytes] : fuzz_translator::RuntimeModel().Files()) {
      add(name, std::string(bytes.begin(), bytes.end()));
    }
    return map;
  }();
  return *files;
}

}  // namespace

// TensorFlow Lite's start-up registrations are never freed; they are not
// leaks of any input.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtensorflow-lite\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  tr::tnmtv2::RegisterTfliteDriver(1);
  Files();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  absl::string_view model_bytes;
  absl::string_view processor_bytes;
  if (!fuzz_translator::Split(absl::string_view(reinterpret_cast<const char*>(data), size),
                              &model_bytes, &processor_bytes)) {
    return 0;
  }
  tr::TranslationModelSpec model_spec;
  tr::PrePostProcessorSpec processor_spec;
  if (!model_spec.ParseFromArray(model_bytes.data(), static_cast<int>(model_bytes.size())) ||
      !processor_spec.ParseFromArray(processor_bytes.data(),
                                     static_cast<int>(processor_bytes.size()))) {
    return 0;
  }
  const int workers = size % 3 == 0 ? 2 : 1;
  absl::StatusOr<std::unique_ptr<tr::Translator>> translator =
      tr::Translator::Create(model_spec, processor_spec, Files(), "", workers);
  if (!translator.ok()) return 0;
  const std::vector<absl::string_view> texts = {kText, "", "a"};
  for (int i = 0; i < model_spec.source_languages_size() && i < kMaxPairs; ++i) {
    for (int j = 0; j < model_spec.target_languages_size() && j < kMaxPairs; ++j) {
      (*translator)
          ->Translate(model_spec.source_languages(i), model_spec.target_languages(j), texts)
          .IgnoreError();
    }
  }
  return 0;
}
