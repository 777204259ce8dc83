// The engine's file access: every file the engine reads from a language
// package goes through the one FileUtils instance.
//
// A file is named by an absolute POSIX path, a "file:" URI or an "fd:" URI.
// An "fd:" URI serves only a descriptor that this object opened itself
// (OpenFileDescriptor), never an arbitrary descriptor of the process.
//
// All operations are const, may be called from any thread, log nothing and
// report errors as statuses.
#ifndef TRANSLATING_OFFLINE_VAULTRA_FILE_UTILS_H_
#define TRANSLATING_OFFLINE_VAULTRA_FILE_UTILS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "translating/offline/vaultra/file_storage.h"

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

}  // namespace vaultra
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_VAULTRA_FILE_UTILS_H_
