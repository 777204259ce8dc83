/*
 * Runs whole texts through the ICU chain of one language. Load must succeed before ApplyModel can
 * romanize; until then texts come back as they were.
 */
#include "nlp/plimm/translit/icu/icu_translit_model.h"

namespace translit {
namespace api {

ICUTranslitModel::ICUTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                                   absl::string_view rapid_response, int top_k,
                                   absl::string_view service)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/true) {}

absl::Status ICUTranslitModel::Load() {
  // The base loads first, and its error ends Load before a chain is built.
  if (absl::Status status = TranslitModelInterface::Load(); !status.ok()) return status;
  return rewrite_.LoadLanguage(language_);
}

std::string ICUTranslitModel::ApplyModel(absl::string_view text) const {
  absl::StatusOr<std::string> rewritten = rewrite_.Rewrite(text);
  // The interface has no way to return an error, so a failed rewrite yields the input.
  return rewritten.ok() ? *std::move(rewritten) : std::string(text);
}

REGISTER_TRANSLIT_MODEL(ICUTranslitModel);

}  // namespace api
}  // namespace translit
