// The finite-state romanizer engine as a module of its own,
// "translation-translit-fst.so" beside the program (see
// util/module/module.h): only languages romanized by finite-state models
// need OpenFst, which a program that links the engine maps and relocates at
// every start.
//
// The program links the loader, which registers itself as
// "FSTTranslitModel" (link it whole, and not together with the engine's own
// library, which registers the same name). Its engine answers rapid-response
// rules itself and hands every other piece to the module's engine, created
// and loaded with the same language, files, rules and bounds by Load. A
// module that cannot be loaded fails Load with FailedPrecondition.
#ifndef NLP_PLIMM_TRANSLIT_FST_FST_TRANSLIT_MODULE_H_
#define NLP_PLIMM_TRANSLIT_FST_FST_TRANSLIT_MODULE_H_

#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/module_translit_model.h"

namespace translit {
namespace api {

inline constexpr char kFstTranslitModuleName[] = "translation-translit-fst.so";
inline constexpr TranslitModule kFstTranslitModule = {
    "TranslationNewFstTranslitModel", "Finite-state romanizer", /*engine_answers_rules=*/false};

class ModuleFstTranslitModel : public ModuleTranslitModel {
 public:
  ModuleFstTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                         absl::string_view rapid_response, int top_k, absl::string_view service,
                         std::string module_path)
      : ModuleTranslitModel(kFstTranslitModule, language, config, rapid_response, top_k,
                            service, std::move(module_path)) {}
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_FST_FST_TRANSLIT_MODULE_H_
