/*
 * Registers, during static initialization, a factory that lets callers create the module-backed
 * romanizer by name.
 */
#include "nlp/plimm/translit/fst/fst_translit_module.h"

#include <memory>

#include "util/module/module.h"

namespace translit {
namespace api {

namespace {

const TranslitModelInterfaceRegisterer kRegisterer(
    "FSTTranslitModel",
    [](absl::string_view language, const TranslitModelConfig& config,
       absl::string_view rapid_response, int top_k, absl::string_view service) {
      // Without a resolved module path the model is still built, with an empty path, so creation
      // itself reports no error.
      return std::unique_ptr<TranslitModelInterface>(std::make_unique<ModuleFstTranslitModel>(
          language, config, rapid_response, top_k, service,
          util::ProgramModulePath(kFstTranslitModuleName).value_or("")));
    },
    __FILE__);

}  // namespace
}  // namespace api
}  // namespace translit
