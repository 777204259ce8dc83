/*
 * Maps local files read-only and reports their size, time and kind, with a URI choosing how each
 * one is reached. A Uri is parsed or built from a path, FileStorage looks its scheme up among the
 * registered backends, and the backend turns it into a path or descriptor to map or stat. A
 * returned region holds its own mapping, so it outlives the descriptor it was made from. Backends
 * must be registered before other threads look them up, as that map has no lock; the set of open
 * descriptors has a mutex.
 */
#include "tolvane/device/mt/embedded/file_storage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"

namespace translating {
namespace offline {
namespace vaultra {
namespace {

// The status code alone lets callers tell a missing file (ENOENT, or ENOTDIR when a parent is not
// a directory) and a refused one from other failures.
absl::Status ErrnoStatus(int err, absl::string_view what) {
  const std::string message = absl::StrCat(what, ": ", std::strerror(err));
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return absl::NotFoundError(message);
    case EACCES:
    case EPERM:
      return absl::PermissionDeniedError(message);
    default:
      return absl::InternalError(message);
  }
}

// -1 marks a character that is not a hex digit; Uri::Parse depends on it to reject an escape such
// as "%4g".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class MappedRegion : public ReadOnlyMemoryRegion {
 public:
  // Owns `fd`, a descriptor of the mapped file (or -1 for none).
  MappedRegion(void* data, uint64_t length, int fd) : data_(data), length_(length), fd_(fd) {}
  ~MappedRegion() override {
    if (data_ != nullptr) munmap(data_, length_);
    if (fd_ >= 0) close(fd_);
  }
  const void* data() const override { return data_; }
  uint64_t length() const override { return length_; }

  bool ReadFromFile(uint64_t offset, void* out, size_t size) const override {
    // Comparing with length_ - offset, once offset is known to be within length_, avoids the
    // wrap-around that offset + size could have. With length_ 10 and offset 8, size 3 fails
    // because 3 > 2, while size 2 passes.
    if (fd_ < 0 || offset > length_ || size > length_ - offset) return false;
    auto* cursor = static_cast<uint8_t*>(out);
    while (size > 0) {
      // pread leaves the file position alone, which the duplicate shares with the original
      // descriptor, so several threads can read one region. It may return fewer bytes than asked,
      // hence the loop; after a failure `out` may be partly filled.
      const ssize_t n = pread(fd_, cursor, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // The file shrank under its mapping, or cannot be read.
      if (n <= 0) return false;
      cursor += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  // Null only for an empty file, whose length_ is then 0.
  void* data_;
  uint64_t length_;
  int fd_;
};

// Maps the regular file open at `fd` (which stays owned by the caller; the
// region reads through a duplicate of its own).
absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> MapDescriptor(int fd,
                                                                    absl::string_view name) {
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrnoStatus(errno, absl::StrCat("Cannot stat ", name));
  if (S_ISDIR(st.st_mode)) {
    return absl::FailedPreconditionError(absl::StrCat(name, " is a directory"));
  }
  if (!S_ISREG(st.st_mode)) {
    return absl::FailedPreconditionError(absl::StrCat(name, " is not a regular file"));
  }
  // mmap rejects a length of zero, so an empty file gets a null address and no descriptor;
  // ReadFromFile on it returns false even for zero bytes.
  if (st.st_size == 0) return std::make_unique<MappedRegion>(nullptr, 0, -1);
  void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return ErrnoStatus(errno, absl::StrCat("Cannot map ", name));
  // Without a descriptor to spare the region still maps; it only cannot
  // read from the file.
  const int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return std::make_unique<MappedRegion>(data, static_cast<uint64_t>(st.st_size), own_fd);
}

FileStatistics StatisticsOf(const struct stat& st) {
  FileStatistics s;
  s.size = st.st_size;
  // Widened before multiplying so that a 32-bit time_t cannot overflow: 2 s and 5 ns give
  // 2000000005.
  s.modification_time_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.is_directory = S_ISDIR(st.st_mode);
  return s;
}

// Looks only at authority and path; the scheme is checked by ToPosixPath or by the dispatch in
// FileStorage.
absl::StatusOr<std::string> PosixPathOf(const Uri& uri) {
  if (!uri.authority().empty()) {
    return absl::InvalidArgumentError(absl::StrCat("Not a local file: ", uri.ToString()));
  }
  if (uri.path().empty()) return absl::InvalidArgumentError("Empty path");
  return uri.path();
}

}  // namespace

absl::StatusOr<Uri> Uri::Parse(absl::string_view text) {
  const size_t colon = text.find(':');
  if (colon == absl::string_view::npos || colon == 0 || !absl::ascii_isalpha(text[0])) {
    return absl::InvalidArgumentError(absl::StrCat("Not a URI: ", text));
  }
  Uri uri;
  for (char c : text.substr(0, colon)) {
    if (!absl::ascii_isalnum(c) && c != '+' && c != '-' && c != '.') {
      return absl::InvalidArgumentError(absl::StrCat("Not a URI: ", text));
    }
    uri.scheme_.push_back(absl::ascii_tolower(c));
  }
  absl::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    uri.has_authority_ = true;
    // Without a slash, npos makes this take all that is left, and the path stays empty.
    uri.authority_ = std::string(rest.substr(0, slash));
    rest = slash == absl::string_view::npos ? absl::string_view() : rest.substr(slash);
  }
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      uri.path_.push_back(rest[i]);
      continue;
    }
    // Both digits must lie inside the text, so a cut-off "%4" gets -1 and is rejected. "%00" is
    // refused too, since a NUL would end the path early once it is passed on as a C string.
    const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
      return absl::InvalidArgumentError(absl::StrCat("Bad escape in URI: ", text));
    }
    // "%2F" gives 2 * 16 + 15 = 47, a '/', which from here on is an ordinary separator.
    uri.path_.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return uri;
}

Uri Uri::FromPosixPath(absl::string_view path) {
  Uri uri;
  uri.scheme_ = "file";
  uri.path_ = std::string(path);
  return uri;
}

absl::StatusOr<std::string> Uri::ToPosixPath() const {
  if (scheme_ != "file") {
    return absl::InvalidArgumentError(absl::StrCat("Not a file URI: ", ToString()));
  }
  return PosixPathOf(*this);
}

Uri Uri::AppendPathSegments(absl::string_view relative) const {
  Uri uri = *this;
  if (uri.path_.empty() || uri.path_.back() != '/') uri.path_.push_back('/');
  uri.path_.append(relative.data(), relative.size());
  return uri;
}

Uri Uri::RemoveLastSegment() const {
  Uri uri = *this;
  const size_t slash = uri.path_.rfind('/');
  // The root slash is kept: "/a/b" becomes "/a" and "/a" becomes "/". A trailing slash counts as
  // an empty last segment, so "/a/" becomes "/a".
  uri.path_ = slash == std::string::npos ? "" : uri.path_.substr(0, slash == 0 ? 1 : slash);
  return uri;
}

std::string Uri::ToString() const {
  return absl::StrCat(scheme_, ":", has_authority_ ? "//" : "", authority_, path_);
}

absl::Status FileStorage::RegisterBackend(absl::string_view scheme,
                                          std::unique_ptr<FileStorageBackend> backend) {
  // The scheme is claimed with a null pointer first and the backend moved in only if it was new,
  // so a duplicate leaves the registered backend in place. Uri::Parse lower-cases schemes, so one
  // registered with capitals would not match a parsed URI.
  auto inserted = backends_.emplace(std::string(scheme), nullptr);
  if (!inserted.second) {
    return absl::AlreadyExistsError(absl::StrCat("A backend serves \"", scheme, "\""));
  }
  inserted.first->second = std::move(backend);
  return absl::OkStatus();
}

// The returned pointer stays owned by this FileStorage and must not be kept beyond it.
absl::StatusOr<const FileStorageBackend*> FileStorage::BackendFor(const Uri& uri) const {
  auto it = backends_.find(uri.scheme());
  if (it == backends_.end()) {
    return absl::InvalidArgumentError(absl::StrCat("No backend for ", uri.ToString()));
  }
  return it->second.get();
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> FileStorage::OpenForReadMemoryMap(
    const Uri& uri) const {
  absl::StatusOr<const FileStorageBackend*> backend = BackendFor(uri);
  if (!backend.ok()) return backend.status();
  return (*backend)->OpenForReadMemoryMap(uri);
}

absl::StatusOr<FileStatistics> FileStorage::Stat(const Uri& uri) const {
  absl::StatusOr<const FileStorageBackend*> backend = BackendFor(uri);
  if (!backend.ok()) return backend.status();
  return (*backend)->Stat(uri);
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> PosixBackend::OpenForReadMemoryMap(
    const Uri& uri) const {
  absl::StatusOr<std::string> path = PosixPathOf(uri);
  if (!path.ok()) return path.status();
  // Non-blocking, so that a FIFO at the path cannot stall the open.
  const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoStatus(errno, absl::StrCat("Cannot open ", *path));
  auto region = MapDescriptor(fd, *path);
  // The mapping survives this close, and the region reads through its own duplicate.
  close(fd);
  return region;
}

absl::StatusOr<FileStatistics> PosixBackend::Stat(const Uri& uri) const {
  absl::StatusOr<std::string> path = PosixPathOf(uri);
  if (!path.ok()) return path.status();
  struct stat st;
  // Unlike mapping, this succeeds for a directory; symbolic links are followed.
  if (stat(path->c_str(), &st) != 0) return ErrnoStatus(errno, absl::StrCat("Cannot stat ", *path));
  return StatisticsOf(st);
}

absl::StatusOr<std::string> FileDescriptorBackend::Open(absl::string_view path) {
  const std::string p(path);
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoStatus(errno, absl::StrCat("Cannot open ", p));
  std::lock_guard<std::mutex> lock(mu_);
  descriptors_.insert(fd);
  return absl::StrCat(kDefaultName, ":", fd);
}

absl::Status FileDescriptorBackend::Close(absl::string_view text) {
  absl::StatusOr<Uri> uri = Uri::Parse(text);
  if (!uri.ok()) return uri.status();
  // Held across lookup, erase and close, so a concurrent map or stat either finishes with the
  // descriptor first or no longer finds it. Regions mapped earlier stay usable.
  std::lock_guard<std::mutex> lock(mu_);
  absl::StatusOr<int> fd = Descriptor(*uri);
  if (!fd.ok()) return fd.status();
  descriptors_.erase(*fd);
  close(*fd);
  return absl::OkStatus();
}

absl::StatusOr<int> FileDescriptorBackend::Descriptor(const Uri& uri) const {
  int fd;
  // SimpleAtoi tolerates leading whitespace and a sign, so the first-digit test is what turns away
  // "fd:+5" and "fd: 5".
  if (uri.scheme() != kDefaultName || !uri.authority().empty() ||
      !absl::SimpleAtoi(uri.path(), &fd) || fd < 0 ||
      !absl::ascii_isdigit(uri.path().empty() ? 'x' : uri.path()[0])) {
    return absl::InvalidArgumentError("Bad fd URI");
  }
  // Membership in the set, not whether the number is open, decides access; other descriptors of
  // the process are refused here.
  if (descriptors_.count(fd) == 0) {
    return absl::PermissionDeniedError(
        absl::StrCat("Descriptor ", fd, " was not opened by the engine's file access"));
  }
  return fd;
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>>
FileDescriptorBackend::OpenForReadMemoryMap(const Uri& uri) const {
  // Held until the mapping exists, so that Close cannot release the number midway and let another
  // file take it.
  std::lock_guard<std::mutex> lock(mu_);
  absl::StatusOr<int> fd = Descriptor(uri);
  if (!fd.ok()) return fd.status();
  return MapDescriptor(*fd, uri.ToString());
}

absl::StatusOr<FileStatistics> FileDescriptorBackend::Stat(const Uri& uri) const {
  std::lock_guard<std::mutex> lock(mu_);
  absl::StatusOr<int> fd = Descriptor(uri);
  if (!fd.ok()) return fd.status();
  struct stat st;
  if (fstat(*fd, &st) != 0) return ErrnoStatus(errno, absl::StrCat("Cannot stat ", uri.ToString()));
  return StatisticsOf(st);
}

}  // namespace vaultra
}  // namespace offline
}  // namespace translating
