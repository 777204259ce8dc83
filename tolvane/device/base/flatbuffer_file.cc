/*
 * Reduces each way of supplying a FlatBuffer to one root pointer and one release callback.
 * Ready-made roots go through Create, which checks nothing; raw bytes go through FromBuffer, which
 * stores the pair only after all its checks pass. Owned bytes are held by a shared pointer
 * captured in a callback with an empty body, so it is destroying the callback, not calling it,
 * that frees them. LoadFile copies the file into such an owned block and then runs the same
 * checks.
 */
#include "tolvane/device/base/flatbuffer_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// File bytes read into memory that the release callback owns.
class FileContents {
 public:
  static constexpr size_t kAlignment = 64;

  // std::aligned_alloc takes a size that is a multiple of the alignment, so 100 bytes get a block
  // of 128 while size_ keeps the 100. A failed allocation leaves data() null, which the caller has
  // to check.
  explicit FileContents(size_t size)
      : size_(size),
        data_(static_cast<uint8_t*>(
            std::aligned_alloc(kAlignment, (size + kAlignment - 1) / kAlignment * kAlignment))) {}
  ~FileContents() { std::free(data_); }
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* data_;
};

// Reads exactly `size` bytes from the start of `fd`; false on any failure or
// a file that ended early.
bool ReadFully(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(done));
    // Has to come before the next test, which takes a negative result as failure and 0 as a file
    // that ended early.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

absl::Status TooLarge(uint64_t size) {
  return absl::InvalidArgumentError(
      absl::StrCat("Provided serialized flatbuffer buffer is too large to verify at size=", size));
}

}  // namespace

FlatBufferFileBase::~FlatBufferFileBase() {
  // No callback is held after a refused buffer, and calling an empty std::function throws.
  if (release_) {
    release_();
    release_ = nullptr;
  }
}

absl::Status FlatBufferFileBase::Create(const void* root, ReleaseCallback release) {
  root_ = root;
  release_ = std::move(release);
  return absl::OkStatus();
}

absl::Status FlatBufferFileBase::Wrap(const void* root) {
  return Create(root, [] {});
}

absl::Status FlatBufferFileBase::CreateWithBackingBuffer(const void* root,
                                                         flatbuffers::DetachedBuffer buffer) {
  // std::function needs a copyable callable and DetachedBuffer can only be moved, hence the shared
  // pointer. Moving the buffer leaves its bytes where they are, so `root` stays valid.
  auto owner = std::make_shared<flatbuffers::DetachedBuffer>(std::move(buffer));
  return Create(root, [owner] {});
}

absl::Status FlatBufferFileBase::FromBuffer(const char* identifier,
                                            absl::Span<const uint8_t> buffer,
                                            ReleaseCallback release, VerifierFn verifier) {
  if (buffer.size() <= 15) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Provided serialized flatbuffer buffer is too small to be legit at size=", buffer.size()));
  }
  // The verifier asserts that it is given less than this.
  if (buffer.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) return TooLarge(buffer.size());
  // The verifier compares the identifier as well, but its single bool could not tell a wrong type
  // from damage. The size check above makes bytes 4 to 7 readable.
  if (identifier != nullptr &&
      std::strncmp(reinterpret_cast<const char*>(buffer.data()) + 4, identifier, 4) != 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("Provided serialized buffer does not contain the expected type; magic bytes "
                     "mismatch (expected ",
                     identifier, ")"));
  }
  flatbuffers::Verifier::Options options;
  options.max_depth = 64;
  options.max_tables = 1000000;
  options.check_alignment = true;
  options.check_nested_flatbuffers = true;
  options.max_size = FLATBUFFERS_MAX_BUFFER_SIZE;
  flatbuffers::Verifier verifier_state(buffer.data(), buffer.size(), options);
  if (!verifier(identifier, &verifier_state)) {
    return absl::InvalidArgumentError(
        "FlatBuffer failed to verify as expected type; possibly corrupt input");
  }
  // The first four bytes hold the distance from the buffer's start to the root table, known to be
  // in range only once the verifier has accepted them. Nothing is stored before this point, so a
  // refusal leaves the object as it was.
  root_ = buffer.data() + flatbuffers::ReadScalar<flatbuffers::uoffset_t>(buffer.data());
  release_ = std::move(release);
  return absl::OkStatus();
}

absl::Status FlatBufferFileBase::WrapBuffer(const char* identifier,
                                            absl::Span<const uint8_t> buffer,
                                            VerifierFn verifier) {
  return FromBuffer(identifier, buffer, [] {}, verifier);
}

absl::Status FlatBufferFileBase::FromString(const char* identifier, std::string contents,
                                            VerifierFn verifier) {
  auto owner = std::make_shared<std::string>(std::move(contents));
  // Taken after the move: a short string keeps its characters inside the string object, so a
  // pointer into `contents` would not point into `owner`.
  const auto* data = reinterpret_cast<const uint8_t*>(owner->data());
  return FromBuffer(identifier, absl::MakeConstSpan(data, owner->size()), [owner] {}, verifier);
}

absl::Status FlatBufferFileBase::LoadFile(const char* identifier, absl::string_view path,
                                          VerifierFn verifier) {
  const std::string path_string(path);
  struct stat info;
  if (stat(path_string.c_str(), &info) != 0) {
    return absl::NotFoundError(
        absl::StrCat("Unable to stat file ", path, ": ", std::strerror(errno)));
  }
  int fd;
  do {
    fd = open(path_string.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return absl::UnavailableError(
        absl::StrCat("Unable to open file ", path, ": ", std::strerror(errno)));
  }
  // A file that grows after stat is read only up to this size; one that shrinks makes ReadFully
  // fail.
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // Refused before any memory is taken for it.
  if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    close(fd);
    return TooLarge(size);
  }
  auto contents = std::make_shared<FileContents>(size);
  // The order of the tests keeps ReadFully from getting a null pointer, and an empty file is
  // refused without a read.
  const bool read = size != 0 && contents->data() != nullptr &&
                    ReadFully(fd, contents->data(), contents->size());
  close(fd);
  if (!read) {
    return absl::UnavailableError(
        absl::StrCat("Mapping failed on file (ensure uncompressed): ", path));
  }
  const absl::Span<const uint8_t> bytes(contents->data(), contents->size());
  return FromBuffer(identifier, bytes, [contents] {}, verifier);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
