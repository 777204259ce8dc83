// Listing the directories inside a directory cheaply enough to do it on every
// call of a frequent request.
#ifndef PLATFORM_FOUNDATION_DIRECTORY_LISTING_H_
#define PLATFORM_FOUNDATION_DIRECTORY_LISTING_H_

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The names of the directories directly inside `path`, in no particular
// order; symbolic links are left out, whatever they point at. The directory
// is read in one pass, with no call per entry. Nothing when `path` cannot be
// read as a directory.
std::optional<std::vector<std::string>> SubdirectoryNames(const std::filesystem::path& path);

// SubdirectoryNames of one directory at a time, read again only when the
// directory may have changed: when it is another directory (path, device or
// inode) or its modification time differs from the one of the kept listing.
// Adding, removing or renaming an entry sets that time, but only as finely as
// the file system's clock ticks; a listing taken less than two seconds after
// the directory's last change is therefore not kept, so that a second change
// within the same tick cannot go unseen. Thread-safe.
class SubdirectoryListing {
 public:
  std::optional<std::vector<std::string>> Names(const std::filesystem::path& path);

 private:
  std::mutex mu_;
  bool kept_ = false;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  timespec modified_{};
  std::vector<std::string> names_;
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_DIRECTORY_LISTING_H_
