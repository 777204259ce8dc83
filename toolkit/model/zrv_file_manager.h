// The few file operations of the toolkit, over the platform file manager.
// Paths stand for file URLs.
#ifndef TOOLKIT_MODEL_ZRV_FILE_MANAGER_H_
#define TOOLKIT_MODEL_ZRV_FILE_MANAGER_H_

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/foundation/error.h"

class ZRVFileManager {
 public:
  using Path = std::filesystem::path;

  // The app's Application Support directory.
  static Path applicationSupportDirectoryURL();

  // Whether something exists at `url`.
  static bool isFileReachableAtURL(const Path& url);

  // Clears `*error`, then removes the file or directory at `url`. Nothing
  // there counts as success. On failure answers false with the error.
  static bool removeItemIfExistsAtURL(const Path& url, platform::ErrorPtr* error);

  // Removes the directory at `url` when it is empty. A non-empty directory
  // answers false with internal error (13) "Directory <url> is not empty".
  static bool removeEmptyDirectoryAtURL(const Path& url, platform::ErrorPtr* error);

  // Creates the destination's parent directories, then moves. Fails when the
  // destination exists.
  static bool moveItemFromURL(const Path& from, const Path& to, platform::ErrorPtr* error);

  // Kept for the callers that exclude model directories from backups. Linux
  // has no backup attribute: this checks that the directory exists and does
  // nothing more.
  static bool addSkipBackupAttributeToDirectoryAtURL(const Path& url, platform::ErrorPtr* error);

  // Free bytes of the file system holding `path`; none with general failure
  // (2) when it cannot be read.
  static std::optional<uint64_t> freeSpaceSizeForDirectoryAtPath(const Path& path,
                                                                  platform::ErrorPtr* error);

  // The size of the file at `url`, or -1 when it cannot be read (logged) or
  // is not a regular file.
  static int64_t fileSizeAtURL(const Path& url);
};

#endif  // TOOLKIT_MODEL_ZRV_FILE_MANAGER_H_
