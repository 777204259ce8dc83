// Writes seed inputs for the dictionary fuzz targets into the directory named
// by the first argument: static, single-trie and encoded single-trie images in
// each layout, written by the project's test writer and persisted, each
// followed by a few query bytes.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

bool Write(const std::string& path, const std::string& image, const char* query) {
  // An empty image counts as a failure, so no seed is made of query bytes alone.
  if (image.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The image is a std::string and keeps its zero bytes; the query is a C string and ends at its
  // first one.
  out << image << query;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  // The directory must already exist, as ofstream does not create one; otherwise the first Write
  // fails and the exit status is 1.
  const std::string dir = argv[1];
  // "the" and "ant" each have two values, and "thee", "de" and "an" each serve two keys, so both
  // directions have one-to-many cases. Entries with the same value also carry the same last
  // string.
  const std::vector<dictionary_writer::Entry> entries = {
      {"the", "thee", 1, "\x10"}, {"the", "de", 2, "\x20"}, {"then", "thee", 3, "\x10"},
      {"an", "an", 4, "\x30"},    {"ant", "an", 5, "\x30"}, {"ant", "ants", 6, "\x40"},
      {"x", "de", 7, "\x20"},     {"zebra", "zebra", 0, "\x7f"}};
  const struct {
    const char* name;
    bool compact;
    bool value_only;
    bool fingerprints;
    const char* trie;
  } layouts[] = {
      {"basic", false, false, true, "MarisaTrie"},
      {"basic_datrie", false, false, false, "DATrie"},
      {"compact", true, false, true, "MarisaTrie"},
      {"value_only", false, true, true, "MarisaTrie"},
  };
  // Each layout gives two files from the same entries and options, such as static_basic and
  // single_basic, so eight in all.
  for (const auto& layout : layouts) {
    dictionary_writer::Options options;
    options.compact = layout.compact;
    options.value_only = layout.value_only;
    options.fingerprints = layout.fingerprints;
    options.key_trie_type = layout.trie;
    const auto d = dictionary_writer::WriteStaticDictionary(entries, options);
    const auto single = dictionary_writer::WriteSingleTrieStaticDictionary(entries, options);
    // The null tests come first, so neither pointer is dereferenced when its writer failed. The
    // first failure ends the program and leaves the files already written.
    if (d == nullptr || single == nullptr ||
        !Write(dir + "/static_" + layout.name, chunk_bytes::PersistedBytes(*d), "theant") ||
        !Write(dir + "/single_" + layout.name, chunk_bytes::PersistedBytes(*single), "anthe")) {
      return 1;
    }
  }
  // Values in Devanagari, stored through the Hindi block encoding.
  auto hindi = std::make_unique<UnicodeBlockEncoding>(false);
  // Set before the first Encode. The same object later goes to the dictionary, so the stored bytes
  // are decoded with the encoding that made them.
  hindi->SetLanguage(35);
  std::vector<dictionary_writer::Entry> encoded;
  for (const char* value : {"\xe0\xa4\x95", "\xe0\xa4\x96", "\xe0\xa4\x95\xe0\xa4\x95"}) {
    std::string stored;
    hindi->Encode(value, &stored);
    // The size is read before the push, so the keys are k0, k1 and k2.
    encoded.push_back({std::string("k") + std::to_string(encoded.size()), stored, 1, "\x01"});
  }
  auto inner = dictionary_writer::WriteSingleTrieStaticDictionary(encoded, {});
  if (inner == nullptr) return 1;
  EncodedSingleTrieStaticDictionary d;
  // Hands over both the dictionary and the encoding; neither variable may be used after this.
  d.LoadFromDictionaryAndEncoding(std::move(inner), std::move(hindi));
  // The query is the key k1 and then a lone UTF-8 continuation byte, which is not valid text by
  // itself.
  return Write(dir + "/encoded", chunk_bytes::PersistedBytes(d), "k1\x95") ? 0 : 1;
}
