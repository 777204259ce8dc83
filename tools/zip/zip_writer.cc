/*
 * Collects archive entries in memory and writes them out as one zip file with minizip. The Add
 * functions append an Entry to entries_ and return the writer for chaining; they check nothing,
 * and no file is touched until WriteTo. WriteTo takes the entries in the order they were added and
 * returns the first failure as its status. Names holding a NUL byte go in under a placeholder,
 * which PatchNames replaces once the archive is closed.
 */
#include "tools/zip/zip_writer.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace tools {
namespace {

constexpr uint32_t kDosDirectoryAttribute = 0x10;

// The caller makes sure that four bytes exist from `at` on. The uint8_t cast keeps a byte of 0x80
// or more from being sign-extended over the higher ones; 50 4B 01 02 gives 0x02014b50.
uint32_t ReadLe32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t ReadLe16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               static_cast<uint8_t>(b[at + 1]) << 8);
}

// minizip takes names as C strings. Names holding a NUL byte are written with
// a placeholder of the same length and patched in afterwards, in the local
// header and in the central directory.
absl::Status PatchNames(const std::filesystem::path& path,
                        const std::vector<std::pair<size_t, std::string>>& names) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return absl::InternalError("cannot read back " + path.string());
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t kEocdSize = 22;
  if (bytes.size() < kEocdSize) return absl::InternalError("archive too short");
  size_t eocd = bytes.size() - kEocdSize;  // The writer adds no comment.
  if (ReadLe32(bytes, eocd) != 0x06054b50) return absl::InternalError("no end record");
  size_t count = ReadLe16(bytes, eocd + 10);
  size_t pos = ReadLe32(bytes, eocd + 16);
  size_t next = 0;
  // Walks the directory and `names` side by side, which needs `names` sorted by entry index;
  // WriteTo fills it that way.
  for (size_t i = 0; i < count && next < names.size(); ++i) {
    if (pos + 46 > bytes.size() || ReadLe32(bytes, pos) != 0x02014b50) {
      return absl::InternalError("bad central directory");
    }
    size_t name_len = ReadLe16(bytes, pos + 28);
    size_t extra_len = ReadLe16(bytes, pos + 30);
    size_t comment_len = ReadLe16(bytes, pos + 32);
    size_t local = ReadLe32(bytes, pos + 42);
    if (names[next].first == i) {
      const std::string& name = names[next].second;
      if (name.size() != name_len || local + 30 + name_len > bytes.size() ||
          pos + 46 + name_len > bytes.size()) {
        return absl::InternalError("name placeholder does not fit");
      }
      // Equal lengths keep the offsets in the archive valid: a 3-byte name overwrites just the 3
      // bytes after the 46-byte directory header and after the 30-byte local one.
      bytes.replace(pos + 46, name_len, name);
      bytes.replace(local + 30, name_len, name);
      ++next;
    }
    pos += 46 + name_len + extra_len + comment_len;
  }
  if (next != names.size()) return absl::InternalError("entries missing from the directory");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) return absl::InternalError("cannot rewrite " + path.string());
  return absl::OkStatus();
}

}  // namespace

ZipWriter& ZipWriter::AddFile(const std::string& name, const std::string& data,
                              Method method) {
  return AddEntry({name, data, method, kMadeByUnix, UnixAttributes(S_IFREG | 0644)});
}

ZipWriter& ZipWriter::AddDirectory(const std::string& name) {
  std::string dir = name;
  // The trailing slash marks a directory in a zip: "docs" becomes "docs/", "docs/" stays, and an
  // empty name becomes "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return AddEntry({dir, "", Method::kStored, kMadeByUnix,
                   UnixAttributes(S_IFDIR | 0755) | kDosDirectoryAttribute});
}

ZipWriter& ZipWriter::AddRawEntry(const std::string& raw_name, const std::string& data,
                                  Method method) {
  return AddEntry({raw_name, data, method, kMadeByUnix, UnixAttributes(S_IFREG | 0644)});
}

// The target is stored as the entry's data; S_IFLNK in the mode tells an extractor to make a link
// of it.
ZipWriter& ZipWriter::AddSymlink(const std::string& name, const std::string& target,
                                 Method method) {
  return AddEntry({name, target, method, kMadeByUnix, UnixAttributes(S_IFLNK | 0777)});
}

ZipWriter& ZipWriter::AddEntry(Entry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

absl::Status ZipWriter::WriteTo(const std::filesystem::path& path) const {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return absl::InternalError("cannot create " + path.string());

  std::vector<std::pair<size_t, std::string>> patched_names;
  absl::Status status;
  for (size_t i = 0; i < entries_.size() && status.ok(); ++i) {
    const Entry& e = entries_[i];
    std::string name = e.name;
    if (name.find('\0') != std::string::npos) {
      // One '_' for each NUL keeps the length that PatchNames checks; left in, the NUL would end
      // the C string early.
      std::replace(name.begin(), name.end(), '\0', '_');
      patched_names.emplace_back(i, e.name);
    }
    zip_fileinfo info;
    std::memset(&info, 0, sizeof(info));
    // Months count from 0, so this is 1 January 2020; a fixed date keeps the clock out of the
    // archive's bytes.
    info.tmz_date.tm_year = 2020;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    info.external_fa = e.external_attributes;
    const bool deflate = e.method == Method::kDeflated;
    // From this size on, the 32-bit size fields of a plain entry no longer suffice.
    const int zip64 = e.data.size() >= 0xffffffffu ? 1 : 0;
    int rc = zipOpenNewFileInZip4_64(
        zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
        deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0, /*raw=*/0,
        -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, /*password=*/nullptr,
        /*crcForCrypting=*/0, e.version_made_by, /*flagBase=*/0, zip64);
    if (rc != ZIP_OK) {
      status = absl::InternalError("cannot add entry " + std::to_string(i));
      break;
    }
    size_t done = 0;
    while (done < e.data.size() && rc == ZIP_OK) {
      // Pieces of at most 1 MiB fit minizip's unsigned length: 2.5 MiB goes in as 1, 1 and 0.5.
      // Empty data skips the loop.
      unsigned chunk = static_cast<unsigned>(std::min<size_t>(e.data.size() - done, 1 << 20));
      rc = zipWriteInFileInZip(zip, e.data.data() + done, chunk);
      done += chunk;
    }
    int close_rc = zipCloseFileInZip(zip);
    if (rc != ZIP_OK || close_rc != ZIP_OK) {
      status = absl::InternalError("cannot write entry " + std::to_string(i));
    }
  }
  // Runs after a failed entry too, since it releases the handle; the earlier error is then the one
  // kept.
  if (zipClose(zip, nullptr) != ZIP_OK && status.ok()) {
    status = absl::InternalError("cannot finish " + path.string());
  }
  // Patching has to wait for zipClose, which writes the central directory that PatchNames reads.
  if (status.ok() && !patched_names.empty()) status = PatchNames(path, patched_names);
  return status;
}

}  // namespace tools
