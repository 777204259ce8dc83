// The word lattice of one text: candidate words (nodes) listed by the byte
// offset where they begin and by the offset where they end, between a
// sentence-start node (ending at 0) and a sentence-end node (beginning at
// the text length).
//
// Offsets are 16-bit: texts are at most 65,535 bytes long (the tokenizer
// accepts far less). Nodes come from the lattice's own pool and live until
// the next SetKey or Clear. A lattice is used by one thread at a time.
#ifndef I18N_CJK_JA_I18N_IKURO_CONVERTER_LATTICE_H_
#define I18N_CJK_JA_I18N_IKURO_CONVERTER_LATTICE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/node.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/node_allocator.h"

namespace i18n_ikuro {

class Lattice {
 public:
  static constexpr size_t kMaxKeyLength = 0xFFFF;

  Lattice();
  ~Lattice();
  Lattice(const Lattice&) = delete;
  Lattice& operator=(const Lattice&) = delete;

  NodeAllocator* node_allocator() const { return node_allocator_.get(); }

  // An empty lattice for `key`: just the sentence start and end.
  void SetKey(absl::string_view key);
  const std::string& key() const { return key_; }

  Node* NewNode() { return node_allocator_->NewNode(); }

  // Heads of the lists (null when empty); pos at most the text length.
  Node* begin_nodes(size_t pos) const { return begin_nodes_[pos]; }
  Node* end_nodes(size_t pos) const { return end_nodes_[pos]; }
  Node* bos_nodes() const { return end_nodes_[0]; }
  Node* eos_nodes() const { return begin_nodes_[key_.size()]; }

  // Puts the list `node` (linked by bnext) at `pos`: each node begins there
  // and ends after its key (at most at the text end), in front of the nodes
  // already listed. Null inserts nothing.
  void Insert(size_t pos, Node* node);

  void Clear();
  bool has_lattice() const { return !begin_nodes_.empty(); }

  // Changes the text, keeping the nodes of a common prefix when it is more
  // than half of the old text and the pool is not too full.
  void UpdateKey(absl::string_view new_key);
  // Appends to the text; the nodes already there stay.
  void AddSuffix(absl::string_view suffix_key);
  // Cuts the text at new_len (at most its length), dropping the nodes that
  // end after it.
  void ShrinkKey(size_t new_len);

  // One number per offset (pos at most the text length) kept for callers.
  size_t cache_info(size_t pos) const;
  void SetCacheInfo(size_t pos, size_t len);
  void set_history_end_pos(size_t pos) { history_end_pos_ = pos; }
  size_t history_end_pos() const { return history_end_pos_; }

  // Drops every node but the sentence start and end and those flagged
  // Node::kKeepOnReset, whose word costs come back from saved_wcost.
  void ResetNodeCost();

  // "Best path: " and the path through prev to the sentence end, then, when
  // a display node is set, which path defeated it.
  std::string DebugString() const;

  // The node DebugString explains. Kept per thread: it is debugging state
  // and each thread sets its own.
  static void SetDebugDisplayNode(size_t begin_pos, size_t end_pos, absl::string_view value);
  static void ResetDebugDisplayNode();

 private:
  Node* NewBosNode();
  Node* NewEosNode(size_t length);

  std::string key_;
  size_t history_end_pos_ = 0;
  std::vector<Node*> begin_nodes_;
  std::vector<Node*> end_nodes_;
  std::unique_ptr<NodeAllocator> node_allocator_;
  std::vector<size_t> cache_info_;
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_CONVERTER_LATTICE_H_
