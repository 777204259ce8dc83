// Serves a romanizer package's files to the HMM transliteration front end
// from the package's shared file handles, without copying their bytes. It
// keeps its own copy of the name-to-handle map, so the bytes stay valid as
// long as the provider lives.
#ifndef NLP_PLIMM_TRANSLIT_HMM_CONTENT_PROVIDER_BY_FILE_HANDLE_H_
#define NLP_PLIMM_TRANSLIT_HMM_CONTENT_PROVIDER_BY_FILE_HANDLE_H_

#include "absl/strings/string_view.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translit {
namespace api {

class ContentProviderByFileHandle : public i18n_input::transliteration::ContentProviderInterface {
 public:
  explicit ContentProviderByFileHandle(
      const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle_map);

  // The handle's bytes when the map holds `name` (with a non-null handle);
  // otherwise an empty view with null data.
  absl::string_view GetContent(absl::string_view name) const override;

 private:
  const tolvane::device::mt::embedded::ResourceMap resource_to_file_handle_map_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_HMM_CONTENT_PROVIDER_BY_FILE_HANDLE_H_
