/*
 * Opens files as binary C++ streams and moves raw bytes through them. Both Open functions clear
 * errno, try the stream and hand a failure to OpenError, which builds the status from errno.
 */
#include "i18n/cjk/ja/i18n_ikuro/base/filesystem.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace i18n_ikuro {
namespace {

absl::Status OpenError(const std::string& path) {
  // Saved first, because building the message may itself change errno.
  const int error = errno;
  return absl::NotFoundError(absl::StrCat("Cannot open \"", path, "\": ", std::strerror(error)));
}

}  // namespace

absl::StatusOr<std::unique_ptr<ReadableFile>> ReadableFile::Open(const std::string& path) {
  auto file = std::unique_ptr<ReadableFile>(new ReadableFile);
  errno = 0;
  file->stream_.open(path, std::ios::in | std::ios::binary);
  if (!file->stream_) return OpenError(path);
  return file;
}

// A last line without a line feed is still delivered, and a final line feed adds no empty line.
bool ReadableFile::ReadLine(std::string* line) {
  return static_cast<bool>(std::getline(stream_, *line));
}

void ReadableFile::ReadAll(std::string* output) {
  output->assign(std::istreambuf_iterator<char>(stream_), std::istreambuf_iterator<char>());
}

absl::StatusOr<std::unique_ptr<WritableFile>> WritableFile::Open(const std::string& path) {
  auto file = std::unique_ptr<WritableFile>(new WritableFile);
  errno = 0;
  file->stream_.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file->stream_) return OpenError(path);
  return file;
}

bool WritableFile::WriteString(absl::string_view text) { return Write(text.data(), text.size()); }

// True means the stream took the bytes, though they may still be buffered. A failure sticks, so
// later writes return false too.
bool WritableFile::Write(const char* bytes, size_t count) {
  stream_.write(bytes, static_cast<std::streamsize>(count));
  return !stream_.fail();
}

bool WritableFile::WriteLine(absl::string_view text) {
  return WriteString(text) && WriteString("\n");
}

}  // namespace i18n_ikuro
