// Writes lexicon files made by the project's writer into the directory named
// by the first argument: a pair with entries both ways, one without a build
// date and one direction, and an empty lexicon.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/lexicon/lexicon_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  constexpr int kNoun = 1, kVerb = 2, kInterjection = 9, kHumanQuality = 21;
  tools::LexiconWriter both("en", "de");
  both.set_build_date("20240315-1200")
      .AddXToY("bank", "Bank", kNoun)
      .AddXToY("bank", "einzahlen", kVerb)
      .AddXToY("bank", "Ufer", kNoun)
      .AddXToY("hello", "Hallo", kInterjection)
      .AddXToY("hello", "Guten Tag", kHumanQuality)
      .AddXToY("cat", "Katze", kNoun)
      .AddYToX("Bank", "bank", kNoun)
      .AddYToX("Bank", "bench", kNoun)
      .AddYToX("Katze", "cat", kNoun);
  tools::LexiconWriter one_way("de", "en");
  one_way.AddXToY("Bank", "bank", kNoun).AddXToY("Bank", "bench", kNoun);
  tools::LexiconWriter empty("en", "de");
  const struct {
    const char* name;
    const tools::LexiconWriter* writer;
  } seeds[] = {{"both.bin", &both}, {"one_way.bin", &one_way}, {"empty.bin", &empty}};
  for (const auto& seed : seeds) {
    const auto bytes = seed.writer->Write();
    if (!bytes.ok()) return 1;
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out << *bytes;
    if (!out) return 1;
  }
  return 0;
}
