// Writes seeds for the word cases fuzz target into the directory named by
// the first argument: tables as the demo data tool writes them (and one in
// another order, with "\r\n"), and the indexes the package writers make of
// them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "translating/native_app/dictionary/word_cases.h"

namespace md = translating::native_app::mergeddict;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::pair<const char*, std::string> seeds[] = {
      {"english",
       "word-cases 1\nit\t8327\t22\t2\tsu\nlinux\t0\t2\t0\tc\nnot\t5598\t13\t9\ts\n"
       "python\t0\t0\t0\tsc\n"},
      {"spanish", "word-cases 1\nnunca\t411\t0\t0\ts\nonu\t0\t0\t3\tu\nñandú\t2\t0\t0\t-\n"},
      {"unordered", "word-cases 1\r\nzu\t1\t0\t0\ts\r\n\r\nab\t0\t1\t0\tcus\r\nabc\t4\t4\t4\t-"},
      {"bad", "word-cases 1\nit\t1\t2\n"},
  };
  for (const auto& [name, text] : seeds) {
    std::ofstream(dir / (std::string(name) + ".tsv"), std::ios::binary) << text;
    const absl::StatusOr<md::WordCases> cases = md::WordCases::Parse(text);
    if (cases.ok()) {
      std::ofstream(dir / (std::string(name) + ".idx"), std::ios::binary) << cases->index();
    }
  }
  return 0;
}
