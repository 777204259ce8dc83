// Writes seed indexes for the word class index fuzz target into the
// directory named by the first argument: the indexes the package writers
// make of tables of each class and mark.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "translating/native_app/dictionary/word_classes.h"

namespace md = translating::native_app::mergeddict;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::pair<const char*, const char*> tables[] = {
      {"nouns.idx",
       "word-classes 1\nagua\tn f sg el\naguas\tn f pl\nartista\tn mf sg\ncasa\tn f sg\n"
       "lunes\tn m pl\nlunes\tn m sg\nmadre\tn f sg\nmodo\tn m sg\n"},
      {"mixed.idx",
       "word-classes 1\nblanco\tadj\nblanco\tn m sg\njuego\tn m sg\njuego\tv\nlimpia\tadj\n"
       "limpia\tv\nnoche\tn f sg\nñandú\tn m sg\n"},
      {"one.idx", "word-classes 1\na\tadj\n"},
      {"empty.idx", "word-classes 1\n"},
  };
  for (const auto& [name, table] : tables) {
    const absl::StatusOr<md::WordClasses> classes = md::WordClasses::Parse(table);
    if (!classes.ok()) {
      std::fprintf(stderr, "%s: %s\n", name, classes.status().ToString().c_str());
      return 1;
    }
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(classes->index().data(), static_cast<std::streamsize>(classes->index().size()));
    if (!out) return 1;
  }
  return 0;
}
