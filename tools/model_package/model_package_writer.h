// Writes translate model packages as the model server delivers them: a zip
// whose top level holds the dictionary directory "dict.<model name>_25" with
// the package files.
//
//   ModelPackageWriter w("de_en");
//   w.AddFile("model.bin", bytes);
//   absl::StatusOr<PackageFile> p = w.WriteTo(dir / "de_en.zip");
//   // p->sha256 and p->size go into the model profile.
#ifndef TOOLS_MODEL_PACKAGE_MODEL_PACKAGE_WRITER_H_
#define TOOLS_MODEL_PACKAGE_MODEL_PACKAGE_WRITER_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "tools/zip/zip_writer.h"

namespace tools {

// A written package: its bytes, size and SHA-256 (lower-case hex).
struct PackageFile {
  std::filesystem::path path;
  std::string bytes;
  int64_t size = 0;
  std::string sha256;
};

// The lower-case hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(const std::string& bytes);

class ModelPackageWriter {
 public:
  // The dictionary format version of the packages.
  static constexpr char kDictionaryVersion[] = "25";

  explicit ModelPackageWriter(std::string model_name);

  // "dict.<model name>_25".
  std::string DictionaryDirectoryName() const;

  // A file inside the dictionary directory, deflated unless `method` says
  // otherwise.
  ModelPackageWriter& AddFile(const std::string& name, const std::string& data,
                              ZipWriter::Method method = ZipWriter::Method::kDeflated);
  // Any entry, placed as given (for hostile packages).
  ModelPackageWriter& AddRawEntry(ZipWriter::Entry entry);
  // Leaves out the dictionary directory's own entry and files (a package
  // that lacks it).
  ModelPackageWriter& WithoutDictionary();

  // The zip's bytes.
  absl::StatusOr<std::string> Build() const;
  // Writes the zip to `path` and describes it.
  absl::StatusOr<PackageFile> WriteTo(const std::filesystem::path& path) const;

 private:
  std::string model_name_;
  bool with_dictionary_ = true;
  struct File {
    std::string name;
    std::string data;
    ZipWriter::Method method;
  };
  std::vector<File> files_;
  std::vector<ZipWriter::Entry> raw_entries_;
};

}  // namespace tools

#endif  // TOOLS_MODEL_PACKAGE_MODEL_PACKAGE_WRITER_H_
