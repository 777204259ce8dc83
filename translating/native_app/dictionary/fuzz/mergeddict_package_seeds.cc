// Writes seed packages for the package fuzz target into the directory named
// by the first argument: the sample package's files one by one, the three
// together, and all its segments in one file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/merged_dict/sample_package.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const tools::SamplePackage package = tools::BuildSamplePackage();
  tools::MergedDictWriter empty("de", "en");
  const std::pair<const char*, std::string> seeds[] = {
      {"both.bin", package.both},
      {"from.bin", package.from_de},
      {"update.bin", package.update},
      {"three.bin", package.both + "NEXTFILE" + package.from_de + "NEXTFILE" + package.update},
      {"single.bin", tools::BuildSampleSingleFile()},
      {"empty.bin", empty.Build().value()},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
