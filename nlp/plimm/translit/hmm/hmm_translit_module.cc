#include "nlp/plimm/translit/hmm/hmm_translit_module.h"

#include <utility>

#include "util/module/module.h"

namespace translit {
namespace api {

ModuleHMMTranslitModel::ModuleHMMTranslitModel(absl::string_view language,
                                               const TranslitModelConfig& config,
                                               absl::string_view rapid_response, int top_k,
                                               absl::string_view service, std::string module_path)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/true),
      module_path_(std::move(module_path)) {}

ModuleHMMTranslitModel::~ModuleHMMTranslitModel() = default;

absl::Status ModuleHMMTranslitModel::Load() {
  // The rules are the module engine's: it parses them (and fails on them)
  // and answers them in the text it is given whole. Parsed here as well,
  // they would make this side cut the text before the engine sees it.
  engine_.reset();
  absl::StatusOr<void*> entry =
      util::ModuleEntry(module_path_, kHMMTranslitModuleEntry, "HMM romanizer");
  if (!entry.ok()) return entry.status();
  std::unique_ptr<TranslitModelInterface> engine(reinterpret_cast<HMMTranslitModuleEntry>(*entry)(
      language_, config_, rapid_response_, top_k_, service_));
  if (engine == nullptr) {
    return absl::FailedPreconditionError("HMM romanizer module made no engine");
  }
  if (absl::Status loaded = engine->Load(); !loaded.ok()) return loaded;
  engine_ = std::move(engine);
  return absl::OkStatus();
}

std::vector<std::pair<std::string, float>> ModuleHMMTranslitModel::GetTopKTransliterations(
    absl::string_view text) const {
  if (engine_ == nullptr) return {};
  return engine_->GetTopKTransliterations(text);
}

std::string ModuleHMMTranslitModel::ApplyModel(absl::string_view text) const {
  return engine_ == nullptr ? std::string() : engine_->GetTransliteration(text);
}

namespace {

const TranslitModelInterfaceRegisterer kRegisterer(
    "HMMTranslitModel",
    [](absl::string_view language, const TranslitModelConfig& config,
       absl::string_view rapid_response, int top_k, absl::string_view service) {
      return std::unique_ptr<TranslitModelInterface>(std::make_unique<ModuleHMMTranslitModel>(
          language, config, rapid_response, top_k, service,
          util::ModulePathBesideProgram(kHMMTranslitModuleName)));
    },
    __FILE__);

}  // namespace
}  // namespace api
}  // namespace translit
