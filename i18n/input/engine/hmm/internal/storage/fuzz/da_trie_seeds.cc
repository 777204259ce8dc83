// Writes seed inputs for the DATrie fuzz target into the directory named by
// the first argument: images of tries made by the project's builder and
// editor (empty, a few keys, keys with a wildcard alphabet, many keys that
// made the array grow, and a trie after removals).
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

std::unique_ptr<DATrie> Build(const std::vector<std::string>& keys, const std::string& allowed,
                              uint8_t wildcard) {
  std::vector<TrieBuilderInterface::Entry> entries;
  for (size_t i = 0; i < keys.size(); ++i) {
    entries.push_back({keys[i], {memory_chunk_utils::ToMemoryChunk(static_cast<int32_t>(i))}});
  }
  TrieBuilderInterface::Options options;
  options.allowed_key_bytes.assign(allowed.begin(), allowed.end());
  options.wildcard = wildcard;
  std::unique_ptr<TrieInterface> trie = DATrieBuilder().Build(options, &entries);
  return std::unique_ptr<DATrie>(static_cast<DATrie*>(trie.release()));
}

bool WriteSeed(const std::string& dir, const std::string& name, const DATrie& trie) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  if (!trie.Persist(&persister)) return false;
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out << chunk_bytes::Bytes(chunk);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<std::pair<std::string, std::unique_ptr<DATrie>>> seeds;
  seeds.emplace_back("empty", Build({}, letters, '?'));
  seeds.emplace_back("few", Build({"a", "ab", "abc", "b", "ba"}, letters, '?'));
  seeds.emplace_back("wildcard_bytes", Build({"x1", "x2", "y\xC3\xA9"}, "xy12\xC3\xA9*", '*'));
  std::vector<std::string> many;
  for (char a : letters) {
    for (char b : std::string("aeiou")) many.push_back({a, b, a});
  }
  seeds.emplace_back("grown", Build(many, letters, '?'));
  auto removed = Build(many, letters, '?');
  for (size_t i = 0; i < many.size(); i += 3) removed->RemoveKey(many[i]);
  seeds.emplace_back("after_removals", std::move(removed));
  for (const auto& [name, trie] : seeds) {
    if (trie == nullptr || !WriteSeed(dir, name, *trie)) return 1;
  }
  return 0;
}
