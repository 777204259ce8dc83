/*
 * Maps a file into memory through the shared FileUtils and wraps the mapping in a shared,
 * read-only handle.
 */
#include "translating/offline/vaultra/file_handle.h"

#include "absl/strings/str_cat.h"
#include "translating/offline/vaultra/file_utils.h"

namespace translating {
namespace offline {
namespace vaultra {

absl::StatusOr<std::shared_ptr<const FileHandle>> FileHandle::Create(
    absl::string_view path_or_uri) {
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
      FileUtils::GetInstance().ReadMemoryMap(path_or_uri);
  if (!region.ok()) {
    // The code is kept so callers can still branch on it; the suffix marks where the error passed
    // through.
    return absl::Status(region.status().code(),
                        absl::StrCat(region.status().message(), " [file_handle]"));
  }
  return std::make_shared<const FileHandle>(*std::move(region));
}

}  // namespace vaultra
}  // namespace offline
}  // namespace translating
