/*
 * Turns a set of keys into a trie image by walking the sorted keys breadth first. Each node is a
 * range of neighbouring keys with a common prefix, so no tree is built in memory. The walk writes
 * the tree shape, the end-of-key marks and the edge labels together, and hands out the key ids
 * that GetId reports afterwards.
 */
#include "tools/ja_tokenizer_data/louds_trie_builder.h"

#include <algorithm>
#include <deque>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "tools/ja_tokenizer_data/image_bytes.h"

namespace tools {
namespace ja_tokenizer_data {

absl::StatusOr<std::string> LoudsTrieBuilder::Build() {
  // Sorting puts a key before its own extensions and keeps equal bytes together, which the walk
  // depends on. Duplicates must go, because each node checks for just one key ending there.
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  for (const std::string& key : keys_) {
    if (key.size() > kMaxKeyLength) {
      return absl::InvalidArgumentError(
          absl::StrCat("a trie key of ", key.size(), " bytes is longer than ", kMaxKeyLength));
    }
  }
  ids_.clear();

  // A node is the range of sorted keys below it and its depth; children are
  // the runs of keys sharing the byte at that depth.
  struct Node {
    size_t begin, end, depth;
  };
  BitVectorWriter louds, terminal;
  std::string edges(1, '\0');  // the root's unused label
  // These two bits stand for a parent above the root. For the keys a, ab and b the full sequence
  // is 10 110 10 0 0.
  louds.Push(true);
  louds.Push(false);
  std::deque<Node> queue = {{0, keys_.size(), 0}};
  int node_number = 0;  // breadth-first, from 0 here (node id - 1)
  int next_key_id = 0;
  while (!queue.empty()) {
    const Node node = queue.front();
    queue.pop_front();
    size_t i = node.begin;
    // Only the first key of the range can end at this node, as it is the shortest. An empty key
    // marks the root itself.
    if (i < node.end && keys_[i].size() == node.depth) {
      terminal.Set(node_number);
      ids_[keys_[i]] = next_key_id++;
      ++i;
    }
    while (i < node.end) {
      const char label = keys_[i][node.depth];
      size_t j = i + 1;
      while (j < node.end && keys_[j][node.depth] == label) ++j;
      louds.Push(true);
      edges.push_back(label);
      queue.push_back({i, j, node.depth + 1});
      i = j;
    }
    // A zero closes the node's list of children, so a leaf is a lone zero.
    louds.Push(false);
    ++node_number;
  }

  const std::string louds_bytes = louds.Bytes();
  const std::string terminal_bytes = terminal.Bytes();
  std::string image;
  // The sizes come first, each in 4 bytes, and the three parts follow in the same order.
  AppendLittleEndian(louds_bytes.size(), 4, &image);
  AppendLittleEndian(terminal_bytes.size(), 4, &image);
  AppendLittleEndian(8, 4, &image);
  AppendLittleEndian(edges.size(), 4, &image);
  image += louds_bytes;
  image += terminal_bytes;
  image += edges;
  return image;
}

// Gives -1 before the first Build and for a key added since the last one.
int LoudsTrieBuilder::GetId(absl::string_view key) const {
  auto it = ids_.find(std::string(key));
  return it == ids_.end() ? -1 : it->second;
}

}  // namespace ja_tokenizer_data
}  // namespace tools
