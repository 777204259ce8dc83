/*
 * Registers, during static initialization, a factory under "HMMTranslitModel" whose products leave
 * the romanizing to the module instead of linking the engine into the program.
 */
#include "nlp/plimm/translit/hmm/hmm_translit_module.h"

#include <memory>

#include "util/module/module.h"

namespace translit {
namespace api {

namespace {

const TranslitModelInterfaceRegisterer kRegisterer(
    "HMMTranslitModel",
    [](absl::string_view language, const TranslitModelConfig& config,
       absl::string_view rapid_response, int top_k, absl::string_view service) {
      // When no module path can be worked out, an empty one is passed on.
      return std::unique_ptr<TranslitModelInterface>(std::make_unique<ModuleHMMTranslitModel>(
          language, config, rapid_response, top_k, service,
          util::ProgramModulePath(kHMMTranslitModuleName).value_or("")));
    },
    __FILE__);

}  // namespace
}  // namespace api
}  // namespace translit
