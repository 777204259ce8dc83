// LoudsTrie<Labels>: the trie of the LOUDS language models, read in place.
//
// Nodes are numbered breadth-first, the root being 0, and siblings are in
// ascending label order without repeats. The bit vector holds "10" for the
// root and then, for every node in that order, one 1-bit per child followed
// by a 0-bit: with select0(j) the position of the j-th 0-bit, node k's
// children are the nodes select0(k) - k to select0(k + 1) - k - 2. Labels
// hold one label per node (index 0, the root's, is never read).
//
// Record: the labels (Labels' own record) and then the bit vector (a
// BitVector record), each at alignment 8. Load checks that the bit vector
// is a LOUDS sequence of the label count's size (as many 1-bits as nodes,
// one 0-bit more, select0 indexed), so FindChildNode never reads outside
// either. Read-only once loaded.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_TRIE_H_

#include <glog/logging.h>

#include <cstdint>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {

// What the three label forms of the LOUDS models differ in: the largest
// word id a label holds and the models' LMType texts.
template <typename Labels>
struct LoudsLabelTraits;
template <>
struct LoudsLabelTraits<SimpleArray<uint8_t>> {
  static constexpr uint64_t kMaxLabel = 0xFF;
  static constexpr const char* kForwardLMType = "Louds8NgramModel";
  static constexpr const char* kReverseLMType = "LoudsReverse8NgramModel";
};
template <>
struct LoudsLabelTraits<SimpleArray<uint16_t>> {
  static constexpr uint64_t kMaxLabel = 0xFFFF;
  static constexpr const char* kForwardLMType = "Louds16NgramModel";
  static constexpr const char* kReverseLMType = "LoudsReverse16NgramModel";
};
template <>
struct LoudsLabelTraits<FlatVector<32>> {
  static constexpr uint64_t kMaxLabel = 0xFFFFFFFF;
  static constexpr const char* kForwardLMType = "CompactLoudsNgramModel";
  static constexpr const char* kReverseLMType = "CompactLoudsReverseNgramModel";
};

template <typename Labels>
class LoudsTrie {
 public:
  // The bytes of both records (the bit vector's fill included), or 0.
  uint64_t Load(const MemoryChunk& chunk) {
    uint64_t cursor = 0;
    Labels labels;
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &labels) == 0) {
      LOG(ERROR) << "Failed to read edge values.";
      return 0;
    }
    BitVector bits;
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &bits) == 0) {
      LOG(ERROR) << "Failed to load bit vector.";
      return 0;
    }
    const uint64_t nodes = bits.num_1s();
    if (nodes == 0 || bits.num_0s() != nodes + 1 || !bits.has_select0_index() || !bits[0] ||
        bits[1] || static_cast<uint64_t>(labels.size()) < nodes) {
      LOG(ERROR) << "Failed to load bit vector.";
      return 0;
    }
    labels_ = std::move(labels);
    bits_ = std::move(bits);
    num_nodes_ = nodes;
    return cursor;
  }

  // The number of nodes, the root included.
  uint64_t num_nodes() const { return num_nodes_; }
  uint32_t label(uint64_t node) const { return static_cast<uint32_t>(labels_.at(node)); }

  // The children of `node` are [*first, *last]; false when it has none or
  // is not a node.
  bool GetChildRange(int64_t node, int64_t* first, int64_t* last) const {
    if (node < 0 || static_cast<uint64_t>(node) >= num_nodes_) return false;
    const int64_t position = static_cast<int64_t>(bits_.select0(node));
    *first = position - node;
    *last = static_cast<int64_t>(bits_.select0(node + 1)) - node - 2;
    return *first <= *last;
  }

  // The child of `node` labelled `label`, or -1.
  int64_t FindChildNode(int64_t node, uint32_t label) const {
    int64_t first = 0;
    int64_t last = 0;
    if (!GetChildRange(node, &first, &last) || this->label(last) < label) return -1;
    while (first < last) {
      const int64_t middle = first + (last - first) / 2;
      if (this->label(middle) < label) {
        first = middle + 1;
      } else {
        last = middle;
      }
    }
    return this->label(first) == label ? first : -1;
  }

 private:
  Labels labels_;
  BitVector bits_;
  uint64_t num_nodes_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_TRIE_H_
