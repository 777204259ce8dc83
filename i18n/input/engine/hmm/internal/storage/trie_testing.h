// Helpers shared by the tests of the tries and their breadth-first search.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_TESTING_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_TESTING_H_

#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm::trie_testing {

// A lattice edge that may start, extend and be extended.
inline BFSIteratorInput Input(int32_t start, int32_t end, absl::string_view key,
                              float weight = 0.0f, int32_t edge_index = 0, int32_t unit_count = 1) {
  BFSIteratorInput input;
  input.start = start;
  input.end = end;
  input.key = key;
  input.weight = weight;
  input.edge_index = edge_index;
  input.unit_count = unit_count;
  return input;
}

}  // namespace i18n_input::engine::hmm::trie_testing

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TRIE_TESTING_H_
