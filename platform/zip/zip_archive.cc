/*
 * Unpacks a zip archive into a directory through minizip, within limits on entries and total
 * bytes. UnzipFileAtPath builds an Extractor for one run: Run inspects the end record, opens the
 * archive and the destination, and hands each entry in turn to ExtractCurrentEntry, which creates
 * directories or streams file data. Paths below the destination are walked from the root_
 * descriptor one component at a time, without following symbolic links. The count of written bytes
 * carries over from entry to entry. The first failure ends the run and fills in the error; entries
 * extracted before it stay on disk.
 */
#include "platform/zip/zip_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/file_manager.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kMaxNameSize = 0xffff;  // The name length field has 16 bits.

// "Version made by" hosts whose external attributes carry a unix mode.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostDarwin = 19;

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
  // owner.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Closes the descriptor held so far before taking the other one. Without the self check, a
  // self-move would close the descriptor it means to keep.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor and returns close()'s result.
  int Close() { return close(std::exchange(fd_, -1)); }

 private:
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Owns an open archive; closing it also closes an entry left open.
class UnzFileHolder {
 public:
  explicit UnzFileHolder(unzFile file) : file_(file) {}
  UnzFileHolder(const UnzFileHolder&) = delete;
  UnzFileHolder& operator=(const UnzFileHolder&) = delete;
  ~UnzFileHolder() {
    if (file_ != nullptr) unzClose(file_);
  }
  unzFile get() const { return file_; }

 private:
  unzFile file_;
};

// The entry name for messages: control bytes are shown as \xNN.
std::string Printable(const std::string& name) {
  std::string out;
  // As unsigned char, bytes from 0x80 up do not look like control bytes, so UTF-8 names pass
  // through unchanged.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) {
      // A newline becomes the four characters \x0a, which with the terminator fill the five bytes
      // exactly.
      char buf[5];
      std::snprintf(buf, sizeof(buf), "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Splits an entry name into the path components to create under the
// destination. Returns false for names that are empty, absolute, hold a
// backslash or a NUL byte, have a ".." component, or name nothing at all.
// Empty and "." components are dropped.
bool SplitEntryName(const std::string& name, std::vector<std::string>* parts) {
  if (name.empty() || name[0] == '/') return false;
  // A backslash is an ordinary file name character on unix, though some archivers write it as a
  // separator.
  if (name.find('\\') != std::string::npos) return false;
  // The system calls further down take C strings: a NUL would cut the name short there, and the
  // path used would differ from the one checked.
  if (name.find('\0') != std::string::npos) return false;
  parts->clear();
  size_t start = 0;
  // After a trailing slash, start equals the size and one last empty part is dropped. "a//./b/"
  // gives a and b, "a/../b" is refused, and "./" leaves no parts, so the result is false.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(std::move(part));
    start = end + 1;
  }
  return !parts->empty();
}

// Where the archive's end-of-central-directory record stands.
enum class EndRecord { kMissing, kTruncated, kEmptyArchive, kPresent };

// Finds the last end record in the final 64 KiB (the most a comment can
// take) as the zip reader does. A record cut short by the end of the file
// means a truncated archive: the reader would take the missing fields as zero
// and go on. An archive that is nothing but an end record listing no entries
// is valid but the reader cannot open it.
EndRecord InspectEndRecord(int fd, uint64_t file_size) {
  constexpr size_t kRecordSize = 22;
  // At most 22 + 65535 = 65557 bytes, however large the file; a shorter file is read whole.
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(file_size, kRecordSize + 0xffff));
  std::vector<unsigned char> buf(tail);
  size_t got = 0;
  while (got < tail) {
    // pread may deliver less than asked, so each round continues at got. Reaching the end of the
    // file early counts as no record.
    ssize_t n = pread(fd, buf.data() + got, tail - got,
                      static_cast<off_t>(file_size - tail + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return EndRecord::kMissing;
    got += static_cast<size_t>(n);
  }
  // Fields are little-endian: the bytes 34 12 read as 0x1234. Neither helper checks bounds; they
  // are called only once all 22 bytes are known to fit.
  auto le16 = [&](size_t at) { return buf[at] | buf[at + 1] << 8; };
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(le16(at)) | static_cast<uint32_t>(le16(at + 2)) << 16;
  };
  // Searches backwards from the last place where four bytes fit. With a tail of 22, i starts at 19
  // and the body first sees 18; with fewer than 4 bytes the loop does not run.
  for (size_t i = tail >= 4 ? tail - 4 + 1 : 0; i-- > 0;) {
    if (buf[i] != 0x50 || buf[i + 1] != 0x4b || buf[i + 2] != 0x05 || buf[i + 3] != 0x06) {
      continue;
    }
    // Turns the index in the tail into a file offset. For a file of 100000 bytes and i = 65535
    // this is 34443 + 65535 = 99978, and 99978 + 22 just fits.
    const uint64_t pos = file_size - tail + i;
    if (pos + kRecordSize > file_size) return EndRecord::kTruncated;
    // Offsets 10, 12 and 16 hold the entry count, the directory size and the directory offset.
    if (pos == 0 && le16(i + 10) == 0 && le32(i + 12) == 0 && le32(i + 16) == 0) {
      return EndRecord::kEmptyArchive;
    }
    return EndRecord::kPresent;
  }
  return EndRecord::kMissing;
}

// Loops because write may take only part of the data. On false, errno holds the reason; a write
// that takes nothing sets EIO, so the caller does not report a stale value.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// State of a single extraction. It keeps references to the caller's paths and limits, so it must
// not outlive them.
class Extractor {
 public:
  Extractor(const fs::path& zip, const fs::path& destination, const ZipLimits& limits,
            ErrorPtr* error, std::vector<std::string>* entry_names)
      : zip_(zip),
        destination_(destination),
        limits_(limits),
        error_(error),
        entry_names_(entry_names) {}

  bool Run();

 private:
  bool OpenDestination();
  bool ExtractCurrentEntry(unzFile archive);
  bool ExtractFile(unzFile archive, const unz_file_info64& info, const std::string& name,
                   const std::vector<std::string>& parts);
  // Creates (or enters) the directories parts[0..count) under the destination
  // without following symbolic links and returns the last one, opened.
  bool OpenDirectories(const std::vector<std::string>& parts, size_t count,
                       const std::string& name, Fd* dir);
  bool OpenOutputFile(int dir, const std::string& leaf, const std::string& name, Fd* file);

  // The result is always false, so a caller can fail and return in one statement. Without an error
  // pointer the details are dropped.
  bool Fail(ZipErrorCode code, const std::string& description,
            const std::string* entry = nullptr) {
    if (error_ != nullptr) {
      Error::UserInfo info = {{kZipErrorPathKey, zip_.string()},
                              {kZipErrorDestinationKey, destination_.string()}};
      if (entry != nullptr) info[kZipErrorEntryKey] = Printable(*entry);
      *error_ = Error::Make(kZipErrorDomain, code, description, std::move(info));
    }
    return false;
  }
  // Takes err as an argument because building the message may change errno; callers save it right
  // after the failed call.
  bool FailWrite(const std::string& name, const std::string& what, int err) {
    return Fail(kZipErrorWriteFailure,
                "Cannot write the zip entry \"" + Printable(name) + "\" into " +
                    destination_.string() + ": " + what + " (" + std::strerror(err) + ").",
                &name);
  }
  bool FailCorrupt(const std::string& name, const std::string& what) {
    return Fail(kZipErrorCorruptEntry,
                "The zip entry \"" + Printable(name) + "\" is damaged: " + what + ".", &name);
  }

  const fs::path& zip_;
  const fs::path& destination_;
  const ZipLimits& limits_;
  ErrorPtr* error_;
  std::vector<std::string>* entry_names_;
  Fd root_;
  // Bytes written for all entries so far. It never exceeds limits_.max_total_bytes, which keeps
  // the subtractions from that limit from wrapping around.
  uint64_t written_ = 0;
  std::vector<char> buffer_;
};

bool Extractor::Run() {
  {
    // Reads the raw file first, because the end record has to be judged before minizip interprets
    // it. The descriptor is closed with this block, before minizip opens the path itself.
    Fd probe(open(zip_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe.valid()) {
      int err = errno;
      return Fail(kZipErrorCannotOpen, "Cannot open the zip archive at " + zip_.string() +
                                           " (" + std::strerror(err) + ").");
    }
    struct stat st;
    if (fstat(probe.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return Fail(kZipErrorCannotOpen,
                  "Cannot open the zip archive at " + zip_.string() + " (not a file).");
    }
    switch (InspectEndRecord(probe.get(), static_cast<uint64_t>(st.st_size))) {
      case EndRecord::kMissing:
      case EndRecord::kTruncated:
        return Fail(kZipErrorBadArchive,
                    "The file at " + zip_.string() + " is not a zip archive or is damaged.");
      case EndRecord::kEmptyArchive:
        // Nothing to extract, but success still means that the destination directory exists.
        return OpenDestination();
      case EndRecord::kPresent:
        break;
    }
  }

  UnzFileHolder archive(unzOpen64(zip_.c_str()));
  if (archive.get() == nullptr) {
    return Fail(kZipErrorBadArchive,
                "The file at " + zip_.string() + " is not a zip archive or is damaged.");
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) {
    return Fail(kZipErrorBadArchive,
                "The file at " + zip_.string() + " is not a zip archive or is damaged.");
  }
  // Refuses by the declared count, before the destination is created.
  if (global.number_entry > limits_.max_entries) {
    return Fail(kZipErrorTooManyEntries, "The zip archive has more than " +
                                             std::to_string(limits_.max_entries) +
                                             " entries.");
  }

  if (!OpenDestination()) return false;
  if (global.number_entry == 0) return true;

  buffer_.resize(kBufferSize);
  uint64_t entries = 0;
  int rc = unzGoToFirstFile(archive.get());
  while (rc == UNZ_OK) {
    // The declared count is not relied on alone: entries are counted as they are walked. With a
    // limit of 2, a third entry fails here before any of it is extracted.
    if (++entries > limits_.max_entries) {
      return Fail(kZipErrorTooManyEntries, "The zip archive has more than " +
                                               std::to_string(limits_.max_entries) +
                                               " entries.");
    }
    if (!ExtractCurrentEntry(archive.get())) return false;
    rc = unzGoToNextFile(archive.get());
  }
  // Only the end-of-list code means the walk is complete; any other code means the next directory
  // record could not be reached.
  if (rc != UNZ_END_OF_LIST_OF_FILE) {
    return Fail(kZipErrorBadArchive, "The directory of the zip archive at " + zip_.string() +
                                         " is damaged.");
  }
  return true;
}

// Creates the destination if needed and keeps it open as root_ for the whole run. Links in the
// destination's own path are followed here; the ban on links starts below it.
bool Extractor::OpenDestination() {
  ErrorPtr create_error;
  if (!FileManager::CreateDirectories(destination_, &create_error)) {
    return Fail(kZipErrorWriteFailure, "Cannot create the directory " + destination_.string() +
                                           " (" + create_error->localizedDescription() + ").");
  }
  root_ = Fd(open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_.valid()) {
    int err = errno;
    return Fail(kZipErrorWriteFailure, "Cannot open the directory " + destination_.string() +
                                           " (" + std::strerror(err) + ").");
  }
  return true;
}

// Checks the entry's type and name before anything is created for it. Its name is added to
// entry_names_ only once it has succeeded, so after a failure the names added are those of
// finished entries.
bool Extractor::ExtractCurrentEntry(unzFile archive) {
  unz_file_info64 info;
  // One byte more than the longest name leaves room for the terminator.
  std::vector<char> name_buffer(kMaxNameSize + 1);
  if (unzGetCurrentFileInfo64(archive, &info, name_buffer.data(), name_buffer.size(), nullptr,
                              0, nullptr, 0) != UNZ_OK) {
    return Fail(kZipErrorBadArchive, "The directory of the zip archive at " + zip_.string() +
                                         " is damaged.");
  }
  // Built from the recorded length rather than as a C string, so an embedded NUL survives for
  // SplitEntryName to refuse.
  const std::string name(name_buffer.data(), std::min<size_t>(info.size_filename, kMaxNameSize));

  const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xff;
  const bool has_unix_mode = host == kHostUnix || host == kHostDarwin;
  // The unix mode sits in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, octal 120777, whose type is
  // S_IFLNK. For other hosts the mode is 0 and the name alone tells a directory from a file.
  const mode_t mode = has_unix_mode ? static_cast<mode_t>((info.external_fa >> 16) & 0xffff) : 0;
  const mode_t type = mode & S_IFMT;
  if (type == S_IFLNK) {
    return Fail(kZipErrorLinkEntry,
                "The zip entry \"" + Printable(name) + "\" is a symbolic link.", &name);
  }

  std::vector<std::string> parts;
  if (!SplitEntryName(name, &parts)) {
    return Fail(kZipErrorUnsafeEntryName,
                "The zip entry \"" + Printable(name) + "\" has an unsafe name.", &name);
  }
  // Type 0 passes, since an archive need not record a unix type.
  if (type != 0 && type != S_IFREG && type != S_IFDIR) {
    return Fail(kZipErrorUnsupportedEntry,
                "The zip entry \"" + Printable(name) + "\" is a special file.", &name);
  }

  bool ok;
  // SplitEntryName has refused empty names, so back() is valid. For a directory all parts are
  // created as directories; ExtractFile keeps the last part as the file name.
  if (name.back() == '/' || type == S_IFDIR) {
    Fd dir;
    ok = OpenDirectories(parts, parts.size(), name, &dir);
  } else {
    ok = ExtractFile(archive, info, name, parts);
  }
  if (ok && entry_names_ != nullptr) entry_names_->push_back(name);
  return ok;
}

// Data goes to the output file as it is decompressed, while its size and CRC are known only at the
// end. A false result can therefore leave a partial file behind, and callers must not use it.
bool Extractor::ExtractFile(unzFile archive, const unz_file_info64& info,
                            const std::string& name, const std::vector<std::string>& parts) {
  if (info.flag & 1) {
    return Fail(kZipErrorUnsupportedEntry,
                "The zip entry \"" + Printable(name) + "\" is encrypted.", &name);
  }
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
    return Fail(kZipErrorUnsupportedEntry,
                "The zip entry \"" + Printable(name) +
                    "\" uses an unsupported compression method (" +
                    std::to_string(info.compression_method) + ").",
                &name);
  }
  const std::string too_large = "The zip archive expands to more than " +
                                std::to_string(limits_.max_total_bytes) + " bytes.";
  // Subtracts instead of adding, because written_ plus a huge recorded size could wrap around.
  // With a limit of 100 and 70 written, a size of 30 passes and 31 fails.
  if (info.uncompressed_size > limits_.max_total_bytes - written_) {
    return Fail(kZipErrorTooLarge, too_large, &name);
  }

  Fd dir;
  if (!OpenDirectories(parts, parts.size() - 1, name, &dir)) return false;
  Fd file;
  if (!OpenOutputFile(dir.get(), parts.back(), name, &file)) return false;

  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    return FailCorrupt(name, "its local header is invalid");
  }
  uint64_t size = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    int n = unzReadCurrentFile(archive, buffer_.data(), static_cast<unsigned>(buffer_.size()));
    if (n < 0) {
      return FailCorrupt(name, n == UNZ_ERRNO ? "it cannot be read" : "it cannot be decompressed");
    }
    if (n == 0) break;
    // The recorded size may understate the data, so the limit is applied again to the bytes that
    // really come out, before they are counted or written.
    if (static_cast<uint64_t>(n) > limits_.max_total_bytes - written_) {
      return Fail(kZipErrorTooLarge, too_large, &name);
    }
    written_ += static_cast<uint64_t>(n);
    size += static_cast<uint64_t>(n);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer_.data()), static_cast<uInt>(n));
    if (!WriteAll(file.get(), buffer_.data(), static_cast<size_t>(n))) {
      int err = errno;
      return FailWrite(name, "writing failed", err);
    }
  }
  // minizip gives its own CRC verdict on closing the entry, so this result matters even after all
  // reads succeeded.
  int close_rc = unzCloseCurrentFile(archive);
  if (close_rc == UNZ_CRCERROR) return FailCorrupt(name, "CRC mismatch");
  if (close_rc != UNZ_OK) return FailCorrupt(name, "it cannot be read");
  // minizip checks the CRC only when the data ends exactly at the recorded
  // size; a stream that ends early must not pass as complete.
  if (size != info.uncompressed_size) return FailCorrupt(name, "size mismatch");
  if (crc != info.crc) return FailCorrupt(name, "CRC mismatch");
  // Closed by hand rather than by the destructor, because a delayed write error may surface only
  // in close.
  if (file.Close() != 0) {
    int err = errno;
    return FailWrite(name, "closing the file failed", err);
  }
  return true;
}

// For parts a and b with count 2, makes and opens a under root_, then b under the descriptor of a.
// Each step acts on the directory just opened, even if something above it is renamed meanwhile.
bool Extractor::OpenDirectories(const std::vector<std::string>& parts, size_t count,
                                const std::string& name, Fd* dir) {
  int current = root_.get();
  Fd holder;
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i].c_str();
    // EEXIST is accepted whatever has the name; the openat below then insists on a real directory.
    if (mkdirat(current, part, 0700) != 0 && errno != EEXIST) {
      int err = errno;
      return FailWrite(name, "cannot create the directory \"" + parts[i] + "\"", err);
    }
    Fd next(openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      // The open has already failed, and the lookup only picks a clearer message for a link. err
      // is saved first because fstatat may change errno.
      int err = errno;
      struct stat st;
      if (fstatat(current, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return FailWrite(name, "\"" + parts[i] + "\" is a symbolic link", err);
      }
      return FailWrite(name, "cannot open the directory \"" + parts[i] + "\"", err);
    }
    // The move closes the parent's descriptor, which was needed until next had been opened.
    // current only borrows, so root_ is never closed here.
    holder = std::move(next);
    current = holder.get();
  }
  // No directory was opened when count is 0, as for a top-level file. The caller closes what it
  // receives, so it gets a duplicate and root_ stays open for later entries.
  if (!holder.valid()) {
    holder = Fd(dup(root_.get()));
    if (!holder.valid()) {
      int err = errno;
      return FailWrite(name, "cannot open the destination", err);
    }
  }
  *dir = std::move(holder);
  return true;
}

// Inspects what already has the name, opens it, then checks the opened descriptor too, since the
// name may have come to mean something else in between. An ordinary existing file is truncated and
// overwritten.
bool Extractor::OpenOutputFile(int dir, const std::string& leaf, const std::string& name,
                               Fd* file) {
  struct stat st;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return FailWrite(name, "a symbolic link is in the way", ELOOP);
    }
    if (!S_ISREG(st.st_mode)) {
      return FailWrite(name, "something other than a file is in the way",
                       S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
    }
    // Writing into a file with other names would change it there too:
    // replace it instead.
    if (st.st_nlink > 1 && unlinkat(dir, leaf.c_str(), 0) != 0) {
      int err = errno;
      return FailWrite(name, "cannot replace the existing file", err);
    }
  } else if (errno != ENOENT) {
    // A missing file is the usual case and goes on to the open; other lookup errors stop here.
    int err = errno;
    return FailWrite(name, "cannot inspect the existing file", err);
  }
  // O_NOFOLLOW makes the open fail on a link that appeared after the lookup, and O_NONBLOCK keeps
  // it from waiting on a FIFO.
  Fd fd(openat(dir, leaf.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    int err = errno;
    return FailWrite(name, "cannot create the file", err);
  }
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return FailWrite(name, "something other than a file is in the way", EEXIST);
  }
  // Keep at most rw-------: an existing file may carry more.
  if ((st.st_mode & 07777) & ~mode_t{0600}) {
    // The 0600 given to openat applies only to new files. Masking removes bits and adds none: 0644
    // becomes 0600.
    if (fchmod(fd.get(), st.st_mode & 0600) != 0) {
      int err = errno;
      return FailWrite(name, "cannot set the file's mode", err);
    }
  }
  *file = std::move(fd);
  return true;
}

}  // namespace

bool ZipArchive::UnzipFileAtPath(const std::filesystem::path& zip,
                                 const std::filesystem::path& destination, ErrorPtr* error,
                                 const ZipLimits& limits,
                                 std::vector<std::string>* entry_names) {
  // Cleared first, so a caller that reuses its pointer finds null after success.
  if (error != nullptr) *error = nullptr;
  return Extractor(zip, destination, limits, error, entry_names).Run();
}

}  // namespace platform
