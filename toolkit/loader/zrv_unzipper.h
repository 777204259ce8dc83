// Extracts a downloaded model package. The package is outside input: entry
// names must stay inside the destination, links are refused, and the number
// of entries and the bytes written are capped (see platform/zip).
#ifndef TOOLKIT_LOADER_ZRV_UNZIPPER_H_
#define TOOLKIT_LOADER_ZRV_UNZIPPER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/zip/zip_archive.h"

class ZRVUnzipper {
 public:
  // Caps of a model package: 10,000 entries and 4 GiB written.
  static platform::ZipLimits packageLimits();
  // The caps with the bytes written held to `freeSpace` (when known) too.
  static platform::ZipLimits packageLimitsForFreeSpace(std::optional<uint64_t> freeSpace);

  // Extracts the zip at `url` into the directory `destinationURL`, replacing
  // files already there, and writes no more than its file system has free.
  // False with the extractor's error on failure.
  static bool unzipFileAtURL(const std::filesystem::path& url,
                             const std::filesystem::path& destinationURL,
                             platform::ErrorPtr* error);
  static bool unzipFileAtPath(const std::string& path, const std::string& destinationPath,
                              platform::ErrorPtr* error);
};

#endif  // TOOLKIT_LOADER_ZRV_UNZIPPER_H_
