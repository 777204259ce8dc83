// Writes seed tables for the word class fuzz target into the directory
// named by the first argument: tables of each class and mark, as the demo
// data tool writes them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::pair<const char*, std::string> seeds[] = {
      {"nouns.tsv",
       "word-classes 1\nagua\tn f sg el\naguas\tn f pl\nartista\tn mf sg\ncasa\tn f sg\n"
       "lunes\tn m pl\nlunes\tn m sg\nmadre\tn f sg\nmodo\tn m sg\n"},
      {"mixed.tsv",
       "word-classes 1\nblanco\tadj\nblanco\tn m sg\njuego\tn m sg\njuego\tv\nlimpia\tadj\n"
       "limpia\tv\nnoche\tn f sg\nñandú\tn m sg\n"},
      {"header.tsv", "word-classes 1\n"},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
