// Writes the model fuzzer's seeds into the directory given as the first
// argument: every file of every runner layout, behind its selector byte.
#include <cstdint>
#include <fstream>
#include <string>

#include "translating/offline/translator/hybrid/fuzz/tflite_model_fuzz_setup.h"

// TensorFlow Lite's own start-up registrations are never freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtensorflow-lite\n"; }

int main(int argc, char** argv) {
  namespace fuzz = translating::offline::translator::hybrid::fuzz;
  if (argc < 2) return 1;
  // Hybrid: 0 1 2 batch-major, 4 5 6 time-major; transformer: 8 and 9.
  for (uint8_t selector : {0, 1, 2, 4, 5, 6, 8, 9}) {
    const auto handles = fuzz::Handles(selector);
    const auto& file = handles.at(fuzz::FileName(selector));
    std::ofstream out(std::string(argv[1]) + "/seed_" + std::to_string(selector), std::ios::binary);
    out.put(static_cast<char>(selector));
    out.write(file->data(), static_cast<std::streamsize>(file->length()));
  }
  return 0;
}
