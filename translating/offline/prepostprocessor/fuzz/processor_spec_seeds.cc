// Writes seed "processor_spec.pb" files for the pre/post-processor fuzz
// target into the directory named by the first argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace {

using translating::offline::prepostprocessor::PrePostProcessorSpec;

PrePostProcessorSpec Spec(const std::vector<std::string>& components,
                          const std::vector<std::vector<std::string>>& configs) {
  PrePostProcessorSpec spec;
  spec.add_source_languages("en");
  spec.add_target_languages("de");
  for (const std::string& component : components) spec.add_preproc_components(component);
  for (const std::vector<std::string>& config : configs) {
    PrePostProcessorSpec::Config* c = spec.add_configs();
    c->set_source_language(config[0]);
    c->set_target_language(config[1]);
    for (size_t i = 2; i < config.size(); ++i) c->add_preproc_source_todos(config[i]);
  }
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::vector<std::string> components = {
      "PreprocAddTrgLangToken/trg", "PreprocLowercaser/lc",
      "PreprocAddPeriod/period:max_sent_len=30:mode=annotate"};
  const std::vector<std::pair<std::string, PrePostProcessorSpec>> seeds = {
      {"empty.pb", PrePostProcessorSpec()},
      {"pair_and_default.pb",
       Spec(components, {{"en", "de", "trg", "lc", "period"}, {"", "", "lc"}})},
      {"default_only.pb", Spec(components, {{"", "", "trg"}})},
  };
  for (const auto& [name, spec] : seeds) {
    const std::string bytes = spec.SerializeAsString();
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
