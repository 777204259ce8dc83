/*
 * Answers lookups by file name with views into the memory of the mapped handles.
 */
#include "nlp/plimm/translit/hmm/content_provider_by_file_handle.h"

namespace translit {
namespace api {

ContentProviderByFileHandle::ContentProviderByFileHandle(
    const tolvane::device::mt::embedded::ResourceMap& resource_to_file_handle_map)
    : resource_to_file_handle_map_(resource_to_file_handle_map) {}

absl::string_view ContentProviderByFileHandle::GetContent(absl::string_view name) const {
  const auto it = resource_to_file_handle_map_.find(name);
  // An unknown name and a null handle give the same result; the null test must precede the
  // dereference below.
  if (it == resource_to_file_handle_map_.end() || it->second == nullptr) return {};
  return absl::string_view(it->second->data(), it->second->length());
}

}  // namespace api
}  // namespace translit
