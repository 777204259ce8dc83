// The engine's file access: every file the engine reads from a language
// package goes through the one FileUtils instance, and model files are
// handed around as read-only mappings (FileHandle below).
//
// A file is named by an absolute POSIX path, a "file:" URI or an "fd:" URI.
// An "fd:" URI serves only a descriptor that this object opened itself
// (OpenFileDescriptor), never an arbitrary descriptor of the process.
//
// All operations are const, may be called from any thread, log nothing and
// report errors as statuses.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_FILE_UTILS_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_FILE_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/file_storage.h"

namespace translating {
namespace offline {
namespace vaultra {

class FileUtils {
 public:
  // What Unzip extracts at most.
  static constexpr uint64_t kMaxUnzipEntries = 10000;
  static constexpr uint64_t kMaxUnzipBytes = uint64_t{4} << 30;

  // Created on first use; never destroyed.
  static const FileUtils& GetInstance();

  // The whole file.
  absl::StatusOr<std::vector<uint8_t>> Read(absl::string_view path_or_uri) const;
  // A read-only mapping of the file.
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> ReadMemoryMap(
      absl::string_view path_or_uri) const;
  // OK when the file or directory exists; `is_directory` (when given)
  // receives whether it is a directory.
  absl::Status Exists(absl::string_view path_or_uri, bool* is_directory = nullptr) const;
  // Extracts every file of the archive under `destination` and returns the
  // names of all entries (directories included) in archive order.
  //
  // The archive is first extracted into a private directory inside the
  // destination with the zip extractor's safeguards (no entry outside it, no
  // symbolic links, entry count and size caps); its files are then moved into
  // place without replacing anything already there. On any failure nothing
  // of the archive is left in the destination.
  absl::StatusOr<std::vector<std::string>> Unzip(absl::string_view archive,
                                                 absl::string_view destination) const;
  // The POSIX path of a "file:" URI or of an absolute path.
  static absl::StatusOr<std::string> PathFromUriString(absl::string_view name);

  // Opens a file read-only for reading through its "fd:" URI, which is
  // returned; CloseFileDescriptor releases it.
  absl::StatusOr<std::string> OpenFileDescriptor(absl::string_view path) const;
  absl::Status CloseFileDescriptor(absl::string_view uri) const;

 private:
  FileUtils();

  std::unique_ptr<FileStorage> file_storage_;
  FileDescriptorBackend* descriptors_;  // owned by the storage
};

// A model file mapped read-only through the file access: the
// implementation of the shared file handle (file_handle.h).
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

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_FILE_UTILS_H_
