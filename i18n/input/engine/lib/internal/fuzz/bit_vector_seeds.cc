// Writes seed inputs for the bit-vector fuzz target into the directory named
// by the first argument, with the project's own writers: bit-vector records
// of several sizes, densities and indexes, and phrase-table images.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using namespace i18n_input::engine;  // NOLINT: a small program

template <typename T>
bool WriteSeed(const std::string& path, const T& model) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << chunk_bytes::PersistedBytes(model);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::mt19937 random(1);
  const struct {
    size_t bits;
    unsigned density_percent;
    bool select0, select1;
  } vectors[] = {{0, 50, true, true},    {1, 100, true, true},   {64, 50, false, false},
                 {65, 10, true, false},  {600, 90, false, true}, {1500, 50, true, true},
                 {5000, 1, true, true}};
  int n = 0;
  for (const auto& spec : vectors) {
    BitVector v;
    for (size_t i = 0; i < spec.bits; ++i) v.push_back(random() % 100 < spec.density_percent);
    if (!v.build(spec.select0, spec.select1) ||
        !WriteSeed(dir + "/bits_" + std::to_string(n++), v)) {
      return 1;
    }
  }
  for (uint32_t phrase_size : {1u, 6u, 8u}) {
    FixedPhraseTable table(phrase_size);
    if (!table.Initialize()) return 1;
    for (int i = 0; i < 5; ++i) {
      const std::string phrase(phrase_size, static_cast<char>('a' + i));
      if (!table.AddPhrase(phrase.data(), phrase_size, nullptr)) return 1;
    }
    if (!WriteSeed(dir + "/phrases_" + std::to_string(phrase_size), table)) return 1;
  }
  return 0;
}
