// A model file mapped read-only through the engine's file access.
#ifndef TRANSLATING_OFFLINE_VAULTRA_FILE_HANDLE_H_
#define TRANSLATING_OFFLINE_VAULTRA_FILE_HANDLE_H_

#include <cstddef>
#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "translating/offline/vaultra/file_storage.h"

namespace translating {
namespace offline {
namespace vaultra {

class FileHandle : public tolvane::device::mt::embedded::FileHandle {
 public:
  // Maps the file (a path or URI) read-only; the mapping lives as long as
  // the handle.
  static absl::StatusOr<std::shared_ptr<const FileHandle>> Create(absl::string_view path_or_uri);

  explicit FileHandle(std::unique_ptr<ReadOnlyMemoryRegion> region) : region_(std::move(region)) {}

  const char* data() const override { return static_cast<const char*>(region_->data()); }
  size_t length() const override { return static_cast<size_t>(region_->length()); }

 private:
  std::unique_ptr<ReadOnlyMemoryRegion> region_;
};

}  // namespace vaultra
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_VAULTRA_FILE_HANDLE_H_
