// Writes seeds for the word class index fuzz target into the directory
// named by the first argument: tables of each class and mark, and the
// indexes the package writers make of them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "translating/native_app/dictionary/word_classes.h"

namespace md = translating::native_app::mergeddict;

// Exits with 2 on wrong usage and with 1 at the first table or file that fails, leaving the seeds
// already written in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::pair<const char*, const char*> tables[] = {
      {"nouns",
       "word-classes 1\nagua\tn f sg el\naguas\tn f pl\nartista\tn mf sg\ncasa\tn f sg\n"
       "lunes\tn m pl\nlunes\tn m sg\nmadre\tn f sg\nmodo\tn m sg\n"},
      {"mixed",
       "word-classes 1\nblanco\tadj\nblanco\tn m sg\njuego\tn m sg\njuego\tv\nlimpia\tadj\n"
       "limpia\tv\nnoche\tn f sg\nñandú\tn m sg\n"},
      {"long",
       "word-classes 1\nabandonaba\tadj\nabandonabais\tadj\nabandonabamos\tv\n"
       "abandonado\tadj\nabandonados\tadj\n"},
      {"one", "word-classes 1\r\na\tadj\r\n"},
      {"empty", "word-classes 1\n"},
  };
  for (const auto& [name, table] : tables) {
    // Every table here has to parse, because its index comes from the parsed result; a refused one
    // stops the run with the parser's message.
    const absl::StatusOr<md::WordClasses> classes = md::WordClasses::Parse(table);
    if (!classes.ok()) {
      std::fprintf(stderr, "%s: %s\n", name, classes.status().ToString().c_str());
      return 1;
    }
    // Both views borrow their bytes, from the literal and from `classes`, so `classes` must
    // outlive this loop. For "one" it writes one.tsv, with its "\r\n" endings untouched, and
    // one.idx.
    for (const auto& [suffix, bytes] : {std::pair{".tsv", absl::string_view(table)},
                                        std::pair{".idx", classes->index()}}) {
      // Opening does not create the directory; if it is missing, the check after the write ends
      // the run.
      std::ofstream out(dir / (std::string(name) + suffix), std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return 1;
    }
  }
  return 0;
}
