/*
 * Gives the engine one entry point for reading, checking and unpacking files named by a path, a
 * "file:/" URI or an "fd:" URI. Names become a Uri, which the shared FileStorage dispatches to the
 * path or descriptor backend; FileHandle::Create builds shared handles on the same mapping call.
 * Unzip works in two stages: it extracts into a temporary directory inside the destination, then
 * moves the files into place, undoing its moves if one fails. Errors keep their status code on the
 * mapping path, with a tag added for each layer passed.
 */
#include "tolvane/device/mt/embedded/file_utils.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include <glog/logging.h>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "platform/zip/zip_archive.h"

namespace translating {
namespace offline {
namespace vaultra {
namespace {

namespace fs = std::filesystem;

// "fd:N" and "file:/..." are URIs; anything else is a POSIX path.
absl::StatusOr<Uri> ToUri(absl::string_view name) {
  if ((name.size() > 2 && absl::StartsWith(name, "fd:")) ||
      (name.size() > 5 && absl::StartsWith(name, "file:/"))) {
    return Uri::Parse(name);
  }
  return Uri::FromPosixPath(name);
}

// Keeps the code, so callers can still test for a missing file after the text has changed.
absl::Status Annotate(const absl::Status& status, absl::string_view where) {
  return absl::Status(status.code(), absl::StrCat(status.message(), " [", where, "]"));
}

// Removes a directory tree when it goes out of scope.
class ScopedTree {
 public:
  explicit ScopedTree(fs::path path) : path_(std::move(path)) {}
  ~ScopedTree() {
    // The error_code overload does not report filesystem errors by throwing, which a destructor
    // must not do; a tree that cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }

 private:
  fs::path path_;
};

absl::Status ZipStatus(const platform::ErrorPtr& error, absl::string_view archive) {
  const std::string* entry_text =
      error == nullptr ? nullptr : error->stringForKey(platform::kZipErrorEntryKey);
  const std::string entry = entry_text == nullptr ? "" : *entry_text;
  const std::string detail =
      error == nullptr ? "" : absl::StrCat(" (", error->localizedDescription(), ")");
  // A missing error object counts as a bad archive. As it has no entry name either, it ends as
  // not-found, the same result as an archive that cannot be opened; with an entry name, the first
  // two codes become internal errors instead.
  switch (error == nullptr ? platform::kZipErrorBadArchive : error->code()) {
    case platform::kZipErrorCannotOpen:
    case platform::kZipErrorBadArchive:
      if (entry.empty()) {
        return absl::NotFoundError(
            absl::StrCat(absl::StrFormat("Could not open zip file %s.", archive), detail));
      }
      return absl::InternalError(absl::StrCat(
          absl::StrFormat("Could not iterate entries of zip file %s.", archive), detail));
    case platform::kZipErrorUnsafeEntryName:
      return absl::InternalError(absl::StrFormat(
          "Illegal zip path %s in zip file %s. Directory traversal is not allowed.", entry,
          archive));
    case platform::kZipErrorLinkEntry:
    case platform::kZipErrorUnsupportedEntry:
      return absl::InternalError(absl::StrCat(
          absl::StrFormat("Could not open entry %s in zip file %s.", entry, archive), detail));
    default:
      return absl::InternalError(absl::StrCat(
          absl::StrFormat("Could not extract entry %s in zip file %s.", entry, archive), detail));
  }
}

// Moves the extracted files from `staging` into `destination`, creating
// missing parent directories, replacing nothing and following no symbolic
// link. On failure everything it created is removed again.
absl::Status MoveIntoPlace(const fs::path& staging, const fs::path& destination,
                           const std::vector<std::string>& names, absl::string_view archive) {
  std::vector<fs::path> created;  // files and directories, in creation order
  // Undoes in reverse order, so files go before the directories that hold them. fs::remove deletes
  // a directory only when it is empty, so one that has gained other content meanwhile stays.
  auto fail = [&](const std::string& name, const std::string& why) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      std::error_code ec;
      fs::remove(*it, ec);
    }
    return absl::InternalError(absl::StrCat(
        absl::StrFormat("Could not extract entry %s in zip file %s.", name, archive), " (", why,
        ")"));
  };
  std::set<std::string> moved;
  for (const std::string& name : names) {
    // Names ending in '/' are skipped, so a directory with no files in it is not carried over to
    // the destination; a name listed twice is handled once.
    if (name.empty() || name.back() == '/' || !moved.insert(name).second) continue;
    const fs::path relative(name);
    fs::path directory = destination;
    // Checks or creates one level at a time: for "a/b/c.txt" first "a", then "a/b" under the
    // destination. Directories that already exist are not recorded in `created`, so a rollback
    // leaves them alone.
    for (const fs::path& part : relative.parent_path()) {
      directory /= part;
      struct stat st;
      // lstat does not follow links, so a symbolic link in the way counts as something other than
      // a directory and stops the move, even if it points to one.
      if (lstat(directory.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fail(name, directory.string() + " is not a directory");
        continue;
      }
      // mkdir is tried only when the name is absent; for another lstat error the test stops early
      // and errno still holds that error for the message.
      if (errno != ENOENT || mkdir(directory.c_str(), 0755) != 0) {
        return fail(name, absl::StrCat("cannot create ", directory.string(), ": ",
                                       std::strerror(errno)));
      }
      created.push_back(directory);
    }
    const fs::path from = staging / relative;
    const fs::path to = destination / relative;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;  // a directory entry
    // RENAME_NOREPLACE makes the existence check and the move one atomic step. A separate check
    // beforehand would leave a gap in which a file could appear and be overwritten.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      return fail(name, errno == EEXIST ? to.string() + " already exists"
                                        : absl::StrCat("cannot move it: ", std::strerror(errno)));
    }
    created.push_back(to);
  }
  return absl::OkStatus();
}

}  // namespace

FileUtils::FileUtils() : file_storage_(std::make_unique<FileStorage>()) {
  auto posix_backend = std::make_unique<PosixBackend>();
  auto file_descriptor_backend = std::make_unique<FileDescriptorBackend>();
  // Taken before the move below: the storage then owns the backend, and this plain pointer stays
  // valid because moving a unique_ptr does not move the object. It must not be used after
  // file_storage_ is gone.
  descriptors_ = file_descriptor_backend.get();
  // CHECK evaluates its condition in every build and ends the process if registration fails.
  CHECK(file_storage_->RegisterBackend(PosixBackend::kDefaultName, std::move(posix_backend)).ok())
      << "file_storage->RegisterBackend(PosixBackend::kDefaultName, std::move(posix_backend)) "
         "is OK";
  CHECK(file_storage_
            ->RegisterBackend(FileDescriptorBackend::kDefaultName,
                              std::move(file_descriptor_backend))
            .ok())
      << "file_storage->RegisterBackend(FileDescriptorBackend::kDefaultName, "
         "std::move(file_descriptor_backend)) is OK";
}

const FileUtils& FileUtils::GetInstance() {
  // Initialised once even when threads race to the first call, and never deleted, so it stays
  // usable while other static objects are being destroyed.
  static const FileUtils* const instance = new FileUtils();
  return *instance;
}

absl::StatusOr<std::vector<uint8_t>> FileUtils::Read(absl::string_view path_or_uri) const {
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region = ReadMemoryMap(path_or_uri);
  if (!region.ok()) return region.status();
  const auto* start = static_cast<const uint8_t*>((*region)->data());
  // Copies the bytes, because the region is unmapped on return. An empty file has a null start and
  // length 0, which gives an empty vector.
  return std::vector<uint8_t>(start, start + (*region)->length());
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> FileUtils::ReadMemoryMap(
    absl::string_view path_or_uri) const {
  absl::StatusOr<Uri> uri = ToUri(path_or_uri);
  if (!uri.ok()) return uri.status();
  auto region = file_storage_->OpenForReadMemoryMap(*uri);
  // A missing "/a" reads "Cannot open /a: No such file or directory [file_utils]".
  if (!region.ok()) return Annotate(region.status(), "file_utils");
  return region;
}

absl::Status FileUtils::Exists(absl::string_view path_or_uri, bool* is_directory) const {
  // Answers not-found here; further down, an empty path would be reported as an invalid argument.
  if (path_or_uri.empty()) return absl::NotFoundError("Empty path or uri");
  absl::StatusOr<Uri> uri = ToUri(path_or_uri);
  if (!uri.ok()) return uri.status();
  absl::StatusOr<FileStatistics> stats = file_storage_->Stat(*uri);
  if (!stats.ok()) return stats.status();
  // Written only on success, so the caller's value is unchanged after an error.
  if (is_directory != nullptr) *is_directory = stats->is_directory;
  return absl::OkStatus();
}

absl::StatusOr<std::string> FileUtils::PathFromUriString(absl::string_view name) {
  if (name.size() > 5 && absl::StartsWith(name, "file:/")) {
    absl::StatusOr<Uri> uri = Uri::Parse(name);
    if (uri.ok()) {
      absl::StatusOr<std::string> path = uri->ToPosixPath();
      if (path.ok()) return path;
    }
  } else if (!name.empty() && name[0] == '/') {
    return std::string(name);
  }
  return absl::InternalError(absl::StrFormat("Could not convert %s to posix path", name));
}

absl::StatusOr<std::vector<std::string>> FileUtils::Unzip(absl::string_view archive,
                                                          absl::string_view destination) const {
  absl::StatusOr<std::string> archive_path = PathFromUriString(archive);
  if (!archive_path.ok()) return archive_path.status();
  // The destination may be a relative path, unlike the archive; an "fd:" URI gets through ToUri
  // but is refused by ToPosixPath.
  absl::StatusOr<Uri> destination_uri = ToUri(destination);
  if (!destination_uri.ok()) return destination_uri.status();
  absl::StatusOr<std::string> destination_path = destination_uri->ToPosixPath();
  if (!destination_path.ok()) return destination_path.status();

  std::error_code ec;
  // An existing directory is not an error here. The destination itself stays even if a later step
  // fails.
  fs::create_directories(*destination_path, ec);
  if (ec) {
    return absl::InternalError(
        absl::StrCat("Could not create ", *destination_path, ": ", ec.message()));
  }
  // Placed inside the destination so that the later renames normally stay within one filesystem,
  // which rename requires. mkdtemp replaces the X's in this string, so it has to be writable and
  // is read again below.
  std::string staging = (fs::path(*destination_path) / ".unzip-XXXXXX").string();
  if (mkdtemp(staging.data()) == nullptr) {
    return absl::InternalError(
        absl::StrCat("Could not create a directory in ", *destination_path, ": ",
                     std::strerror(errno)));
  }
  // Declared only once the directory exists. It runs on every return below, on success too, where
  // it clears what was not moved, such as directories.
  ScopedTree remove_staging(staging);

  platform::ZipLimits limits;
  limits.max_entries = kMaxUnzipEntries;
  limits.max_total_bytes = kMaxUnzipBytes;
  platform::ErrorPtr error;
  std::vector<std::string> names;
  // Extraction touches only the staging directory, so an archive that fails halfway leaves none of
  // its files in the destination.
  if (!platform::ZipArchive::UnzipFileAtPath(*archive_path, staging, &error, limits, &names)) {
    return ZipStatus(error, archive);
  }
  absl::Status moved = MoveIntoPlace(staging, *destination_path, names, archive);
  if (!moved.ok()) return moved;
  return names;
}

// `path` goes straight to open and is not parsed, so a "file:" URI would be taken as a literal
// name. The returned "fd:N" can be given to ReadMemoryMap or Exists until CloseFileDescriptor. The
// method is const, yet it changes the backend's descriptor set, which has its own mutex.
absl::StatusOr<std::string> FileUtils::OpenFileDescriptor(absl::string_view path) const {
  return descriptors_->Open(path);
}

absl::Status FileUtils::CloseFileDescriptor(absl::string_view uri) const {
  return descriptors_->Close(uri);
}

absl::StatusOr<std::shared_ptr<const FileHandle>> FileHandle::Create(
    absl::string_view path_or_uri) {
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
      FileUtils::GetInstance().ReadMemoryMap(path_or_uri);
  if (!region.ok()) {
    return absl::Status(region.status().code(),
                        absl::StrCat(region.status().message(), " [file_handle]"));
  }
  // Moves the region out of the StatusOr, since a unique_ptr cannot be copied; the mapping is
  // handed over without copying the file's bytes.
  return std::make_shared<const FileHandle>(*std::move(region));
}

}  // namespace vaultra
}  // namespace offline
}  // namespace translating
