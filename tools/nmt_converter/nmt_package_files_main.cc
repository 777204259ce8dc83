// nmt_package_files MODEL_DIR [OUT_DIR]
//
// Prints "<SHA-256>  <path>" for every file of the neural model's package
// directories made from MODEL_DIR (tools/nmt_trainer/model), the lines that
// MODEL_DIR/package.sha256 pins; with OUT_DIR, also writes the files there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/model_package/model_package_writer.h"
#include "tools/nmt_converter/neural_package.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s MODEL_DIR [OUT_DIR]\n", argv[0]);
    return 2;
  }
  auto files = tools::NeuralPackageFiles(argv[1]);
  if (!files.ok()) {
    std::fprintf(stderr, "nmt_package_files: %s\n", std::string(files.status().message()).c_str());
    return 1;
  }
  for (const auto& [name, bytes] : *files) {
    std::printf("%s  %s\n", tools::Sha256Hex(bytes).c_str(), name.c_str());
    if (argc == 3) {
      const std::filesystem::path path = std::filesystem::path(argv[2]) / name;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    }
  }
  return 0;
}
