// Reads arbitrary bytes as "processor_spec.pb", builds the pre/post-processor
// from whatever parses and runs every configuration (at most eight) over a
// fixed text in both directions: any input must end in a refusal or in
// complete results, never in a crash, a failed check or a read outside the
// bytes.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "translating/offline/prepostprocessor/prepostprocessor.h"

namespace {

namespace pp = translating::offline::prepostprocessor;

constexpr int kMaxConfigs = 8;
constexpr char kText[] = "The old cat sat on the mat, and then\tit slept. Hallo Welt";

void Run(const pp::PrePostProcessor& processor, const std::string& source,
         const std::string& target) {
  processor.Preprocess(source, target, kText).IgnoreError();
  for (const bool period : {false, true}) {
    processor.Postprocess(source, target, kText, "Hallo , Welt .", period).IgnoreError();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::StatusOr<pp::PrePostProcessorSpec> spec =
      pp::ParsePrePostProcessorSpec(absl::string_view(reinterpret_cast<const char*>(data), size));
  if (!spec.ok()) return 0;
  const absl::StatusOr<std::unique_ptr<pp::PrePostProcessor>> processor =
      pp::PrePostProcessor::Create(*spec, /*skip_postprocessing=*/size % 2 == 1);
  if (!processor.ok()) return 0;
  Run(**processor, "en", "de");
  for (int i = 0; i < spec->configs_size() && i < kMaxConfigs; ++i) {
    Run(**processor, spec->configs(i).source_language(), spec->configs(i).target_language());
  }
  return 0;
}
