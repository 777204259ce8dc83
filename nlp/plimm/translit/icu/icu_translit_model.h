// The romanizer engine "ICUTranslitModel": romanizes with the ICU transform
// chain of its language (LangIdToICUId(), "Any-Latin" for the rest). It
// needs no model files. Without rapid-response rules it gets whole texts.
//
// Load fails, and the romanizer is absent, when the chain cannot be built;
// ApplyModel returns its input unchanged should the rewrite fail.
#ifndef NLP_PLIMM_TRANSLIT_ICU_ICU_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_ICU_ICU_TRANSLIT_MODEL_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/icu/icu_rewrite.h"

namespace translit {
namespace api {

class ICUTranslitModel : public TranslitModelInterface {
 public:
  ICUTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                   absl::string_view rapid_response, int top_k, absl::string_view service);

  absl::Status Load() override;
  std::string ApplyModel(absl::string_view text) const override;

 private:
  IcuRewrite rewrite_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_ICU_ICU_TRANSLIT_MODEL_H_
