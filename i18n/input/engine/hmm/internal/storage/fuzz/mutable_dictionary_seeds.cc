// Writes seed inputs for the mutable dictionary fuzz target into the
// directory named by the first argument: images made by the builders over
// double-array tries (directly and behind the variable-value-length trie),
// of both mutable dictionary classes,
// in the current form and with the legacy metadata record, each preceded by
// the byte that selects its version and class and followed by query bytes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

bool Write(const std::string& path, char selector, const std::string& image) {
  if (image.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << selector << image << "thananth";
  return static_cast<bool>(out);
}

// The image with its metadata message replaced by the 24-byte record.
std::string Legacy(const std::string& image, int32_t key_value_payload, int32_t value_payload,
                   uint32_t size) {
  uint32_t length = 0;
  std::memcpy(&length, image.data(), 4);
  const size_t rest = 4 + length + buffer_utils::FillSize(4 + length, 8);
  const uint32_t words[6] = {0, static_cast<uint32_t>(key_value_payload),
                             static_cast<uint32_t>(value_payload), 0, 1, size};
  return std::string(reinterpret_cast<const char*>(words), sizeof(words)) + image.substr(rest);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const char* const pairs[][2] = {{"th", "the"}, {"th", "tha"}, {"an", "an"},
                                  {"ant", "an"}, {"na", "th"},  {"ha", "than"}};
  const struct {
    const char* name;
    const char* key_trie;
    const char* key_inner;
    char selector;
    const char* dictionary;
  } layouts[] = {
      {"mutable_datrie_keys", "DATrie", "", 0, "MutableDictionary"},
      {"mutable_wrapped_keys", "VariableValueLengthTrie", "DATrie", 0, "MutableDictionary"},
      {"single_trie", "VariableValueLengthTrie", "DATrie", 2, "SingleTrieMutableDictionary"},
  };
  for (const auto& layout : layouts) {
    DictionaryBuilderInterface::Options options;
    options.key_set.trie_name = layout.key_trie;
    options.key_set.inner_trie_name = layout.key_inner;
    options.value_set.trie_name = "VariableValueLengthTrie";
    options.value_set.inner_trie_name = "DATrie";
    options.key_value_payload_size = 6;
    const bool single = layout.selector == 2;
    options.value_payload_size = single ? 0 : 1;
    options.store_value_fingerprint = true;
    std::vector<DictionaryBuilderInterface::Entry> entries;
    for (const auto& pair : pairs) {
      entries.emplace_back(pair[0], pair[1], chunk_bytes::ChunkOf(std::string("\x05\x00\x00\x98\x20\x4e", 6)),
                           chunk_bytes::ChunkOf(single ? "" : "v"));
    }
    std::unique_ptr<MutableDictionaryInterface> d =
        dictionary_builder_utils::BuildMutableDictionary(layout.dictionary, options, &entries);
    if (d == nullptr) return 1;
    const std::string image = chunk_bytes::PersistedBytes(*d);
    if (!Write(dir + "/" + layout.name, layout.selector, image) ||
        !Write(dir + "/" + layout.name + "_legacy", static_cast<char>(layout.selector | 1),
               Legacy(image, 6, options.value_payload_size, d->Size()))) {
      return 1;
    }
  }
  return 0;
}
