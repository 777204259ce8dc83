// Navigation in a tree stored as a level-order unary degree sequence.
//
// Nodes are numbered 1, 2, ... in breadth-first order; the bit string begins
// with 1 0 (the root and the end of the list of roots), then holds, for each
// node in number order, one 1 bit per child followed by a 0 bit. Node n's 1
// bit is the n-th 1 bit; its children are the 1 bits after the n-th 0 bit.
//
// A node that a move cannot reach (a broken bit string) becomes invalid:
// node_id 0 and edge_index -1, whose bit reads as 0, so that every walk
// stops there.
#ifndef I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LOUDS_H_
#define I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LOUDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "i18n/cjk/ja/i18n_ikuro/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_ikuro {
namespace storage {
namespace louds {

class Louds {
 public:
  // A fresh node is the root.
  struct Node {
    int32_t edge_index = 0;  // position of the node's 1 bit
    int32_t node_id = 1;     // breadth-first number, from 1
  };

  Louds() = default;
  Louds(const Louds&) = delete;
  Louds& operator=(const Louds&) = delete;

  // Opens the `length` bytes at `data` (a multiple of 4). The caches turn
  // the first-child and parent steps of the first nodes into array reads.
  bool Init(const uint8_t* data, int length, size_t select0_sample_count,
            size_t select1_sample_count, size_t select0_cache_size, size_t select1_cache_size);
  void Reset();

  // Moves to the position of the node's first child, which exists exactly
  // when IsValidNode holds afterwards.
  void MoveToFirstChild(Node* node) const;
  static void MoveToNextSibling(Node* node) {
    ++node->edge_index;
    ++node->node_id;
  }
  void MoveToParent(Node* node) const;
  // Whether the bit at the node's edge_index is 1.
  bool IsValidNode(const Node& node) const { return index_.Get(node.edge_index); }

  const SimpleSuccinctBitVectorIndex& index() const { return index_; }

 private:
  static void Invalidate(Node* node) {
    node->edge_index = -1;
    node->node_id = 0;
  }

  SimpleSuccinctBitVectorIndex index_;
  size_t select0_cache_size_ = 0;
  size_t select1_cache_size_ = 0;
  std::vector<int32_t> cache_;  // select-0 cache, then select-1 cache
  const int32_t* select1_cache_ = nullptr;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_LOUDS_H_
