// Writes LOUDS trie images (i18n/cjk/ja/i18n_ikuro/storage/louds/louds_trie.h).
//
// Nodes are numbered in breadth-first order with children in byte order;
// key ids follow the terminal nodes in that order, which is not the sorted
// order of the keys ({a, b, ab} gives a 0, b 1, ab 2). Callers that store
// data by key id (the dictionary's token array, the tokens' value ids) ask
// the builder for each key's id after Build.
#ifndef TOOLS_JA_TOKENIZER_DATA_LOUDS_TRIE_BUILDER_H_
#define TOOLS_JA_TOKENIZER_DATA_LOUDS_TRIE_BUILDER_H_

#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace tools {
namespace ja_tokenizer_data {

class LoudsTrieBuilder {
 public:
  static constexpr size_t kMaxKeyLength = 256;

  // Adds a key (again is fine).
  void Add(absl::string_view key) { keys_.emplace_back(key); }
  // The image; fails for a key longer than kMaxKeyLength bytes.
  absl::StatusOr<std::string> Build();
  // The key id of `key` in the last built image, or -1.
  int GetId(absl::string_view key) const;

 private:
  std::vector<std::string> keys_;
  absl::flat_hash_map<std::string, int> ids_;
};

}  // namespace ja_tokenizer_data
}  // namespace tools

#endif  // TOOLS_JA_TOKENIZER_DATA_LOUDS_TRIE_BUILDER_H_
