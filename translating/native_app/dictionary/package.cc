#include "translating/native_app/dictionary/package.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "absl/strings/str_cat.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Reads a whole regular file. Its length must fit the 32-bit lengths with
// which loaded bytes are handed on.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  if (path.empty()) return false;
  // Non-blocking, so that a FIFO at the path cannot stall the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<uint64_t>(st.st_size) <= std::numeric_limits<uint32_t>::max()) {
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    ok = true;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // an error, or the file shrank under us
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (ok) *out = std::move(bytes);
  }
  close(fd);
  return ok;
}

}  // namespace

std::string GetLang1(absl::string_view a, absl::string_view b) {
  return std::string(a < b ? a : b);
}

std::string GetLang2(absl::string_view a, absl::string_view b) {
  return std::string(a < b ? b : a);
}

std::string GetPackageFileBaseName(absl::string_view prefix, absl::string_view lang_a,
                                   absl::string_view lang_b, absl::string_view middle,
                                   absl::string_view suffix) {
  return absl::StrCat(prefix, GetLang1(lang_a, lang_b), "_", GetLang2(lang_a, lang_b), "_",
                      middle, suffix);
}

std::string GetPackageFileName(absl::string_view directory, absl::string_view base_name) {
  return absl::StrCat(directory, "/", base_name);
}

PackageFile::PackageFile(PackageFileType type, std::string path, bool optional,
                         std::string sha256)
    : type_(type), path_(std::move(path)), optional_(optional), sha256_(std::move(sha256)) {}

int32_t PackageFile::Load() {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path_, &bytes)) return kUnreadable;
  data_ = std::move(bytes);
  if (data_.empty()) {
    LOG(ERROR) << "Load: empty file buffer";
    return kBadContents;
  }
  if (sha256_.empty()) {
    LOG(INFO) << "Load: No checksum: " << path_;
    return kLoaded;
  }
  if (!ChecksumMatches()) {
    LOG(ERROR) << "Load: Checksum did not match: " << path_;
    return kBadContents;
  }
  LOG(INFO) << "Load: Checksum matched: " << path_;
  return kLoaded;
}

bool PackageFile::ChecksumMatches() const {
  LOG(ERROR) << "Load: checksum verification is not available for " << path_;
  return false;
}

int32_t PackageFile::Unload() {
  std::vector<uint8_t>().swap(data_);
  return 0;
}

bool PackageFile::FileExists() const {
  if (path_.empty()) return false;
  struct stat st;
  return stat(path_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
