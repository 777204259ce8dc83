// Writes seed inputs for the decoder fuzz target into the directory named by
// the first argument: each of the test model's three decoder pipelines,
// behind the byte that selects it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tolvane/device/mt/embedded/fuzz/decoder_fuzz_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  namespace fuzz = tolvane::device::mt::embedded::fuzz;
  const auto& model = fuzz::GetDecoderFuzzModel();
  const auto names = fuzz::DecoderPipelineNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& file = model.files.at(names[i] + ".tvp");
    std::ofstream out(dir / (names[i] + ".seed"), std::ios::binary);
    out.put(static_cast<char>(i));
    out.write(file->data(), static_cast<std::streamsize>(file->length()));
    if (!out) return 1;
  }
  return 0;
}
