// Writes seed models for the compound-splitter fuzz target into the
// directory named by the first argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/compound_splitter_model/compound_model_writer.h"

// Returns 0 when both files are written, 2 for a wrong argument count and 1 as soon as a file
// cannot be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  nlp::CompoundVocabularies german = tools::compound_model::GermanTestModel();
  // A deep copy: the additions below change only the rich model, and the German one is written as
  // it came.
  nlp::CompoundVocabularies rich = german;
  nlp::CompoundMorphemes* m =
      rich.mutable_vocabularies(0)->mutable_morphemes();
  m->add_morpheme_substitutions("en/e");
  m->add_stemmer_suffixes("en");
  m->add_stem_endings("e");
  m->add_stem_endings("");
  m->add_separable_prefixes("ver/VER-");
  m->add_separable_suffixes("ung");
  rich.mutable_vocabularies(0)->add_exception_hashes(
      tools::compound_model::ExceptionEntry("bahnhof"));
  for (const auto& [name, model] :
       {std::pair<const char*, const nlp::CompoundVocabularies*>{"german.pb",
                                                                 &german},
        {"rich.pb", &rich}}) {
    std::ofstream out(dir / name, std::ios::binary);
    out << model->SerializeAsString();
    // Opening a file does not create its directory, so a missing directory leaves the stream
    // failed and ends the run here.
    if (!out) return 1;
  }
  return 0;
}
