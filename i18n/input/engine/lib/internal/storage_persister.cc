#include "i18n/input/engine/lib/internal/storage_persister.h"

#include <fcntl.h>
#include <stdlib.h>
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
  // A sibling of the target, so that the rename never crosses file systems.
  temp_path_ = dir + "." + name + ".XXXXXX";
  const int fd = mkostemp(temp_path_.data(), O_CLOEXEC);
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
  if (failed_ || fsync(fileno(stream_)) != 0) {
    Discard();
    return false;
  }
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!closed || rename(temp_path_.c_str(), path_.c_str()) != 0) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  temp_path_.clear();
  // Makes the rename itself durable; the file is in place either way.
  const std::string dir = DirectoryOf(path_);
  const int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return true;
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
