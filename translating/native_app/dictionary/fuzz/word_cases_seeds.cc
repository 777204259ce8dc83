// Writes seed tables for the word cases fuzz target into the directory
// named by the first argument, as the demo data tool writes them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::pair<const char*, std::string> seeds[] = {
      {"english.tsv",
       "word-cases 1\nit\t8327\t22\t2\tsu\nlinux\t0\t2\t0\tc\nnot\t5598\t13\t9\ts\n"
       "python\t0\t0\t0\tsc\n"},
      {"spanish.tsv", "word-cases 1\nnunca\t411\t0\t0\ts\nonu\t0\t0\t3\tu\nñandú\t2\t0\t0\t-\n"},
      {"bad.tsv", "word-cases 1\nit\t1\t2\n"},
  };
  for (const auto& [name, text] : seeds) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  return 0;
}
