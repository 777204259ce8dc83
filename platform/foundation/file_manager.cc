/*
 * Builds the app's directory paths from the environment and carries out its file operations on
 * POSIX calls and std::filesystem. Writes and moves first send the parent of their destination
 * through CreateDirectories, which walks the path one component at a time and refuses symbolic
 * links below the data root. Failures become posix-domain errors that carry the errno value and
 * are handed out through an optional error pointer. No state is kept between calls: the data root
 * is worked out anew from the environment each time it is needed.
 */
#include "platform/foundation/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Returns false so that a failing caller can report and leave in one statement; a caller that
// passes null just loses the details.
bool SetError(ErrorPtr* error, ErrorPtr value) {
  if (error != nullptr) *error = std::move(value);
  return false;
}

// An unset variable and one set to nothing look alike to the caller, so both fall through to the
// next choice in DataRoot.
std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// Whether `path` lies below `root` (not `root` itself); both lexically normal.
bool IsBelow(const fs::path& path, const fs::path& root) {
  // With root /d, the path /d/a gives "a" and is below; /d gives "." and /e gives "../e", and
  // neither is.
  fs::path relative = path.lexically_relative(root);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

ErrorPtr FileManager::PosixError(int err, const std::string& what, const Path& path) {
  return Error::Make(kPosixErrorDomain, err,
                     what + " \"" + path.string() + "\": " + std::strerror(err));
}

FileManager::Path FileManager::DataRoot() {
  std::string root = EnvOrEmpty("TRANSLATION_APP_DATA");
  if (!root.empty()) return Path(root);
  std::string xdg = EnvOrEmpty("XDG_DATA_HOME");
  if (!xdg.empty()) return Path(xdg) / "translation-app";
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) home = "/tmp";
  return Path(home) / ".local" / "share" / "translation-app";
}

FileManager::Path FileManager::ApplicationSupportDirectory() {
  return DataRoot() / "Application Support";
}
FileManager::Path FileManager::CachesDirectory() { return DataRoot() / "Caches"; }
FileManager::Path FileManager::TemporaryDirectory() { return DataRoot() / "tmp"; }
FileManager::Path FileManager::PreferencesDirectory() { return DataRoot() / "Preferences"; }

bool FileManager::FileExists(const Path& path) {
  std::error_code ec;
  // The status is that of the link itself, so a dangling symbolic link counts as existing and
  // MoveItem will not move onto it.
  return fs::exists(fs::symlink_status(path, ec));
}

bool FileManager::IsDirectory(const Path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::optional<uint64_t> FileManager::FileSize(const Path& path) {
  struct stat st;
  // stat follows links, so a link to a regular file reports the size of that file; directories and
  // devices have no size here.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<uint64_t> FileManager::FreeSpace(const Path& path) {
  Path probe = path.empty() ? Path(".") : path;
  struct statvfs st;
  while (::statvfs(probe.c_str(), &st) != 0) {
    // Only a missing path is worth retrying one level up; other errors, or having no component
    // left to drop, end the search.
    if (errno != ENOENT || !probe.has_relative_path()) return std::nullopt;
    probe = probe.parent_path();
  }
  // f_bavail counts blocks open to unprivileged users in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. Both are widened first so the product is computed in 64 bits.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

bool FileManager::CreateDirectories(const Path& path, ErrorPtr* error) {
  if (path.empty()) return true;
  std::error_code ec;
  const Path target = fs::absolute(path, ec);
  if (ec) return SetError(error, PosixError(ec.value(), "cannot create directory", path));
  // Made absolute and normal because IsBelow compares the paths purely as text.
  const Path root = fs::absolute(DataRoot(), ec).lexically_normal();
  Path partial;
  for (const Path& part : target) {
    if (part.empty()) continue;  // after a trailing separator
    partial /= part;
    if (partial == partial.root_path()) continue;
    for (int tries = 0;; ++tries) {
      struct stat st;
      if (::lstat(partial.c_str(), &st) == 0) {
        // The data root itself and the directories above it may be links, since IsBelow is false
        // for them.
        if (S_ISLNK(st.st_mode) && IsBelow(partial.lexically_normal(), root)) {
          return SetError(error, PosixError(ELOOP, "refusing the symbolic link", partial));
        }
        // For an accepted link this refills st with what the link points to, so the directory
        // check below judges the target.
        if (S_ISLNK(st.st_mode) && ::stat(partial.c_str(), &st) != 0) {
          return SetError(error, PosixError(errno, "cannot create directory", partial));
        }
        if (!S_ISDIR(st.st_mode)) {
          return SetError(error, PosixError(ENOTDIR, "cannot create directory", partial));
        }
        break;
      }
      if (errno != ENOENT) return SetError(error, PosixError(errno, "cannot inspect", partial));
      // The umask can only take bits away from 0700, so group and others never gain access.
      if (::mkdir(partial.c_str(), 0700) == 0) break;
      // Made by someone else meanwhile: inspect it once more.
      if (errno != EEXIST || tries > 0) {
        return SetError(error, PosixError(errno, "cannot create directory", partial));
      }
    }
  }
  return true;
}

bool FileManager::MoveItem(const Path& from, const Path& to, ErrorPtr* error) {
  if (!FileExists(from)) return SetError(error, PosixError(ENOENT, "cannot move", from));
  if (FileExists(to)) return SetError(error, PosixError(EEXIST, "cannot move onto", to));
  if (to.has_parent_path() && !CreateDirectories(to.parent_path(), error)) return false;
  std::error_code ec;
  // A rename does not copy data, so moving between two file systems fails and leaves the source in
  // place.
  fs::rename(from, to, ec);
  if (ec) return SetError(error, PosixError(ec.value(), "cannot move", from));
  return true;
}

bool FileManager::RemoveItemIfExists(const Path& path, ErrorPtr* error) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return SetError(error, PosixError(ec.value(), "cannot remove", path));
  }
  return true;
}

bool FileManager::WriteFileAtomically(const Path& path, const std::string& contents,
                                      unsigned mode, ErrorPtr* error) {
  if (path.has_parent_path() && !CreateDirectories(path.parent_path(), error)) return false;
  // The temporary file sits in the same directory because rename cannot cross file systems. For
  // f.json the template is .f.json.XXXXXX, and mkstemp overwrites the X's in place with the name
  // it chose.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return SetError(error, PosixError(errno, "cannot create", temp));
  auto fail = [&](const char* what) {
    // Saved first, as close and unlink may overwrite errno.
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return SetError(error, PosixError(err, what, path));
  };
  // mkstemp ignores `mode`, and fchmod, unlike open, is not subject to the umask, so the file gets
  // exactly the requested bits before any content is written.
  if (::fchmod(fd, mode) != 0) return fail("cannot set mode of");
  const char* p = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (::fsync(fd) != 0) return fail("cannot sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return SetError(error, PosixError(err, "cannot write", path));
  }
  // Replaces a symbolic link at `path` rather than writing through it.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return SetError(error, PosixError(err, "cannot replace", path));
  }
  return true;
}

std::optional<std::string> FileManager::ReadFile(const Path& path, ErrorPtr* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // ENOENT stands in when the failed open left errno at zero.
    SetError(error, PosixError(errno != 0 ? errno : ENOENT, "cannot read", path));
    return std::nullopt;
  }
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) {
    SetError(error, PosixError(EIO, "cannot read", path));
    return std::nullopt;
  }
  // An empty file gives an empty string; nullopt is kept for failures.
  return out.str();
}

}  // namespace platform
