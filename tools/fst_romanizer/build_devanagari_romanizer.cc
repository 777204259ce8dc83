// Writes a Devanagari romanizer model (one FST in OpenFst's vector format)
// built from Debian's unicode-data:
//
//   build_devanagari_romanizer [/usr/share/unicode/UnicodeData.txt] model.fst
#include <cstdio>
#include <string>

#include "tools/fst_romanizer/devanagari_rules.h"
#include "tools/fst_romanizer/toy_cascade.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s [UnicodeData.txt] <model.fst>\n", argv[0]);
    return 2;
  }
  const std::string data = argc == 3 ? argv[1] : "/usr/share/unicode/UnicodeData.txt";
  const std::vector<tools::RewriteRule> rules = tools::DevanagariRulesFromUnicodeData(data);
  if (rules.empty()) {
    std::fprintf(stderr, "no Devanagari letters in %s\n", data.c_str());
    return 1;
  }
  if (!tools::WriteVectorFst(tools::RuleFst(rules), argv[argc - 1])) return 1;
  std::printf("%zu rules written to %s\n", rules.size(), argv[argc - 1]);
  return 0;
}
