/*
 * Maps a file with the POSIX calls and keeps only the address and size. Open starts with Close, so
 * a failed call, even one with an unknown mode, also drops the earlier mapping.
 */
#include "i18n/cjk/ja/i18n_ikuro/base/mmap.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace i18n_ikuro {

Mmap::~Mmap() { Close(); }

bool Mmap::Open(const std::string& path, const char* mode) {
  Close();
  int flags, prot;
  if (std::strcmp(mode, "r") == 0) {
    flags = O_RDONLY, prot = PROT_READ;
  } else if (std::strcmp(mode, "r+") == 0) {
    flags = O_RDWR, prot = PROT_READ | PROT_WRITE;
  } else {
    LOG(ERROR) << "unknown open mode: " << path;
    return false;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "open failed: " << path;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    LOG(ERROR) << "failed to get file size: " << path;
    ::close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // An empty file maps to nothing; mmap refuses a length of 0.
  void* data = nullptr;
  if (size > 0) {
    // MAP_SHARED carries writes through an "r+" mapping to the file.
    data = ::mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
    // MAP_FAILED is not null, so it must not reach data_, where Close would try to unmap it.
    if (data == MAP_FAILED) {
      LOG(ERROR) << "mmap() failed: " << path;
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  // The mapping outlives the closed descriptor. The members are set only here, after every step
  // has succeeded.
  data_ = data;
  size_ = size;
  return true;
}

void Mmap::Close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace i18n_ikuro
