// A small zip writer for tests and tools: collects entries in memory and
// writes them as one archive.
//
//   ZipWriter w;
//   w.AddDirectory("dict.de_en_25/");
//   w.AddFile("dict.de_en_25/model.bin", bytes);
//   absl::Status s = w.WriteTo(path);
//
// The writer does not check names: tests may write hostile archives on purpose
// (names with "..", absolute names, names holding a backslash or a NUL byte,
// symbolic-link entries, any external attributes).
#ifndef TOOLS_ZIP_ZIP_WRITER_H_
#define TOOLS_ZIP_ZIP_WRITER_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "absl/status/status.h"

namespace tools {

class ZipWriter {
 public:
  enum class Method { kStored, kDeflated };

  // "Version made by" for a unix host (upper byte 3) and format version 2.0.
  static constexpr uint16_t kMadeByUnix = (3 << 8) | 20;
  // "Version made by" for an MS-DOS host, whose attributes carry no unix mode.
  static constexpr uint16_t kMadeByDos = 20;

  struct Entry {
    std::string name;  // Stored exactly as given (may hold any byte).
    std::string data;
    Method method = Method::kDeflated;
    uint16_t version_made_by = kMadeByUnix;
    uint32_t external_attributes = 0;  // Unix mode in the upper 16 bits.
  };

  // Unix external attributes for a mode such as S_IFREG | 0644.
  static uint32_t UnixAttributes(uint32_t mode) { return mode << 16; }

  // A regular file (mode 0644).
  ZipWriter& AddFile(const std::string& name, const std::string& data,
                     Method method = Method::kDeflated);
  // A directory (mode 0755); a missing trailing "/" is added.
  ZipWriter& AddDirectory(const std::string& name);
  // A regular-file entry whose name is written byte for byte, with nothing
  // added or checked.
  ZipWriter& AddRawEntry(const std::string& raw_name, const std::string& data,
                         Method method = Method::kStored);
  // A symbolic-link entry (S_IFLNK | 0777) whose data is the link target.
  ZipWriter& AddSymlink(const std::string& name, const std::string& target,
                        Method method = Method::kStored);
  // Any entry.
  ZipWriter& AddEntry(Entry entry);

  const std::vector<Entry>& entries() const { return entries_; }

  // Writes the archive to `path`, replacing a file there.
  absl::Status WriteTo(const std::filesystem::path& path) const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace tools

#endif  // TOOLS_ZIP_ZIP_WRITER_H_
