#include "i18n/input/engine/lib/internal/storage_persister.h"

#include <dirent.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace i18n_input {
namespace engine {
namespace {

// The directory part of `path` with its final '/', or "" for a bare name.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The random part mkostemp puts in a temporary file name.
constexpr size_t kTempSuffixLength = 6;

// Whether `entry` is a temporary file name of the target `name`:
// ".<name>." followed by six ASCII letters or digits.
bool IsTempNameOf(const std::string& entry, const std::string& name) {
  const size_t prefix = name.size() + 2;
  if (entry.size() != prefix + kTempSuffixLength || entry[0] != '.' ||
      entry.compare(1, name.size(), name) != 0 || entry[prefix - 1] != '.') {
    return false;
  }
  for (size_t i = prefix; i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// Whether `fd` is the file at `path` (`dir_fd` relative), not followed
// through a symbolic link.
bool IsFileAt(int fd, int dir_fd, const char* path) {
  struct stat open_file, named;
  return fstat(fd, &open_file) == 0 && fstatat(dir_fd, path, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Creates and locks a temporary file for `target` (split into `dir` and
// `name`); its path in `temp_path`. -1 when it cannot be created.
int CreateLockedTempFile(const std::string& dir, const std::string& name, std::string* temp_path) {
  // A leftover removal can take a new file for a leftover in the moment
  // between its creation and its lock; it is then gone and another is made.
  for (int attempt = 0; attempt < 3; ++attempt) {
    *temp_path = dir + "." + name + "." + std::string(kTempSuffixLength, 'X');
    const int fd = mkostemp(temp_path->data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // Where locks are not supported the file stays unlocked, and leftover
    // removals, which need the lock, leave every such file alone.
    if (flock(fd, LOCK_EX) != 0 || IsFileAt(fd, AT_FDCWD, temp_path->c_str())) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace

MemoryChunkStoragePersister::MemoryChunkStoragePersister(MemoryChunk* target) : target_(target) {
  if (target_ != nullptr) target_->Free();
}

bool MemoryChunkStoragePersister::Append(const void* data, uint64_t length) {
  if (length == 0) return true;
  if (data == nullptr || target_ == nullptr) return false;
  const uint64_t old_size = target_->GetSize();
  if (length > UINT64_MAX - old_size || !target_->ResizeAlignedByPower2(old_size + length)) {
    return false;
  }
  char* base = target_->GetBasePointer();
  if (base == nullptr) return false;
  std::memcpy(base + old_size, data, length);
  return true;
}

bool MemoryChunkStoragePersister::Flush() { return target_ != nullptr; }

bool MemoryChunkStoragePersister::Close() {
  const bool attached = target_ != nullptr;
  target_ = nullptr;
  return attached;
}

FileStoragePersister::~FileStoragePersister() { Discard(); }

bool FileStoragePersister::Initialize(absl::string_view path) {
  if (stream_ != nullptr) Close();
  path_ = std::string(path);
  const std::string dir = DirectoryOf(path_);
  const std::string name = path_.substr(dir.size());
  if (name.empty()) return false;
  RemoveLeftovers(path_);
  // A sibling of the target, so that the rename never crosses file systems.
  const int fd = CreateLockedTempFile(dir, name, &temp_path_);
  if (fd < 0) {
    temp_path_.clear();
    return false;
  }
  struct stat old;
  if (stat(path_.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    close(fd);
    unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  failed_ = false;
  return true;
}

bool FileStoragePersister::Append(const void* data, uint64_t length) {
  if (stream_ == nullptr || (data == nullptr && length > 0)) return false;
  if (length > 0 && std::fwrite(data, 1, length, stream_) != length) {
    failed_ = true;
    return false;
  }
  return true;
}

bool FileStoragePersister::Append(uint32_t value) { return Append(&value, sizeof(value)); }

bool FileStoragePersister::Flush() {
  if (stream_ == nullptr) return false;
  if (std::fflush(stream_) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

bool FileStoragePersister::Close() {
  if (stream_ == nullptr) return false;
  if (!Flush()) return false;
  // Renamed while still open, so that the file keeps its lock until it no
  // longer has its temporary name, and no leftover removal can take it.
  if (failed_ || fsync(fileno(stream_)) != 0 || rename(temp_path_.c_str(), path_.c_str()) != 0) {
    Discard();
    return false;
  }
  temp_path_.clear();
  // The bytes are flushed and synced: closing has nothing left to write.
  std::fclose(stream_);
  stream_ = nullptr;
  // Makes the rename itself durable; the file is in place either way.
  const std::string dir = DirectoryOf(path_);
  const int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return true;
}

int FileStoragePersister::RemoveLeftovers(absl::string_view path) {
  const std::string target(path);
  const std::string dir = DirectoryOf(target);
  const std::string name = target.substr(dir.size());
  if (name.empty()) return 0;
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return 0;
  const int dir_fd = dirfd(listing);
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!IsTempNameOf(entry->d_name, name)) continue;
    const int fd =
        openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;  // a symbolic link among them
    struct stat st;
    // A save in progress holds the lock; a killed one left it free.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        IsFileAt(fd, dir_fd, entry->d_name) && unlinkat(dir_fd, entry->d_name, 0) == 0) {
      ++removed;
    }
    close(fd);
  }
  closedir(listing);
  if (removed > 0) VLOG(1) << "Removed " << removed << " unfinished saves of " << target;
  return removed;
}

void FileStoragePersister::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace engine
}  // namespace i18n_input
