#include "translating/native_app/dictionary/package.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "platform/crypto/sha256.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/native_app/dictionary/dictionary_util.h"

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

namespace {

// Reads the file behind `region` once through a buffer: the checksum of each
// of its blocks into `block_sums` and, when `digest` is given, its bytes into
// the digest. False when the region has no file to read or a read failed.
bool ReadFileSums(const offline::vaultra::ReadOnlyMemoryRegion& region,
                  std::vector<uint32_t>* block_sums, platform::SHA256* digest) {
  constexpr size_t kBlockSize = BlockChecksums::kBlockSize;
  // Small enough to stay in the cache between the read and the sums.
  constexpr size_t kBufferSize = 16 * kBlockSize;
  const uint64_t size = region.length();
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::min<uint64_t>(kBufferSize, size)]);
  block_sums->clear();
  block_sums->reserve(size / kBlockSize + 1);
  for (uint64_t offset = 0; offset < size; offset += kBufferSize) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBufferSize, size - offset));
    if (!region.ReadFromFile(offset, buffer.get(), n)) return false;
    for (size_t block = 0; block < n; block += kBlockSize) {
      block_sums->push_back(CalcChecksum(buffer.get() + block,
                                         static_cast<uint32_t>(std::min(kBlockSize, n - block))));
    }
    if (digest != nullptr && !digest->Update(buffer.get(), n)) return false;
  }
  return true;
}

}  // namespace

int32_t PackageFile::Load() {
  if (path_.empty()) return kUnreadable;
  auto region = offline::vaultra::FileUtils::GetInstance().ReadMemoryMap(path_);
  // Loaded bytes are handed on with 32-bit lengths.
  if (!region.ok() || (*region)->length() > std::numeric_limits<uint32_t>::max()) {
    return kUnreadable;
  }
  region_ = std::move(*region);
  checksums_ = BlockChecksums();
  if (IsEmpty()) {
    LOG(ERROR) << "Load: empty file buffer";
    return kBadContents;
  }
  // The package checks and the digest read the file once, through a buffer,
  // instead of paging in the whole mapping; a region without a file to read
  // is checked from memory.
  std::vector<uint32_t> block_sums;
  // Made only when a digest is expected: the first digest of the process
  // sets up the crypto library.
  std::optional<platform::SHA256> digest;
  if (!sha256_.empty()) digest.emplace();
  const bool read = ReadFileSums(*region_, &block_sums, digest ? &*digest : nullptr);
  if (read) {
    checksums_ = BlockChecksums(data().data(), static_cast<uint32_t>(data().size()),
                                std::move(block_sums));
  }
  if (sha256_.empty()) {
    LOG(INFO) << "Load: No checksum: " << path_;
    return kLoaded;
  }
  const std::string actual =
      read ? digest->FinalHex().value_or("")
           : DictionaryUtil::GetSHA256Checksum(data().data(), static_cast<int32_t>(data().size()));
  if (!ChecksumMatches(actual)) {
    LOG(ERROR) << "Load: Checksum did not match: " << path_;
    return kBadContents;
  }
  LOG(INFO) << "Load: Checksum matched: " << path_;
  return kLoaded;
}

bool PackageFile::ChecksumMatches(absl::string_view digest) const {
  // Digests are written in lower case; an expected digest in upper case
  // names the same bytes.
  return !digest.empty() && absl::EqualsIgnoreCase(sha256_, digest);
}

int32_t PackageFile::Unload() {
  region_.reset();
  checksums_ = BlockChecksums();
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
