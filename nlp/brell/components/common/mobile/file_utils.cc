/*
 * Maps files read-only and answers simple questions about paths. The MmapFile overloads narrow
 * from path to descriptor to byte range, and the last one calls mmap. Unmap recomputes the page
 * alignment from the handle, so it needs the handle as MmapFile returned it.
 */
#include "nlp/brell/components/common/mobile/file_utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {
namespace {

size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::string ErrorText() { return std::strerror(errno); }

}  // namespace

MmapHandle MmapFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    BRELL_LOG(ERROR) << "Error opening " << path << ": " << ErrorText();
    return MmapHandle();
  }
  MmapHandle handle = MmapFile(fd);
  // A mapping outlives its descriptor, so the file can be closed at once. A failed close is logged
  // but does not cost the caller the mapping.
  if (close(fd) != 0) {
    BRELL_LOG(ERROR) << "Error closing file descriptor: " << ErrorText();
  }
  return handle;
}

MmapHandle MmapFile(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    BRELL_LOG(ERROR) << "Unable to stat fd: " << ErrorText();
    return MmapHandle();
  }
  return MmapFile(fd, 0, static_cast<size_t>(info.st_size));
}

MmapHandle MmapFile(int fd, size_t start, size_t size) {
  // mmap takes only offsets that are multiples of the page size. With pages of 4096 bytes, start
  // 5000 gives skip 904: the mapping begins at 4096, is 904 bytes longer, and the handle points
  // 904 bytes into it.
  const size_t skip = start % PageSize();
  // Read-only: model files are never written through a mapping.
  void* mapping = mmap(nullptr, size + skip, PROT_READ, MAP_PRIVATE, fd,
                       static_cast<off_t>(start - skip));
  if (mapping == MAP_FAILED) {
    BRELL_LOG(ERROR) << "Error while mmapping: " << ErrorText();
    return MmapHandle();
  }
  MmapHandle handle;
  handle.start = static_cast<const char*>(mapping) + skip;
  handle.num_bytes = size;
  return handle;
}

bool Unmap(MmapHandle handle) {
  if (!handle.ok()) return true;
  const uintptr_t address = reinterpret_cast<uintptr_t>(handle.start);
  // The mapping itself began on a page boundary, so the remainder of the address is the skip that
  // MmapFile added, 904 in the example there.
  const size_t skip = address % PageSize();
  if (munmap(reinterpret_cast<void*>(address - skip), handle.num_bytes + skip) !=
      0) {
    BRELL_LOG(ERROR) << "Error during Unmap / munmap: " << ErrorText();
    return false;
  }
  return true;
}

namespace file_utils {

bool GetFileContent(const std::string& path, std::string* content) {
  ScopedMmap mapped(path);
  if (!mapped.handle().ok()) {
    BRELL_LOG(ERROR) << "Error opening " << path;
    return false;
  }
  // The bytes are copied while the mapping is alive; it goes away when mapped is destroyed on
  // return.
  content->assign(static_cast<const char*>(mapped.handle().start),
                  mapped.handle().num_bytes);
  return true;
}

bool FileExists(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts. A failing stat for whatever
  // reason gives false.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace file_utils
}  // namespace mobile
}  // namespace nlp_brell
