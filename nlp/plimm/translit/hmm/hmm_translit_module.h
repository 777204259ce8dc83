// The HMM romanizer engine as a module of its own,
// "translation-translit-hmm.so" beside the program (see
// util/module/module.h): only Korean and Chinese are romanized by it, and
// the input engine it drives (its storage, decoders and transliteration
// front end) would otherwise be mapped and relocated at every start of a
// program that links it.
//
// The program links the loader, which registers itself as
// "HMMTranslitModel" (link it whole, and not together with the engine's own
// library, which registers the same name). Load loads the module on first
// need and has it make and load the engine with the same language, files,
// rules and bounds; every text then goes to the module's engine whole, which
// romanizes it as the engine linked into the program would. A module that
// cannot be loaded fails Load with FailedPrecondition; an engine that does
// not load fails it with the engine's own error.
//
// The module carries its own abseil: a program that links the input
// engine's storage over abseil's shared libraries must not load it (both
// would define the storage's command-line flag in the one shared registry).
#ifndef NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODULE_H_
#define NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODULE_H_

#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/module_translit_model.h"

namespace translit {
namespace api {

inline constexpr char kHMMTranslitModuleName[] = "translation-translit-hmm.so";
inline constexpr TranslitModule kHMMTranslitModule = {
    "TranslationNewHMMTranslitModel", "HMM romanizer", /*engine_answers_rules=*/true};

class ModuleHMMTranslitModel : public ModuleTranslitModel {
 public:
  ModuleHMMTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                         absl::string_view rapid_response, int top_k, absl::string_view service,
                         std::string module_path)
      : ModuleTranslitModel(kHMMTranslitModule, language, config, rapid_response, top_k,
                            service, std::move(module_path)) {}
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODULE_H_
