// The program's side of a romanizer engine built as a module of its own
// beside the program (see util/module/module.h): Load loads the module on
// first need and has its entry make the engine with the same language,
// files, rules and bounds, then loads it; the answers are the module
// engine's. A module that cannot be loaded fails Load with
// FailedPrecondition; an engine that does not load fails it with the
// engine's own error.
#ifndef NLP_PLIMM_TRANSLIT_API_MODULE_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_API_MODULE_TRANSLIT_MODEL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

// A module's entry: a new engine (owned by the caller) made with the
// arguments of the engine's constructor; it is not loaded yet.
using TranslitModuleEntry = TranslitModelInterface* (*)(absl::string_view language,
                                                        const TranslitModelConfig& config,
                                                        absl::string_view rapid_response,
                                                        int top_k, absl::string_view service);

// What one module is.
struct TranslitModule {
  const char* entry;  // the entry's symbol
  const char* what;   // names the romanizer in errors ("HMM romanizer")
  // Whether the module's engine gets every text whole and answers the
  // rapid-response rules itself; else this side parses the rules, answers
  // them and hands the module's engine the pieces between them.
  bool engine_answers_rules;
};

class ModuleTranslitModel : public TranslitModelInterface {
 public:
  // `module_path`: the module's absolute path (by default beside the
  // program).
  ModuleTranslitModel(const TranslitModule& module, absl::string_view language,
                      const TranslitModelConfig& config, absl::string_view rapid_response,
                      int top_k, absl::string_view service, std::string module_path);
  ~ModuleTranslitModel() override;

  absl::Status Load() override;
  // Those of the module's engine; none before a successful Load.
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  // Empty before a successful Load.
  std::string ApplyModel(absl::string_view text) const override;

 private:
  const TranslitModule module_;
  const std::string module_path_;
  std::unique_ptr<TranslitModelInterface> engine_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_MODULE_TRANSLIT_MODEL_H_
