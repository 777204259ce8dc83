#include "nlp/plimm/translit/api/translit_model_factory.h"

#include "absl/strings/str_cat.h"

namespace translit {
namespace api {

bool TranslitModelFactory::IsRomanizerSupported(absl::string_view, absl::string_view) {
  return false;
}

bool TranslitModelFactory::RomanizerNeedsModelFiles(absl::string_view, absl::string_view) {
  return false;
}

absl::StatusOr<std::unique_ptr<const TranslitModel>> TranslitModelFactory::CompactRomanizer(
    absl::string_view language, absl::string_view, absl::string_view, absl::string_view,
    const tolvane::device::mt::embedded::ResourceMap&) {
  return absl::InvalidArgumentError(
      absl::StrCat("Translit tag '", language, "' is not configured."));
}

}  // namespace api
}  // namespace translit
