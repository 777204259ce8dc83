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

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

inline constexpr char kFstTranslitModuleName[] = "translation-translit-fst.so";
// The module's entry: a new engine (owned by the caller) made with the
// arguments of the engine's constructor; it is not loaded yet.
inline constexpr char kFstTranslitModuleEntry[] = "TranslationNewFstTranslitModel";
using FstTranslitModuleEntry = TranslitModelInterface* (*)(absl::string_view language,
                                                          const TranslitModelConfig& config,
                                                          absl::string_view rapid_response,
                                                          int top_k, absl::string_view service);

class ModuleFstTranslitModel : public TranslitModelInterface {
 public:
  // `module_path`: the module's absolute path (by default beside the
  // program).
  ModuleFstTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                         absl::string_view rapid_response, int top_k, absl::string_view service,
                         std::string module_path);
  ~ModuleFstTranslitModel() override;

  absl::Status Load() override;
  // Those of the module's engine; none before a successful Load.
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  std::string ApplyModel(absl::string_view text) const override;

 private:
  const std::string module_path_;
  std::unique_ptr<TranslitModelInterface> engine_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_FST_FST_TRANSLIT_MODULE_H_
