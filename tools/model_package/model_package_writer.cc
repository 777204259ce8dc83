/*
 * Collects files and raw entries in memory and makes the zip only when Build runs. WriteTo calls
 * Build, saves the bytes and describes them by size and digest. The adding methods return the
 * writer so that calls can be chained, and building leaves it unchanged, so it can be extended and
 * built again.
 */
#include "tools/model_package/model_package_writer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/crypto/sha256.h"

namespace tools {

std::string Sha256Hex(const std::string& bytes) {
  return platform::SHA256::HexDigest(bytes).value_or("");
}

ModelPackageWriter::ModelPackageWriter(std::string model_name)
    : model_name_(std::move(model_name)) {}

std::string ModelPackageWriter::DictionaryDirectoryName() const {
  return "dict." + model_name_ + "_" + kDictionaryVersion;
}

ModelPackageWriter& ModelPackageWriter::AddFile(const std::string& name, const std::string& data,
                                                ZipWriter::Method method) {
  files_.push_back({name, data, method});
  return *this;
}

ModelPackageWriter& ModelPackageWriter::AddRawEntry(ZipWriter::Entry entry) {
  raw_entries_.push_back(std::move(entry));
  return *this;
}

ModelPackageWriter& ModelPackageWriter::WithoutDictionary() {
  with_dictionary_ = false;
  return *this;
}

absl::StatusOr<std::string> ModelPackageWriter::Build() const {
  ZipWriter zip;
  if (with_dictionary_) {
    // The directory's own entry comes before its files: "dict.de_en_25/", then
    // "dict.de_en_25/a.bin".
    zip.AddDirectory(DictionaryDirectoryName() + "/");
    for (const File& file : files_) {
      zip.AddFile(DictionaryDirectoryName() + "/" + file.name, file.data, file.method);
    }
  }
  // Raw entries come last, keep their names without the directory prefix, and are written even
  // after WithoutDictionary().
  for (const ZipWriter::Entry& entry : raw_entries_) zip.AddEntry(entry);
  std::string temp = (std::filesystem::temp_directory_path() / "model_package.XXXXXX").string();
  // mkstemp creates the file and replaces the X's in `temp` with its unique name. The descriptor
  // is not needed, because the zip is written and read back by path.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return absl::InternalError("cannot create a temporary file");
  ::close(fd);
  absl::Status status = zip.WriteTo(temp);
  std::string bytes;
  if (status.ok()) {
    std::ifstream in(temp, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
  }
  // Runs before the status check, so the temporary file is removed after a failed write too.
  std::filesystem::remove(temp);
  if (!status.ok()) return status;
  return bytes;
}

absl::StatusOr<PackageFile> ModelPackageWriter::WriteTo(const std::filesystem::path& path) const {
  absl::StatusOr<std::string> bytes = Build();
  if (!bytes.ok()) return bytes.status();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  // Closing flushes the buffer, so a write error may show only now; the check has to come after
  // it.
  out.close();
  if (!out) return absl::InternalError("cannot write " + path.string());
  PackageFile file;
  file.path = path;
  file.bytes = *std::move(bytes);
  // `bytes` has been moved from by now, so the size and digest must come from `file.bytes`.
  file.size = static_cast<int64_t>(file.bytes.size());
  file.sha256 = Sha256Hex(file.bytes);
  return file;
}

}  // namespace tools
