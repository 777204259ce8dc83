// Writes seed texts for the feature-extraction language fuzz target into the
// directory named by the first argument.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const char* const kSeeds[] = {
      ("offset(-2).char-bigram offset(-1).char-bigram char-bigram "
       "offset(1).char-bigram"),
      "input(0).token.word-byte(-1) stack(1).offset(-1).token.capitalization",
      "hashed-char-ngrams(size=2,id_dim=500):ngrams # comment\n a { b c.d }",
      "f(s=\"quoted\nvalue\", x=1.5, 010)",
  };
  int i = 0;
  for (const char* seed : kSeeds) {
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i++),
                      std::ios::binary);
    out << seed;
    if (!out.good()) return 1;
  }
  return 0;
}
