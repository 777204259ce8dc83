/*
 * Unpacks a model package through platform::ZipArchive. The URL form turns both paths into strings
 * and hands over to the path form, which measures the destination's free space just before
 * extracting.
 */
#include "toolkit/loader/zrv_unzipper.h"

#include <algorithm>

#include "platform/foundation/file_manager.h"

platform::ZipLimits ZRVUnzipper::packageLimits() {
  platform::ZipLimits limits;
  limits.max_entries = 10000;
  limits.max_total_bytes = uint64_t{4} << 30;
  return limits;
}

platform::ZipLimits ZRVUnzipper::packageLimitsForFreeSpace(std::optional<uint64_t> freeSpace) {
  platform::ZipLimits limits = packageLimits();
  // With 1 GiB free the cap drops from 4 GiB to 1 GiB; with 10 GiB free it stays at 4 GiB.
  if (freeSpace.has_value()) limits.max_total_bytes = std::min(limits.max_total_bytes, *freeSpace);
  return limits;
}

bool ZRVUnzipper::unzipFileAtURL(const std::filesystem::path& url,
                                 const std::filesystem::path& destinationURL,
                                 platform::ErrorPtr* error) {
  return unzipFileAtPath(url.string(), destinationURL.string(), error);
}

bool ZRVUnzipper::unzipFileAtPath(const std::string& path, const std::string& destinationPath,
                                  platform::ErrorPtr* error) {
  platform::ErrorPtr local;
  bool ok = platform::ZipArchive::UnzipFileAtPath(
      path, destinationPath, &local,
      packageLimitsForFreeSpace(platform::FileManager::FreeSpace(destinationPath)));
  // Success resets the caller's error to null, so an old value does not linger.
  if (error != nullptr) *error = ok ? nullptr : local;
  return ok;
}
