/*
 * Turns a kind name into a new trie or builder by running down a chain of exact string
 * comparisons, with null as the answer when none matches. The name check goes through a table
 * instead and constructs nothing. The table and the two chains are kept by hand, so adding a kind
 * means touching each place that should know it.
 */
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"

#include <glog/logging.h>

#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"

namespace i18n_input::engine::hmm {
namespace {

// Holds the same names as the comparisons in CreateByTypeName; a name present in only one of the
// two would pass the check yet create nothing, or the reverse.
constexpr const char* kTrieKindNames[] = {"DATrie", "DartsCloneTrie", "MarisaTrie",
                                          "VariableValueLengthTrie"};

}  // namespace

std::unique_ptr<TrieInterface> TrieFactory::CreateByTypeName(const std::string& name) {
  if (name == "DATrie") return std::make_unique<DATrie>();
  if (name == "MarisaTrie") return std::make_unique<MarisaTrie>();
  if (name == "DartsCloneTrie") return std::make_unique<DartsCloneTrie>();
  if (name == "VariableValueLengthTrie") return std::make_unique<VariableValueLengthTrie>();
  LOG(ERROR) << "Invalid trie type name: " << name;
  return nullptr;
}

bool TrieFactory::IsValidTypeName(const std::string& name) {
  for (const char* kind : kTrieKindNames) {
    if (name == kind) return true;
  }
  LOG(ERROR) << "Invalid trie type name: " << name;
  return false;
}

std::unique_ptr<TrieBuilderInterface> TrieBuilderFactory::CreateBuilderByTrieName(
    absl::string_view name) {
  if (name == "DATrie") return std::make_unique<DATrieBuilder>();
  if (name == "MarisaTrie") return std::make_unique<MarisaTrieBuilder>();
  if (name == "VariableValueLengthTrie") {
    return std::make_unique<VariableValueLengthTrieBuilder>();
  }
  if (name == "DartsCloneTrie") {
    LOG(ERROR) << "Does not support building darts-clone in client.";
  }
  return nullptr;
}

}  // namespace i18n_input::engine::hmm
