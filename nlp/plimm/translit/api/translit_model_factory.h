// Builds the romanizer of a language for a service.
//
// No romanizer engine is linked into the program yet: no language resolves to
// one, so every language answers "no romanizer", which a package load treats
// as a language without transliteration, not as an error.
#ifndef NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_
#define NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_

#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translit {
namespace api {

class TranslitModelFactory {
 public:
  // Whether a romanizer exists for the language; loads nothing.
  static bool IsRomanizerSupported(absl::string_view language, absl::string_view service);
  // Whether that romanizer reads model files (false when none exists).
  static bool RomanizerNeedsModelFiles(absl::string_view language, absl::string_view service);
  // Builds and loads the romanizer from the model directory, or from the
  // package's files by name when the directory is empty. InvalidArgument
  // when no romanizer resolves for the language.
  static absl::StatusOr<std::unique_ptr<const TranslitModel>> CompactRomanizer(
      absl::string_view language, absl::string_view service, absl::string_view rapid_response,
      absl::string_view model_dir,
      const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle);
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_
