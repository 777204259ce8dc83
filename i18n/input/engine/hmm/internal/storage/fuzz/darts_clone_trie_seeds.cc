// Writes seed inputs for the darts-clone trie fuzz target into the directory
// named by the first argument: darts-clone tries and perfect hashes made by
// the project's writer (empty, a few keys, a node that is not a key, many
// keys), and variable-value-length tries over a DATrie and a darts-clone
// trie.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/darts_clone/darts_clone_trie_writer.h"

namespace {

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT
using tools::input_engine::DartsCloneEntry;

template <typename T>
bool WriteSeed(const std::string& path, const T& model) {
  const std::string bytes = chunk_bytes::PersistedBytes(model);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return !bytes.empty() && static_cast<bool>(out);
}

std::string Id(uint32_t id) { return std::string(reinterpret_cast<const char*>(&id), 4); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::vector<DartsCloneEntry>> sets = {
      {},
      {{"a", Id(0), 0}, {"ab", Id(4), 0}, {"b", Id(8), 0}},
      {{"xa", Id(0), 0}, {"xb", Id(4), 0}, {"xbc", Id(8), 7}},
  };
  sets.emplace_back();
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b : std::string("aeiou?*")) {
      sets.back().push_back({std::string{a, b, a}, Id(4 * static_cast<uint32_t>(sets.back().size())), 0});
    }
  }
  int n = 0;
  for (const auto& entries : sets) {
    std::vector<absl::string_view> keys;
    for (const auto& entry : entries) {
      if (entry.stored_value == 0) keys.push_back(entry.key);
    }
    const std::unique_ptr<DartsCloneTrie> trie = tools::input_engine::BuildDartsCloneTrie(entries, 4);
    if (trie == nullptr || !WriteSeed(dir + "/darts_" + std::to_string(n), *trie) ||
        !WriteSeed(dir + "/hash_" + std::to_string(n),
                   tools::input_engine::BuildMinimalPerfectHash(keys))) {
      return 1;
    }
    // The same trie behind a phrase table of 4-byte phrases.
    auto phrases = std::make_unique<FixedPhraseTable>(4);
    phrases->Initialize();
    for (size_t i = 0; i < keys.size(); ++i) phrases->AddPhrase("vvvv", 4, nullptr);
    std::unique_ptr<TrieInterface> inner(tools::input_engine::BuildDartsCloneTrie(entries, 4));
    const VariableValueLengthTrie vvl(std::move(inner), std::move(phrases));
    if (!WriteSeed(dir + "/vvl_darts_" + std::to_string(n++), vvl)) return 1;
  }
  // The entries' keys are views of these.
  const std::vector<std::string> vvl_keys = {"a", "ab", "b", "ba"};
  std::vector<TrieBuilderInterface::Entry> entries;
  for (const std::string& key : vvl_keys) {
    entries.push_back({key, {chunk_bytes::ChunkOf("v" + key + "12345").GetSubChunk(0, 4)}});
  }
  TrieBuilderInterface::Options options;
  options.value_size = 4;
  options.inner_trie_name = "DATrie";
  std::unique_ptr<TrieInterface> vvl =
      TrieBuilderFactory::CreateBuilderByTrieName("VariableValueLengthTrie")->Build(options, &entries);
  if (vvl == nullptr || !WriteSeed(dir + "/vvl_datrie", *vvl)) return 1;
  return 0;
}
