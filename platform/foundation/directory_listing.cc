/*
 * Lists a directory's immediate subdirectories from the kernel's raw entry records and keeps the
 * last settled listing for reuse. Names compares a fresh stat with the kept identity and
 * modification time, and calls SubdirectoryNames on a mismatch. mu_ guards the kept fields but is
 * not held during the read, so concurrent misses may each read the directory.
 */
#include "platform/foundation/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// How long after a directory's last change a listing of it is trusted to
// stay current while the change time stays the same.
constexpr time_t kSettledSeconds = 2;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::optional<std::vector<std::string>> SubdirectoryNames(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::string> names;
  alignas(struct dirent64) char buffer[8192];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      // Records vary in length. Stepping on before the checks keeps the continue below from
      // meeting the same entry forever.
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      bool directory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        // File systems that do not report types are asked per entry.
        struct stat st;
        directory = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (directory) names.emplace_back(name);
    }
  }
  ::close(fd);
  return names;
}

std::optional<std::vector<std::string>> SubdirectoryListing::Names(
    const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::lock_guard<std::mutex> lock(mu_);
    kept_ = false;
    return std::nullopt;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (kept_ && path_ == path.native() && device_ == st.st_dev && inode_ == st.st_ino &&
        SameTime(modified_, st.st_mtim)) {
      return names_;
    }
  }
  // Both this time and st are taken before the read: an entry added meanwhile gives the directory
  // a later change time than the one stored, so the next call reads again.
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::optional<std::vector<std::string>> names = SubdirectoryNames(path);
  std::lock_guard<std::mutex> lock(mu_);
  // For a change in second 100, a listing begun in second 102 is returned but not kept; one begun
  // in 103 is kept.
  kept_ = names.has_value() && st.st_mtim.tv_sec + kSettledSeconds < now.tv_sec;
  if (kept_) {
    path_ = path.native();
    device_ = st.st_dev;
    inode_ = st.st_ino;
    modified_ = st.st_mtim;
    names_ = *names;
  }
  return names;
}

}  // namespace platform
