#include "nlp/plimm/translit/fst/fst_translit_module.h"

#include <utility>

#include "util/module/module.h"

namespace translit {
namespace api {

ModuleFstTranslitModel::ModuleFstTranslitModel(absl::string_view language,
                                               const TranslitModelConfig& config,
                                               absl::string_view rapid_response, int top_k,
                                               absl::string_view service, std::string module_path)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/true),
      module_path_(std::move(module_path)) {}

ModuleFstTranslitModel::~ModuleFstTranslitModel() = default;

absl::Status ModuleFstTranslitModel::Load() {
  engine_.reset();
  if (absl::Status rules = TranslitModelInterface::Load(); !rules.ok()) return rules;
  absl::StatusOr<void*> entry =
      util::ModuleEntry(module_path_, kFstTranslitModuleEntry, "Finite-state romanizer");
  if (!entry.ok()) return entry.status();
  std::unique_ptr<TranslitModelInterface> engine(reinterpret_cast<FstTranslitModuleEntry>(*entry)(
      language_, config_, rapid_response_, top_k_, service_));
  if (engine == nullptr) {
    return absl::FailedPreconditionError("Finite-state romanizer module made no engine");
  }
  if (absl::Status loaded = engine->Load(); !loaded.ok()) return loaded;
  engine_ = std::move(engine);
  return absl::OkStatus();
}

std::vector<std::pair<std::string, float>> ModuleFstTranslitModel::GetTopKTransliterations(
    absl::string_view text) const {
  if (engine_ == nullptr) return {};
  return engine_->GetTopKTransliterations(text);
}

std::string ModuleFstTranslitModel::ApplyModel(absl::string_view text) const {
  return engine_ == nullptr ? std::string() : engine_->ApplyModel(text);
}

namespace {

const TranslitModelInterfaceRegisterer kRegisterer(
    "FSTTranslitModel",
    [](absl::string_view language, const TranslitModelConfig& config,
       absl::string_view rapid_response, int top_k, absl::string_view service) {
      return std::unique_ptr<TranslitModelInterface>(std::make_unique<ModuleFstTranslitModel>(
          language, config, rapid_response, top_k, service,
          util::ModulePathBesideProgram(kFstTranslitModuleName)));
    },
    __FILE__);

}  // namespace
}  // namespace api
}  // namespace translit
