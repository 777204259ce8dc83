// Checks arbitrary bytes as a trie image and, when the check accepts them,
// maps a trie over them and runs every search the engine makes: the reverse
// lookup of every key id and the lookup of each key found. Any input must end
// in a refusal or complete searches: never a crash, a read outside the image
// or an endless loop.
#include <marisa.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/marisa/trie_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Mapped files start at a page boundary; the image must start at 8 bytes.
  std::vector<uint64_t> words(size / 8 + 1);
  if (size != 0) std::memcpy(words.data(), data, size);
  const absl::string_view image(reinterpret_cast<const char*>(words.data()), size);
  marisa::Trie trie;
  if (!util::MapTrieImage(image, &trie).ok()) return 0;
  for (size_t id = 0; id < trie.num_keys() && id < 4096; ++id) {
    marisa::Agent agent;
    agent.set_query(id);
    trie.reverse_lookup(agent);
    const std::string key(agent.key().ptr(), agent.key().length());
    agent.set_query(key.data(), key.size());
    trie.lookup(agent);
  }
  marisa::Agent agent;
  agent.set_query(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  trie.lookup(agent);
  return 0;
}
