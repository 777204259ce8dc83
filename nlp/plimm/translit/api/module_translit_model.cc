/*
 * Passes romanizer calls on to an engine made by a separately loaded module. Load must succeed
 * first: engine_ stays null until then, and both answer methods return empty results.
 */
#include "nlp/plimm/translit/api/module_translit_model.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "util/module/module.h"

namespace translit {
namespace api {

// The struct is copied but its strings are not, so entry and what must outlive this object.
ModuleTranslitModel::ModuleTranslitModel(const TranslitModule& module,
                                         absl::string_view language,
                                         const TranslitModelConfig& config,
                                         absl::string_view rapid_response, int top_k,
                                         absl::string_view service, std::string module_path)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/true),
      module_(module),
      module_path_(std::move(module_path)) {}

ModuleTranslitModel::~ModuleTranslitModel() = default;

absl::Status ModuleTranslitModel::Load() {
  // Dropped first, so a failed reload leaves no engine instead of the previous one.
  engine_.reset();
  // When the module's engine answers the rules, it parses them (and fails on
  // them); parsed here as well, they would make this side cut the text
  // before the engine sees it.
  if (!module_.engine_answers_rules) {
    if (absl::Status rules = TranslitModelInterface::Load(); !rules.ok()) return rules;
  }
  absl::StatusOr<void*> entry = util::ModuleEntry(module_path_, module_.entry, module_.what);
  if (!entry.ok()) return entry.status();
  // Nothing checks the symbol's type, so the module's entry must have exactly this signature.
  // Ownership is taken at once, so the early returns below free the engine.
  std::unique_ptr<TranslitModelInterface> engine(reinterpret_cast<TranslitModuleEntry>(*entry)(
      language_, config_, rapid_response_, top_k_, service_));
  if (engine == nullptr) {
    return absl::FailedPreconditionError(absl::StrCat(module_.what, " module made no engine"));
  }
  if (absl::Status loaded = engine->Load(); !loaded.ok()) return loaded;
  // Stored only once loaded, so a half-ready engine never answers.
  engine_ = std::move(engine);
  return absl::OkStatus();
}

std::vector<std::pair<std::string, float>> ModuleTranslitModel::GetTopKTransliterations(
    absl::string_view text) const {
  if (engine_ == nullptr) return {};
  return engine_->GetTopKTransliterations(text);
}

std::string ModuleTranslitModel::ApplyModel(absl::string_view text) const {
  if (engine_ == nullptr) return std::string();
  // An engine that answers rules needs its full path; otherwise the rules are handled on this side
  // and only its model is applied.
  return module_.engine_answers_rules ? engine_->GetTransliteration(text)
                                      : engine_->ApplyModel(text);
}

}  // namespace api
}  // namespace translit
