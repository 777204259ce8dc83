// Writes seed operation lists for the engine fuzz target into the directory
// named by the first argument: typing the fixture's words, editing and
// reading candidates.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

// The bytes of a literal, zero bytes included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string seeds[] = {
      // "nihao" as one string, then fill over everything and select.
      Bytes("\x00\x05nihao\x03\x01\xff\x04\x00"),
      // "ni hao", a deletion, the steps "ma" and a fill.
      Bytes("\x00\x06ni hao\x02\x03\x01\x01m\x01\x01" "a\x03\x01\xff"),
      // Batch editing around three steps, a separator and token candidates.
      Bytes("\x07\x00\x01\x00h\x01\x00" "a\x01\x00o\x07\x00\x06\x02\x01\x09\x00\x00"),
  };
  int i = 0;
  for (const std::string& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(i++), std::ios::binary);
    out << seed;
    if (!out) return 1;
  }
  return 0;
}
