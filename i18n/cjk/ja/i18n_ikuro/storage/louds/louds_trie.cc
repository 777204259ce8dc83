/*
 * Looks up keys and restores them from a trie whose three parts are read straight out of one
 * image. Open must succeed first: it splits the image into tree bits, terminal bits and edge
 * labels, and Close drops all three again. A search walks down by comparing child labels and turns
 * the node it reaches into a key id by counting terminal bits. The reverse direction selects the
 * terminal bit of an id and climbs to node 1, collecting labels. Nodes are numbered from 1, so
 * node n owns entry n - 1 of the terminal bits and of the labels.
 */
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/louds_trie.h"

#include <glog/logging.h>

#include "i18n/cjk/ja/i18n_ikuro/storage/louds/little_endian.h"

namespace i18n_ikuro {
namespace storage {
namespace louds {
bool LoudsTrie::Open(const uint8_t* image, size_t size, size_t select0_sample_count,
                     size_t select1_sample_count, size_t select0_cache_size,
                     size_t select1_cache_size, size_t terminal_select1_sample_count) {
  Close();
  if (image == nullptr || size < 16) {
    LOG(ERROR) << "LOUDS trie image of " << size << " bytes has no header";
    return false;
  }
  const int32_t louds_size = ReadInt32(image);
  const int32_t terminal_size = ReadInt32(image + 4);
  const int32_t num_character_bits = ReadInt32(image + 8);
  const int32_t edge_character_size = ReadInt32(image + 12);
  if (num_character_bits != 8) {
    LOG(ERROR) << "num_character_bits == 8 (" << num_character_bits << " vs. 8)";
    return false;
  }
  if (edge_character_size <= 0) {
    LOG(ERROR) << "edge_character_size > 0 (" << edge_character_size << " vs. 0)";
    return false;
  }
  // The signs are checked first because a negative size would become huge as an unsigned number.
  // The sum is 64-bit so that three large sizes cannot wrap around. Sizes of 8, 4 and 10 need 16 +
  // 22 = 38 bytes.
  if (louds_size < 0 || terminal_size < 0 ||
      16 + static_cast<uint64_t>(louds_size) + static_cast<uint64_t>(terminal_size) +
              static_cast<uint64_t>(edge_character_size) >
          size) {
    LOG(ERROR) << "LOUDS trie parts run past the image of " << size << " bytes";
    return false;
  }
  // The tree may already be set up when the terminal bits fail, so Close resets both. The terminal
  // bits get no select0 samples, since only Get, Rank1 and Select1 are asked of them.
  if (!louds_.Init(image + 16, louds_size, select0_sample_count, select1_sample_count,
                   select0_cache_size, select1_cache_size) ||
      !terminal_bit_vector_.Init(image + 16 + louds_size, terminal_size, 0,
                                 terminal_select1_sample_count)) {
    Close();
    return false;
  }
  edge_character_ = image + 16 + louds_size + terminal_size;
  edge_character_size_ = edge_character_size;
  return true;
}

void LoudsTrie::Close() {
  louds_.Reset();
  terminal_bit_vector_.Reset();
  edge_character_ = nullptr;
  edge_character_size_ = 0;
}

int LoudsTrie::EdgeLabel(const Louds::Node& node) const {
  // Node ids come from the tree bits and may exceed the label count. The -1 equals no uint8_t
  // label, so such a node matches nothing.
  if (node.node_id < 1 || node.node_id > edge_character_size_) return -1;
  return edge_character_[node.node_id - 1];
}

// Tries the children one by one. On false the node may no longer be the one passed in, so a caller
// that wants to try again must keep a copy.
bool LoudsTrie::MoveToChildByLabel(uint8_t label, Louds::Node* node) const {
  louds_.MoveToFirstChild(node);
  while (louds_.IsValidNode(*node)) {
    if (EdgeLabel(*node) == label) return true;
    Louds::MoveToNextSibling(node);
  }
  return false;
}

bool LoudsTrie::Traverse(absl::string_view key, Louds::Node* node) const {
  for (char c : key) {
    if (!MoveToChildByLabel(static_cast<uint8_t>(c), node)) return false;
  }
  return true;
}

bool LoudsTrie::IsTerminalNode(const Louds::Node& node) const {
  return node.node_id >= 1 && terminal_bit_vector_.Get(node.node_id - 1);
}

int LoudsTrie::GetKeyIdOfTerminalNode(const Louds::Node& node) const {
  // Counts the terminal bits before the node's own. With bits 1, 0, 1, 1, node 4 gets id 2. A node
  // that ends no key gets a number too, so IsTerminalNode has to be asked first.
  return terminal_bit_vector_.Rank1(node.node_id - 1);
}

int LoudsTrie::ExactSearch(absl::string_view key) const {
  Louds::Node node;
  if (!Traverse(key, &node) || !IsTerminalNode(node)) return -1;
  return GetKeyIdOfTerminalNode(node);
}

bool LoudsTrie::GetTerminalNodeFromKeyId(int key_id, Louds::Node* node) const {
  // Select1 counts from 1, hence the + 1. With bits 1, 0, 1, 1, id 2 is the third 1 bit, at
  // position 3, which is node 4.
  const int bit = terminal_bit_vector_.Select1(key_id + 1);
  if (key_id < 0 || bit < 0) return false;
  node->node_id = bit + 1;
  node->edge_index = louds_.index().Select1(node->node_id);
  return node->edge_index >= 0;
}

absl::string_view LoudsTrie::RestoreKeyString(int key_id, char* buffer) const {
  Louds::Node node;
  if (!GetTerminalNodeFromKeyId(key_id, &node)) return absl::string_view();
  return RestoreKeyString(node, buffer);
}

absl::string_view LoudsTrie::RestoreKeyString(Louds::Node node, char* buffer) const {
  buffer[kMaxDepth] = '\0';
  // Climbing yields the last byte first, so the key is written backwards from the end. A 3-byte
  // key starts at buffer + 253, not at the buffer's start.
  char* ptr = buffer + kMaxDepth;
  while (node.node_id != 1) {
    const int label = EdgeLabel(node);
    // A broken tree, or a key longer than the format allows.
    if (label < 0 || ptr == buffer) return absl::string_view();
    *--ptr = static_cast<char>(label);
    louds_.MoveToParent(&node);
  }
  return absl::string_view(ptr, buffer + kMaxDepth - ptr);
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro
