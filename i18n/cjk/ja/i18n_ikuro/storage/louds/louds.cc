/*
 * Walks a tree held as a bit string, using rank and select arithmetic in place of pointers. Init
 * indexes the bits and precomputes the select answers for low-numbered nodes; the moves read those
 * arrays first and fall back to the index for other nodes.
 */
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/louds.h"

#include <algorithm>

namespace i18n_ikuro {
namespace storage {
namespace louds {

bool Louds::Init(const uint8_t* data, int length, size_t select0_sample_count,
                 size_t select1_sample_count, size_t select0_cache_size,
                 size_t select1_cache_size) {
  Reset();
  if (!index_.Init(data, length, select0_sample_count, select1_sample_count)) return false;
  select0_cache_size_ = std::min<size_t>(index_.num_zeros(), select0_cache_size);
  select1_cache_size_ = std::min<size_t>(index_.num_ones(), select1_cache_size);
  if (select0_cache_size_ + select1_cache_size_ == 0) return true;
  cache_.resize(select0_cache_size_ + select1_cache_size_);
  // Slot 0 stays unused because nodes count from 1, so a cache of size s serves nodes 1 to s - 1.
  for (size_t i = 1; i < select0_cache_size_; ++i) {
    cache_[i] = index_.Select0(static_cast<int>(i)) + 1;
  }
  // Taken only after the resize, which may move the storage.
  select1_cache_ = cache_.data() + select0_cache_size_;
  for (size_t i = 1; i < select1_cache_size_; ++i) {
    cache_[select0_cache_size_ + i] = index_.Select1(static_cast<int>(i));
  }
  return true;
}

void Louds::Reset() {
  index_.Reset();
  select0_cache_size_ = select1_cache_size_ = 0;
  cache_.clear();
  select1_cache_ = nullptr;
}

void Louds::MoveToFirstChild(Node* node) const {
  if (node->node_id < 1) return Invalidate(node);
  int32_t edge_index;
  if (static_cast<size_t>(node->node_id) < select0_cache_size_) {
    edge_index = cache_[node->node_id];
  } else {
    const int zero = index_.Select0(node->node_id);
    if (zero < 0) return Invalidate(node);
    edge_index = zero + 1;
  }
  // Of the edge_index + 1 bits up to the child, node_id are 0 bits; the rest are 1 bits and number
  // the child. In 1 0 1 1 0 1 0, node 2 leads to edge 5 and child 5 - 2 + 1 = 4.
  node->node_id = edge_index - node->node_id + 1;
  node->edge_index = edge_index;
}

void Louds::MoveToParent(Node* node) const {
  // The 0 bits before the node's edge give its parent: node 4 at edge 5 has parent 5 - 4 + 1 = 2.
  // The root gives 0 and becomes invalid.
  const int32_t parent = node->edge_index - node->node_id + 1;
  if (parent < 1) return Invalidate(node);
  node->node_id = parent;
  if (static_cast<size_t>(parent) < select1_cache_size_) {
    node->edge_index = select1_cache_[parent];
  } else {
    node->edge_index = index_.Select1(parent);
    if (node->edge_index < 0) Invalidate(node);
  }
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro
