// Pooled storage of lattice nodes: nodes come from chunks of a fixed size,
// and a reset keeps the first chunk for reuse and frees the rest.
#ifndef I18N_CJK_JA_I18N_IKURO_CONVERTER_NODE_ALLOCATOR_H_
#define I18N_CJK_JA_I18N_IKURO_CONVERTER_NODE_ALLOCATOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "i18n/cjk/ja/i18n_ikuro/converter/node.h"

namespace i18n_ikuro {

template <typename T>
class FreeList {
 public:
  explicit FreeList(size_t chunk_size) : chunk_size_(chunk_size) {}
  FreeList(const FreeList&) = delete;
  FreeList& operator=(const FreeList&) = delete;

  // Room for `n` (at most the chunk size) consecutive objects.
  T* Alloc(size_t n = 1) {
    if (chunks_.empty() || next_ + n > chunk_size_) {
      if (!chunks_.empty()) ++current_;
      if (current_ == chunks_.size()) chunks_.emplace_back(new T[chunk_size_]);
      next_ = 0;
    }
    T* slot = chunks_[current_].get() + next_;
    next_ += n;
    return slot;
  }

  // Destroys every chunk but the first and starts again at its first slot.
  void Free() {
    if (chunks_.size() > 1) chunks_.resize(1);
    current_ = 0;
    next_ = 0;
  }

  size_t chunk_size() const { return chunk_size_; }

 private:
  const size_t chunk_size_;
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t current_ = 0;
  size_t next_ = 0;
};

class NodeAllocator {
 public:
  static constexpr size_t kChunkSize = 1024;
  static constexpr size_t kMaxNodesSize = 8192;

  NodeAllocator() : freelist_(kChunkSize) {}
  NodeAllocator(const NodeAllocator&) = delete;
  NodeAllocator& operator=(const NodeAllocator&) = delete;

  // A cleared node, numbered in the order of allocation.
  Node* NewNode() {
    Node* node = freelist_.Alloc(1);
    node->Init();
    node->allocation_index = static_cast<uint32_t>(node_count_++);
    return node;
  }

  void Free() { freelist_.Free(); }
  size_t max_nodes_size() const { return max_nodes_size_; }
  void set_max_nodes_size(size_t size) { max_nodes_size_ = size; }
  size_t node_count() const { return node_count_; }
  void set_node_count(size_t count) { node_count_ = count; }

 private:
  FreeList<Node> freelist_;
  size_t max_nodes_size_ = kMaxNodesSize;
  size_t node_count_ = 0;
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_CONVERTER_NODE_ALLOCATOR_H_
