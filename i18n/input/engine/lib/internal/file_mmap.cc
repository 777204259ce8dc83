/*
 * Maps files, or ranges of open descriptors, into memory and reports the outcome through an
 * optional status. The factory checks its arguments, creates a missing file if asked, and hands
 * out a mapping only once its Initialize has succeeded. A mapping made from a path opens its own
 * descriptor and closes it on Reset; one made from a descriptor leaves that open for the caller.
 * Both kinds unmap in Reset, which Initialize calls first so that an earlier mapping is not
 * leaked.
 */
#include "i18n/input/engine/lib/internal/file_mmap.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

namespace i18n_input {
namespace engine {
namespace {

int32_t SystemPageSize() {
  // A static inside the function is set on the first call, so the value is right even if that call
  // comes before `kPageSize` is initialized.
  static const int32_t size = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void SetStatus(FileMMapFactory::Status* status, FileMMapFactory::Status value) {
  if (status != nullptr) *status = value;
}

// Tells a file made by this call from one that appeared in the meantime, which Create maps but
// does not report as created.
enum class Creation { kCreated, kAlreadyThere, kFailed };

// Creates `path` with `size` zero bytes. The file is created exclusively,
// so a file that appeared since the caller looked is left as it is; a file
// that could not be given its size is removed again.
Creation CreateFileOfSize(const std::string& path, int32_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Creation::kAlreadyThere : Creation::kFailed;
  // Writes the zero byte that ends the empty literal at the last position; the gap before it reads
  // as zeros. For size 10 that is one byte at offset 9. The size must be at least 1, which Create
  // checks.
  const bool sized = lseek(fd, size - 1, SEEK_SET) == size - 1 && write(fd, "", 1) == 1;
  // Closed whether or not the write worked, and its result counts, because a write error may show
  // up only on closing.
  const bool closed = close(fd) == 0;
  if (sized && closed) return Creation::kCreated;
  unlink(path.c_str());
  return Creation::kFailed;
}

}  // namespace

// A const at namespace scope is local to its file by default; `extern` makes it visible to others.
extern const int32_t kPageSize = SystemPageSize();

bool CreateMMapWithFileDescriptor(int32_t fd, int64_t offset, uint64_t length,
                                  MMap::AccessAttribute access, void** address) {
  const int protection = access == MMap::READ_ONLY ? PROT_READ : PROT_READ | PROT_WRITE;
  // Copy-on-write maps writable but private pages: changes stay in this process and do not reach
  // the file, so a descriptor opened read-only is enough.
  const int sharing = access == MMap::COPY_ON_WRITE ? MAP_PRIVATE : MAP_SHARED;
  void* mapped = mmap(nullptr, length, protection, sharing, fd, static_cast<off_t>(offset));
  // mmap reports failure with MAP_FAILED, which is not null. `*address` is left alone then, so the
  // caller's pointer stays null.
  if (mapped == MAP_FAILED) return false;
  *address = mapped;
  return true;
}

bool FileMMap::Initialize(AccessAttribute access, FileMMapFactory::Status* status) {
  Reset();
  access_ = access;
  // Non-blocking, so that a FIFO at the path is refused (it has no size)
  // instead of waiting for a writer.
  fd_ = open(path_.c_str(), (access == READ_WRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    SetStatus(status, FileMMapFactory::OPEN_FAILED);
    return false;
  }
  struct stat st;
  // An empty file is refused because mmap takes no length of 0, and sizes above 2147483647 are
  // refused too.
  if (fstat(fd_, &st) != 0 || st.st_size <= 0 || st.st_size > std::numeric_limits<int32_t>::max()) {
    SetStatus(status, FileMMapFactory::FILE_STAT_FAILED);
    Reset();
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!CreateMMapWithFileDescriptor(fd_, 0, size, access, &base_)) {
    SetStatus(status, FileMMapFactory::MMAP_FAILED);
    Reset();
    return false;
  }
  // Set only after the mapping exists; Reset passes this length to munmap.
  size_ = size;
  return true;
}

// Each resource is marked as released once it is gone, so a second call does nothing, and after a
// failed mapping only the descriptor is closed.
void FileMMap::Reset() {
  if (base_ != nullptr) {
    munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool FileMMapByFileDescriptor::Initialize(AccessAttribute access, FileMMapFactory::Status* status) {
  Reset();
  access_ = access;
  // Pages mapped beyond the end of the file fault when read: the whole range
  // must lie inside it (sums in 64 bits).
  struct stat st;
  if (fstat(fd_, &st) != 0 ||
      static_cast<int64_t>(offset_) + static_cast<int64_t>(length_) > st.st_size) {
    SetStatus(status, FileMMapFactory::MMAP_FAILED);
    return false;
  }
  // mmap needs an offset on a page boundary. With pages of 4096, offset 5000 and length 100 give a
  // delta of 904: 1004 bytes are mapped from 4096, and `base_` points 904 bytes in.
  const int32_t delta = offset_ % SystemPageSize();
  mapped_length_ = static_cast<uint64_t>(length_) + static_cast<uint64_t>(delta);
  if (!CreateMMapWithFileDescriptor(fd_, offset_ - delta, mapped_length_, access,
                                    &mapped_address_)) {
    SetStatus(status, FileMMapFactory::MMAP_FAILED);
    Reset();
    return false;
  }
  base_ = static_cast<char*>(mapped_address_) + delta;
  size_ = static_cast<uint64_t>(length_);
  return true;
}

void FileMMapByFileDescriptor::Reset() {
  // Takes the address and length that were mapped, not `base_` and `size_`, which may start inside
  // a page. The descriptor is not closed.
  if (mapped_address_ != nullptr) munmap(mapped_address_, mapped_length_);
  mapped_address_ = nullptr;
  mapped_length_ = 0;
  base_ = nullptr;
  size_ = 0;
}

std::unique_ptr<MMap> FileMMapFactory::Create(absl::string_view path, MMap::AccessAttribute access,
                                              bool create_if_missing, int32_t file_size,
                                              Status* status) {
  if (path.empty()) {
    SetStatus(status, EMPTY_PATH);
    return nullptr;
  }
  auto mapping = std::make_unique<FileMMap>(path);
  const std::string file(path);
  bool created = false;
  // The `::` is needed because the parameter `access` hides the system call.
  if (::access(file.c_str(), F_OK) != 0) {
    if (!create_if_missing) {
      SetStatus(status, FILE_NOT_FOUND);
      return nullptr;
    }
    // The size matters only when a file has to be created; an existing one is mapped at the size
    // it has.
    if (file_size <= 0) {
      SetStatus(status, ZERO_FILE_SIZE);
      return nullptr;
    }
    const Creation creation = CreateFileOfSize(file, file_size);
    if (creation == Creation::kFailed) {
      SetStatus(status, CREATE_FILE_FAILED);
      return nullptr;
    }
    created = creation == Creation::kCreated;
  }
  // Initialize has set the status itself when it fails, so it is not overwritten here.
  if (!mapping->Initialize(access, status)) return nullptr;
  SetStatus(status, created ? FILE_CREATED : SUCCESS);
  return mapping;
}

std::unique_ptr<MMap> FileMMapFactory::CreateByFileDescriptor(int32_t fd, int32_t offset,
                                                              int32_t length,
                                                              MMap::AccessAttribute access,
                                                              Status* status) {
  // Offset and length are checked for sign here, before Initialize computes the page delta and
  // converts the length to unsigned.
  if (offset < 0) {
    SetStatus(status, NEGATIVE_OFFSET);
    return nullptr;
  }
  if (length < 0) {
    SetStatus(status, NEGATIVE_LENGTH);
    return nullptr;
  }
  auto mapping = std::make_unique<FileMMapByFileDescriptor>(fd, offset, length);
  if (!mapping->Initialize(access, status)) return nullptr;
  SetStatus(status, SUCCESS);
  return mapping;
}

}  // namespace engine
}  // namespace i18n_input
