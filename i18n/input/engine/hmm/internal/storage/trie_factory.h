// TrieFactory creates an empty, unloaded trie from its kind name (the name a
// named model record carries, see storage_utils.h); TrieBuilderFactory
// creates the builder of a kind. Both answer null for a name they do not
// know; tries and builders they create belong to the caller.
//
// Kind names compare exactly, letter case included. The kinds are "DATrie",
// "DartsCloneTrie", "MarisaTrie" and "VariableValueLengthTrie"; darts-clone
// tries arrive prebuilt in model files and have no builder here.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_FACTORY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_FACTORY_H_

#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm {

class TrieFactory {
 public:
  // A new, unloaded trie of the kind, or null with the error "Invalid trie
  // type name: " and the name. A kind whose implementation is not part of
  // this build is refused the same way.
  static std::unique_ptr<TrieInterface> CreateByTypeName(const std::string& name);
  // True for the four kind names; otherwise logs the same error.
  static bool IsValidTypeName(const std::string& name);
};

class TrieBuilderFactory {
 public:
  // The builder of "DATrie", "MarisaTrie" or "VariableValueLengthTrie", or
  // null: "DartsCloneTrie" with an error, any other name silently.
  static std::unique_ptr<TrieBuilderInterface> CreateBuilderByTrieName(absl::string_view name);
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_FACTORY_H_
