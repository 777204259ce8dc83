// Writes seed model blocks for the segmenter fuzz target into the directory
// named by the first argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/segmenter_model/segmenter_model_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  int i = 0;
  for (int answer : {0, 1}) {
    for (const char* language : {"zh", "en"}) {
      std::ofstream out(std::string(argv[1]) + "/block-" + std::to_string(i++),
                        std::ios::binary);
      out << segmenter_model::WriteSegmenterBlock(
          segmenter_model::ConstantSegmenterWeights(3, 2, answer, language));
      if (!out.good()) return 1;
    }
  }
  return 0;
}
