// Extracts arbitrary bytes as a downloaded package archive into a scratch
// directory: any input must end in success or a zip-domain error, never a
// crash, a read out of bounds or a write outside the destination.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/zip/zip_archive.h"

namespace {

// This process's scratch folder, removed at exit.
const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path* const dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zipfuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return new std::filesystem::path(tmpl);
  }();
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& root = ScratchDir();
  const std::filesystem::path zip = root / "input.zip";
  const std::filesystem::path out = root / "out";
  {
    std::ofstream f(zip, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::ZipLimits limits;
  limits.max_entries = 64;
  limits.max_total_bytes = 1 << 20;
  platform::ErrorPtr error;
  if (!platform::ZipArchive::UnzipFileAtPath(zip, out, &error, limits) && error == nullptr) {
    abort();  // a failure always comes with its error
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  // Nothing may appear beside the destination.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path() != zip) abort();
  }
  return 0;
}
