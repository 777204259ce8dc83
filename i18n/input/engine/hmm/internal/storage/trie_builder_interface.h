// TrieBuilderInterface: builds a loaded trie of one kind from a list of
// entries. TrieBuilderFactory creates the builders by kind name.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_INTERFACE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class TrieBuilderInterface {
 public:
  struct Options {
    // The bytes keys may hold; by default 1 to 255 in ascending order.
    std::vector<char> allowed_key_bytes = DefaultAllowedKeyBytes();
    // The wildcard byte a DATrie records.
    uint8_t wildcard = 0;
    // 0: keys in byte order; 1: keys ordered by entry weight (DATrie
    // accepts only 0).
    int32_t key_order = 0;
    // The kind of the inner trie of a VariableValueLengthTrie.
    std::string inner_trie_name;
    // The fixed value width of a VariableValueLengthTrie's phrase table;
    // negative makes that builder fail.
    int32_t value_size = -1;

    static std::vector<char> DefaultAllowedKeyBytes() {
      std::vector<char> bytes;
      for (int b = 1; b <= 255; ++b) bytes.push_back(static_cast<char>(b));
      return bytes;
    }
  };

  struct Entry {
    // Not owned.
    absl::string_view key;
    // Exactly one value is accepted.
    std::vector<MemoryChunk> values;
    // Used with key_order 1.
    float weight = 0.0f;
    // Written by Build: the key's node id in the built trie.
    uint32_t node_id = 0;
  };

  virtual ~TrieBuilderInterface() = default;

  // A new, loaded trie holding the entries, or null (always for null
  // entries). Writes each entry's node_id.
  virtual std::unique_ptr<TrieInterface> Build(const Options& options,
                                               std::vector<Entry>* entries) = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_BUILDER_INTERFACE_H_
