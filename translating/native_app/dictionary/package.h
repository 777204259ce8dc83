// The files of a merged-dictionary package: their names, and one file held in
// memory with its load codes.
//
// A language pair's package is up to four files side by side in one
// directory (or named one by one in a file map):
//   merged_dict_<l1>_<l2>_<version>_both.bin            both directions
//   merged_dict_<l1>_<l2>_<version>_from_<source>.bin   out of the source
//   (camera-text direction file: never named, never read)
//   merged_dict_<l1>_<l2>_<version>_update.bin          update
// where l1 and l2 are the package codes of the two languages in byte-wise
// ascending order.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_PACKAGE_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_PACKAGE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tolvane/device/mt/embedded/file_storage.h"
#include "translating/native_app/dictionary/mergeddictformat.h"

namespace translating {
namespace native_app {
namespace mergeddict {

enum PackageFileType : int32_t {
  PACKAGE_FILE_BOTH = 0,
  PACKAGE_FILE_FROM = 1,
  PACKAGE_FILE_OCR_FROM = 2,
  PACKAGE_FILE_UPDATE = 3,
};
inline constexpr int kNumPackageFileTypes = 4;

inline constexpr char kMergedDictPrefix[] = "merged_dict_";
inline constexpr char kMergedDictBoth[] = "_both.bin";
inline constexpr char kMergedDictFrom[] = "_from_";
inline constexpr char kDictFileExtension[] = ".bin";
inline constexpr char kMergedDictUpdate[] = "_update.bin";

// The byte-wise smaller and larger of two codes (a prefix sorts first).
std::string GetLang1(absl::string_view a, absl::string_view b);
std::string GetLang2(absl::string_view a, absl::string_view b);

// prefix + GetLang1 + "_" + GetLang2 + "_" + middle + suffix.
std::string GetPackageFileBaseName(absl::string_view prefix, absl::string_view lang_a,
                                   absl::string_view lang_b, absl::string_view middle,
                                   absl::string_view suffix);

// directory + "/" + base_name, slashes left as they are.
std::string GetPackageFileName(absl::string_view directory, absl::string_view base_name);

// Where one package of files lives: a directory, or (when `path` is empty) a
// map from each file's base name to its own path or URI.
struct PackageFileInfo {
  std::string path;
  std::map<std::string, std::string> file_uri_map;
};

// One file of a package. Load codes: 0 loaded (and verified when a checksum
// is expected), 1 the file could not be read, 2 the file is empty or does not
// match its checksum.
//
// The loaded bytes are the file's read-only mapping, not a copy: copying a
// package costs a fresh page of memory per 4 KiB, about a quarter of a cold
// first answer, while the mapping shares the page cache. The mapping
// stays valid when the file is renamed or removed (installs and deletes swap
// whole model directories by renaming, and nothing writes an installed file
// in place), so a held package never changes under its reader.
class PackageFile {
 public:
  static constexpr int32_t kLoaded = 0;
  static constexpr int32_t kUnreadable = 1;
  static constexpr int32_t kBadContents = 2;

  // `sha256` is the expected digest as 64 hexadecimal characters (compared
  // without regard to case), or empty for no check. `path` is a path or a
  // "file:"/"fd:" URI of the engine's file access; empty names no file.
  PackageFile(PackageFileType type, std::string path, bool optional, std::string sha256);

  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // Maps the whole file. A read failure leaves the bytes held before.
  int32_t Load();

  // Drops the bytes; a later Load reads the file again.
  int32_t Unload();

  bool IsEmpty() const { return data().empty(); }
  bool IsOptional() const { return optional_; }

  // Whether `path` names something that exists and is not a directory; any
  // error counts as absent.
  bool FileExists() const;

  PackageFileType type() const { return type_; }
  const std::string& path() const { return path_; }
  const std::string& sha256() const { return sha256_; }
  // The block checksums of the bytes held, read from the file at load
  // (covering nothing when the file could not be read that way).
  const BlockChecksums& block_checksums() const { return checksums_; }
  // The bytes held; empty when none are.
  absl::Span<const uint8_t> data() const {
    if (region_ == nullptr) return {};
    return {static_cast<const uint8_t*>(region_->data()), static_cast<size_t>(region_->length())};
  }

 private:
  // Whether `digest` (lower-case hexadecimal, empty when it could not be
  // computed) is `sha256_`.
  bool ChecksumMatches(absl::string_view digest) const;

  std::unique_ptr<offline::vaultra::ReadOnlyMemoryRegion> region_;
  BlockChecksums checksums_;
  PackageFileType type_;
  std::string path_;
  bool optional_;
  std::string sha256_;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_PACKAGE_H_
