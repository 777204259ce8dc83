// The platform's zip-archive extractor.
//
// ZipArchive::UnzipFileAtPath extracts every entry of a zip archive into a
// destination directory (created with its parents when missing), overwriting
// files already there. Entries are stored or deflated, never encrypted.
//
// The extractor treats the archive as untrusted input:
//  - entry names must be relative and plain: an empty name, a leading "/", a
//    ".." component, a backslash or a NUL byte fails the whole extraction;
//  - symbolic-link entries (a unix "version made by" with S_IFLNK in the
//    external attributes) and other special files are refused;
//  - the number of entries and the number of bytes actually written are
//    capped (ZipLimits), and the extraction stops as soon as a cap is passed;
//  - every entry is checked against the CRC-32 and size of its directory
//    record;
//  - nothing is ever written outside the destination: directories are walked
//    one component at a time without following symbolic links, files are
//    opened with O_NOFOLLOW, and an existing symbolic link inside the
//    destination on an entry's path fails the extraction. A file that shares
//    its data with another name (a hard link) is replaced, not written
//    through.
// What is extracted is its user's alone: files get mode 0600 and directories
// 0700 (less what the umask removes); the modes stored in the archive are
// ignored.
//
// On failure the entries extracted before the failing one stay in the
// destination, as may a partly written file: callers extract into a fresh
// directory and remove it when the extraction fails.
#ifndef PLATFORM_ZIP_ZIP_ARCHIVE_H_
#define PLATFORM_ZIP_ZIP_ARCHIVE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

// The domain of the extractor's errors.
inline constexpr char kZipErrorDomain[] = "zip";

// Error codes in kZipErrorDomain.
enum ZipErrorCode : int64_t {
  // The archive file is missing, unreadable or not a regular file.
  kZipErrorCannotOpen = 1,
  // The file is not a zip archive, or its directory is damaged (truncated).
  kZipErrorBadArchive = 2,
  // An entry's data is damaged: CRC mismatch, size mismatch, bad deflate data.
  kZipErrorCorruptEntry = 3,
  // An entry's name is empty, absolute, has a ".." component, a backslash or
  // a NUL byte.
  kZipErrorUnsafeEntryName = 4,
  // An entry is a symbolic link.
  kZipErrorLinkEntry = 5,
  // The archive has more entries than the limit allows.
  kZipErrorTooManyEntries = 6,
  // The entries expand to more bytes than the limit allows.
  kZipErrorTooLarge = 7,
  // A directory or file cannot be created or written in the destination
  // (including an existing symbolic link in the way).
  kZipErrorWriteFailure = 8,
  // An entry is encrypted, uses an unknown compression method or is a special
  // file (device, FIFO, socket).
  kZipErrorUnsupportedEntry = 9,
};

// Keys of the errors' user info.
inline constexpr char kZipErrorPathKey[] = "path";                // the archive
inline constexpr char kZipErrorDestinationKey[] = "destination";  // the directory
inline constexpr char kZipErrorEntryKey[] = "entry";  // entry name, bytes escaped

struct ZipLimits {
  // Most entries (files and directories) an archive may hold.
  uint64_t max_entries = 10000;
  // Most bytes the extraction may write, counted over all entries.
  uint64_t max_total_bytes = uint64_t{8} << 30;
};

class ZipArchive {
 public:
  // Extracts the archive at `zip` into the directory `destination`. Returns
  // true on success; otherwise false with `*error` (when `error` is not null)
  // set to an error in kZipErrorDomain. When `entry_names` is given, the name
  // of every entry extracted (directories included) is appended to it in
  // archive order.
  static bool UnzipFileAtPath(const std::filesystem::path& zip,
                              const std::filesystem::path& destination,
                              ErrorPtr* error, const ZipLimits& limits = {},
                              std::vector<std::string>* entry_names = nullptr);
};

}  // namespace platform

#endif  // PLATFORM_ZIP_ZIP_ARCHIVE_H_
