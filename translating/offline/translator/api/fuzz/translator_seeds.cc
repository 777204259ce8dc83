// Writes seed inputs for the offline translator's fuzz target (the two
// settings files of a package, joined) into the directory named by the
// first argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "translating/offline/translator/api/fuzz/translator_input.h"

// TensorFlow Lite's start-up registrations are never freed; they are not
// leaks of any input.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtensorflow-lite\n"; }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const auto hybrid = fuzz_translator::WordPiecePackage(false);
  auto split = hybrid;
  split.supported_batch_sizes = {1, 4};
  split.supported_sequence_lengths = {4, 8};
  split.preproc_components = {"PreprocLowercaser/lc"};
  split.preproc_source_todos = {"lc"};
  const auto transformer = fuzz_translator::WordPiecePackage(true);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"hybrid", fuzz_translator::Join(hybrid.ModelSpec().SerializeAsString(),
                                       hybrid.ProcessorSpec().SerializeAsString())},
      {"hybrid_shapes", fuzz_translator::Join(split.ModelSpec().SerializeAsString(),
                                              split.ProcessorSpec().SerializeAsString())},
      {"transformer", fuzz_translator::Join(transformer.ModelSpec().SerializeAsString(),
                                            transformer.ProcessorSpec().SerializeAsString())},
      {"runtime", fuzz_translator::Join(fuzz_translator::RuntimeSpec().SerializeAsString(),
                                        hybrid.ProcessorSpec().SerializeAsString())},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
