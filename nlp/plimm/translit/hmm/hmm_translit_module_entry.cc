// The entry of the HMM romanizer module ("translation-translit-hmm.so"; see
// hmm_translit_module.h).
#include "nlp/plimm/translit/hmm/hmm_translit_model.h"
#include "nlp/plimm/translit/hmm/hmm_translit_module.h"

extern "C" __attribute__((visibility("default"))) translit::api::TranslitModelInterface*
TranslationNewHMMTranslitModel(absl::string_view language,
                               const translit::api::TranslitModelConfig& config,
                               absl::string_view rapid_response, int top_k,
                               absl::string_view service) {
  // The program built the file map with its own abseil, whose hashes are
  // seeded differently from the module's: walk it into a map of the
  // module's own.
  translit::api::TranslitModelConfig own;
  own.model_path = config.model_path;
  own.resource_to_file_handle_map = tolvane::device::mt::embedded::ResourceMap(
      config.resource_to_file_handle_map.begin(), config.resource_to_file_handle_map.end());
  return new translit::api::HMMTranslitModel(language, own, rapid_response, top_k, service);
}
