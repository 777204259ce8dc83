// Writes seed texts for the HMM transliterator fuzz target into the directory
// named by the first argument: words of the engine fixture, spaces, a
// character no word holds, multi-byte and broken UTF-8, and a text past the
// input length limit.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string seeds[] = {
      "nihao",
      "ni hao ma",
      "  ni   ",
      "nix",
      "\xe4\xbd\xa0\xe5\xa5\xbd",
      "ni\xe4\xbd",
      "\xff\xfe",
      "}",
      std::string(60, 'n'),
  };
  int index = 0;
  for (const std::string& seed : seeds) {
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(index++), std::ios::binary)
        << seed;
  }
  return 0;
}
