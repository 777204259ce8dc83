// Writes seed texts for the Base32 fuzz target into the directory named by
// the first argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "util/base32/base32.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string seeds[] = {util::Base32Encode("foobar"),
                               util::Base32Encode(std::string("\0\xff\x10", 3)),
                               "MY======", "MZXW6YTB"};
  int n = 0;
  for (const std::string& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++),
                      std::ios::binary);
    out << seed;
    if (!out) return 1;
  }
  return 0;
}
