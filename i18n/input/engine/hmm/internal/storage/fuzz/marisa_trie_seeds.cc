// Writes seed inputs for the MarisaTrie fuzz target into the directory named
// by the first argument: tries built by MarisaTrieBuilder (both key orders,
// values of several widths) and persisted, each followed by a few query
// bytes for the searches.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::string> keys = {
      "",      "a",     "ab",        "abc",    "abd",           "abcdefgh",
      "bank",  "band",  "bandana",   "b?c",    "international", "internationalization",
      "tries", "tried", "\xc3\xbc" "ber", std::string("n\0l", 3)};
  const struct {
    const char* name;
    size_t keys;
    int key_order;
    size_t width;
    const char* query;
  } seeds[] = {
      {"label_order", keys.size(), 0, 4, "abcd"},
      {"weight_order", keys.size(), 1, 2, "band"},
      {"no_values", 6, 0, 0, "a?c"},
      {"one_key", 2, 0, 1, "a"},
      {"labels", keys.size(), 2, 3, "internationaliz"},
  };
  for (const auto& seed : seeds) {
    std::vector<TrieBuilderInterface::Entry> entries(seed.keys);
    for (size_t i = 0; i < seed.keys; ++i) {
      entries[i].key = keys[i];
      entries[i].values = {chunk_bytes::ChunkOf(std::string(seed.width, static_cast<char>(i)))};
      entries[i].weight = static_cast<float>(i % 5);
    }
    TrieBuilderInterface::Options options;
    options.key_order = seed.key_order;
    std::unique_ptr<TrieInterface> trie = MarisaTrieBuilder().Build(options, &entries);
    if (trie == nullptr) return 1;
    std::ofstream out(dir + "/" + seed.name, std::ios::binary | std::ios::trunc);
    out << chunk_bytes::PersistedBytes(*trie) << seed.query;
    if (!out) return 1;
  }
  return 0;
}
