/*
 * Implements file operations as static methods without shared state, over std::filesystem and the
 * platform file manager. The std::filesystem calls take an error_code, so a failing file system is
 * reported by return value instead of an exception. Errors built here go through one helper that
 * accepts a null error pointer.
 */
#include "toolkit/model/zrv_file_manager.h"

#include <cerrno>
#include <system_error>

#include "absl/strings/str_format.h"
#include "platform/foundation/file_manager.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_logger.h"

namespace fs = std::filesystem;
using platform::ErrorPtr;
using platform::FileManager;

namespace {

// The constant false lets a caller store the error and return in one statement; with a null
// `error` the value is dropped.
bool Fail(ErrorPtr* error, ErrorPtr value) {
  if (error != nullptr) *error = std::move(value);
  return false;
}

}  // namespace

ZRVFileManager::Path ZRVFileManager::applicationSupportDirectoryURL() {
  return FileManager::ApplicationSupportDirectory();
}

bool ZRVFileManager::isFileReachableAtURL(const Path& url) {
  std::error_code ec;
  return fs::exists(url, ec);
}

bool ZRVFileManager::removeItemIfExistsAtURL(const Path& url, ErrorPtr* error) {
  if (error != nullptr) *error = nullptr;
  return FileManager::RemoveItemIfExists(url, error);
}

bool ZRVFileManager::removeEmptyDirectoryAtURL(const Path& url, ErrorPtr* error) {
  std::error_code ec;
  fs::directory_iterator it(url, ec);
  if (ec) return Fail(error, FileManager::PosixError(ec.value(), "cannot list", url));
  // An iterator that equals the end right after opening means no entries, so a single entry is
  // enough to refuse.
  if (it != fs::directory_iterator()) {
    return Fail(error, zrv_internalMLErrorWithDescription(
                           absl::StrFormat("Directory %s is not empty", url.string())));
  }
  // An item that vanished after the listing makes remove answer false with no code set, hence
  // ENOENT. A file added in that gap makes it fail, because remove deletes only empty directories.
  if (!fs::remove(url, ec) || ec) {
    return Fail(error, FileManager::PosixError(ec ? ec.value() : ENOENT, "cannot remove", url));
  }
  return true;
}

bool ZRVFileManager::moveItemFromURL(const Path& from, const Path& to, ErrorPtr* error) {
  // A bare file name has no parent to create. Directories made here stay behind if the move then
  // fails.
  if (to.has_parent_path() && !FileManager::CreateDirectories(to.parent_path(), error)) {
    return false;
  }
  return FileManager::MoveItem(from, to, error);
}

bool ZRVFileManager::addSkipBackupAttributeToDirectoryAtURL(const Path& url, ErrorPtr* error) {
  // Backups of the app's data are the system's business on Linux; there is no
  // attribute to set. Reading the attribute of a missing item fails, so does
  // this.
  if (!FileManager::FileExists(url)) {
    return Fail(error, FileManager::PosixError(ENOENT, "cannot read attributes of", url));
  }
  return true;
}

std::optional<uint64_t> ZRVFileManager::freeSpaceSizeForDirectoryAtPath(const Path& path,
                                                                        ErrorPtr* error) {
  std::optional<uint64_t> free_space = FileManager::FreeSpace(path);
  if (!free_space.has_value()) {
    // The false from Fail is ignored, as the empty optional already tells the caller.
    Fail(error, zrv_unknownMLErrorWithDescription(
                    "Error retrieving the file system free size attribute."));
  }
  return free_space;
}

int64_t ZRVFileManager::fileSizeAtURL(const Path& url) {
  std::error_code ec;
  fs::file_status status = fs::status(url, ec);
  // A missing item can show up as an error code or as a "not found" status; both are logged and
  // answer -1.
  if (ec || !fs::exists(status)) {
    const int err = ec ? ec.value() : ENOENT;
    ZRVLog(ZRVLogLevelWarning, ZRVLogCodeFileManager, "Failed to get file size at URL: %s, error: %s",
           url.string(), FileManager::PosixError(err, "cannot read", url)->localizedDescription());
    return -1;
  }
  std::optional<uint64_t> size = FileManager::FileSize(url);
  return size.has_value() ? static_cast<int64_t>(*size) : -1;
}
