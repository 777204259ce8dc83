// A small file storage: URIs dispatched by scheme to registered backends
// that map files read-only and report their statistics.
//
// Two backends exist: PosixBackend ("file": plain paths) and
// FileDescriptorBackend ("fd": "fd:<decimal descriptor>"). The descriptor
// backend serves only descriptors registered with it, never an arbitrary
// descriptor of the process.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_FILE_STORAGE_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_FILE_STORAGE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace offline {
namespace vaultra {

// scheme ":" ["//" authority] path, the path percent-decoded.
class Uri {
 public:
  // Fails with invalid-argument for text without a scheme, or with a path
  // holding a bad or NUL percent escape.
  static absl::StatusOr<Uri> Parse(absl::string_view text);
  // The "file" URI of a POSIX path.
  static Uri FromPosixPath(absl::string_view path);

  // The POSIX path of a "file" URI with an empty authority.
  absl::StatusOr<std::string> ToPosixPath() const;
  // This URI with "/"-separated `relative` appended to its path.
  Uri AppendPathSegments(absl::string_view relative) const;
  // This URI without the last segment of its path.
  Uri RemoveLastSegment() const;

  const std::string& scheme() const { return scheme_; }
  const std::string& authority() const { return authority_; }
  const std::string& path() const { return path_; }
  std::string ToString() const;

 private:
  std::string scheme_;
  bool has_authority_ = false;
  std::string authority_;
  std::string path_;
};

struct FileStatistics {
  int64_t size = 0;
  int64_t modification_time_ns = 0;
  bool is_directory = false;
};

// A read-only mapping; unmapped on destruction. An empty file maps to a
// region of length 0.
class ReadOnlyMemoryRegion {
 public:
  virtual ~ReadOnlyMemoryRegion() = default;
  virtual const void* data() const = 0;
  virtual uint64_t length() const = 0;
  // Copies the `size` bytes at `offset` of the mapped file into `out` by
  // reading the file, leaving the mapping's pages untouched: a whole pass over
  // a fresh mapping pays a page fault every few pages, several times the cost
  // of reading the same bytes through a small buffer. False when the range
  // is outside the region, the region has no file behind it, or the read
  // fails.
  virtual bool ReadFromFile(uint64_t offset, void* out, size_t size) const {
    (void)offset, (void)out, (void)size;
    return false;
  }
};

class FileStorageBackend {
 public:
  virtual ~FileStorageBackend() = default;
  virtual absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadMemoryMap(
      const Uri& uri) const = 0;
  virtual absl::StatusOr<FileStatistics> Stat(const Uri& uri) const = 0;
};

class FileStorage {
 public:
  // Fails with already-exists when the scheme has a backend.
  absl::Status RegisterBackend(absl::string_view scheme,
                               std::unique_ptr<FileStorageBackend> backend);

  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadMemoryMap(
      const Uri& uri) const;
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const;

 private:
  absl::StatusOr<const FileStorageBackend*> BackendFor(const Uri& uri) const;

  std::map<std::string, std::unique_ptr<FileStorageBackend>> backends_;
};

class PosixBackend : public FileStorageBackend {
 public:
  static constexpr char kDefaultName[] = "file";

  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadMemoryMap(
      const Uri& uri) const override;
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const override;
};

class FileDescriptorBackend : public FileStorageBackend {
 public:
  static constexpr char kDefaultName[] = "fd";

  // Opens `path` read-only and registers the descriptor; its URI is "fd:"
  // followed by the number.
  absl::StatusOr<std::string> Open(absl::string_view path);
  // Unregisters and closes a descriptor opened by Open.
  absl::Status Close(absl::string_view uri);

  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadMemoryMap(
      const Uri& uri) const override;
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const override;

 private:
  // The registered descriptor a URI names; the lock must be held.
  absl::StatusOr<int> Descriptor(const Uri& uri) const;

  mutable std::mutex mu_;
  std::set<int> descriptors_;
};

}  // namespace vaultra
}  // namespace offline
}  // namespace translating

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_FILE_STORAGE_H_
