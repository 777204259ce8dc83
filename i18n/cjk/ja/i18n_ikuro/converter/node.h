// A node of the word lattice: one candidate word between two byte offsets
// of the text, with its ids, costs and the links that place it in the
// lattice's begin and end lists.
#ifndef I18N_CJK_JA_I18N_IKURO_CONVERTER_NODE_H_
#define I18N_CJK_JA_I18N_IKURO_CONVERTER_NODE_H_

#include <cstdint>
#include <string>

namespace i18n_ikuro {

struct Node {
  enum NodeKind {
    NOR_NODE = 0,  // an ordinary word
    BOS_NODE = 1,  // the sentence start
    EOS_NODE = 2,  // the sentence end
  };
  // A flag of nodes that ResetNodeCost keeps.
  static constexpr uint32_t kKeepOnReset = 0x40;

  Node* prev;  // best predecessor, for the debug output only
  // Forced successor: set on every node of a forced chain but the last. A
  // node with a next never precedes any other node.
  Node* next;
  Node* bnext;        // next node beginning at the same offset
  Node* enext;        // next node ending at the same offset
  Node* forced_prev;  // the only node this node may follow
  uint16_t rid;
  uint16_t lid;
  uint16_t begin_pos;
  uint16_t end_pos;
  int32_t wcost;  // the word's own cost
  int32_t cost;   // best cost from the sentence start, this node included
  int32_t saved_wcost;
  int32_t node_kind;
  uint32_t flags;
  std::string key;    // the text the node covers
  std::string value;  // its reading
  // The order in which the lattice handed the node out (0 for the first
  // node after a reset). Searches that must break ties between nodes use it,
  // so their results do not depend on where the nodes happen to live.
  uint32_t allocation_index;

  void Init() {
    prev = next = bnext = enext = forced_prev = nullptr;
    rid = lid = begin_pos = end_pos = 0;
    wcost = cost = saved_wcost = 0;
    node_kind = NOR_NODE;
    flags = 0;
    key.clear();
    value.clear();
    allocation_index = 0;
  }
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_CONVERTER_NODE_H_
