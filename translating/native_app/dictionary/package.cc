#include "translating/native_app/dictionary/package.h"

#include <glog/logging.h>

#include <limits>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/offline/vaultra/file_utils.h"

namespace translating {
namespace native_app {
namespace mergeddict {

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
  if (path_.empty()) return kUnreadable;
  auto region = offline::vaultra::FileUtils::GetInstance().ReadMemoryMap(path_);
  // Loaded bytes are handed on with 32-bit lengths.
  if (!region.ok() || (*region)->length() > std::numeric_limits<uint32_t>::max()) {
    return kUnreadable;
  }
  region_ = std::move(*region);
  if (IsEmpty()) {
    LOG(ERROR) << "Load: empty file buffer";
    return kBadContents;
  }
  if (sha256_.empty()) {
    LOG(INFO) << "Load: No checksum: " << path_;
    return kLoaded;
  }
  if (!ChecksumMatches(data())) {
    LOG(ERROR) << "Load: Checksum did not match: " << path_;
    return kBadContents;
  }
  LOG(INFO) << "Load: Checksum matched: " << path_;
  return kLoaded;
}

bool PackageFile::ChecksumMatches(absl::Span<const uint8_t> bytes) const {
  // Digests are written in lower case; an expected digest in upper case
  // names the same bytes.
  return absl::EqualsIgnoreCase(
      sha256_, DictionaryUtil::GetSHA256Checksum(bytes.data(), static_cast<int32_t>(bytes.size())));
}

int32_t PackageFile::Unload() {
  region_.reset();
  return 0;
}

bool PackageFile::FileExists() const {
  bool is_directory = false;
  return offline::vaultra::FileUtils::GetInstance().Exists(path_, &is_directory).ok() &&
         !is_directory;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
