// Writes trie images made by the library into the directory named by the
// first argument: one, two and many tries, text and binary tails, both node
// orders, and an empty trie.
#include <marisa.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> keys = {"a",     "app",   "apple",     "apply", "bank",
                                         "Bank",  "band",  "bandana",   "über",  "trie",
                                         "tries", "tried", "dictionary", std::string("n\0l", 3)};
  const struct {
    const char* name;
    int flags;
    size_t count;
  } seeds[] = {
      {"one.trie", 1 | MARISA_TEXT_TAIL, keys.size() - 1},
      {"two.trie", 2 | MARISA_BINARY_TAIL | MARISA_LABEL_ORDER, keys.size()},
      {"many.trie", MARISA_MAX_NUM_TRIES | MARISA_TINY_CACHE, keys.size()},
      {"default.trie", 0, keys.size() - 1},
      {"empty.trie", 0, 0},
  };
  for (const auto& seed : seeds) {
    marisa::Keyset keyset;
    for (size_t i = 0; i < seed.count; ++i) keyset.push_back(keys[i].data(), keys[i].size());
    marisa::Trie trie;
    trie.build(keyset, seed.flags);
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    marisa::write(out, trie);
    if (!out) return 1;
  }
  return 0;
}
