// Writers of the darts-clone trie and its minimal perfect hash, for tests,
// fuzz seeds and benchmarks. The engine only reads these formats; nothing
// on the device builds them.
#ifndef TOOLS_INPUT_ENGINE_DARTS_CLONE_DARTS_CLONE_TRIE_WRITER_H_
#define TOOLS_INPUT_ENGINE_DARTS_CLONE_DARTS_CLONE_TRIE_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"

namespace tools::input_engine {

// A loaded minimal perfect hash of distinct keys: m = ceil(1.2 n) buckets
// per probe half; seeds from `seed` on are tried until the keys' probe pairs
// form a forest, which is then oriented by peeling leaves. Not loaded when
// no seed of a bounded number works (always for duplicate keys).
i18n_input::engine::hmm::MinimalPerfectHash BuildMinimalPerfectHash(
    const std::vector<absl::string_view>& keys, uint64_t seed = 1);

struct DartsCloneEntry {
  std::string key;
  // value_width bytes.
  std::string value;
  // What the double array stores at the key's node: 0 for a key of the
  // trie; anything else marks a node that is not a key.
  int32_t stored_value = 0;
};

// A loaded trie of the entries (keys distinct, without byte 0, values of
// `value_width` bytes), built with darts-clone's own builder; only entries
// with stored value 0 count as keys for the perfect hash and the values.
// Null when the entries are refused.
std::unique_ptr<i18n_input::engine::hmm::DartsCloneTrie> BuildDartsCloneTrie(
    std::vector<DartsCloneEntry> entries, uint64_t value_width, uint64_t seed = 1);

}  // namespace tools::input_engine

#endif  // TOOLS_INPUT_ENGINE_DARTS_CLONE_DARTS_CLONE_TRIE_WRITER_H_
