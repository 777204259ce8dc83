// Writes seed vocabularies for the vocabulary fuzz target into the
// directory named by the first argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // The shapes differ on purpose: plain words, tab-separated scores with a carriage return and
  // blank lines, a word given twice, and a list without "<s>".
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"plain.txt", "<unk>\n<s>\n</s>\n\xE2\x96\x81the\ning\n"},
      {"scores.txt", "<unk>\t0\n<s>\t-1.5\n</s>\t2\r\nnew york\t1\n\n   \na_<unk>_b\n"},
      {"repeated.txt", "<unk>\n<s>\n</s>\nthe\nthe\t3\n"},
      {"missing.txt", "<unk>\n</s>\nword\n"},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, for instance when the directory does not
    // exist; nothing here creates it.
    if (!out) return 1;
  }
  return 0;
}
